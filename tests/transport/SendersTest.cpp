// The typed core of the senders against scripted peers on 127.0.0.1: a kept
// connection, its one reconnection, the query's result, a reply read whole in
// its own bytes, delimiters and character set, and a message file that says why
// it failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qaxhl7/Senders.h>

#include "TempDir.h"
#include "transport/LoopbackPeer.h"

namespace qax {
namespace {

using namespace qax::test;

// `msa` is all that follows "MSA|", so a caller sets one field or several: "AR|M1|refused" gives
// the code AR, the id M1 and the text "refused". `control` is the reply's own id, in MSH-10.
std::string Ack(const std::string& control, const std::string& msa) {
    return "MSH|^~\\&|ENG||||||ACK^A08|" + control + "|P|2.3\rMSA|" + msa + "\r";
}

// The port is known only once the peer listens, so each test builds its peer first. ReadTimeout is
// what ends a Send to a peer that stays silent.
void Configure(TTcpClient& client, std::uint16_t port) {
    client.Port = port;
    client.ReadTimeout = kReadTimeout;
    client.ConnectTimeout = kWaitLimit;
    client.SendDelay = 0;
}

// What one Send gave, in short: the MSA-1, "no reply", or "error: " and the text.
std::string Outcome(const SendResult& result) {
    // A failure is looked at before a missing reply, so a lost connection shows its own text
    // rather than "no reply".
    if (result.Failed()) return "error: " + result.Error;
    if (!result.Replied()) return "no reply";
    return result.Code + " " + result.ControlId;
}

TEST(Senders, KeptConnection) {
    // Compared whole, so a change to the wording of this library message breaks the cases that
    // expect it.
    const std::string lost =
        "error: La connexion a été fermée par l'hôte distant avant la fin de la réponse.";
    // When the scripts run out, a further Send gives "no reply" rather than an error: in the third
    // case M2 is never read, and `received` holds M1 alone.
    const struct {
        const char* name;
        std::vector<Script> connections;  // one script per connection the peer accepts
        std::vector<std::string> outcomes;
        std::string received;  // every byte the peer read, on all connections
        // Whether the client is still connected after the last Send, before the test disconnects
        // it.
        bool open_after;
    } cases[] = {
        {"two messages, one connection",
         {{ReadFrame(), SendBytes(Framed(Ack("A1", "AA|M1"))), ReadFrame(),
           SendBytes(Framed(Ack("A2", "AE|M2")))}},
         {"AA M1", "AE M2"},
         Framed("M1") + Framed("M2"),
         true},
        {"closed by the engine between two messages: sent again once",
         {{ReadFrame(), SendBytes(Framed(Ack("A1", "AA|M1"))), Close()},
          {ReadFrame(), SendBytes(Framed(Ack("A2", "AA|M2")))}},
         {"AA M1", "AA M2"},
         Framed("M1") + Framed("M2"),
         true},
        {"a new connection lost is not tried again",
         {{ReadFrame(), Close()}},
         {lost, "no reply"},
         Framed("M1"),
         false},
        {"lost, reconnected, lost again",
         {{ReadFrame(), SendBytes(Framed(Ack("A1", "AA|M1"))), Close()}, {ReadFrame(), Close()}},
         {"AA M1", lost},
         Framed("M1") + Framed("M2"),
         false},
        // The peer takes the next connection only once the client closed the first.
        {"no reply closes the connection: a late reply is never the next one's",
         {{ReadFrame()}, {ReadFrame(), SendBytes(Framed(Ack("A2", "AA|M2")))}},
         {"no reply", "AA M2"},
         Framed("M1") + Framed("M2"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.connections);
        TTcpClient client;
        Configure(client, peer.Port());
        std::vector<std::string> outcomes;
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            // The texts follow the index, M1 then M2, and the number of outcomes sets the number
            // of sends.
            const std::string text = "M" + std::to_string(i + 1);
            outcomes.push_back(Outcome(Send(client, text, SendConnection::Kept)));
        }
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(client.Connected(), c.open_after);
        // Comes after the check of Connected, whose answer it would change.
        client.Disconnect();
        // In the resending case M2 appears once, since the first script closes without reading it
        // and only the second connection takes it in.
        EXPECT_EQ(peer.Finish(), c.received);
    }
}

TEST(Senders, ResultOfASendAndOfAQuery) {
    // One script for each call: neither a Send without Kept nor a Query leaves its connection for
    // the next one.
    ScriptedPeer peer({{ReadFrame(), SendBytes(Framed(Ack("A1", "AR|M1|refused")))},
                       {ReadFrame(), SendBytes(Framed("MSH|^~\\&|ENG||||||RSP^K22|R1|P|2.5\r"
                                                      "MSA|AA|Q1\rPID|1||111\r"))},
                       {ReadFrame(), SendBytes(Framed(Ack("A3", "AE|Q2|no query here")))}});
    TTcpClient client;
    Configure(client, peer.Port());

    const SendResult sent = Send(client, "M1");
    EXPECT_EQ(sent.Reply, Ack("A1", "AR|M1|refused"));
    EXPECT_EQ(sent.MessageType, "ACK^A08");
    EXPECT_EQ(Outcome(sent) + " " + sent.Text, "AR M1 refused");
    EXPECT_FALSE(sent.Positive());
    // ASSERT rather than EXPECT, as the next line dereferences the pointer.
    ASSERT_NE(sent.Acknowledgment, nullptr);
    EXPECT_EQ(sent.Acknowledgment->Header.Message_Control.str(), "A1");
    EXPECT_FALSE(client.Connected());

    // The ids Q1 and Q2 in the replies are fixed by the scripts, not taken from this query.
    TMessage_K22 query;
    TMessage_K22 answer;
    const SendResult found = Query(client, query, answer);
    EXPECT_EQ(found.MessageType, "RSP^K22");
    EXPECT_EQ(Outcome(found), "AA Q1");
    // Read from the third field of the PID segment: "PID|1||111" has 1, nothing, then 111.
    EXPECT_EQ(answer.MultiPatient.K22[0].Patient.Patient_Identifier_List.ID.str(), "111");

    TMessage_K22 refused;
    // A plain ACK in place of the RSP^K22 is no error: its type, code and text come back in the
    // result.
    const SendResult other = Query(client, query, refused);
    EXPECT_EQ(other.MessageType, "ACK^A08");
    EXPECT_EQ(Outcome(other) + " " + other.Text, "AE Q2 no query here");
    EXPECT_FALSE(client.Connected());
}

TEST(Senders, TheReplyReadWhole) {
    const std::string long_id = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const struct {
        const char* name;
        std::string reply;
        std::string fields;  // "MSH-9 MSA-1 MSA-2 MSA-3", as UTF-8
    } cases[] = {
        {"Latin-1", "MSH|^~\\&|ENG||||||ACK|A1|P|2.3||||||8859/1\rMSA|AA|" + long_id + "|re\xE7u\r",
         "ACK AA " + long_id + " re\xC3\xA7u"},
        {"UTF-8",
         "MSH|^~\\&|ENG||||||ACK^A08|A2|P|2.3||||||UNICODE UTF-8\rMSA|AA|\xC3\x89T\xC3\x89|\r",
         "ACK^A08 AA \xC3\x89T\xC3\x89 "},
        {"no character set", "MSH|^~\\&|ENG||||||ACK^A08|A3|P|2.3\rMSA|AE|M3|re\xE7u\r",
         "ACK^A08 AE M3 re?u"},
        {"other delimiters", "MSH$%~\\&$ENG$$$$$$ACK%A08$A4$P$2.3\rMSA$AR$M\\F\\4$a%b\r",
         "ACK^A08 AR M$4 a%b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer({{ReadFrame(), SendBytes(Framed(c.reply))}});
        TTcpClient client;
        Configure(client, peer.Port());
        const SendResult result = Send(client, "M1");
        EXPECT_EQ(result.Error, "");
        // The raw bytes stay as sent, while the fields below are converted: the Latin-1 byte E7
        // becomes C3 A7. Where MSH names no character set, that same byte comes out as "?".
        EXPECT_EQ(result.ReplyBytes, c.reply);
        EXPECT_EQ(
            result.MessageType + " " + result.Code + " " + result.ControlId + " " + result.Text,
            c.fields);
        ASSERT_NE(result.Acknowledgment, nullptr);
    }
}

TEST(Senders, AMessageFileSaysWhyItFailed) {
    const TempDir dir;
    TMessage_NACK message;
    message.Header.Message_Control = "M1";
    // The file is named after the message's control id, M1, with the extension added.
    EXPECT_EQ(WriteMessageFile(message, dir.Path().string(), "hl7"), "M1.hl7");
    const std::string missing = (dir / "missing").string();
    // Caught by hand rather than with EXPECT_THROW, so that both the text, which must name the
    // folder, and the error number can be checked.
    try {
        WriteMessageFile(message, missing, "hl7");
        FAIL() << "written in a missing folder";
    } catch (const ESystemError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        EXPECT_EQ(e.ErrorNumber(), ENOENT);
    }
    // The folder exists here, so the throw is due to the plain TMessage and not to the disk.
    TMessage bare;
    EXPECT_THROW(WriteMessageFile(bare, dir.Path().string(), "hl7"), EAbstractError);
}

}  // namespace
}  // namespace qax
