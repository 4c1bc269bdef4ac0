#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <qaxhl7/DeidRules.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/SegmentFields.h>

namespace qax {
namespace {

// Each value ForEachValueOf gives of the fields `wanted` says, each
// "field.repetition.component.subcomponent=text".
std::string Values(
    std::string_view line, const Delimiters& delims, bool header,
    bool (*wanted)(int) = [](int) { return true; }) {
    std::string listed;
    ForEachValueOf(line, 3, DelimiterBytes(delims), header, wanted,
                   [&](int field, int repetition, int component, int subcomponent,
                       std::size_t begin, std::size_t end) {
                       listed += std::to_string(field) + "." + std::to_string(repetition) + "." +
                                 std::to_string(component) + "." + std::to_string(subcomponent) +
                                 "=" + std::string(line.substr(begin, end - begin)) + " ";
                   });
    return listed;
}

// The values of `listed` (as Values lists them) whose field is odd.
std::string OddFields(const std::string& listed) {
    std::istringstream in(listed);
    std::string kept;
    for (std::string value; in >> value;) {
        if (std::stoi(value) % 2 == 1) kept += value + " ";
    }
    return kept;
}

TEST(SegmentFields, EachValueWithItsIndexes) {
    struct Case {
        std::string line;
        Delimiters delims;
        bool header;
        std::string values;
    };
    Delimiters same{'|', '^', '^', '\\', '&'};  // repetition and component alike
    const Case cases[] = {
        {"PID|1||11^^^H~22&x^^^K||DOE",
         {},
         false,
         "1.1.1.1=1 3.1.1.1=11 3.1.4.1=H 3.2.1.1=22 3.2.1.2=x 3.2.4.1=K 5.1.1.1=DOE "},
        // MSH-1 and MSH-2 left out; MSH-3 is the first value.
        {"MSH|^~\\&|APP||B^C", {}, true, "3.1.1.1=APP 5.1.1.1=B 5.1.2.1=C "},
        {"MSH|^~\\&", {}, true, ""},
        {"NTE", {}, false, ""},
        {"NTE|", {}, false, ""},
        {"NTE|||", {}, false, ""},
        // Other delimiters; a NUL byte is text where a delimiter is missing.
        {"OBX#a*b!c@d",
         {'#', '*', '!', '\\', '@'},
         false,
         "1.1.1.1=a 1.1.2.1=b 1.2.1.1=c 1.2.1.2=d "},
        {std::string("OBX|a\0b", 7),
         {'|', '^', '~', '\\', '\0'},
         false,
         std::string("1.1.1.1=a\0b ", 12)},
        // Two delimiters of one character: the repetition is read first.
        {"OBX|a^b", same, false, "1.1.1.1=a 1.2.1.1=b "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Values(c.line, c.delims, c.header), c.values) << c.line;
        // The fields not wanted are passed over whole, the others cut as before.
        if (c.values.find('\0') == std::string::npos) {
            EXPECT_EQ(Values(c.line, c.delims, c.header, [](int field) { return field % 2 == 1; }),
                      OddFields(c.values))
                << c.line;
        }
    }
}

// The rule RuleLookup remembers for a place is the one DeidRules::Find gives,
// the first time it is asked for and after.
TEST(SegmentFields, RuleLookupAgreesWithFind) {
    DeidRules rules = DeidRules::Defaults();
    std::istringstream file(
        "PID[2]-5 keep\n"
        "PID-3[2].1 clear\n"
        "OBX[*]-70 hash\n"
        "ZZ1-5.20 clear\n"
        "ZZ1-5.2.3 name\n");
    rules.Read(file, "site.rules");
    RuleLookup lookup(rules);
    const char* const places[] = {"PID-5.1",     "PID[2]-5.1", "PID[3]-5.1",   "PID-3.1",
                                  "PID-3[2].1",  "PID-3[3].1", "PID-5[2].2",   "MSH-7.1",
                                  "MSH[2]-7.1",  "EVN-2.1",    "OBX[4]-5.1",   "OBX[4]-70.1",
                                  "OBX-63.15.1", "ZZ1-5.20.1", "ZZ1-5.2.3",    "ZZ1-5.2.1",
                                  "ZZ1-5.19.1",  "NTE-3.1",    "PID-11[2].5.1"};
    for (int round = 0; round < 2; ++round) {
        for (const char* text : places) {
            const Place place = FullDepth(Place::Parse(text));
            const RuleLookup::Segment segment = lookup.For(place.segment, place.segment_index);
            EXPECT_EQ(lookup.Find(segment, place.field, place.repetition, place.component,
                                  place.subcomponent),
                      rules.Find(place))
                << text << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace qax
