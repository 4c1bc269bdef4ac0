// Comma-separated values as spreadsheets and databases read them: fields
// separated by commas, records ended by CR LF, a field quoted (its quotes
// doubled) when it holds a comma, a quote, CR or LF; every other byte as it is.
#pragma once

#include <string>
#include <string_view>

namespace qax::cli::csv {

inline void AppendField(std::string& out, std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

inline constexpr std::string_view kRecordEnd = "\r\n";

}  // namespace qax::cli::csv
