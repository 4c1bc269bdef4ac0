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
        Cut,         // a text longer than its field: detail "LENGTH>WIDTH"
        Dropped,     // a segment line or repetition the class does not carry
        Unreadable,  // a number or date that does not convert: the reading error
        Added,       // a value the class writes that the message does not carry
        Changed,     // a value the class writes otherwise: detail "WAS -> IS"
    };

    Place place;
    Kind kind;
    std::string detail;

    bool operator==(const Finding&) const = default;
};

// "cut", "dropped", "unreadable", "added", "changed".
std::string_view KindName(Finding::Kind kind) noexcept;

// The findings of one message, in message order. The message's text is taken
// as UTF-8 (as the classes read it); its delimiters may be any: the classes
// receive it translated to the standard ones and write those, so MSH-1 or MSH-2
// then show as changed, and the values are compared decoded. A
// message whose trigger event (MSH-9.2) has no class keeps only its header: its
// other segments are dropped. Never throws for any content of the message.
std::vector<Finding> CheckProfile(const RawMessage& message);

}  // namespace qax
