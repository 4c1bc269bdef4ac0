// The commands that take messages out of the program (a file, a send, a query)
// and the receiving side they can be tried against.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/MessageFiles.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/Senders.h>
#include <qaxhl7/UDMHL7.h>
#include "Commands.h"
#include "FileLoop.h"
#include "MessageOut.h"
#include "NatsCommands.h"

namespace qax::cli {

namespace {

// A message of a trigger event that has no class: sent and written as its lines
// were read.
class LinesMessage : public TMessage {
public:
    // Keeps its own copy of the lines, while only the header is read from the first one, after
    // TrimControls; the stored lines stay untrimmed. Callers take MSH-10 from this header to name
    // the message in their output. An empty list leaves the header as constructed.
    explicit LinesMessage(const std::vector<std::string>& lines) : lines_(lines) {
        if (!lines_.empty()) Header.LireSegment(TrimControls(lines_.front()));
    }
    // Hands back the lines as read instead of building them from fields, so a change made to
    // Header does not reach the output.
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
        // A non-empty error is the sign of failure and is tested before the message is touched.
        // Such a message never reaches `each`, so send leaves it out of its summary although the
        // run still ends as failed.
        if (!error.empty()) {
            output.err += at.Where() + ": " + error + '\n';
            return false;
        }
        // The class name TMessage marks a message with no class of its own. The LinesMessage put
        // in its place takes the same lines, so under --profile a message of such an event still
        // goes out with every line.
        if (message->ClassName() == "TMessage")
            message = std::make_unique<LinesMessage>(at.Lines());
        return each(at, *message, output);
    });
}

// Binds the options straight to `settings`, so that object must still exist when the command line
// is parsed, after this function has returned. The defaults shown in the help are the values the
// fields hold at this moment: a caller that wants another host or port default must set it first.
void AddClientOptions(CLI::App& command, TTcpClient& settings) {
    command.add_option("--host", settings.Host, "host of the interface engine (IPv4 or name)")
        ->capture_default_str();
    command.add_option("--port", settings.Port, "its TCP port")
        ->check(Between(1, 65535))
        ->capture_default_str();
    command
        .add_option("--timeout", settings.ReadTimeout,
                    "longest wait for more of a reply, in ms (0: no limit)")
        ->check(AtLeast(0))
        ->capture_default_str();
    AddTlsOptions(command, settings.Tls, false);
}

// Keeps an acknowledgment's bytes as a new file of `folder`, named after its own
// MSH-10 as written; a failure is a warning about the message `id`.
void KeepAcknowledgment(const std::string& bytes, const std::string& folder,
                        const std::string& extension, const std::string& id, Output& output) {
    // One try covers both reading MSH-10 and writing the file. The engine has already answered
    // when this runs, so an unreadable acknowledgment or a full disk must not change the message's
    // outcome or end the run.
    try {
        const std::string control = RawMessage(bytes).Decoded(Place::Parse("MSH-10"));
        KeepNewFile(folder, MessageFileStem(control), SafeFileName(extension), bytes);
    } catch (const std::exception& e) {
        output.err += "warning: " + id + ": acknowledgment copy not kept: " + e.what() + '\n';
    }
}

