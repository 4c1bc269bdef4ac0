/*
 * Collects the patient identifiers in PID-3 and PID-4 of a file's first message, keeping those
 * whose sixth component, the facility, equals a given number. The table gives each case a new
 * module and list and compares the IDs in order. The last test passes one list through several
 * calls, which shows that results are appended and that a failing file adds nothing.
 */
#include <gtest/gtest.h>

#include <qaxhl7/DMHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

// Ends in CR so that a segment can follow directly. MSH-4 is 0001 throughout, while a case asking
// for ABC still finds its match, so the comparison is with the facility in PID.
const std::string kHeader = "MSH|^~\\&|TARVEX|0001|||20240315||ADT^A08|C1|P|2.3\r";

// An entry with an empty ID stays in the result as "", so the number of entries is compared too.
std::vector<std::string> Ids(const ListeCompositeCX& list) {
    std::vector<std::string> ids;
    for (const TCompositeCX& cx : list) ids.push_back(cx.ID.str());
    return ids;
}

struct PatientCase {
    const char* name;
    std::string bytes;
    std::string establishment;
    std::vector<std::string> ids;
};

// Facilities are cut to 10 characters when read, so the 11-character 01234567890 no longer equals
// itself, while 0123456789 matches. An empty number matches entries without a facility: an absent
// PID-4 counts as one such entry, and with no PID line both fields do, giving two empty IDs. A PID
// line ahead of the first MSH yields nothing.
TEST(ExtractPatient, KeepsTheFirstMessagesIdentifiersOfTheEstablishment) {
    const PatientCase cases[] = {
        {"PID-3, then PID-4 in order; first message only",
         "BHS|1\r" + kHeader + "PID|1||P1^^^^MR^0001|A1^^^^^0001~A2^^^^^0002~A3^^^^^0001\r" +
             kHeader + "PID|1||P2^^^^MR^0001\rBTS|2\r",
         "0001",
         {"P1", "A1", "A3"}},
        {"letter case counts", kHeader + "PID|1||P1^^^^^abc|A1^^^^^ABC\r", "ABC", {"A1"}},
        {"facility cut to 10 characters",
         kHeader + "PID|1||P1^^^^^01234567890\r",
         "01234567890",
         {}},
        {"cut facility matches its first 10",
         kHeader + "PID|1||P1^^^^^01234567890\r",
         "0123456789",
         {"P1"}},
        {"empty number keeps empty facilities", kHeader + "PID|1||P1\r", "", {"P1", ""}},
        {"no PID line", kHeader + "EVN|A08\r", "", {"", ""}},
        {"no message", "PID|1||P1^^^^^0001\r" + kHeader, "0001", {}},
    };
    for (const PatientCase& c : cases) {
        test::TempDir dir;
        ListeCompositeCX list;
        EXPECT_EQ(TDMHL7().Extract_Patient_Tarvexdale_File(dir.Write("f.hl7", c.bytes),
                                                           c.establishment, list),
                  "")
            << c.name;
        EXPECT_EQ(Ids(list), c.ids) << c.name;
        // Only the ID is copied.
        for (const TCompositeCX& cx : list) EXPECT_TRUE(cx.Assigning_Facility.empty()) << c.name;
    }
}

TEST(ExtractPatient, AppendsAcrossCallsAndReportsErrors) {
    test::TempDir dir;
    ListeCompositeCX list;
    TDMHL7 module;
    const std::string first = dir.Write("a.hl7", kHeader + "PID|1||P1^^^^^0001\r");
    const std::string second = dir.Write("b.hl7", kHeader + "PID|1||P2^^^^^0001\r");
    // The second component must be a number. P3 has the right facility, but the error keeps it out
    // of the list, which still holds the two earlier results.
    const std::string bad = dir.Write("c.hl7", kHeader + "PID|1||P3^x^^^^0001\r");
    EXPECT_EQ(module.Extract_Patient_Tarvexdale_File(first, "0001", list), "");
    EXPECT_EQ(module.Extract_Patient_Tarvexdale_File(second, "0001", list), "");
    EXPECT_EQ(module.Extract_Patient_Tarvexdale_File(bad, "0001", list),
              "PID-3.2: \"x\" is not a number");
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"P1", "P2"}));
}

}  // namespace
}  // namespace qax
