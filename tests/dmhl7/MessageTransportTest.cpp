// Message files, the send with its acknowledgment and the patient query, against
// scripted peers on 127.0.0.1 with short time-outs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <qaxhl7/UDMHL7.h>

#include "TempDir.h"
#include "transport/LoopbackPeer.h"

namespace qax {
namespace {

using namespace qax::test;
namespace fs = std::filesystem;

const std::string kClosedEarly =
    "La connexion a été fermée par l'hôte distant avant la fin de la réponse.";
// 16384 is the client's default MaxReplyLength, checked in DefaultSettings; a change of that limit
// has to be made here as well.
const std::string kTooLong = "Réponse trop longue (plus de 16384 caractères).";

// Every file of a folder with its content.
std::map<std::string, std::string> Files(const fs::path& folder) {
    // Keyed by file name without the folder. A symbolic link is read through, so it shows the
    // content of its target.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[entry.path().filename().string()] = content.str();
    }
    return files;
}

// The program's data module for one test, with short time-outs.
class Module {
public:
    // Messages find their connection through the global DMHL7, so building this object is what
    // lets them send. Keep one alive at a time: the destructor sets the global to null, whichever
    // module it points to.
    explicit Module(std::uint16_t port) {
        module_.IdTCPClient1.Port = port;
        module_.IdTCPClient1.ReadTimeout = kReadTimeout;
        module_.IdTCPClient1.ConnectTimeout = kWaitLimit;
        // Replaces the default of 2000, so that the many cases below do not each wait that long.
        module_.IdTCPClient1.SendDelay = 0;
        DMHL7 = &module_;
    }
    ~Module() { DMHL7 = nullptr; }
    TDMHL7& operator*() { return module_; }

private:
    TDMHL7 module_;
};

// The control text goes into MSH-10 of the reply, from which the kept file takes its name. The
// second argument is everything after "MSA|" and may span fields: "AE|MSG1|bad PID" fills MSA-1 to
// MSA-3.
std::string Ack(const std::string& control, const std::string& msa) {
    return "MSH|^~\\&|ENG||||||ACK|" + control + "|P|2.3\rMSA|" + msa + "\r";
}

// The text expected for a negative acknowledgment, with MSA-2 as the identifier and MSA-3 as the
// text. A field missing from the reply leaves its label with nothing behind it.
std::string Negative(const std::string& id, const std::string& text) {
    return "Une erreur c'est produite : \rMessage_Control_ID : " + id + "\rText_Message : " + text;
}

// The message sent in these tests: MSH and MSA, MSH-10 "MSG1".
struct Outgoing : TMessage_NACK {
    Outgoing() {
        Header.Message_Control = "MSG1";
        Mess.Acknowledgment_Code = "AA";
        Mess.Text_Message = "texte";
    }
};

// Uses a plain TDMHL7, because the Module helper overwrites these settings.
TEST(MessageTransport, DefaultSettings) {
    const TDMHL7 module;
    const TTcpClient& client = module.IdTCPClient1;
    EXPECT_EQ(client.Port, 6661);
    EXPECT_EQ(client.ReadTimeout, 3000);
    EXPECT_EQ(client.SendDelay, 2000);
    EXPECT_EQ(client.MaxReplyLength, 16384u);
}

TEST(MessageTransport, SendFaults) {
    // Brings the reply to 16385 characters, one over the limit and without counting the frame
    // bytes: the acknowledgment takes 37, so 16348 are added.
    const std::string big(16385 - Ack("A", "AA").size(), 'x');
    // Only AA and CA, in capitals, count as acceptance and return the reply itself; other codes,
    // even an empty one, return the negative text, but the reply is kept as a file either way.
    // Silence, a pause past the time-out and an empty frame return an empty text and keep nothing.
    // Bytes before the start byte do not cause an error, but the file then gets the fallback name.
    // In the frame sent, a CR LF within a field becomes one ';' and an accented letter one '?'.
    const struct {
        const char* name;
        std::optional<Script> script;  // after the peer read the frame; none: refused port
        // Alters the message before it is sent; left empty when the standard one will do.
        std::function<void(Outgoing&)> change;
        std::string result;    // "{reply}": the reply's text
        std::string ack_file;  // "" when none is kept
        std::string sent;      // a part of the frame sent, when checked
    } cases[] = {
        {"refused port", std::nullopt, {}, "Connexion refusée par 127.0.0.1:{port}.", "", ""},
        {"silent peer", Script{}, {}, "", "", "\x0BMSH|^~\\&|VANTO||PLOMEX|RWB|"},
        {"mid-frame close",
         Script{SendBytes("\x0BMSH|^~\\&|ENG"), Close()},
         {},
         kClosedEarly,
         "",
         ""},
        {"pieces, short pauses",
         Script{SendBytes("\x0B" + Ack("A1", "AA|MSG1").substr(0, 20)), Pause(kShortPause),
                SendBytes(Ack("A1", "AA|MSG1").substr(20)), Pause(kShortPause), SendBytes("\x1C"),
                Pause(kShortPause), SendBytes("\x0D")},
         {},
         "{reply}",
         "A1.ack",
         ""},
        {"a pause past the time-out",
         Script{SendBytes("\x0BMSH|"), Pause(kLongPause), SendBytes(Ack("A1", "AA") + kEnd)},
         {},
         "",
         "",
         ""},
        {"empty frame", Script{SendBytes(Framed(""))}, {}, "", "", ""},
        {"junk before 0x0B",
         Script{SendBytes("xy" + Framed(Ack("A1", "AA")))},
         {},
         "{reply}",
         "no-control-id.ack",
         ""},
        {"16385 characters", Script{SendBytes(Framed(Ack("A", "AA") + big))}, {}, kTooLong, "", ""},
        {"AA", Script{SendBytes(Framed(Ack("A1", "AA|MSG1|ok")))}, {}, "{reply}", "A1.ack", ""},
        {"CA", Script{SendBytes(Framed(Ack("A1", "CA|MSG1")))}, {}, "{reply}", "A1.ack", ""},
        {"AE",
         Script{SendBytes(Framed(Ack("A1", "AE|MSG1|bad PID")))},
         {},
         Negative("MSG1", "bad PID"),
         "A1.ack",
         ""},
        {"AR",
         Script{SendBytes(Framed(Ack("A1", "AR|MSG1|no")))},
         {},
         Negative("MSG1", "no"),
         "A1.ack",
         ""},
        {"CE",
         Script{SendBytes(Framed(Ack("A1", "CE|MSG1")))},
         {},
         Negative("MSG1", ""),
         "A1.ack",
         ""},
        {"CR", Script{SendBytes(Framed(Ack("A1", "CR")))}, {}, Negative("", ""), "A1.ack", ""},
        {"lower-case aa",
         Script{SendBytes(Framed(Ack("A1", "aa|MSG1")))},
         {},
         Negative("MSG1", ""),
         "A1.ack",
         ""},
        {"empty MSA-1",
         Script{SendBytes(Framed(Ack("A1", "|MSG1")))},
         {},
         Negative("MSG1", ""),
         "A1.ack",
         ""},
        {"CR LF inside a field", Script{SendBytes(Framed(Ack("A1", "AA")))},
         [](Outgoing& m) { m.Mess.Text_Message = "a\r\nb"; }, "{reply}", "A1.ack",
         "\rMSA|AA||a;b\r\x1C\x0D"},
        {"accented letters", Script{SendBytes(Framed(Ack("A1", "AA")))},
         [](Outgoing& m) { m.Mess.Text_Message = "Crème Brûlée"; }, "{reply}", "A1.ack",
         "\rMSA|AA||Cr?me Br?l?e\r\x1C\x0D"},
        {"MSH-10 with '/'",
         Script{SendBytes(Framed(Ack("../../x", "AA")))},
         {},
         "{reply}",
         "_._.._x.ack",
         ""},
        {"MSH-10 with a control character",
         Script{SendBytes(Framed(Ack("A\x01"
                                     "B",
                                     "AA")))},
         {},
         "{reply}",
         "A_B.ack",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const fs::path acks = dir / "acks";
        fs::create_directory(acks);
        std::uint16_t port = 0;
        std::optional<ScriptedPeer> peer;
        // Declared outside the branch so that the socket holds its port until the case ends.
        // Closed earlier, the port could go to another program and the connection might not be
        // refused.
        Fd refusing;
        if (c.script) {
            // The peer first reads the whole frame, so it cannot answer or close while the message
            // is still on its way.
            Script script{ReadFrame()};
            script.insert(script.end(), c.script->begin(), c.script->end());
            peer.emplace(std::vector<Script>{script});
            port = peer->Port();
        } else {
            refusing = BoundSocket(false, port);
        }
        // Built once the port is known, and destroyed at the end of each case so that the next one
        // starts with a new client.
        Module module(port);
        Outgoing message;
        if (c.change) c.change(message);
        std::string reply;
        const std::string result = message.EnvoiHL7(acks.string(), "ack", reply);

        std::string expected = c.result;
        // The placeholders stand for values known only at run time. A result equal to the reply
        // means that EnvoiHL7 passed the acknowledgment on unchanged.
        if (expected == "{reply}") expected = reply;
        if (const auto at = expected.find("{port}"); at != std::string::npos) {
            // 6 is the length of "{port}".
            expected.replace(at, 6, std::to_string(port));
        }
        EXPECT_EQ(result, expected);
        // Tests c.result, as expected has been overwritten by now. Without this check, an empty
        // result and an empty reply would be equal and pass.
        if (c.result == "{reply}") {
            EXPECT_NE(reply, "");
        }
        // The connection must be closed after every outcome, failures included, because an open
        // one makes the next send return "Déjà connecté.".
        EXPECT_FALSE((*module).IdTCPClient1.Connected());
        const auto files = Files(acks);
        if (c.ack_file.empty()) {
            EXPECT_TRUE(files.empty());
        } else {
            EXPECT_EQ(files.size(), 1u);
            EXPECT_TRUE(files.contains(c.ack_file));
        }
        if (peer) {
            const std::string sent = peer->Finish();
            // A case that leaves "sent" empty passes here, since an empty string is found in any
            // text.
            EXPECT_NE(sent.find(c.sent), std::string::npos) << sent;
        }
    }
}

TEST(MessageTransport, OneSendAtATimeAndAFreshOneAfterAFailure) {
    // One script per connection, in order: the first belongs to the connection opened by hand, the
    // second reads the frame and closes, the third answers.
    ScriptedPeer peer(
        {{}, {ReadFrame(), Close()}, {ReadFrame(), SendBytes(Framed(Ack("A2", "AA")))}});
    Module module(peer.Port());
    const TempDir dir;
    Outgoing message;

    (*module).ConnectSocket();  // another send's connection
    // A send does not share or take over an open connection. It returns at once with this text,
    // and the first script has nothing to read.
    EXPECT_EQ(message.EnvoiHL7(dir.Path().string(), "ack"), "Déjà connecté.");
    EXPECT_TRUE((*module).IdTCPClient1.Connected());  // left to its owner
    (*module).DisconnectSocket();

    EXPECT_EQ(message.EnvoiHL7(dir.Path().string(), "ack"), kClosedEarly);
    // Shows that the failed send before it left no connection behind. The returned text is the
    // acknowledgment without its frame bytes.
    EXPECT_EQ(message.EnvoiHL7(dir.Path().string(), "ack"), Ack("A2", "AA"));
    EXPECT_TRUE(Files(dir.Path()).contains("A2.ack"));
}

// The first send runs while no Module exists, so DMHL7 is null and the error comes back as text.
// So does the failure of a message that has no segments to generate.
TEST(MessageTransport, NoModuleAndBareMessage) {
    const TempDir dir;
    Outgoing message;
    EXPECT_EQ(message.EnvoiHL7(dir.Path().string(), "ack"),
              "Erreur de connexion : aucun module de données.");
    ScriptedPeer peer({});
    Module module(peer.Port());
    TMessage bare;
    EXPECT_EQ(bare.EnvoiHL7(dir.Path().string(), "ack"),
              "Abstract error: a bare TMessage has no segments to generate");
}

// Each case starts with a folder that already holds the file OLD.hl7 and the link MSG1.hl7. A
// taken name gets the suffix _1 and the existing entry is left as it was, whether file or link.
// The result is the file's name without its folder, or empty on failure.
TEST(MessageFile, CreerFichier) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::string control;  // MSH-10
        std::string ext;
        bool trailing_slash;
        bool bare;       // a message that cannot generate its lines
        bool read_only;  // the folder cannot be written to
        std::string result;
    } cases[] = {
        {"a name taken by a link", "MSG1", "hl7", false, false, false, "MSG1_1.hl7"},
        {"trailing separator", "MSG1", "hl7", true, false, false, "MSG1_1.hl7"},
        {"a name taken by a file", "OLD", "hl7", false, false, false, "OLD_1.hl7"},
        {"empty MSH-10", "", "hl7", false, false, false, "no-control-id.hl7"},
        {"MSH-10 starting with '.'", ".hidden1", "hl7", false, false, false, "_hidden1.hl7"},
        {"'/' in MSH-10", "../../x", "hl7", false, false, false, "_._.._x.hl7"},
        {"control characters", "A\tB\x7F", "hl7", false, false, false, "A_B_.hl7"},
        {"a failing generation", "OLD", "hl7", false, true, false, ""},
        {"read-only folder", "OLD", "hl7", false, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.read_only && root) continue;  // permissions do not hold for root
        const TempDir dir;
        const fs::path out = dir / "out";
        fs::create_directory(out);
        dir.Write("out/OLD.hl7", "earlier");
        dir.Write("outside.txt", "target");
        fs::create_symlink(dir / "outside.txt", out / "MSG1.hl7");  // kept, never followed
        // Read and execute permission let the folder be listed, but no file can be created in it.
        if (c.read_only) fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);

