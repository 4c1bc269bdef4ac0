// The receiver reads a header as written and answers in kind: through a running
// receiver on loopback, then a second receiver on the same folder. Also when it
// answers at all, by its acknowledgment mode and the message's MSH-15.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <qaxhl7/RawMessage.h>
#include <qaxhl7/Receiver.h>

#include "TempDir.h"
#include "transport/LoopbackPeer.h"
#include "transport/RunningReceiver.h"

namespace qax {
namespace {

using namespace qax::test;
namespace fs = std::filesystem;

// Every file of a folder (hidden ones included) with its content.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[entry.path().filename().string()] = content.str();
    }
    return files;
}

// The names of the files holding exactly `bytes`.
std::vector<std::string> NamesHolding(const fs::path& folder, const std::string& bytes) {
    std::vector<std::string> names;
    for (const auto& [name, content] : Files(folder)) {
        if (content == bytes) names.push_back(name);
    }
    return names;
}

// Sends each message on one connection, then reads until the answer naming
// `last_id` in MSA-2 has come; returns the answers' texts.
std::vector<std::string> Answers(std::uint16_t port, const std::vector<std::string>& messages,
                                 const std::string& last_id) {
    const Fd client = ConnectTo(port);
    std::string frames;
    for (const std::string& message : messages) frames.append(Framed(message));
    SendAll(client.get(), frames);
    std::string received;
    ReadUntil(client.get(), received, [&](const std::string& r) {
        const std::vector<std::string> texts = FrameTexts(r);
        return !texts.empty() && RawMessage(texts.back()).Decoded(Place::Parse("MSA-2")) == last_id;
    });
    return FrameTexts(received);
}

struct Case {
    const char* name;
    std::string message;
    std::string file;  // "" when only its being visible is checked
};

// Sends each message to a receiver, checks its acknowledgment, stops, starts a
// second receiver on the folder, and checks the files then.
void ReceiveAndRestart(const std::vector<Case>& cases);

TEST(ReceiverHeader, EachControlIdComesBackWholeAndIsKeptAsItCame) {
    ReceiveAndRestart({
        {"30 characters",
         "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|ABCDEFGHIJKLMNOPQRSTUVWXYZ0123|P|2.3\rPID|1\r",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123.hl7"},
        {"a facility past 8 characters, UTF-8",
         "MSH|^~\\&|SRC|FACILITY-LONG|||20240131||ADT^A08|\xC3\x89T\xC3\x89-1|P|2.3||||||UNICODE "
         "UTF-8\rPID|1||1||M\xC3\xBCller\r",
         "\xC3\x89T\xC3\x89-1.hl7"},
        {"Latin-1",
         "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|\xC9T\xC9-2|P|2.3||||||8859/"
         "1\rPID|1||1||M\xFCller\r",
         "\xC3\x89T\xC3\x89-2.hl7"},
        {"undeclared Latin-1", "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|\xC9T\xC9-3|P|2.3\rPID|1\r",
         "\xC3\x89T\xC3\x89-3.hl7"},
        {"an escaped delimiter", "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|A\\F\\B|P|2.3\rPID|1\r",
         ""},
        {"'$' fields", "MSH$^~\\&$SRC$FAC$$$20240131$$ADT^A08$DOLLAR-1$P$2.3\rPID$1\r",
         "DOLLAR-1.hl7"},
        {"'$' fields, '%' components",
         "MSH$%~\\&$SRC$FAC$$$20240131$$ADT%A08$DOLLAR-2$P$2.3\rPID$1\r", "DOLLAR-2.hl7"},
        {"'^' fields, '|' repetitions",
         "MSH^~|\\&^SRC^FAC^^^20240131^^ADT~A08^CARET-1^P^2.3\rPID^1\r", "CARET-1.hl7"},
        {"'#' fields", "MSH#^~\\&#SRC#FAC###20240131##ADT^A08#HASH-1#P#2.3\rPID#1\r", "HASH-1.hl7"},
    });
}

// A name from MSH-10 never starts with '.', and is never empty: the receiver's
// own files are hidden ones, and a restart must not take a message for one.
TEST(ReceiverHeader, LeadingDotAndEmptyControlIdsGetVisibleNames) {
    ReceiveAndRestart({
        {"starting with '.'",
         "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|.qaxhl7-999999999-x|P|2.3\rPID|1\r",
         "_qaxhl7-999999999-x.hl7"},
        {"empty", "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08||P|2.3\rPID|1\r", ""},
        {"hidden", "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|.hidden1|P|2.3\rPID|1\r", "_hidden1.hl7"},
    });
}

void ReceiveAndRestart(const std::vector<Case>& cases) {
    const TempDir dir;
    auto running = std::make_unique<RunningReceiver>(dir.Path());
    const Fd client = ConnectTo(running->Port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendAll(client.get(), Framed(c.message));
        std::string received;
        ReadUntil(client.get(), received, [](const std::string& r) { return CountEnds(r) >= 1; });
        ASSERT_EQ(FrameTexts(received).size(), 1u);
        // Read by the reply's own delimiters, the reply names the message whole.
        const RawMessage message(c.message);
        const RawMessage ack(FrameTexts(received).front());
        const auto same = [&](const char* in_ack, const char* in_message) {
            EXPECT_EQ(ack.Decoded(Place::Parse(in_ack)), message.Decoded(Place::Parse(in_message)))
                << in_ack;
        };
        EXPECT_EQ(ack.Decoded(Place::Parse("MSA-1")), "AA");
        same("MSA-2", "MSH-10");
        same("MSH-5", "MSH-3");
        same("MSH-6", "MSH-4");
        same("MSH-9.2", "MSH-9.2");
        same("MSH-12", "MSH-12");
        same("MSH-18", "MSH-18");
    }
    running->Stop();
    EXPECT_TRUE(running->Log().empty());
    running.reset();
    // Each kept once, byte for byte, under a visible name, and still there once a
    // second receiver has started on the folder.
    const std::map<std::string, std::string> kept = Files(dir.Path());
    EXPECT_EQ(kept.size(), cases.size());
    RunningReceiver restarted(dir.Path());
    restarted.Stop();
    EXPECT_EQ(Files(dir.Path()), kept);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> names = NamesHolding(dir.Path(), c.message);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_FALSE(names.front().starts_with(".")) << names.front();
        if (!c.file.empty()) {
            EXPECT_EQ(names.front(), c.file);
        }
    }
}

