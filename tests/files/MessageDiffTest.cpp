/*
 * Compares pairs of HL7 messages and checks which places are reported as different, and which of
 * these the ignore patterns hide. Compared parses both texts and the patterns, and Listed turns
 * the result into text, so an expectation also fixes the order of the differences. The last test
 * checks the patterns alone, against single places.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qaxhl7/MessageDiff.h>

namespace qax {
namespace {

// One line for each difference, as place=a|b. A value missing on one side shows as nothing, so
// "PID-5.2=JOHN|" means that only the first message has it.
std::string Listed(const std::vector<PlaceDifference>& differences) {
    std::string text;
    for (const PlaceDifference& d : differences) {
        text += d.place.ToString() + "=" + d.a + "|" + d.b + "\n";
    }
    return text;
}

std::string Compared(const std::string& a, const std::string& b,
                     const std::vector<std::string>& ignore = {}) {
    std::vector<PlacePattern> patterns;
    for (const std::string& text : ignore) patterns.push_back(PlacePattern::Parse(text));
    return Listed(CompareMessages(RawMessage(a), RawMessage(b), patterns));
}

const std::string kA =
    "MSH|^~\\&|APP||||20240101||ADT^A08|C1|P|2.3\r"
    "PID|1||11^^^H~22^^^K||DOE^JOHN||19800101\r"
    "OBX|1|ST|A||x\\T\\y\r"
    "OBX|2|ST|B||v2\r"
    "NTE|1||note\r";

TEST(MessageDiff, SameValuesWrittenOtherwiseAreTheSame) {
    // Other delimiters, an escape for a plain character, trailing separators.
    const std::string b =
        "MSH#*!\\@#APP####20240101##ADT*A08#C1#P#2.3\n"
        "PID#1##11***H!22***K##DOE*JOHN##19800101###\n"
        "OBX#1#ST#A##x&y*\n"
        "OBX#2#ST#B##\\X7632\\\n"
        "NTE#1##note\n";
    EXPECT_EQ(Compared(kA, b), "MSH-1=||#\nMSH-2=^~\\&|*!\\@\n");
    EXPECT_EQ(Compared(kA, kA), "");
}

TEST(MessageDiff, EachPlaceThatDiffers) {
    const std::string b =
        "MSH|^~\\&|APP||||20240202||ADT^A08|C1|P|2.3\r"
        "PID|1||11^^^H~23^^^K||DOE||19800101\r"
        "OBX|1|ST|A||x\\T\\y\r"
        "OBX|2|ST|B||v3\r"
        "OBX|3|ST|C||new\r";
    // A segment present on one side is listed field by field, without its empty fields: OBX[3]-4
    // does not appear. First occurrences and first repetitions carry no index.
    EXPECT_EQ(Compared(kA, b),
              "MSH-7=20240101|20240202\n"
              "PID-3[2].1=22|23\n"
              "PID-5.2=JOHN|\n"
              "OBX[2]-5=v2|v3\n"
              "NTE-1=1|\n"
              "NTE-3=note|\n"
              "OBX[3]-1=|3\n"
              "OBX[3]-2=|ST\n"
              "OBX[3]-3=|C\n"
              "OBX[3]-5=|new\n");
    EXPECT_EQ(Compared(kA, b, {"MSH-7", "PID-3[*]", "OBX[*]", "NTE", "PID-5.2"}), "");
    EXPECT_EQ(Compared(kA, b, {"OBX[*]-5", "*"}), "");
    // A pattern without an index covers the first repetition only, so PID-3 leaves the difference
    // at PID-3[2].1 visible.
    EXPECT_EQ(Compared(kA, b, {"PID-3", "OBX[3]", "NTE", "MSH"}),
              "PID-3[2].1=22|23\nPID-5.2=JOHN|\nOBX[2]-5=v2|v3\n");
}

TEST(MessageDiff, SegmentsInTheSameOrderKeepTheirOccurrences) {
    // The same segments in the same order: each pairs with the one at its
    // index, named by its occurrence among those of its name.
    const std::string b =
        "MSH|^~\\&|APP||||20240202||ADT^A08|C1|P|2.3\r"
        "PID|1||11^^^H~22^^^K||DOE^JOHN||19800101\r"
        "OBX|1|ST|A||x\\T\\y\r"
        "OBX|2|ST|B||v9\r"
        "NTE|1||note\r";
    EXPECT_EQ(Compared(kA, b), "MSH-7=20240101|20240202\nOBX[2]-5=v2|v9\n");
    // Swapping the messages swaps the values but keeps the places.
    EXPECT_EQ(Compared(b, kA), "MSH-7=20240202|20240101\nOBX[2]-5=v9|v2\n");
}

TEST(MessageDiff, PlacePatterns) {
    struct Case {
        const char* pattern;
        const char* place;
        bool covers;
    };
    // A place without a component means its first one, so PID-5.1 covers PID-5 and PID-5.2 does
    // not. A pattern also covers what lies below it, as OBX[*]-5 covers OBX[3]-5.2.1.
    for (const Case& c : std::vector<Case>{
             {"PID-5", "PID-5.1", true},
             {"PID-5.1", "PID-5", true},
             {"PID-5.2", "PID-5", false},
             {"PID-5", "PID-5[2].1", false},
             {"PID-5[*]", "PID-5[2].1", true},
             {"OBX[*]-5", "OBX[3]-5.2.1", true},
             {"OBX-5", "OBX[3]-5", false},
             {"OBX[*]", "OBX[9]-1", true},
             {"*", "ZZ1[4]-7[2].3.1", true},
         }) {
        EXPECT_EQ(PlacePattern::Parse(c.pattern).Covers(Place::Parse(c.place)), c.covers)
            << c.pattern << " " << c.place;
        EXPECT_EQ(PlacePattern::Parse(c.pattern).ToString(), c.pattern);
    }
    // The star is accepted alone or as a closed index of a segment or field. An index without a
    // field number, a starred component and text after the bracket are refused.
    for (const char* bad : {"PID[*", "PID-[*]", "PID[*]-5[*", "**", "PID-5.[*]", "PID[*]x"}) {
        EXPECT_FALSE(PlacePattern::TryParse(bad)) << bad;
    }
}

}  // namespace
}  // namespace qax