        std::unique_ptr<TMessage> message;
        if (c.bare) {
            message = std::make_unique<TMessage>();
        } else {
            auto patient = std::make_unique<TMessage_NACK>();
            patient->Mess.Text_Message = "Crème";
            message = std::move(patient);
        }
        message->Header.Message_Control = c.control;
        const std::string folder = out.string() + (c.trailing_slash ? "/" : "");
        EXPECT_EQ(message->CreerFichier(folder, c.ext), c.result);

        // Gives back the write permission, without which the folder's content could not be
        // deleted.
        fs::permissions(out, fs::perms::owner_all);
        auto files = Files(out);
        EXPECT_EQ(files["OLD.hl7"], "earlier");
        // Writing through the link would have changed this file, which lies outside the target
        // folder.
        EXPECT_EQ(Files(dir.Path())["outside.txt"], "target");
        files.erase("OLD.hl7");
        if (c.result.empty()) {
            // Apart from the two entries made beforehand, a failed call must leave no partly
            // written or temporary file.
            files.erase("MSG1.hl7");
            EXPECT_TRUE(files.empty()) << "nothing is left behind";
        } else {
            // The link and the new file. The count comes before files[c.result] below, because
            // operator[] would add a missing name and hide its absence.
            EXPECT_EQ(files.size(), 2u);
            EXPECT_TRUE(fs::is_symlink(out / "MSG1.hl7"));
            const std::string& content = files[c.result];
            EXPECT_TRUE(content.starts_with("MSH|^~\\&|VANTO||PLOMEX|RWB|")) << content;
            // In the file, "è" is the single byte E8 and lines end in CR LF, whereas EnvoiHL7
            // sends '?' for such a letter and ends its lines in CR.
            EXPECT_TRUE(content.ends_with("\r\nMSA|||Cr\xE8me\r\n")) << content;
            EXPECT_FALSE(fs::is_symlink(out / c.result));
        }
    }
}

