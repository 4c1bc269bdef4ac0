#include <gtest/gtest.h>

#include <qaxhl7/DMHL7.h>
#include <qaxhl7/GroupMessage.h>
#include <qaxhl7/Messages_Admin.h>
#include <qaxhl7/Messages_Scheduling.h>
#include <qaxhl7/Survey.h>
#include "TestSupport.h"

namespace qax {
namespace {

std::string Header(const std::string& type, const std::string& control,
                   const std::string& rest = "|P|2.3") {
    return "MSH|^~\\&|TARVEX|0001|||20240315||" + type + "|" + control + rest + "\r";
}

// Control id of each message of a group, with "*" after those of a bare TMessage.
std::vector<std::string> Controls(const TGroupMessage& group) {
    std::vector<std::string> controls;
    for (const auto& message : group.GMess) {
        controls.push_back(message->Header.Message_Control.str() +
                           (typeid(*message) == typeid(TMessage) ? "*" : ""));
    }
    return controls;
}

TEST(LireFichier, TriggersWithoutAClassGiveBareMessagesWithTheirHeader) {
    test::TempDir dir;
    const std::string path =
        dir.Write("f.hl7", "BHS|1\r" + Header("ADT^A06", "C1") + "PID|1||123\r" +
                               Header("ADT^a01", "C2") + Header("ADT", "C3") + "BTS|3\r");
    TGroupMessage group;
    TDMHL7 module;
    EXPECT_EQ(module.LireFichier_Tarvexdale(path, group, nullptr), "");
    EXPECT_EQ(Controls(group), (std::vector<std::string>{"C1*", "C2*", "C3*"}));
    EXPECT_EQ(group.GMess[0]->Header.Message_Type.Trigger_Event, "A06");

    // A second file is appended after the first.
    const std::string second = dir.Write("g.hl7", Header("ADT^A06", "D1"));
    EXPECT_EQ(module.LireFichier_Tarvexdale(second, group, nullptr), "");
    EXPECT_EQ(Controls(group), (std::vector<std::string>{"C1*", "C2*", "C3*", "D1*"}));
}

TEST(LireFichier, AnErrorStopsTheReadingAndKeepsWhatWasRead) {
    test::TempDir dir;
    const std::string path =
        dir.Write("f.hl7", Header("ADT^A06", "C1") + Header("ADT^A06", "C22", "|P|2.3|abc") +
                               Header("ADT^A06", "C3"));
    TGroupMessage group;
    TKeyedList survey;
    TDMHL7 module;
    EXPECT_EQ(module.LireFichier_Tarvexdale(path, group, &survey),
              "MSH-13: \"abc\" is not a number");
    // The message whose header failed stays, bare, with the fields read before the error.
    EXPECT_EQ(Controls(group), (std::vector<std::string>{"C1*", "C22*"}));
    // Only the first message reached the survey: MSH-10 is its piece 9.
    EXPECT_EQ(FormatKeyedList(*survey[0].Child()->Find("9 -- |")->Child()), "2\n");

    const std::string missing = (dir.Path() / "none.hl7").string();
    EXPECT_EQ(module.LireFichier_Tarvexdale(missing, group, nullptr),
              "Cannot open file \"" + missing + "\": No such file or directory");
    EXPECT_EQ(group.GMess.size(), 2u);
}

TEST(LireFichier, TheTriggerAloneChoosesTheClass) {
    // Every row of the table, then codes without one; the message code is not
    // looked at.
    std::vector<std::string> triggers;
    for (const MessageClassEntry& row : MessageClasses()) triggers.emplace_back(row.Trigger);
    ASSERT_EQ(triggers.size(), 24u);
    triggers.insert(triggers.end(), {"a01", "A06", "A01 ", ""});
    std::string bytes = "BHS|1\r";
    std::vector<std::string> expected;
    for (const std::string& trigger : triggers) {
        bytes += Header("ZZZ^" + trigger, "C") + "PID|1||ID" + trigger + "\r";
        expected.push_back(FindMessageClass(trigger) ? "TMessage_" + trigger + "_QAX" : "TMessage");
    }
    test::TempDir dir;
    const std::string path = dir.Write("f.hl7", bytes + "BTS|1\r");
    TGroupMessage group;
    EXPECT_EQ(TDMHL7().LireFichier_Tarvexdale(path, group, nullptr), "");
    std::vector<std::string> classes;
    for (const auto& message : group.GMess) classes.emplace_back(message->ClassName());
    EXPECT_EQ(classes, expected);
    // The object of the class read the message's other lines.
    const auto& a01 = dynamic_cast<const TMessage_A01_QAX&>(*group.GMess[0]);
    EXPECT_EQ(a01.Patient.Patient_Identifier_List.ID, "IDA01");
    const auto& s15 = dynamic_cast<const TMessage_S15_QAX&>(*group.GMess[21]);
    EXPECT_EQ(s15.Header.Message_Type.Trigger_Event, "S15");
}

TEST(LireFichier, AnErrorInTheReaderKeepsThePartlyFilledObject) {
    test::TempDir dir;
    const std::string path =
        dir.Write("f.hl7", Header("ADT^A01", "C1") + "EVN|A01|20240315\rPID|1||123" +
                               std::string(22, '|') + "abc\r" + Header("ADT^A08", "C2"));
    TGroupMessage group;
    EXPECT_EQ(TDMHL7().LireFichier_Tarvexdale(path, group, nullptr),
              "PID-25: \"abc\" is not a number");
    ASSERT_EQ(group.GMess.size(), 1u);
    const auto& a01 = dynamic_cast<const TMessage_A01_QAX&>(*group.GMess[0]);
    EXPECT_EQ(a01.Header.Message_Control, "C1");
    EXPECT_EQ(a01.Patient.Patient_Identifier_List.ID, "123");
}

TEST(LireFichier, MessagesWithOtherDelimitersReachTheirClass) {
    // The same A01 written with three sets of delimiters, values escaped in each.
    const std::string texts[] = {
        "MSH|^~\\&|TARVEX|0001|||20240315||ADT^A01|C1|P|2.3\r"
        "PID|1||123^^^H~456||DOE\\S\\X^JOHN\r",
        "MSH$%~\\&$TARVEX$0001$$$20240315$$ADT%A01$C1$P$2.3\r"
        "PID$1$$123%%%H~456$$DOE^X%JOHN\r",
        "MSH^~|\\&^TARVEX^0001^^^20240315^^ADT~A01^C1^P^2.3\r"
        "PID^1^^123~~~H|456^^DOE\\F\\X~JOHN\r",
    };
    test::TempDir dir;
    std::vector<std::string> generated;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string path = dir.Write("f.hl7", text);
        TGroupMessage group;
        EXPECT_EQ(TDMHL7().LireFichier_Tarvexdale(path, group, nullptr), "");
        ASSERT_EQ(group.GMess.size(), 1u);
        auto& a01 = dynamic_cast<TMessage_A01_QAX&>(*group.GMess[0]);
        EXPECT_EQ(a01.Header.Message_Control, "C1");
        EXPECT_EQ(a01.Patient.Patient_Identifier_List.ID, "123");
        EXPECT_EQ(a01.Patient.Patient_Name.Given_Name, "JOHN");
        // The class holds the same values whatever the delimiters.
        std::string lines;
        for (const std::string& line : a01.GetLigne()) lines += line + "\r";
        if (!generated.empty()) {
            EXPECT_EQ(lines, generated.front());
        }
        generated.push_back(lines);
    }
}

TEST(MessageReader, HandsOutMessagesOneAtATimeWithTheirLines) {
    test::TempDir dir;
    const std::string path =
        dir.Write("f.hl7", Header("ADT^A06", "C1") + "PID|1\r" + Header("ADT^A06", "C2") + "PID|" +
                               std::string(70, 'x') + "\r");
    MessageReader reader(path);
    reader.Scan().MaxLineLength = 60;
    std::unique_ptr<TMessage> message;
    ASSERT_TRUE(reader.Next(message));
    EXPECT_EQ(message->Header.Message_Control, "C1");
    EXPECT_EQ(reader.Lines().size(), 2u);
    EXPECT_THROW(reader.Next(message), ELineTooLong);
    EXPECT_EQ(message, nullptr);  // the scan failed before any message was made
}

}  // namespace
}  // namespace qax
