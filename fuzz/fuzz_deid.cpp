// De-identification on any message: what is written keeps the message's
// structure (every delimiter and line end where it stood, when the message's
// delimiters and escape are five distinct separator characters), and a de-identifier that has
// met other messages before writes the same bytes as a new one under the same
// key: what it remembers never changes what it writes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <qaxhl7/Deidentify.h>
#include <qaxhl7/DelimiterBytes.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/SegmentLine.h>
#include "FuzzSupport.h"

namespace qax::fuzz {
namespace {

constexpr std::string_view kKey = "fuzz key";

// Five distinct delimiters, none a letter or digit: an escape sequence (\E\,
// \X0D\) then never holds one.
bool SoundDelimiters(const Delimiters& d) {
    const char all[] = {d.field, d.component, d.repetition, d.escape, d.subcomponent};
    for (std::size_t i = 0; i < 5; ++i) {
        if (!IsSeparatorLike(all[i])) return false;
        for (std::size_t j = i + 1; j < 5; ++j) {
            if (all[i] == all[j]) return false;
        }
    }
    return true;
}

// The delimiters and line ends of `text`, in order: its structure.
std::string Structure(std::string_view text, const DelimiterBytes& delimiters) {
    std::string kept;
    for (const char c : text) {
        if (delimiters.Of(c) != DelimiterBytes::None || c == '\r' || c == '\n') kept += c;
    }
    return kept;
}

void Check(std::string_view input) {
    const RawMessage message{std::string(input)};
    static Deidentifier seasoned(DeidRules::Defaults(), kKey);
    std::string written;
    try {
        written = seasoned.Rewrite(message);
    } catch (const std::invalid_argument&) {
        return;  // a value that cannot be written under the message's delimiters
    }
    Deidentifier fresh(DeidRules::Defaults(), kKey);
    ExpectEqual("the same key, the same bytes", fresh.Rewrite(message), written);
    if (message.HasHeader() && SoundDelimiters(message.Delims())) {
        const DelimiterBytes delimiters(message.Delims());
        ExpectEqual("structure kept", Structure(written, delimiters), Structure(input, delimiters));
    }
}

}  // namespace
}  // namespace qax::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qax::fuzz::Check(qax::fuzz::AsText(data, size));
    return 0;
}
