// A --where condition: a test of the decoded values at a place of a message.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ValuePlace.h"

namespace re2 {
class RE2;
}

namespace qax::cli {

class LoopMessage;

struct Condition {
    enum class Test {
        Equals,   // PLACE=VALUE: a value at PLACE is VALUE
        Differs,  // PLACE!=VALUE: no value at PLACE is VALUE
        Matches,  // PLACE~REGEX: the expression is found in a value at PLACE
    };

    ValuePlace place;
    Test test = Test::Equals;
    std::string value;                           // VALUE, or REGEX as given
    std::shared_ptr<const re2::RE2> expression;  // REGEX compiled, for Matches

    // Reads "PLACE=VALUE", "PLACE!=VALUE" or "PLACE~REGEX", the operator being
    // the first '=', "!=" or '~' of the text; throws std::invalid_argument
    // naming the fault.
    static Condition Parse(std::string_view text);

    // Without "[*]" a place has one value (empty when absent). With it, the
    // values it names: Equals and Matches hold when one of them does, Differs
    // when none is VALUE (so also when there is none).
    bool Holds(const LoopMessage& message) const;
};

}  // namespace qax::cli
