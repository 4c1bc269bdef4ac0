#include <gtest/gtest.h>

#include <typeinfo>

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

// What a message is as the reader hands it out: its class and generated lines,
// or its header alone for a bare one.
std::string Shape(TMessage& message) {
    std::string shape(message.ClassName());
    if (typeid(message) == typeid(TMessage)) {
        return shape + " " + message.Header.GenererSegment();
    }
    for (const std::string& line : message.GetLigne()) {
        shape += "\n" + line;
    }
    return shape;
}

TEST(MessageReader, WithASurveyEachMessageIsReadAsWithout) {
    // Observations of every kind of value, in classes that route them and in
    // one that does not; a trigger without a class; a header line ending in a
    // blank, which a class reads trimmed.
    const std::string obx =
        "OBX|1|CE|ARO^Alerte||C2~SARM~O\rOBX|2|CE|AR2^Alerte||C3\r"
        "OBX|3|CE|OAC^Antecedent||A1~DIAB\rOBX|4|CE|XYZ^Autre||V1\rOBX|5|CE|ARO\r";
    const std::string bytes = Header("ADT^A01", "C1") + "EVN|A01\rPID|1||123\r" + obx +
                              "ZV1|0001|LP\r" + Header("SIU^S12", "C2") + "SCH|P|RDV1\r" + obx +
                              Header("ADT^A06", "C3") + obx + Header("ADT^A31", "C4", "|P|2.3 ") +
                              "PID|1||456\r" + obx;
    test::TempDir dir;
    const std::string path = dir.Write("f.hl7", bytes);
    TKeyedList survey;
    TKeyedList expected_survey;
    MessageReader plain(path);
    MessageReader surveyed(path, &survey);
    std::unique_ptr<TMessage> a;
    std::unique_ptr<TMessage> b;
    std::vector<std::string> classes;
    while (plain.Next(a)) {
        ASSERT_TRUE(surveyed.Next(b));
        EXPECT_EQ(Shape(*b), Shape(*a));
        classes.emplace_back(a->ClassName());
        TMessage().TrouverMaxLongeur(plain.Lines(), expected_survey);
    }
    EXPECT_FALSE(surveyed.Next(b));
    EXPECT_EQ(classes, (std::vector<std::string>{"TMessage_A01_QAX", "TMessage_S12_QAX", "TMessage",
                                                 "TMessage_A31_QAX"}));
    EXPECT_EQ(FormatKeyedList(survey), FormatKeyedList(expected_survey));
    // The observations went to their groups, each once.
    MessageReader again(path, &survey);
    ASSERT_TRUE(again.Next(a));
    const auto& a01 = dynamic_cast<const TMessage_A01_QAX&>(*a);
    EXPECT_EQ(a01.Observation_ARO.Obs.size(), 1u);
    EXPECT_EQ(a01.Observation_AR2.Obs.size(), 1u);
}

TEST(MessageReader, AnErrorLeavesTheMessageItCameFrom) {
    struct Case {
        const char* name;
        std::string bytes;
        bool survey;
        std::string error;
        std::string left;  // the class of the message left, and its control id
    };
    const std::string pid25 = "PID|1||123" + std::string(22, '|') + "abc\r";
    const Case cases[] = {
        {"header of a class, with a survey", Header("ADT^A01", "C1", "|P|2.3|abc") + pid25, true,
         "MSH-13: \"abc\" is not a number", "TMessage C1"},
        {"header of a class", Header("ADT^A01", "C1", "|P|2.3|abc") + pid25, false,
         "MSH-13: \"abc\" is not a number", "TMessage C1"},
        // Read as it stands, the header's last field is a blank, no number;
        // trimmed, the field is empty.
        {"header ending in a blank", Header("ADT^A01", "C1", "|P|2.3| ") + "PID|1\r", true,
         "MSH-13: \" \" is not a number", "TMessage C1"},
        {"a segment, with a survey", Header("ADT^A01", "C1") + pid25, true,
         "PID-25: \"abc\" is not a number", "TMessage_A01_QAX C1"},
        {"a segment", Header("ADT^A01", "C1") + pid25, false, "PID-25: \"abc\" is not a number",
         "TMessage_A01_QAX C1"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir.Write("f.hl7", c.bytes);
        TKeyedList survey;
        MessageReader reader(path, c.survey ? &survey : nullptr);
        std::unique_ptr<TMessage> message;
        try {
            reader.Next(message);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.what(), c.error) << c.name;
        }
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_EQ(std::string(message->ClassName()) + " " + message->Header.Message_Control.str(),
                  c.left)
            << c.name;
        // A header that fails stops the message before the survey.
        if (c.left.starts_with("TMessage ")) {
            EXPECT_TRUE(survey.empty()) << c.name;
        } else if (c.survey) {
            EXPECT_NE(survey.Find("PID"), nullptr) << c.name;
        }
    }
}

}  // namespace
}  // namespace qax
