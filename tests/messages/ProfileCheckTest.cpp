/*
 * Checks the findings of CheckProfile, which tell how a message would differ once its class had
 * read and written it again. The base is kWithin, an A45 that gives no finding; each case makes
 * one change to it and compares the full list of findings as text. Format turns findings into
 * lines of place, kind and detail, and Lines joins the expected ones in the same way. Further
 * tests feed malformed content and a generated export of many message types.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <qaxhl7/Encoding.h>
#include <qaxhl7/ProfileCheck.h>
#include <qaxhl7/RawFileReader.h>
#include "ExportGenerator.h"
#include "TestSupport.h"

namespace qax {
namespace {

// An A45 exactly as its class writes it: within the profile.
const std::string kWithin =
    "MSH|^~\\&|TARVEX|0001|PLOMEX|RWB|20240315143005||ADT^A45|TVX1000092|P|2.3|||AL|NE|CA|"
    "8859/1\r"
    "EVN|A45|20240315143005|20240315150000|01|OP1234^Tremblay^Marie^^^^^^000|20240315142900\r"
    "PID|0001|1000092^^^^MR^0001|1000092^^^HOSP^MR^0001|1000092^^^CH2^MR^0002~GAGF56041212^^^"
    "RAMQ^NAM^0001|Gagné^François^J^^M.^^L|Bouchard^Hélène|19560412|M|Gagnon^Frank^^^^^A|1|1234 "
    "rue Principale^App 3^Québec^QC^G1R 2B5^CA^H^^24~C.P. 456^^Lévis^QC^G6V 4Z2^CA^M|24|(418)"
    "555-0123^PRN^P^^1^418^5550123|(418)555-9876^WPN^P^^1^418^5559876|FR^Français|M^Marié|CAT^"
    "Catholique|V1000092^^^^AN^0001|GAGF56041219|||1|Québec|N|1|CA^Canada||CA|20240101000000\r"
    "PV1|0001|I|MED^204^B^0001^^^^^2e étage n|U|||123456^Roy^Paul^^^Dr^^^000|234567^Côté^Julie^^^"
    "Dre|345678^Pelletier^André^^^Dr|MED|||R|7|A||123456^Roy^Paul^^^Dr|I|V1000092^^^^VN^0001|01||"
    "|||\"\"|||||\"\"|||||\"\"||||00||||||20240315143005|20240320110000\r"
    "MRG|900092^^^HOSP^MR^0001|900092^^^CH2^MR^0002|V900092^^^^AN^0001||V900092^^^^VN^0001||Gagné^"
    "François^J\r";

std::string Lines(const std::vector<std::string>& findings) {
    std::string out;
    for (const std::string& f : findings) out += f + "\n";
    return out;
}

std::string Format(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& f : findings) {
        out += f.place.ToString() + "\t" + std::string(KindName(f.kind)) + "\t" + f.detail + "\n";
    }
    return out;
}

TEST(ProfileCheck, AMessageWithinTheProfileGivesNoFinding) {
    EXPECT_EQ(Format(CheckProfile(RawMessage(kWithin))), "");
    // The same with LF line ends.
    std::string lf = kWithin;
    // kWithin ends its segments with CR, so this covers the other line end on identical content.
    std::replace(lf.begin(), lf.end(), '\r', '\n');
    EXPECT_EQ(Format(CheckProfile(RawMessage(lf))), "");
}

struct ChangeCase {
    const char* name;
    std::function<std::string(RawMessage&)> change;  // returns the text to check
    std::vector<std::string> expected;               // every finding, formatted
};

// Changes m itself, so a case must be given a message of its own.
std::string Set(RawMessage& m, const char* place, const std::string& value) {
    m.Set(Place::Parse(place), value);
    return m.Bytes();
}

TEST(ProfileCheck, NamesWhatTheClassesWouldChange) {
    // The long name has 33 characters but 35 bytes in UTF-8, since ç and É take two each, and the
    // finding must say 33. With abc in PID-25 there is one finding, although PID-26, PID-28 and
    // PID-29 after it hold values: the stop is reported once, not again for each field that
    // follows. An unknown trigger gives one finding per segment after MSH and none for MSH.
    const ChangeCase cases[] = {
        {"a control id over its width",
         [](RawMessage& m) { return Set(m, "MSH-10", "TVX10000920000000000000"); },
         {"MSH-10\tcut\tlength 23, width 20"}},
        {"a name over its width, in characters",
         [](RawMessage& m) { return Set(m, "PID-5.2", "François-Xavier-Étienne-Alexandre"); },
         {"PID-5.2\tcut\tlength 33, width 30"}},
        {"a segment without a class member",
         [](RawMessage& m) { return m.Bytes() + "ZZZ|1|x\r"; },
         {"ZZZ\tdropped\tsegment not carried by the class"}},
        {"a second occurrence of a single segment",
         [](RawMessage& m) {
             // This line equals the MRG already in the message, so reading it over the first would
             // change nothing; the finding comes from the count alone.
             return m.Bytes() +
                    "MRG|900092^^^HOSP^MR^0001|900092^^^CH2^MR^0002|V900092^^^^AN^0001||"
                    "V900092^^^^VN^0001||Gagné^François^J\r";
         },
         {"MRG[2]\tdropped\tthe class carries 1 MRG: this line is read over another"}},
        {"a number that does not convert",
         [](RawMessage& m) { return Set(m, "PID-25", "abc"); },
         {"PID-25\tunreadable\t\"abc\" is not a number; the reading of the line stops"}},
        {"a value the class writes that the message lacks",
         [](RawMessage& m) { return Set(m, "PV1-25", ""); },
         {"PV1-25\tadded\t\"\""}},
        {"a value the class does not carry",
         [](RawMessage& m) { return Set(m, "MRG-8", "X"); },
         {"MRG-8\tdropped\tvalue not carried: X"}},
        {"a date written whole",
         [](RawMessage& m) { return Set(m, "PID-29", "20240101"); },
         {"PID-29\tchanged\t20240101 -> 20240101000000"}},
        {"a repetition beyond what the class keeps",
         [](RawMessage& m) {
             // PID-3 becomes 1000092^^^HOSP^MR^0001~X1. Split at ^ alone, its sixth component is
             // 0001~X1, so one edit gives two findings.
             m.Set(Place::Parse("PID-3[2].1"), "X1");
             return m.Bytes();
         },
         // The class keeps one identifier: the rest is read into its last component.
         {"PID-3.6\tchanged\t0001 -> 0001~X1", "PID-3[2]\tdropped\tvalue not carried: X1"}},
        {"segments in another order",
         [](RawMessage& m) {
             std::string text;
             // Puts MRG, index 4, before PV1, index 3. The class writes PV1 first, so MRG is the
             // segment named as moved.
             for (std::size_t i : {0, 1, 2, 4, 3}) text += std::string(m.SegmentLine(i)) + "\r";
             return text;
         },
         {"MRG\tchanged\twritten after PV1"}},
        {"other delimiters: values the same, the header's delimiters changed",
         [](RawMessage& m) {
             // Both the separators in the text and their declaration in MSH change together, so
             // the values still compare equal and two header findings remain.
             return m.Translated({'$', '%', '~', '\\', '&'}).Bytes();
         },
         {"MSH-1\tchanged\t$ -> |", "MSH-2\tchanged\t%~\\& -> ^~\\&"}},
        {"a trigger without a class",
         [](RawMessage& m) { return Set(m, "MSH-9.2", "A99"); },
         {"EVN\tdropped\tno message class for event \"A99\"",
          "PID\tdropped\tno message class for event \"A99\"",
          "PV1\tdropped\tno message class for event \"A99\"",
          "MRG\tdropped\tno message class for event \"A99\""}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that no change carries over to the next.
        RawMessage message(kWithin);
        const RawMessage changed(c.change(message));
        // Comparing whole texts makes a missing, extra or reordered finding fail too.
        EXPECT_EQ(Format(CheckProfile(changed)), Lines(c.expected));
    }
}

TEST(ProfileCheck, AnyContentGivesFindingsNotErrors) {
    // The inputs include a missing header, a header without a trigger, text where a number
    // belongs, bytes that are not valid UTF-8, and OBX lines too short to hold a value. Which
    // findings they give is left open, except that empty input gives none.
    const std::string inputs[] = {
        "",
        "MSH",
        "PID|1",
        "MSH|^~\\&\rPID|||||||||||||||||||||||||abc|X\rPID|2\r",
        "MSH|^~\\&|||||||ADT^A01\rPID|1|\xFF\xFE\rOBX|1|NM|x||not a number\r",
        "MSH|^~\\&|||||||ADT^A31\rOBX|1|CE|ARO\rOBX|2|CE|ZZZ||a~b~c\rOBX|3\r",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_NO_THROW(CheckProfile(RawMessage(input)));
    }
    EXPECT_TRUE(CheckProfile(RawMessage("")).empty());
}

TEST(ProfileCheck, NamesTheCutsAndDropsOfTheGeneratedExport) {
    std::ostringstream out;
    bench::WriteExport(out, 100);  // every message type once at least
    test::TempDir dir;
    const std::string path = dir.Write("export.hl7", out.str());
    RawFileReader reader(path);
    // An assertion that ends the test, because the conversion in the loop holds for this encoding
    // alone.
    ASSERT_EQ(reader.Encoding(), encoding::FileEncoding::Cp1252);
    RawFileMessage message;
    std::set<std::string> seen;  // "TYPE PLACE KIND", places without indexes
    int messages = 0;
    while (reader.Next(message)) {
        ++messages;
        // Converted first because widths are counted in characters of UTF-8 text.
        const RawMessage raw(encoding::Cp1252ToUtf8(message.bytes));
        const std::string type(raw.Raw(Place::Parse("MSH-9.2")));
        for (const Finding& f : CheckProfile(raw)) {
            Place place = f.place;
            // With both indexes at 1, a finding on a third OBX or a second repetition falls on the
            // same entry as one on the first, so the set stays independent of where the generator
            // put it.
            place.segment_index = place.repetition = 1;
            seen.insert(type + " " + place.ToString() + " " + std::string(KindName(f.kind)));
        }
    }
    EXPECT_EQ(messages, 100);
    for (const char* expected : {
             "A08 PID-7 cut",       // a date-time kept as a date
             "A08 PID-5.3 cut",     // a middle name kept as an initial
             "A08 ZI3 dropped",     // a segment the class does not carry
             "A08 PV1-25 added",    // "" where the message had nothing
             "A08 ZV1-2 cut",       // components read as one text
             "A31 OBX-12 dropped",  // a field the class does not carry
             "S12 SCH-1.1 cut",     // an identifier of 7 characters kept as 1
         }) {
        // These entries must be present; other findings in the export do not fail the test.
        EXPECT_TRUE(seen.count(expected)) << expected;
    }
}

}  // namespace
}  // namespace qax
