/*
 * Turns a condition's text into a place, a test and a value, then tests messages against it. Parse
 * does the splitting and compiling once and reports faults as std::invalid_argument; Holds only
 * reads the result, so one condition serves many messages.
 */
#include "Condition.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "FileLoop.h"

namespace qax::cli {

namespace {

// The expression compiled, searched for in UTF-8 text; throws
// std::invalid_argument with RE2's reason when it is not one.
std::shared_ptr<const re2::RE2> Compile(const std::string& text) {
    re2::RE2::Options options;
    // The reason reaches the caller in the exception, so RE2 need not also log it.
    options.set_log_errors(false);
    auto expression = std::make_shared<const re2::RE2>(text, options);
    if (!expression->ok()) {
        throw std::invalid_argument("not a regular expression: " + expression->error());
    }
    return expression;
}

}  // namespace

Condition Condition::Parse(std::string_view text) {
    const std::size_t at = text.find_first_of("=!~");
    const bool differs = at != std::string_view::npos && text.substr(at, 2) == "!=";
    // A '!' without '=' right after it is refused even when an operator follows later, as in
    // "PID-5!x=1".
    if (at == std::string_view::npos || (text[at] == '!' && !differs)) {
        throw std::invalid_argument("\"" + std::string(text) +
                                    "\" is not PLACE=VALUE, PLACE!=VALUE or PLACE~REGEX");
    }
    std::string error;
    std::optional<ValuePlace> place = ValuePlace::TryParse(text.substr(0, at), &error);
    if (!place) throw std::invalid_argument(error);
    Condition condition;
    condition.place = *std::move(place);
    condition.test = differs ? Test::Differs : text[at] == '~' ? Test::Matches : Test::Equals;
    // "PID-5!=A" has its operator at index 5, so the value starts at 7; "PID-5=" gives an empty
    // value.
    condition.value = std::string(text.substr(at + (differs ? 2 : 1)));
    // Holds dereferences the expression for Matches, so the two must be set together.
    if (condition.test == Test::Matches) condition.expression = Compile(condition.value);
    return condition;
}

bool Condition::Holds(const LoopMessage& message) const {
    const std::vector<std::string> values = place.Values(message, /*raw=*/false);
    if (test == Test::Matches) {
        return std::any_of(values.begin(), values.end(), [this](const std::string& found) {
            return re2::RE2::PartialMatch(found, *expression);
        });
    }
    const bool equal = std::find(values.begin(), values.end(), value) != values.end();
    return test == Test::Equals ? equal : !equal;
}

}  // namespace qax::cli
