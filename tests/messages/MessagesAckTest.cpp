/*
 * Checks the reply messages with two tables. The first takes an object of each listed class
 * through its life: the lines it writes when new, then the lines and header it gives after reading
 * a reply, which can differ from what was received. The second reads query responses into
 * TMessage_K22 and compares its patient blocks, each squeezed into one line by Summary.
 */
#include <gtest/gtest.h>

#include <qaxhl7/Messages_Ack.h>
#include <qaxhl7/Messages_Admin.h>

#include "messages/MessageCases.h"

namespace qax {
namespace {

using namespace test;

const std::string kMshNew = "MSH|^~\\&|VANTO||PLOMEX|RWB|||";
const std::string kMshTail = "|||2.3|||||CA|ASCII";
const std::string kReply = "MSH|^~\\&|ENGINE|FAC|VANTO|RWB|20111027143005||";
const std::string kReplyTail = "|ACK1|P|2.3|||||CA|ASCII";
const std::string kPid = "PID|0001|123^4|MRN1||Doe^John||19700102|M";

TEST(AckMessages, FreshAndReceivedLinesOfEveryClass) {
    struct Case {
        std::string_view name;
        MessageClass type;
        Lines fresh;
        Lines received;
        Lines read;
        std::string header;  // after reading
    };
    // The read column shows what survives. Two ERR lines leave only the second, and a bare ACK
    // keeps the default trigger, giving ACK^ACK. K22 writes just the header and QPD although it
    // also reads patients, and a short QPD keeps its default ~^.
    const Case cases[] = {
        {"TMessage_NACK",
         ClassOf<TMessage_NACK>(),
         {kMshNew + "NACK^ACK" + kMshTail, "MSA"},
         {kReply + "ACK^A01" + kReplyTail, "MSA|AE|CTRL1|Patient inconnu", "ERR|PID^1^3^E1",
          "ERR|PV1^2^3^E2"},
         {kReply + "ACK^A01" + kReplyTail, "MSA|AE|CTRL1|Patient inconnu", "ERR|PV1^2^3^E2"},
         kReply + "ACK^A01" + kReplyTail},
        {"TMessage_NACK",
         ClassOf<TMessage_NACK>(),
         {kMshNew + "NACK^ACK" + kMshTail, "MSA"},
         {kReply + "ACK" + kReplyTail, "MSA|AA|CTRL1"},
         {kReply + "ACK^ACK" + kReplyTail, "MSA|AA|CTRL1"},
         kReply + "ACK^ACK" + kReplyTail},
        {"TMessage_K22",
         ClassOf<TMessage_K22>(),
         {kMshNew + kMshTail, "QPD|||~^|||||"},
         {kReply + "RSP^K22" + kReplyTail, "MSA|AA|Q1", "QAK|Q1234|OK",
          "QPD|Q22^Find Candidates^H|Q1234", kPid, "QRI|0.9"},
         {kReply + "RSP^K22" + kReplyTail, "QPD|Q22^Find Candidates^H|Q1234|~^|||||"},
         kReply + "RSP^K22" + kReplyTail},
        {"TMessage_PID",
         ClassOf<TMessage_PID>(),
         {R"(PID|0001||||||"")"},
         {kReply + "ADT^A01" + kReplyTail, "EVN|A01", kPid, "PV1|0001|I", "ZV1|0001"},
         {kPid},
         kReply + "ADT^A01" + kReplyTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TMessage> m = c.type.make();
        EXPECT_EQ(m->ClassName(), c.name);
        EXPECT_EQ(RepeatedRoute(c.type.routes()), "");
        EXPECT_EQ(m->GetLigne(), c.fresh);
        // The read function casts with static_cast, so make and read must come from the same
        // ClassOf. The fresh lines are compared first because reading changes this object.
        c.type.read(*m, c.received);
        EXPECT_EQ(m->GetLigne(), c.read);
        // TMessage_PID writes no MSH line, so what it read into its header shows only here.
        EXPECT_EQ(m->Header.GenererSegment(), c.header);
    }
}

TEST(AckMessages, BareMessageNamesItsClass) {
    EXPECT_EQ(TMessage().ClassName(), "TMessage");
}

// A patient block in short: patient id / next of kin / ZI1-2 / QRI line.
std::string Summary(const TPID_NK1_ZI1_QRI& block) {
    std::string kin;
    for (const TSegment_NK1& k : block.Associe.Ass) {
        // Entries are joined as number:name with commas, so two give 0001:N0,0002:N1 and none
        // leaves the part between the slashes empty.
        kin += (kin.empty() ? "" : ",") + k.Set_ID.str() + ":" + k.NomComplet.GenererComposite();
    }
    return block.Patient.Patient_ID.ID.str() + "/" + kin + "/" + block.QAX_Additionnel.NAM1.str() +
           "/" + block.Query_Resp.GenererSegment();
}

TEST(AckMessages, QueryResponseOpensABlockPerPatient) {
    struct Case {
        std::string_view name;
        std::vector<Lines> responses;  // read one after the other
        Lines blocks;
    };
    // Lines that come before a patient go into a block that the first PID then joins, so N0 and N1
    // become 0001 and 0002 of P1. In the second response P3 replaces P2 in the last block, whose
    // QRI of 0.8 stays, and P4 opens a new block.
    const Case cases[] = {
        {"three patients",
         {{"MSH|^~\\&|ENGINE", "MSA|AA|Q1", "PID|0001|P1", "NK1||N1", "QRI|0.9", "PID|0002|P2",
           "NK1||N2", "QRI|0.8", "PID|0003|P3", "NK1||N3", "ZI1||NAM3", "QRI|0.7"}},
         {"P1/0001:N1//QRI|0.9", "P2/0001:N2//QRI|0.8", "P3/0001:N3/NAM3/QRI|0.7"}},
        {"lines before the first patient",
         {{"NK1||N0", "ZI1||NAM0", "QRI|0.5", "PID|0001|P1", "NK1||N1"}},
         {"P1/0001:N0,0002:N1/NAM0/QRI|0.5"}},
        {"no patient", {{"NK1||N0", "QRI|0.5"}}, {"/0001:N0//QRI|0.5"}},
        {"a second response",
         {{"PID|0001|P1", "QRI|0.9", "PID|0002|P2", "QRI|0.8"},
          {"PID||P3", "PID|0003|P4", "QRI|0.6"}},
         {"P1///QRI|0.9", "P3///QRI|0.8", "P4///QRI|0.6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMessage_K22 m;
        for (const Lines& response : c.responses) m.LireMessage(response);
        Lines blocks;
        for (const TPID_NK1_ZI1_QRI& block : m.MultiPatient.K22) blocks.push_back(Summary(block));
        EXPECT_EQ(blocks, c.blocks);
    }
}

}  // namespace
}  // namespace qax
