// The commands that take messages out of the program (a file, a send, a query)
// and the receiving side they can be tried against.
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/UDMHL7.h>
#include "Commands.h"
#include "FileLoop.h"
#include "MessageOut.h"

namespace qax::cli {

namespace {

// A message of a trigger event that has no class: sent and written as its lines
// were read.
class LinesMessage : public TMessage {
public:
    explicit LinesMessage(const std::vector<std::string>& lines) : lines_(lines) {
        if (!lines_.empty()) Header.LireSegment(TrimControls(lines_.front()));
    }
    void GenererMessage() override { Ligne = lines_; }

private:
    std::vector<std::string> lines_;
};

// Handles one message of the files, read into its class; returns false when it
// failed, saying why in `output`.
using EachMessage = std::function<bool(const LoopMessage& at, TMessage& message, Output& output)>;

// Hands every message of the files to `each`, in order, through the file loop;
// returns false when a file or a message could not be read or when `each` failed.
// A message whose fields do not read is named and passed over.
bool ForEachMessage(FileLoop& loop, const EachMessage& each) {
    return loop.Run([&each](const LoopMessage& at, Output& output) {
        std::string error;
        std::unique_ptr<TMessage> message = ReadTypedMessage(at.Lines(), error);
        if (!error.empty()) {
            output.err += at.Where() + ": " + error + '\n';
            return false;
        }
        if (message->ClassName() == "TMessage")
            message = std::make_unique<LinesMessage>(at.Lines());
        return each(at, *message, output);
    });
}

void AddClientOptions(CLI::App& command, TTcpClient& settings) {
    command.add_option("--host", settings.Host, "host of the interface engine (IPv4)")
        ->capture_default_str();
    command.add_option("--port", settings.Port, "its TCP port")->capture_default_str();
    command
        .add_option("--timeout", settings.ReadTimeout,
                    "longest wait for more of a reply, in ms (0: no limit)")
        ->capture_default_str();
}

// The listener's answer to one frame: keeps it as a file, then acknowledges it.
class Receiver {
public:
    std::string Folder;
    std::string Extension = "hl7";
    std::string Code = "AA";

    std::string Handle(std::string_view text) {
        const std::vector<std::string> lines = CutLines(text);
        TMessage_NACK ack;
        ack.Header.Sending_Application = "QAXHL7";
        ack.Header.Sending_Facility = "";
        ack.Header.Receiving_Application = "";
        ack.Header.Receiving_Facility = "";
        ack.Header.Date_time_Of_Message.DateComposite = Now();
        ack.Header.Message_Type.Message_Type = "ACK";
        ack.Header.Message_Type.Trigger_Event = "";
        ack.Header.Message_Control = NextControl();
        ack.Mess.Acknowledgment_Code = Code;
        try {
            TSegment_MSH received;
            bool found = false;
            for (const std::string& line : lines) {
                const std::string_view trimmed = TrimControls(line);
                if (SegmentName(trimmed) != "MSH") continue;
                received.LireSegment(trimmed);
                found = true;
                break;
            }
            if (!found) throw std::runtime_error("no MSH segment");
            const std::string control = received.Message_Control.str();
            ack.Mess.Message_Control_ID = control;
            ack.Header.Message_Type.Trigger_Event = received.Message_Type.Trigger_Event;
            ack.Header.Receiving_Application = received.Sending_Application;
            const std::string name =
                KeepNewFile(Folder, SafeFileName(control), SafeFileName(Extension), text);
            std::cout << name << std::endl;
        } catch (const std::exception& e) {
            ack.Mess.Acknowledgment_Code = "AE";
            ack.Mess.Text_Message = e.what();
            std::cerr << "error: " << e.what() << std::endl;
        }
        std::string reply;
        for (const std::string& line : ack.GetLigne()) reply += line + "\r";
        return reply;
    }

private:
    // A control id of 20 characters: the time, then a count.
    std::string NextControl() {
        char count[8];
        std::snprintf(count, sizeof count, "%06u", counter_++ % 1000000);
        return FormatTimestamp14(Now()) + count;
    }