TEST(MessageFile, SafeNamesAndNewFiles) {
    // '/' and control characters are replaced one for one, and so is a leading dot; inner dots
    // stay, as in "A.B". The name ".." loses both dots, giving "__". The first literal is split
    // because "\x7Fc" would be read as one longer hex escape.
    const struct {
        std::string control;  // MSH-10
        std::string stem;
    } names[] = {
        {"a/b\x1F\x7F"
         "c",
         "a_b__c"},
        {".", "_"},
        {"..", "__"},
        {".hidden1", "_hidden1"},
        {".qaxhl7-999999999-x", "_qaxhl7-999999999-x"},
        {"", "no-control-id"},
        {"A.B", "A.B"},
    };
    for (const auto& n : names) EXPECT_EQ(MessageFileStem(n.control), n.stem) << n.control;
    const TempDir dir;
    const std::string folder = dir.Path().string();
    // Three writes under one name give three files, each with its own content: the suffix goes up
    // until a name is free.
    EXPECT_EQ(KeepNewFile(folder, "X", "hl7", "1"), "X.hl7");
    EXPECT_EQ(KeepNewFile(folder, "X", "hl7", "2"), "X_1.hl7");
    EXPECT_EQ(KeepNewFile(folder, "X", "hl7", "3"), "X_2.hl7");
    EXPECT_EQ(Files(dir.Path()), (std::map<std::string, std::string>{
                                     {"X.hl7", "1"}, {"X_1.hl7", "2"}, {"X_2.hl7", "3"}}));
    // A missing folder is not created, and here the failure is an exception, not an empty result.
    EXPECT_THROW(KeepNewFile(folder + "/missing", "X", "hl7", "1"), ESystemError);
}

