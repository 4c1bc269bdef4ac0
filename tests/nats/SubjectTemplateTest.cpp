/*
 * Checks how a template and a received message's fields become a NATS subject, which stream
 * subject covers the results, and which templates are refused at construction. The last test
 * covers the message id that JetStreamStore sends as Nats-Msg-Id. No server is needed.
 */
#include <gtest/gtest.h>

#include <qaxhl7/JetStreamStore.h>
#include <qaxhl7/SubjectTemplate.h>

#include "StreamContents.h"

namespace qax {
namespace {

using test::Received;

TEST(SubjectTemplate, ValuesBecomeOneSafeTokenEach) {
    struct Case {
        const char* Template;
        ReceivedMessage Message;
        const char* Subject;
    };
    // Replacement is one for one: `> ` gives two underscores in `a_b_c__d`. An empty value becomes
    // `_`, as a subject cannot hold an empty token.
    const Case cases[] = {
        {SubjectTemplate::Default, Received("LAB", "1"), "hl7.in.LAB.ADT.A01"},
        // Dots, wildcards and spaces in a value cannot add a token or a wildcard.
        {SubjectTemplate::Default, Received("a.b*c> d", "1", "ORU", "R01"),
         "hl7.in.a_b_c__d.ORU.R01"},
        {SubjectTemplate::Default, Received("", "1", "ACK", ""), "hl7.in._.ACK._"},
        {"site-{MSH-9}.{MSH-10}", Received("LAB", "x-1_Z"), "site-ADT_A01.x-1_Z"},
        {"fixed.subject", Received("LAB", "1"), "fixed.subject"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SubjectTemplate(c.Template).SubjectOf(c.Message), c.Subject) << c.Template;
    }
}

TEST(SubjectTemplate, StreamSubjectsCoverEveryMessage) {
    EXPECT_EQ(SubjectTemplate().StreamSubjects(), "hl7.in.>");
    // A NATS wildcard stands for whole tokens, so the partly variable `b{MSH-3}` gives way to `>`
    // entirely.
    EXPECT_EQ(SubjectTemplate("a.b{MSH-3}.c").StreamSubjects(), "a.>");
    EXPECT_EQ(SubjectTemplate("{MSH-3}.x").StreamSubjects(), ">");
    EXPECT_EQ(SubjectTemplate("fixed.subject").StreamSubjects(), "fixed.subject");
}

TEST(SubjectTemplate, RefusesWhatCannotMakeASubject) {
    for (const char* wrong : {"hl7.{MSH-4}", "hl7.{MSH-3", "hl7..{MSH-3}", "hl7.*.{MSH-3}", "hl7.>",
                              "hl7 in.{MSH-3}", ".hl7", "hl7.", ""}) {
        // Braces matter: `SubjectTemplate(wrong);` would declare a default-built variable named
        // `wrong` and throw nothing.
        EXPECT_THROW(SubjectTemplate{wrong}, ENatsError) << wrong;
    }
}

TEST(JetStreamStore, MessageIdTellsSenderControlIdAndBytesApart) {
    // Bytes are given explicitly because Received would otherwise build them from sender and
    // control id, and the ids would differ through the bytes alone.
    const ReceivedMessage base = Received("LAB", "1", "ADT", "A01", "MSH|x");
    const ReceivedMessage others[] = {Received("RAD", "1", "ADT", "A01", "MSH|x"),
                                      Received("LAB", "2", "ADT", "A01", "MSH|x"),
                                      Received("LAB", "1", "ADT", "A01", "MSH|y"),
                                      // Lengths keep the parts apart: "LAB"+"1" is not "LA"+"B1".
                                      Received("LA", "B1", "ADT", "A01", "MSH|x")};
    const std::string id = JetStreamStore::MessageId(base);
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(JetStreamStore::MessageId(ReceivedMessage(base)), id);
    for (const ReceivedMessage& other : others) {
        EXPECT_NE(JetStreamStore::MessageId(other), id);
    }
}

}  // namespace
}  // namespace qax