// Builds the send command, whose callback takes one of two routes: a queue handed whole to
// SendFromQueue, or files run through a FileLoop. On the file route each message is turned into
// bytes, goes through the `send` lambda and lands in exactly one of four counters. That route only
// ever raises `status` to 1, so the caller must start it at 0.
void AddSendCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "send",
        "Send every message of each file to the interface engine and keep its acknowledgment",
        "Send every message of each FILE to the interface engine as it was read (the\n"
        "same segments and values; --profile: as the site's classes rebuild it), all\n"
        "on one connection (--connect-each: one per message), and keep a copy\n"
        "of each acknowledgment, named after its own MSH-10, in the --ack-dir folder\n"
        "(created when missing). A message goes out in its own character set, byte\n"
        "for byte as read: the one its byte-order mark or MSH-18 names, else UTF-8\n"
        "when its bytes are UTF-8 beyond ASCII, else Windows-1252; --encoding\n"
        "chooses the set every message goes out in, its text converted when its own\n"
        "set differs ('?' for a character the set lacks). When the\n"
        "connection is found closed by the engine, send connects again once and sends\n"
        "the message again; after a message without a reply, the next one goes on a\n"
        "new connection. Prints one line per message: 'MSH-10<TAB>CODE<TAB>MSA-3' for\n"
        "an acknowledgment, 'MSH-10<TAB>no reply', or 'MSH-10<TAB>error: TEXT'; warns\n"
        "on stderr when an acknowledgment's MSA-2 is not the message's MSH-10, and ends\n"
        "with a summary on stderr: 'sent N, AA N, AE/AR N, no reply N, errors N'.\n"
        "Each acknowledgment is kept as its bytes came (its frame left out), under\n"
        "its own MSH-10 ('/' and control characters as '_'); a name already taken\n"
        "gets _1, _2, ...: no file is ever replaced. --max-failures N stops after N\n"
        "messages in a row could not be delivered (an error or no reply), saying so\n"
        "on stderr; without it every message is tried.\n"
        "Exit status 0 only when every message was acknowledged AA or CA.\n"
        "Example: qaxhl7 send --host engine --port 2575 --ack-dir acks adt.hl7");
    struct Options {
        LoopOptions loop;
        std::string ack_dir = ".";
        std::string ext = "ack";
        bool connect_each = false;
        bool profile = false;
        std::string encoding;          // the set every message goes out in; "": its own
        std::size_t max_failures = 0;  // 0: no limit
        TTcpClient client;
        NatsQueueOptions queue;
    };
    // Shared ownership keeps the options alive: the parser holds references to these fields and
    // fills them after this function has returned, and by then the callback's copy of the pointer
    // is what still owns them.
    auto options = std::make_shared<Options>();
    // Set before --wait is registered below, because capture_default_str takes the value of that
    // moment: the help then shows 0, and a run without --wait adds no pause.
    options->client.SendDelay = 0;
    AddLoopOptions(*command, options->loop, /*where=*/true, /*encoding=*/false);
    AddClientOptions(*command, options->client);
    AddNatsQueueOptions(*command, options->queue);
    command->add_option("--ack-dir", options->ack_dir, "folder of the acknowledgment copies")
        ->capture_default_str();
    command->add_option("--ext", options->ext, "extension of the acknowledgment copies")
        ->capture_default_str();
    command->add_option("--wait", options->client.SendDelay, "wait before each send, in ms")
        ->check(AtLeast(0))
        ->capture_default_str();
    command->add_flag("--connect-each", options->connect_each, "one connection per message");
    command
        ->add_option("--max-failures", options->max_failures,
                     "stop after N messages in a row could not be delivered")
        ->check(AtLeast(1));
    command->add_flag("--profile", options->profile,
                      "send each message as the site's classes rebuild it");
    command
        ->add_option("--encoding", options->encoding,
                     "character set every message goes out in, whatever its own (ascii,\n"
                     "latin1, utf8); messages are read by their own")
        ->check(OneOf({"ascii", "latin1", "utf8"}));
    // A stream's messages go out as stored: the options about files and their
    // reading are refused beside --from rather than ignored.
    for (const char* name : {"--ack-dir", "--ext", "--connect-each", "--max-failures", "--profile",
                             "--encoding", "--where"}) {
        // get_option throws for a name not yet registered, so this loop has to stay after the
        // calls that add the options it lists, the shared helpers included. The exclusion goes by
        // presence, not by value: --from beside --ext ack is refused even though ack is the
        // default.
        command->get_option("--from")->excludes(command->get_option(name));
    }
    command->callback([options, &status] {
        // The queue route leaves before the acknowledgment folder is made and before the client's
        // Charset is changed below, so neither step applies to it.
        if (SendsFromQueue(options->loop.files, options->queue)) {
            status = SendFromQueue(options->queue, options->client);
            return;
        }
        // The error_code form reports instead of throwing, and a folder that already exists is no
        // error. It comes before the first send, so a folder that cannot be made ends the run
        // while nothing has gone out.
        std::error_code error;
        std::filesystem::create_directories(options->ack_dir, error);
        if (error) {
            std::cerr << "error: cannot create \"" << options->ack_dir << "\": " << error.message()
                      << '\n';
            status = 1;
            return;
        }
        const SendConnection connection =
            options->connect_each ? SendConnection::PerMessage : SendConnection::Kept;
        // Each message tried counts once: AA (or CA), AE/AR (any other code), no
        // reply, or an error.
        std::size_t positive = 0, negative = 0, silent = 0, failed = 0;
        FileLoop loop(options->loop);
        loop.FlushEach = true;
        // Messages in a row that could not be delivered; past --max-failures, no
        // further message is read.
        std::size_t undelivered = 0;
        bool stopped = false;
        // Counts one more undelivered message and stops the loop once the count reaches the limit.
        // With --max-failures 3, an error, a missing reply and another error in a row stop the run
        // at the third; an AE in between would put the count back to 0, since the engine did
        // answer.
        auto not_delivered = [&](Output& output) {
            ++undelivered;
            if (options->max_failures == 0 || undelivered < options->max_failures) return;
            stopped = true;
            loop.Stop();
            output.err += "stopped after " + std::to_string(undelivered) +
                          " messages in a row could not be delivered\n";
        };
        std::optional<Charset> wire;
        if (!options->encoding.empty()) wire = CharsetFromOption(options->encoding);
        // The bytes are put in the wire's set here, and go out as they are.
        options->client.Charset = WireCharset::Bytes;
        // Sends one message's bytes; prints its line and keeps the acknowledgment.
        auto send = [&](const std::string& id, const std::string& bytes, Output& output) {
            // Stop asks the loop to read no further; this test also covers a message it might
            // still hand over, which is then neither sent nor counted.
            if (stopped) return false;
            SendResult result;
            // An exception from Send becomes the error text of this one message, so it does not
            // end the loop and the messages after it still get their turn.
            try {
                result = Send(options->client, bytes, connection);
            } catch (const std::exception& e) {
                result.Error = e.what();
            }
            if (result.Failed()) {
                ++failed;
                output.out += id + "\terror: " + result.Error + '\n';
                not_delivered(output);
                return false;
            }
            if (!result.Replied()) {
                ++silent;
                output.out += id + "\tno reply\n";
                not_delivered(output);
                return false;
            }
            // A reply of any kind ends the row of failures, even a negative one: the limit counts
            // delivery, not acceptance.
            undelivered = 0;
            ++(result.Positive() ? positive : negative);
            KeepAcknowledgment(result.ReplyBytes, options->ack_dir, options->ext, id, output);
            output.out += id + '\t' + result.Code + '\t' + result.Text + '\n';
            // A mismatch is only a warning. The message keeps the result its code gives, so an AA
            // that names another message still counts as positive.
            if (result.ControlId != id) {
                output.err +=
                    "warning: " + id + ": the acknowledgment names \"" + result.ControlId + "\"\n";
            }
            return result.Positive();
        };
        bool ok;
        if (options->profile) {
            ok =
                ForEachMessage(loop, [&](const LoopMessage& at, TMessage& message, Output& output) {
                    return send(message.Header.Message_Control.str(),
                                FromUtf8(SendText(message), WireSet(at, wire)), output);
                });
        } else {
            // No class is read on this route, so a message whose fields would be refused under
            // --profile can still be sent here.
            ok = loop.Run([&](const LoopMessage& at, Output& output) {
                return send(ControlId(at), WireBytes(at, wire), output);
            });
        }
        options->client.Disconnect();
        // The total is the sum of the four outcomes, so it counts messages tried, not messages
        // read. Five messages with the outcomes AA, CA, AE, no reply and error give 'sent 5, AA 2,
        // AE/AR 1, no reply 1, errors 1'.
        std::cerr << "sent " << positive + negative + silent + failed << ", AA " << positive
                  << ", AE/AR " << negative << ", no reply " << silent << ", errors " << failed
                  << std::endl;
        if (!ok) status = 1;
    });
}