TEST(ReceiverHeader, TheReplyIsInTheMessagesOwnBytes) {
    const TempDir dir;
    RunningReceiver running(dir.Path(),
                            [](MessageReceiver& r) { r.Listener().MaxFrameLength = 200; });
    const std::string big = "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|\xC9T\xC9|P|2.3||||||8859/1\r" +
                            std::string(300, 'x');
    const std::vector<std::string> answers = Answers(running.Port(), {big}, "\xC9T\xC9");
    ASSERT_EQ(answers.size(), 1u);
    // MSH-10 in its Latin-1 byte; the reason the receiver adds, ASCII.
    EXPECT_NE(answers.front().find("\rMSA|AE|\xC9T\xC9|message of " + std::to_string(big.size()) +
                                   " bytes, over the limit"),
              std::string::npos)
        << answers.front();
    const std::vector<std::string> log = running.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log.front().find("message \"\xC3\x89T\xC3\x89\" refused"), std::string::npos)
        << "the log names it in UTF-8: " << log.front();
}

TEST(ReceiverHeader, AcknowledgmentModesAnswerAsMsh15Asks) {
    const struct {
        AckMode mode;
        std::string msh15, msh16;
        bool refused;      // over the frame limit, not kept
        std::string code;  // MSA-1 of its answer, "" for none
    } cases[] = {
        {AckMode::Original, "NE", "", false, "AA"}, {AckMode::Original, "", "", true, "AE"},
        {AckMode::Enhanced, "", "", false, "CA"},   {AckMode::Enhanced, "AL", "", false, "CA"},
        {AckMode::Enhanced, "AL", "", true, "CR"},  {AckMode::Enhanced, "NE", "", false, ""},
        {AckMode::Enhanced, "NE", "", true, ""},    {AckMode::Enhanced, "ER", "", false, ""},
        {AckMode::Enhanced, "ER", "", true, "CR"},  {AckMode::Enhanced, "SU", "", false, "CA"},
        {AckMode::Enhanced, "SU", "", true, ""},    {AckMode::Auto, "", "", false, "AA"},
        {AckMode::Auto, "AL", "", false, "CA"},     {AckMode::Auto, "", "AL", false, "CA"},
        {AckMode::Auto, "NE", "NE", false, ""},     {AckMode::Auto, "", "", true, "AE"},
    };
    const auto message = [](const std::string& id, const std::string& msh15,
                            const std::string& msh16, bool big) {
        return "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|" + id + "|P|2.3|||" + msh15 + "|" + msh16 +
               "\rPID|1\r" + std::string(big ? 300 : 0, 'x');
    };
    int number = 0;
    for (const AckMode mode : {AckMode::Original, AckMode::Enhanced, AckMode::Auto}) {
        const TempDir folder;
        RunningReceiver running(folder.Path(), [&](MessageReceiver& r) {
            r.Mode = mode;
            r.Listener().MaxFrameLength = 200;
        });
        std::vector<std::pair<std::string, bool>> sent;  // bytes, whether kept
        for (const auto& c : cases) {
            if (c.mode != mode) continue;
            const std::string id = std::string("M").append(std::to_string(++number));
            SCOPED_TRACE(id + " MSH-15 " + c.msh15 + " MSH-16 " + c.msh16);
            // A probe after it tells that an unanswered frame left the connection in step.
            const std::string probe = std::string("P").append(std::to_string(number));
            const std::vector<std::string> answers = Answers(
                running.Port(),
                {message(id, c.msh15, c.msh16, c.refused), message(probe, "AL", "AL", false)},
                probe);
            std::vector<std::string> got;
            for (const std::string& answer : answers) {
                const RawMessage ack(answer);
                got.push_back(ack.Decoded(Place::Parse("MSA-1")) + " " +
                              ack.Decoded(Place::Parse("MSA-2")));
            }
            const std::string probe_answer = (mode == AckMode::Original ? "AA " : "CA ") + probe;
            std::vector<std::string> expected;
            if (!c.code.empty()) expected.push_back(c.code + " " + id);
            expected.push_back(probe_answer);
            EXPECT_EQ(got, expected);
            sent.emplace_back(message(id, c.msh15, c.msh16, c.refused), !c.refused);
        }
        running.Stop();
        // Answered or not, a message within the limit is kept.
        for (const auto& [bytes, kept] : sent) {
            EXPECT_EQ(NamesHolding(folder.Path(), bytes).size(), kept ? 1u : 0u) << bytes;
        }
    }
}

}  // namespace
}  // namespace qax
