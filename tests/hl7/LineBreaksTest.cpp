#include <gtest/gtest.h>

#include <string>

#include <qaxhl7/LineBreaks.h>

namespace qax {
namespace {

// FindLineBreak passes over eight bytes at a time; wherever the line end
// stands (every offset of a buffer longer than two words, so in a whole word
// and in the tail), it finds the first one, and notes a framing byte only when
// one stands before it. Filler bytes just above the ones it looks for, and
// bytes with the top bit set, are no line end.
TEST(LineBreaks, FindsTheFirstLineEndAtEveryOffset) {
    constexpr std::size_t kSize = 21;
    const std::string fillers[] = {"x", "\x1D\x1E\x1F|", "\x80\xFF\x9D", "\x0C\x1B\t"};
    enum class Framing { None, Before, After };
    for (const std::string& filler : fillers) {
        for (const char end : {'\r', '\n'}) {
            for (std::size_t at = 0; at < kSize; ++at) {
                for (const Framing framing : {Framing::None, Framing::Before, Framing::After}) {
                    std::string text;
                    for (std::size_t i = 0; i < kSize; ++i) text += filler[i % filler.size()];
                    text[at] = end;
                    if (at + 1 < kSize) text[kSize - 1] = end == '\r' ? '\n' : '\r';
                    if (framing == Framing::Before && at == 0) continue;
                    if (framing == Framing::Before) text[at - 1] = '\x1C';
                    if (framing == Framing::After && at + 2 < kSize) text[at + 1] = '\x0B';
                    bool seen = false;
                    SCOPED_TRACE("offset " + std::to_string(at) + ", filler " +
                                 std::to_string(&filler - fillers) + ", framing " +
                                 std::to_string(static_cast<int>(framing)));
                    EXPECT_EQ(FindLineBreak(text.data(), 0, text.size(), seen), at);
                    EXPECT_EQ(seen, framing == Framing::Before);
                }
            }
        }
    }
}

// From a start past the first line end, the next is found; with none left the
// size comes back, with the framing bytes on the way noted; a flag already set
// stays set.
TEST(LineBreaks, SearchesFromTheStartToTheSize) {
    struct Case {
        std::string text;
        std::size_t from;
        bool framing_before;
        std::size_t found;
        bool framing;
    };
    const Case cases[] = {
        {"MSH|^~\\&\rPID|1\r", 9, false, 14, false},
        {"MSH|^~\\&\rPID|1\r", 14, false, 14, false},
        {"MSH|^~\\&\rPID|1\r", 15, false, 15, false},
        {"\x0BMSH|^~\\&|A|B|C|D|E", 0, false, 19, true},
        {"MSH|^~\\&|A|B|C|D|E\x1C", 0, false, 19, true},
        {"MSH|^~\\&|A|B|C|D|E\x1C\r", 0, false, 19, true},
        {"\x0BMSH|^~\\&\rPID|1|2|3|4|5|6", 10, false, 25, false},
        {"PID|1|2|3|4|5|6|7\n", 0, true, 17, true},
        {"", 0, false, 0, false},
    };
    for (const Case& c : cases) {
        bool framing = c.framing_before;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FindLineBreak(c.text.data(), c.from, c.text.size(), framing), c.found);
        EXPECT_EQ(framing, c.framing);
    }
}

}  // namespace
}  // namespace qax