// Builds the query command. Its callback fills one TMessage_K22 as the question, has Query put the
// reply into a second one, and then sorts out a failed exchange, an answer of the wrong type and
// blocks without content, in that order. Patient lines go to stdout and everything else to stderr,
// so the output can be piped.
void AddQueryCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "query", "Send a patient query (QBP^Q22) and print the patients of the response",
        "Send a patient query (QBP^Q22) and print one line per patient of the\n"
        "response: 'PID-3<TAB>NAME<TAB>BIRTH DATE<TAB>ZI1 NAM1<TAB>QRI CONFIDENCE'.\n"
        "A --param of the form NAME=VALUE fills both parts of a user parameter.\n"
        "A response with no patient prints nothing and says so on stderr (exit status\n"
        "0). Exit status 1, with the error on stderr, when no response could be read\n"
        "or the answer is not a response RSP^K22 (the error names what came back).\n"
        "Example: qaxhl7 query --host engine --port 2575 --name Q22 --tag T1 --param @PID.3=123");
    struct Options {
        std::string name;
        std::string tag;
        std::vector<std::string> params;
        TTcpClient client;
    };
    auto options = std::make_shared<Options>();
    AddClientOptions(*command, options->client);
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
            // Only the first '=' splits: '@PID.3=12=3' gives Param '@PID.3' and Value '12=3'. Text
            // without '=' fills Value and leaves Param as it was, so a bare value that itself
            // holds an '=' cannot be given without a name in front.
            const auto equals = param.find('=');
            if (equals == std::string::npos) {
                up.Value = param;
            } else {
                up.Param = param.substr(0, equals);
                up.Value = param.substr(equals + 1);
            }
        }
        TMessage_K22 answer;
        const SendResult result = Query(options->client, query, answer);
        if (result.Failed() || !result.Replied()) {
            std::cerr << "error: "
                      << (result.Failed() ? result.Error
                                          : "no response from " + options->client.Host + ":" +
                                                std::to_string(options->client.Port))
                      << '\n';
            status = 1;
            return;
        }
        // The type is checked before any patient block is used, as an engine may answer with a
        // plain acknowledgment. An ACK with MSA-1 AE and the text 'no access' is reported as: the
        // answer is "ACK" (MSA-1 AE: no access), not a response RSP^K22.
        if (result.MessageType != "RSP^K22") {
            std::cerr << "error: the answer is "
                      << (result.MessageType.empty() ? "a message without MSH-9"
                                                     : "\"" + result.MessageType + "\"");
            if (!result.Code.empty()) {
                std::cerr << " (MSA-1 " << result.Code
                          << (result.Text.empty() ? "" : ": " + result.Text) << ")";
            }
            std::cerr << ", not a response RSP^K22\n";
            status = 1;
            return;
        }
        std::size_t patients = 0;
        for (const TPID_NK1_ZI1_QRI& block : answer.MultiPatient.K22) {
            const TSegment_PID& pid = block.Patient;
            const std::string id = pid.Patient_Identifier_List.ID.str();
            const std::string name = pid.Patient_Name.GenererComposite();
            const std::string nam1 = block.QAX_Additionnel.NAM1.str();
            const double confidence = block.Query_Resp.Candidate_Confidence;
            // A block with none of these four values prints no line and is not counted, so a
            // response holding just an empty block is reported as having no patient. A confidence
            // below 0 stands for none given, while 0 is a real figure and is enough to keep the
            // block.
            if (id.empty() && name.empty() && nam1.empty() && confidence < 0) continue;
            char figure[32] = "";
            // %g keeps at most six significant digits and drops trailing zeros, so 98.50 prints as
            // 98.5. A negative confidence leaves the text empty, but its column is still written.
            if (confidence >= 0) std::snprintf(figure, sizeof figure, "%g", confidence);
            // 0 and -1 stand for no date.
            const double birth = pid.Date_time_Of_Birth.DateComposite;
            std::cout << id << '\t' << name << '\t' << (birth > 0 ? FormatDate8(birth) : "") << '\t'
                      << nam1 << '\t' << figure << '\n';
            ++patients;
        }
        if (patients == 0) std::cerr << "no patient in the response\n";
    });
}

