#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <qaxhl7/Errors.h>

namespace qax {
namespace {

// Whatever was thrown, the text is the one every operation that reports an error
// as text gives.
TEST(CurrentErrorText, GivesTheTextOfAnyError) {
    const struct {
        const char* name;
        std::function<void()> raise;
        std::string text;
    } cases[] = {
        {"standard", [] { throw std::out_of_range("index 7"); }, "index 7"},
        {"library, located", [] { throw EConvertError("PID-25", "\"abc\" is not a number"); },
         "PID-25: \"abc\" is not a number"},
        {"not an exception", [] { throw 42; }, "Unknown error"},
        {"a text", [] { throw "bare text"; }, "Unknown error"},
    };
    for (const auto& c : cases) {
        std::string text;
        try {
            c.raise();
        } catch (...) {
            text = CurrentErrorText();
        }
        EXPECT_EQ(text, c.text) << c.name;
    }
}

}  // namespace
}  // namespace qax
