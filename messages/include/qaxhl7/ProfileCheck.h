// What the site's message classes would change in a message: the message is
// read into its class, generated back, and the two texts compared place by
// place. A message within the profile gives no finding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/RawMessage.h>

namespace qax {

struct Finding {
    enum class Kind {
        Cut,         // a value longer than its field: "length L, width W" (characters)
        Dropped,     // a segment line, repetition or value the class does not carry
        Unreadable,  // a number or date that does not convert: the reading error
        Added,       // a value or segment the class writes that the message lacks
        Changed,     // a value written otherwise ("WAS -> IS"), a segment written
                     // in another order ("written after PV1"), components read
                     // as one text
    };

    Place place;
    Kind kind;
    std::string detail;

    bool operator==(const Finding&) const = default;
};

// "cut", "dropped", "unreadable", "added", "changed".
std::string_view KindName(Finding::Kind kind) noexcept;

// The findings of one message, in message order. The message's text is taken
// as UTF-8 (as the classes read it: convert a Windows-1252 file's bytes first);
// its delimiters may be any: the classes receive it translated to the standard
// ones and write those, so MSH-1 or MSH-2 then show as changed, and values are
// compared decoded. A message whose trigger event (MSH-9.2) has no class keeps
// only its header: its other segments are dropped. Repeated segments that the
// class writes in another order are paired by their values. A value that does
// not convert stops the reading of its line: the rest of that line gives no
// other finding. Never throws for any content of the message.
std::vector<Finding> CheckProfile(const RawMessage& message);

}  // namespace qax