// Writes `bytes` as DIR/STEM.EXT: under a free name (STEM_1.EXT, ...) when that
// one is taken, or in its place with `replace`. Returns the name written.
std::string WriteFile(const std::string& folder, const std::string& control,
                      const std::string& extension, std::string_view bytes, bool replace) {
    if (replace) {
        // Number 0 asks for the name without a suffix. Under --replace, two messages of one run
        // with the same MSH-10 therefore end in the same file, and the later one is what stays.
        const std::string name =
            NumberedFileName(MessageFileStem(control), SafeFileName(extension), 0);
        ReplaceFile(folder, name, bytes);
        return name;
    }
    return KeepNewFile(folder, MessageFileStem(control), SafeFileName(extension), bytes);
}

// Builds the write command. Both routes end in the `write` lambda and differ only in where the
// name and the bytes come from: the message's class under --profile, otherwise the message as it
// was read.
void AddWriteCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "write", "Write every message of each file to its own file in DIR, as it was read",
        "Write every message of each FILE to its own file in DIR, named MSH-10.EXT\n"
        "('/', control characters and a leading '.' as '_'; no MSH-10: no-control-id),\n"
        "as it was read: the same segments and the same bytes in the same character set (a "
        "byte-order mark kept), with CR LF\n"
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
                // WriteFile returns before anything is appended, so a failed write leaves no name
                // in the output and costs only its own message.
                output.out +=
                    WriteFile(options->out, control, options->ext, bytes, options->replace) + '\n';
                return true;
            } catch (const std::exception& e) {
                output.err += at.Where() + ": cannot write it in \"" + options->out +
                              "\": " + e.what() + '\n';
                return false;
            }
        };
        bool ok;
        if (options->profile) {
            ok =
                ForEachMessage(loop, [&](const LoopMessage& at, TMessage& message, Output& output) {
                    std::string bytes;
                    // The rebuilt lines are converted from UTF-8 one at a time, and each gets its
                    // own CR LF, the last one included.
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

// Only registers the commands; nothing is sent or written yet. The callbacks run during the parse
// and report through `status`, so the caller must keep that variable alive and read it afterwards.
void AddTransportCommands(CLI::App& app, int& status) {
    AddWriteCommand(app, status);
    AddSendCommand(app, status);
    AddQueryCommand(app, status);
    AddListenCommand(app, status);
}

}  // namespace qax::cli
