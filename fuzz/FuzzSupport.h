// What the fuzz targets share: the input as text, line cutting, and the report
// of a failed property (an abort, which libFuzzer keeps as a finding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/Errors.h>

namespace qax::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the run with (the start of) both texts shown: libFuzzer saves the input.
[[noreturn]] inline void Fail(std::string_view what, std::string_view first,
                              std::string_view second) {
    constexpr std::size_t kShown = 300;
    auto shown = [](std::string_view text) {
        return static_cast<int>(text.size() < kShown ? text.size() : kShown);
    };
    std::fprintf(stderr, "property failed: %.*s\n  first:  \"%.*s\"\n  second: \"%.*s\"\n",
                 static_cast<int>(what.size()), what.data(), shown(first), first.data(),
                 shown(second), second.data());
    std::abort();
}

inline void ExpectEqual(std::string_view what, std::string_view first, std::string_view second) {
    if (first != second) Fail(what, first, second);
}

// `text` without the '~' that end a field (before '|', CR or the end): a list
// whose last entries are empty is written with them, but a read does not count
// a trailing empty repetition, so each round trip drops one of them.
inline std::string WithoutTrailingEmptyRepetitions(std::string_view text) {
    std::string out;
    std::size_t run = 0;  // '~' seen and not yet written
    for (const char c : text) {
        if (c == '~') {
            ++run;
            continue;
        }
        if (c != '|' && c != '\r') out.append(run, '~');
        run = 0;
        out += c;
    }
    return out;
}

// The round-trip property. Reading is lenient (a blank value is written as
// nothing, an empty position keeps the value already held, a long value is cut to
// its field), so the first generation may differ from the input; from there on
// the text must stay as it is: generate(read(text)) == text for the text of one
// read and generation. Reading never decodes escape sequences and generation
// escapes the escape character again, so a text holding one has no fixed point:
// it is only read and generated. Empty repetitions that end a field are not
// compared (above). `make` gives a fresh object for each read.
template <class Make, class Read, class Write>
void ExpectStableRoundTrip(std::string_view input, Make make, Read read, Write write) {
    std::string texts[3];
    for (int round = 0; round < 3; ++round) {
        auto object = make();
        try {
            read(object, round == 0 ? input : std::string_view(texts[round - 1]));
        } catch (const Error& e) {
            if (round == 0) return;  // bad input: a clear error is the expected result
            Fail("generated text does not read back", texts[round - 1], e.what());
        }
        texts[round] = write(object);
        if (round == 1 && texts[1].find('\\') != std::string::npos) return;
    }
    ExpectEqual("round trip changes a generated text", WithoutTrailingEmptyRepetitions(texts[1]),
                WithoutTrailingEmptyRepetitions(texts[2]));
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\r';
    }
    return text;
}

}  // namespace qax::fuzz
