/*
 * Checks the text that the ADT message classes write, first when newly built and then after
 * reading a received message. Received makes one untidy message for a trigger, and a table gives
 * the lines each class should write after MSH, EVN and PID. Fresh output must be compared first,
 * because the reading changes the same object. The other tests read twice into one object, feed
 * lines that are skipped or trimmed, and look at the type in MSH-9.
 */
#include <gtest/gtest.h>

#include <qaxhl7/Messages_Admin.h>

#include "messages/MessageCases.h"

namespace qax {
namespace {

using namespace test;

// A new message's lines after MSH, EVN and PID.
const std::string kPv1New = R"(PV1|0001||||||||||||||||||||||||""|||||""|||||"")";
// The "" sits in PV2-8 and stands until a received line brings a value there, as 20111101 does in
// kPv2Both.
const std::string kPv2New = R"(PV2||||||||"")";
const std::string kZi1New = R"(ZI1|||||||||||||||||||||""|""||||||||||"")";
const std::string kZv1New = "ZV1|0001";

Lines Begin(const std::string& msh9, const std::string& evn, const std::string& pid) {
    return {"MSH|^~\\&|VANTO||PLOMEX|RWB|||" + msh9 + "|||2.3|||||CA|ASCII", evn, pid};
}
Lines New(const std::string& trigger) {
    return Begin("ADT^" + trigger, "EVN|" + trigger, R"(PID|0001||||||"")");
}

// One received message holding every segment that any of the classes reads,
// out of order, with repeated and unroutable lines. Each class takes its own.
const std::string kMsh = "MSH|^~\\&|APP|FAC|RCV|RWB|20111027143005||ADT^";
// These segment lines are already in the form the classes write, defaults included, so one
// constant serves as both input and expected output. A default must therefore be spelled out, like
// the last "" of kAr2a.
const std::string kPid = "PID|0001|123^4|MRN1||Doe^John||19700102|M";
const std::string kNk1a = "NK1|0001|Doe^Jane|SPO^Spouse";
const std::string kAr2a = R"(OBX|0001|CE|AR2^Alerte||C1~~~~~"")";
const std::string kAro = "OBX|0002|CE|ARO^Alerte||C2~SARM~O~N~N~20111231~Isolement";
const std::string kOac = R"(OBX|0003|CE|OAC^Antecedent||A1~DIAB~~~~~""~""~"")";
const std::string kAr2b = R"(OBX|0004|CE|AR2^Alerte||C3~~~~~"")";
const std::string kDg1a = "DG1|0001|I|I10^Hypertension";
const std::string kDg1b = "DG1|0002|A|E11^Diabete";
const std::string kZv1 = "ZV1|0001|LP|Domicile";
const std::string kMrg = "MRG|P1^7|A1";

Lines Received(const std::string& trigger) {
    return {
        kMsh + trigger + "|CTRL1|P|2.3|||||CA|ASCII",
        "EVN|" + trigger + "|20111027143005",
        kPid,
        kAr2a,
        kNk1a,
        "PV1|0001|I|UNIT^12^A",
        "ZV2||||||||||SCH1",
        kAro,
        "PV2|PP^1|PRV",
        "OBX|0005|CE|ARO^Alerte",  // no value
        kDg1a,
        "NK1||Roe^Paul",
        kOac,
        kAr2b,
        "OBX|0006|CE|XYZ^Autre||V1",  // no kind of value
        "PV2||||TR||||20111101",
        "ZI1|0001|ABCD12345678|QC",
        kDg1b,
        kZv1,
        "ZI3||O|N",
        "ZV2||||||||||SCH2",
        "ZI3||N",
        kMrg,
        "SCH|P|RDV123",
    };
}

// Its lines as generated again, after MSH, EVN and PID.
Lines Read(const std::string& trigger) {
    return {kMsh + trigger + "|CTRL1|P|2.3|||||CA|ASCII", "EVN|" + trigger + "|20111027143005",
            kPid};
}
const std::string kNk1b = "NK1|0002|Roe^Paul";  // numbered by its place
// PV1 arrives with three fields. A field missing from the line does not clear its default, so the
// "" of a new PV1 remain.
const std::string kPv1 = R"(PV1|0001|I|UNIT^12^A||||||||||||||||||||||""|||||""|||||"")";
// The second PV2 line leaves fields 1 and 2 empty, and they keep PP^1 and PRV from the first. With
// kPv2Last nothing of the first line survives.
const std::string kPv2Both = "PV2|PP^1|PRV||TR||||20111101";  // carried: parsed twice
const std::string kPv2Last = "PV2||||TR||||20111101";         // optional: the last one
const std::string kZi1 = R"(ZI1|0001|ABCD12345678|QC||||||||||||||||||""|""||||||||||"")";
const std::string kZv2Last = "ZV2||||||||||SCH2";
const std::string kZi3Last = R"(ZI3|0001|N|||||||^^"")";

struct AdminCase {
    std::string_view name;
    MessageClass type;
    std::string trigger;
    Lines fresh;  // after MSH EVN PID
    Lines read;   // after MSH EVN PID
};

TEST(AdminMessages, FreshAndReceivedLinesOfEveryClass) {
    const Lines admitNew = {kPv1New, kPv2New, kZi1New, kZv1New};
    // Output follows the class's segment order, not arrival: ARO came between the two AR2 lines
    // but is written before them, still with its set identifier 0002.
    const Lines admitRead = {kNk1a, kNk1b, kPv1,  kPv2Both, kAro, kAr2a,
                             kAr2b, kDg1a, kDg1b, kZi1,     kZv1};
    const Lines transferNew = {kPv1New, kPv2New, kZv1New};
    const Lines transferRead = {kPv1, kPv2Both, kZv1};
    const Lines visitNew = {kPv1New, kZv1New};
    const Lines visitRead = {kPv1, kZv1};
    // The short rows test refusal: A29 and ZAI get the same segments as the others yet must write
    // nothing after PID. A bare MRG in a fresh list is a carried segment without default values.
    const AdminCase cases[] = {
        {"TMessage_A01_QAX", ClassOf<TMessage_A01_QAX>(), "A01", admitNew, admitRead},
        {"TMessage_A02_QAX", ClassOf<TMessage_A02_QAX>(), "A02", transferNew, transferRead},
        {"TMessage_A03_QAX",
         ClassOf<TMessage_A03_QAX>(),
         "A03",
         {kPv1New, kPv2New},
         {kPv1, kPv2Both}},
        {"TMessage_A04_QAX", ClassOf<TMessage_A04_QAX>(), "A04", admitNew,
         admitRead + Lines{kZv2Last}},
        {"TMessage_A05_QAX", ClassOf<TMessage_A05_QAX>(), "A05", admitNew, admitRead},
        {"TMessage_A08_QAX",
         ClassOf<TMessage_A08_QAX>(),
         "A08",
         {kPv1New, kZi1New, kZv1New},
         {kNk1a, kNk1b, kPv1, kPv2Last, kAro, kAr2a, kAr2b, kDg1a, kDg1b, kZi1, kZv1, kZv2Last}},
        {"TMessage_A12_QAX", ClassOf<TMessage_A12_QAX>(), "A12", visitNew, visitRead},
        {"TMessage_A13_QAX", ClassOf<TMessage_A13_QAX>(), "A13", visitNew, visitRead},
        {"TMessage_A21_QAX", ClassOf<TMessage_A21_QAX>(), "A21", visitNew, visitRead},
        {"TMessage_A22_QAX", ClassOf<TMessage_A22_QAX>(), "A22", visitNew, visitRead},
        {"TMessage_A23_QAX", ClassOf<TMessage_A23_QAX>(), "A23", {kPv1New}, {kPv1}},
        {"TMessage_A28_QAX", ClassOf<TMessage_A28_QAX>(), "A28", {kZi1New}, {kNk1a, kNk1b, kZi1}},
        {"TMessage_A29_QAX", ClassOf<TMessage_A29_QAX>(), "A29", {}, {}},
        {"TMessage_A30_QAX", ClassOf<TMessage_A30_QAX>(), "A30", {"MRG"}, {kMrg}},
        {"TMessage_A31_QAX",
         ClassOf<TMessage_A31_QAX>(),
         "A31",
         {kZi1New},
         {kNk1a, kNk1b, kOac, kAro, kAr2a, kAr2b, kZi1, kZi3Last}},
        {"TMessage_A38_QAX", ClassOf<TMessage_A38_QAX>(), "A38", transferNew, transferRead},
        {"TMessage_A45_QAX", ClassOf<TMessage_A45_QAX>(), "A45", {kPv1New, "MRG"}, {kPv1, kMrg}},
        {"TMessage_A47_QAX", ClassOf<TMessage_A47_QAX>(), "A47", {"MRG"}, {kMrg}},
        {"TMessage_A48_QAX", ClassOf<TMessage_A48_QAX>(), "A48", {"MRG"}, {kMrg}},
        {"TMessage_ZAI_QAX", ClassOf<TMessage_ZAI_QAX>(), "ZAI", {}, {}},
    };
    for (const AdminCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TMessage> m = c.type.make();
        EXPECT_EQ(m->ClassName(), c.name);
        EXPECT_EQ(RepeatedRoute(c.type.routes()), "");
        EXPECT_EQ(m->GetLigne(), New(c.trigger) + c.fresh);
        c.type.read(*m, Received(c.trigger));
        EXPECT_EQ(m->GetLigne(), Read(c.trigger) + c.read);
    }
}

TEST(AdminMessages, ReadingTwiceAppendsToTheGroupsAndParsesSinglesAgain) {
    TMessage_A01_QAX m;
    m.LireMessage(Received("A01"));
    m.LireMessage(Received("A01"));
    // A copy of kNk1a keeps the 0001 it came with, while the NK1 without an identifier takes its
    // place in the list: second after the first reading, fourth after the second.
    const Lines twice = {kNk1a, kNk1b,    kNk1a, "NK1|0004|Roe^Paul",
                         kPv1,  kPv2Both, kAro,  kAro,
                         kAr2a, kAr2b,    kAr2a, kAr2b,
                         kDg1a, kDg1b,    kDg1a, kDg1b,
                         kZi1,  kZv1};
    EXPECT_EQ(m.GetLigne(), Read("A01") + twice);
}

TEST(AdminMessages, SkipsLinesItCannotRouteAndTrimsTheOthers) {
    const Lines fresh = New("A08") + Lines{kPv1New, kZi1New, kZv1New};
    // Index 0 is MSH, 1 is EVN and 2 is PID, the order in which New builds them.
    auto with = [&fresh](std::size_t i, const std::string& line) {
        Lines lines = fresh;
        lines[i] = line;
        return lines;
    };
    struct Case {
        std::string line;
        Lines expected;
    };
    // Cases expecting fresh are ignored without error, and the bare PV2 must not create that
    // optional segment. In the last two, the trailing spaces and carriage return go, and fields
    // beyond the end of the line keep their defaults, such as PLOMEX in MSH-5.
    const Case cases[] = {
        {"", fresh},
        {"PID", fresh},
        {"pid|0001|X", fresh},
        {" PID|0001|X", fresh},
        {"\tPID|0001|X", fresh},
        {"PV2", fresh},
        {"PID|0001|X  \r", with(2, R"(PID|0001|X|||||"")")},
        {"MSH|^~\\&|APP", with(0, "MSH|^~\\&|APP||PLOMEX|RWB|||ADT^A08|||2.3|||||CA|ASCII")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TMessage_A08_QAX m;
        m.LireMessage({c.line});
        EXPECT_EQ(m.GetLigne(), c.expected);
    }
}

TEST(AdminMessages, ZaiBuiltByCodeCarriesAdtAndReadKeepsItsLine) {
    TMessage_ZAI_QAX built;
    EXPECT_EQ(built.Header.Message_Type.Message_Type, "ADT");
    EXPECT_EQ(built.Header.Message_Type.Trigger_Event, "ZAI");
    TMessage_ZAI_QAX read;
    // ADT is a default like the others: the received MSH-9 replaces it, even with another type.
    read.LireMessage({"MSH|^~\\&|||||||ZZZ^ZAI"});
    EXPECT_EQ(read.Header.Message_Type.Message_Type, "ZZZ");
}

}  // namespace
}  // namespace qax
