// A value in a column of tab-separated output: a backslash, a tab and the line
// ends are written \\, \t, \r and \n, so that every value stays in its column.
#pragma once

#include <string>
#include <string_view>

namespace qax::cli {

inline void AppendTabColumn(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace qax::cli