// Each PID line of the reply opens a new patient block, so the two PIDs give two blocks. When the
// query fails, the answer still has one block and an empty MSH-10.
TEST(PatientQuery, Q22) {
    const std::string response =
        "MSH|^~\\&|ENG||||||RSP^K22|R1|P|2.5\r\nMSA|AA|Q\r\n"
        "PID|1||111||DOE^JOHN||19800102\r\nZI1|1|NAM111\r\nQRI|95\r\n"
        "PID|2||222||ROE^JANE\r\nQRI|80\r\n";
    const struct {
        const char* name;
        Script script;
        std::string result;
        std::size_t blocks;
    } cases[] = {
        {"response", {SendBytes(Framed(response))}, "", 2},
        {"no response", {}, "Aucune réponse du serveur.", 1},
        {"mid-frame close", {SendBytes("\x0BMSH|"), Close()}, kClosedEarly, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script{ReadFrame()};
        script.insert(script.end(), c.script.begin(), c.script.end());
        ScriptedPeer peer({script});
        Module module(peer.Port());
        TMessage_K22 query;
        query.Header.Message_Type.Message_Type = "QBP";
        query.Header.Message_Type.Trigger_Event = "Q22";
        query.Query_Param.Message_Query_Name.Identifier = "Q22";
        query.Query_Param.Query_Tag = "T1";
        // The line break stays in the value on purpose: this query goes out as generated, while
        // EnvoiHL7 turns a line break within a field into ';'.
        query.Query_Param.AddUserParameters().Value = "a\r\nb";
        TMessage_K22 answer;
        EXPECT_EQ(query.EnvoiHL7_Q22(answer), c.result);
        EXPECT_FALSE((*module).IdTCPClient1.Connected());
        ASSERT_EQ(answer.MultiPatient.K22.size(), c.blocks);
        EXPECT_EQ(answer.Header.Message_Control.str(), c.result.empty() ? "R1" : "");

        // The test sets no MSH-10 on the query, so these 14 characters come from the program. The
        // same value must appear in the frame sent.
        const std::string control = query.Header.Message_Control.str();
        EXPECT_EQ(control.size(), 14u);
        const std::string sent = peer.Finish();
        // The 2 is the first digit of MSH-7, the message date; the rest changes with the clock and
        // is not compared.
        EXPECT_TRUE(sent.starts_with("\x0BMSH|^~\\&|ZEL-TORA||||2")) << sent;
        EXPECT_NE(sent.find("||QBP^Q22|" + control + "|P|2.5|"), std::string::npos) << sent;
        EXPECT_NE(sent.find("\r\nQPD|Q22|T1|"), std::string::npos) << sent;
        EXPECT_NE(sent.find("a\r\nb"), std::string::npos) << "sent as generated";
        EXPECT_TRUE(sent.ends_with("\r\n\x1C\x0D"));
    }
    TMessage_K22 query;
    TMessage_NACK wrong;
    // The answer has the wrong type here too, but the missing module is reported first. The
    // modules made in the loop are gone by now, so DMHL7 is null.
    EXPECT_EQ(query.EnvoiHL7_Q22(wrong), "Erreur de connexion : aucun module de données.");
    // No peer is set up for this port. The result names the wrong type and not a refused
    // connection, so the answer's type is checked before connecting.
    Module module(1);
    EXPECT_EQ(query.EnvoiHL7_Q22(wrong),
              "Type incorrect : TMessage_K22 attendu, TMessage_NACK reçu.");
}

}  // namespace
}  // namespace qax
