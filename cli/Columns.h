// A value in a column of tab-separated output: a backslash, a tab and the line
// ends are written \\, \t, \r and \n, so that every value stays in its column.
#pragma once

#include <string>
#include <string_view>

namespace qax::cli {

inline void AppendTabColumn(std::string& out, std::string_view value) {
    // The runs between the characters written otherwise go in whole.
    std::size_t begin = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        const char* escaped = c == '\\'   ? "\\\\"
                              : c == '\t' ? "\\t"
                              : c == '\r' ? "\\r"
                              : c == '\n' ? "\\n"
                                          : nullptr;
        if (escaped == nullptr) continue;
        out.append(value, begin, at - begin);
        out += escaped;
        begin = at + 1;
    }
    out.append(value, begin, value.size() - begin);
}

}  // namespace qax::cli
