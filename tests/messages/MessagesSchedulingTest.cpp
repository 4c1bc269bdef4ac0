/*
 * Checks that the four SIU message classes write the same layout, differing by trigger alone, both
 * when new and after reading one mixed message. Received interleaves groups, repeats an optional
 * segment and adds lines the classes do not carry; Read gives the ordered result. One object per
 * class goes through both comparisons, fresh output first.
 */
#include <gtest/gtest.h>

#include <qaxhl7/Messages_Scheduling.h>

#include "messages/MessageCases.h"

namespace qax {
namespace {

using namespace test;

Lines New(const std::string& trigger) {
    return {"MSH|^~\\&|VANTO||PLOMEX|RWB|||SIU^" + trigger + "|||2.3|||||CA|ASCII", "SCH",
            "ZS1|0001", R"(PID|0001||||||"")", "RGS|0001"};
}

const std::string kMsh = "MSH|^~\\&|APP|FAC|RCV|RWB|20111027143005||SIU^";
const std::string kPid = "PID|0001|123^4|MRN1||Doe^John||19700102|M";
const std::string kAip = "AIP|0001|ADD|D123^Tremblay^Marie";
const std::string kAil = "AIL|0001|U|URG^101^A^HOSP";

// Groups interleaved with other lines, optional segments met twice or without
// a set identifier, and lines that no scheduling class routes.
Lines Received(const std::string& trigger) {
    return {
        kMsh + trigger + "|CTRL1|P|2.3|||||CA|ASCII",
        "EVN|" + trigger,
        "SCH|P|RDV123",
        kPid,
        "NTE||L|Premier",
        "ZV5||||||||||||T|Tel",
        "AIS||A|US1^Service",
        "AIG||DEL|R1^Salle",
        "NTE||L|Second",
        "ZI1||ABCD12345678|QC",
        "AIS||B|US2^Autre",
        kAip,
        "PV1|0001|I",
        "AIG||ADD|R2^Bureau",
        "ZS3||0002|Apporter",
        "OBX|0001|CE|ARO^Alerte||C2",
        kAil,
    };
}

Lines Read(const std::string& trigger) {
    // ZS1 and RGS were not received, so their lines are the defaults of a new message. NTE and AIG
    // are groups: both lines are kept and numbered 0001 and 0002. AIS is single, so US2 replaces
    // US1. ZI1 keeps its empty set identifier where ZV5 and ZS3 get 0001. EVN, PV1 and OBX are
    // left out, and AIL comes before AIP although it arrived later.
    return {
        kMsh + trigger + "|CTRL1|P|2.3|||||CA|ASCII",
        "SCH|P|RDV123",
        "ZS1|0001",
        "NTE|0001|L|Premier",
        "NTE|0002|L|Second",
        kPid,
        R"(ZI1||ABCD12345678|QC||||||||||||||||||""|""||||||||||"")",
        "ZV5|0001|||||||||||T|Tel",
        "RGS|0001",
        "AIS|0001|B|US2^Autre",
        "AIG|0001|DEL|R1^Salle",
        "AIG|0002|ADD|R2^Bureau",
        "ZS3|0001|0002|Apporter",
        kAil,
        kAip,
    };
}

TEST(SchedulingMessages, FreshAndReceivedLinesOfEveryClass) {
    struct Case {
        std::string_view name;
        MessageClass type;
        std::string trigger;
    };
    const Case cases[] = {
        {"TMessage_S12_QAX", ClassOf<TMessage_S12_QAX>(), "S12"},
        {"TMessage_S14_QAX", ClassOf<TMessage_S14_QAX>(), "S14"},
        {"TMessage_S15_QAX", ClassOf<TMessage_S15_QAX>(), "S15"},
        {"TMessage_S17_QAX", ClassOf<TMessage_S17_QAX>(), "S17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TMessage> m = c.type.make();
        EXPECT_EQ(m->ClassName(), c.name);
        EXPECT_EQ(RepeatedRoute(c.type.routes()), "");
        EXPECT_EQ(m->GetLigne(), New(c.trigger));
        c.type.read(*m, Received(c.trigger));
        EXPECT_EQ(m->GetLigne(), Read(c.trigger));
    }
}

}  // namespace
}  // namespace qax