    unsigned counter_ = 0;
};

void AddListenCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "listen",
        "Receive MLLP-framed HL7 messages and keep each in DIR, as an interface engine would",
        "Receive MLLP-framed HL7 messages, as an interface engine would. Keeps each\n"
        "message in DIR as MSH-10.EXT ('/' and control characters as '_'; a name\n"
        "already taken gets _1, _2, ...: no file is ever replaced), on disk before it\n"
        "answers an acknowledgment whose MSA-2 is the message's MSH-10. A frame that\n"
        "cannot be kept is answered AE with the reason. Prints the port listened on,\n"
        "then the name of each file kept. Stops on SIGINT or SIGTERM (exit status 0).");
    struct Options {
        std::string host = "127.0.0.1";
        std::uint16_t port = 6661;
        int delay = 0;
        Receiver receiver;
    };
    auto options = std::make_shared<Options>();
    command->add_option("--port", options->port, "TCP port (0: any free one)")
        ->capture_default_str();
    command->add_option("--host", options->host, "address to listen on")->capture_default_str();
    command->add_option("--out", options->receiver.Folder, "folder of the messages kept")
        ->required();
    command->add_option("--ack", options->receiver.Code, "acknowledgment code of a kept message")
        ->check(CLI::IsMember({"AA", "AE", "AR"}))
        ->capture_default_str();
    command->add_option("--delay", options->delay, "wait before each answer, in ms")
        ->capture_default_str();
    command->add_option("--ext", options->receiver.Extension, "extension of the files kept")
        ->capture_default_str();
    command->callback([options, &status] {
        try {
            TMllpListener listener(
                [options](std::string_view text) { return options->receiver.Handle(text); });
            listener.Address = options->host;
            listener.Port = options->port;
            listener.ReplyDelay = options->delay;
            listener.Open();
            listener.StopOnSignal(SIGINT);
            listener.StopOnSignal(SIGTERM);
            std::cout << listener.BoundPort() << std::endl;
            listener.Run();
        } catch (const std::exception& e) {
            std::cerr << "error: " << e.what() << '\n';
            status = 1;
        }
    });
}

void AddSendCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "send",
        "Send every message of each file to the interface engine and keep its acknowledgment",
        "Send every message of each FILE to the interface engine, one connection\n"
        "per message, and keep a copy of each acknowledgment, named after its own\n"
        "MSH-10, in the --ack-dir folder (created when missing). Prints one line per\n"
        "message: 'MSH-10<TAB>CODE<TAB>MSA-3' for an acknowledgment, 'MSH-10<TAB>no\n"
        "reply', or 'MSH-10<TAB>error: TEXT'. Warns on stderr when an\n"
        "acknowledgment's MSA-2 is not the message's MSH-10.\n"
        "Exit status 0 only when every message was acknowledged AA or CA.");
    struct Options {
        LoopOptions loop;
        std::string ack_dir = ".";
        std::string ext = "ack";
        TDMHL7 module;
    };
    auto options = std::make_shared<Options>();
    AddLoopOptions(*command, options->loop);
    AddClientOptions(*command, options->module.IdTCPClient1);
    command->add_option("--ack-dir", options->ack_dir, "folder of the acknowledgment copies")
        ->capture_default_str();
    command->add_option("--ext", options->ext, "extension of the acknowledgment copies")
        ->capture_default_str();
    command
        ->add_option("--wait", options->module.IdTCPClient1.SendDelay,
                     "wait before each send, in ms")
        ->capture_default_str();
    command->callback([options, &status] {
        std::error_code error;
        std::filesystem::create_directories(options->ack_dir, error);
        if (error) {
            std::cerr << "error: cannot create \"" << options->ack_dir << "\": " << error.message()
                      << '\n';
            status = 1;
            return;
        }
        DMHL7 = &options->module;
        FileLoop loop(options->loop);
        loop.FlushEach = true;
        const bool ok =
            ForEachMessage(loop, [&](const LoopMessage&, TMessage& message, Output& output) {
                std::string reply;
                const std::string result = message.EnvoiHL7(options->ack_dir, options->ext, reply);
                const std::string id = message.Header.Message_Control.str();
                if (reply.empty()) {
                    output.out +=
                        id + '\t' + (result.empty() ? "no reply" : "error: " + result) + '\n';
                    return false;
                }
                TMessage_NACK ack;
                try {
                    ack.LireMessage(CutLines(reply));
                } catch (const std::exception&) {
                    output.out += id + "\terror: " + result + '\n';
                    return false;
                }
                const std::string code = ack.Mess.Acknowledgment_Code.str();
                output.out += id + '\t' + code + '\t' + ack.Mess.Text_Message.str() + '\n';
                if (ack.Mess.Message_Control_ID.str() != id) {
                    output.err += "warning: " + id + ": the acknowledgment names \"" +
                                  ack.Mess.Message_Control_ID.str() + "\"\n";
                }
                return code == "AA" || code == "CA";
            });
        DMHL7 = nullptr;
        if (!ok) status = 1;
    });
}

void AddQueryCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "query", "Send a patient query (QBP^Q22) and print the patients of the response",
        "Send a patient query (QBP^Q22) and print one line per patient of the\n"
        "response: 'PID-3<TAB>NAME<TAB>BIRTH DATE<TAB>ZI1 NAM1<TAB>QRI CONFIDENCE'.\n"
        "A --param of the form NAME=VALUE fills both parts of a user parameter.\n"
        "Exit status 1, with the error on stderr, when no response could be read.");
    struct Options {
        std::string name;
        std::string tag;
        std::vector<std::string> params;
        TDMHL7 module;
    };
    auto options = std::make_shared<Options>();
    AddClientOptions(*command, options->module.IdTCPClient1);
    command->add_option("--name", options->name, "query name (QPD-1)")->required();
    command->add_option("--tag", options->tag, "query tag (QPD-2)")->required();
    command->add_option("--param", options->params, "user parameter, VALUE or NAME=VALUE");
    command->callback([options, &status] {
        TMessage_K22 query;
        query.Header.Message_Type.Message_Type = "QBP";
        query.Header.Message_Type.Trigger_Event = "Q22";
        query.Query_Param.Message_Query_Name.Identifier = options->name;
        query.Query_Param.Query_Tag = options->tag;
        // The list starts with one parameter: the first --param fills it.
        for (std::size_t i = 0; i < options->params.size(); ++i) {
            const std::string& param = options->params[i];
            TCompositeUP& up = i < query.Query_Param.User_Parameters.size()
                                   ? query.Query_Param.User_Parameters[i]
                                   : query.Query_Param.AddUserParameters();
            const auto equals = param.find('=');
            if (equals == std::string::npos) {
                up.Value = param;
            } else {
                up.Param = param.substr(0, equals);
                up.Value = param.substr(equals + 1);
            }
        }
        TMessage_K22 answer;
        DMHL7 = &options->module;
        const std::string error = query.EnvoiHL7_Q22(answer);
        DMHL7 = nullptr;
        if (!error.empty()) {
            std::cerr << "error: " << error << '\n';
            status = 1;
            return;
        }
        for (const TPID_NK1_ZI1_QRI& block : answer.MultiPatient.K22) {
            const TSegment_PID& pid = block.Patient;
            const std::string id = pid.Patient_Identifier_List.ID.str();
            const std::string name = pid.Patient_Name.GenererComposite();
            const std::string nam1 = block.QAX_Additionnel.NAM1.str();
            const double confidence = block.Query_Resp.Candidate_Confidence;
            if (id.empty() && name.empty() && nam1.empty() && confidence < 0) continue;
            char figure[32] = "";
            if (confidence >= 0) std::snprintf(figure, sizeof figure, "%g", confidence);
            // 0 and -1 stand for no date.
            const double birth = pid.Date_time_Of_Birth.DateComposite;
            std::cout << id << '\t' << name << '\t' << (birth > 0 ? FormatDate8(birth) : "") << '\t'
                      << nam1 << '\t' << figure << '\n';
        }
    });
}

// Writes `bytes` as DIR/STEM.EXT: under a free name (STEM_1.EXT, ...) when that
// one is taken, or in its place with `replace`. Returns the name written.
std::string WriteFile(const std::string& folder, const std::string& control,
                      const std::string& extension, std::string_view bytes, bool replace) {
    if (replace) {
        const std::string name = SafeFileName(control + "." + extension);
        ReplaceFile(folder, name, bytes);
        return name;
    }
    return KeepNewFile(folder, SafeFileName(control), SafeFileName(extension), bytes);
}

void AddWriteCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "write", "Write every message of each file to its own file in DIR, as it was read",
        "Write every message of each FILE to its own file in DIR, named MSH-10.EXT\n"
        "('/' and control characters as '_'), as it was read: the same segments and\n"
        "the same bytes in the same character set (a byte-order mark kept), with CR LF\n"
        "line ends. A name already taken gets _1, _2, ...: no file is ever replaced,\n"
        "unless --replace is given (the file is then replaced at once, never left cut\n"
        "short). With --profile, each message is written as the site's classes\n"
        "rebuild it instead, in Windows-1252, named after MSH-10 as the header class\n"
        "holds it. Prints the name of each file written; exit status 1 when a message\n"
        "could not be read or written.");
    struct Options {
        LoopOptions loop;
        std::string out;
        std::string ext = "hl7";
        bool replace = false;
        bool profile = false;
    };
    auto options = std::make_shared<Options>();
    AddLoopOptions(*command, options->loop);
    command->add_option("--out", options->out, "folder to write to")->required();
    command->add_option("--ext", options->ext, "extension of the files")->capture_default_str();
    command->add_flag("--replace", options->replace, "replace a file of the same name");
    command->add_flag("--profile", options->profile,
                      "write each message as the site's classes rebuild it");
    command->callback([options, &status] {
        FileLoop loop(options->loop);
        auto write = [&options](const LoopMessage& at, const std::string& control,
                                std::string_view bytes, Output& output) {
            try {
                output.out += WriteFile(options->out, control, options->ext, bytes,
                                        options->replace) +
                              '\n';
                return true;
            } catch (const std::exception& e) {
                output.err += at.Where() + ": cannot write it in \"" + options->out +
                              "\": " + e.what() + '\n';
                return false;
            }
        };
        bool ok;
        if (options->profile) {
            ok = ForEachMessage(loop, [&](const LoopMessage& at, TMessage& message,
                                          Output& output) {
                std::string bytes;
                for (const std::string& line : message.GetLigne()) {
                    bytes += encoding::Utf8ToCp1252(line);
                    bytes += "\r\n";
                }
                return write(at, message.Header.Message_Control.str(), bytes, output);
            });
        } else {
            ok = loop.Run([&](const LoopMessage& at, Output& output) {
                return write(at, ControlId(at), FileBytes(at), output);
            });
        }
        if (!ok) status = 1;
    });
}

}  // namespace

void AddTransportCommands(CLI::App& app, int& status) {
    AddWriteCommand(app, status);
    AddSendCommand(app, status);
    AddQueryCommand(app, status);
    AddListenCommand(app, status);
}

}  // namespace qax::cli
