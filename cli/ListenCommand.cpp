// qaxhl7 listen: a receiving interface engine on MessageReceiver.
#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <qaxhl7/Receiver.h>
#include "Commands.h"
#include "NatsCommands.h"

namespace qax::cli {

// Only declares the options and hands the command a callback: parsing fills the options, and the
// callback then builds the receiver, opens it and runs it. A bad combination of options leaves the
// callback as a CLI11 validation error; any standard exception after that check is printed on
// stderr and sets `status` to 1. The callback keeps a reference to `status`, so the caller's
// variable must outlive the parse.
void AddListenCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "listen",
        "Receive MLLP-framed HL7 messages and keep each in DIR, as an interface engine would",
        "Receive MLLP-framed HL7 messages, as an interface engine would. Keeps each\n"
        "message in DIR as MSH-10.EXT, byte for byte as received ('/', control\n"
        "characters and a leading '.' of the name as '_'; no MSH-10: no-control-id; a\n"
        "name already taken gets _1, _2, ...: no file is ever replaced). A message is\n"
        "on disk, in a journal in DIR/.qaxhl7-journal, before it is acknowledged (its\n"
        "file follows, made again from the journal after a crash). The header is read\n"
        "as written, with the message's own delimiters and character set; the\n"
        "acknowledgment is written in kind: MSA-2 is the message's MSH-10 whole, and\n"
        "MSH-11, MSH-12 and MSH-18 are echoed.\n"
        "--ack-mode original (the default) answers each message: --ack once kept, AE\n"
        "with the reason when it is not. enhanced answers a commit acknowledgment as\n"
        "the message's MSH-15 asks (AL or empty: always, NE: never, ER: on error only,\n"
        "SU: on success only): CA once kept, CE when it cannot be kept, CR when it is\n"
        "refused unread (no MSH, over --max-frame). auto is enhanced for a message that\n"
        "values MSH-15 or MSH-16, original otherwise. A frame not kept is named on\n"
        "stderr. Prints the port listened on, then the name of each file kept (those\n"
        "made at start for messages an earlier run kept in its journal first). On\n"
        "SIGINT or SIGTERM, answers the messages kept, then stops (exit status 0).\n"
        "--to nats://HOST:PORT --stream NAME keeps each message in a JetStream stream\n"
        "instead, answered once JetStream acknowledged it; one of --out and --to.\n"
        "Example: qaxhl7 listen --port 2575 --out inbox");
    // The initial values double as the documented defaults: capture_default_str reads them when an
    // option is registered, so changing one here changes the help too.
    struct Options {
        std::string host = "127.0.0.1";
        std::uint16_t port = 6661;
        std::string out;
        std::string ext = "hl7";
        std::string code = "AA";
        std::string ack_mode = "original";
        int delay = 0;
        // 1 << 20 is 1048576 bytes.
        std::size_t max_frame = std::size_t{1} << 20;
        std::size_t max_connections = 1024;
        int idle_timeout = 300;
        TlsSettings tls;
        NatsStoreOptions nats;
    };
    // Shared because the options are bound by reference to these fields and are written after this
    // function has returned. The callback's copy of the pointer keeps them alive as long as the
    // command holds it.
    auto options = std::make_shared<Options>();
    command->add_option("--port", options->port, "TCP port (0: any free one)")
        ->capture_default_str();
    command->add_option("--host", options->host, "address to listen on")->capture_default_str();
    // Not marked required, since --to may stand in its place; the callback checks that exactly one
    // of the two was given.
    command->add_option("--out", options->out, "folder of the messages kept (must exist)");
    // Fills options->nats, whose `to` decides in the callback which store the receiver gets.
    AddNatsStoreOptions(*command, options->nats);
    command->add_option("--ack", options->code, "acknowledgment code of a kept message")
        ->check(OneOf({"AA", "AE", "AR"}))
        ->capture_default_str();
    command
        ->add_option("--ack-mode", options->ack_mode,
                     "original: --ack or AE for every message; enhanced: CA, CE or CR as "
                     "MSH-15 asks; auto: enhanced when the message values MSH-15 or MSH-16")
        ->check(OneOf({"original", "enhanced", "auto"}))
        ->capture_default_str();
    command->add_option("--delay", options->delay, "wait before each answer, in ms")
        ->check(AtLeast(0))
        ->capture_default_str();
    command->add_option("--ext", options->ext, "extension of the files kept")
        ->capture_default_str();
    command
        ->add_option("--max-frame", options->max_frame,
                     "longest message, in bytes; a longer one is answered AE")
        ->check(AtLeast(1))
        ->capture_default_str();
    command
        ->add_option("--max-connections", options->max_connections,
                     "connections open at once; one more is closed at once")
        ->check(AtLeast(1))
        ->capture_default_str();
    // The upper bound, 86400 seconds, also keeps the later conversion to milliseconds within an
    // int: 86400 * 1000 is 86400000.
    command
        ->add_option("--idle-timeout", options->idle_timeout,
                     "seconds a connection may stay silent before it is closed (0: no limit)")
        ->check(Between(0, 24 * 3600))
        ->capture_default_str();
    AddTlsOptions(*command, options->tls, true);
    command->callback([options, &status] {
        // The two sides are equal when both are empty or both are filled, so neither and both are
        // refused alike. This stays outside the try: the validation error is a std::exception too,
        // and the handler below would turn it into a plain status 1 instead of letting CLI11
        // report it.
        if (options->out.empty() == options->nats.to.empty()) {
            throw CLI::ValidationError("--out, --to", "listen takes one of --out and --to");
        }
        try {
            // Exactly one target is set at this point, so an empty `to` means --out has a folder.
            // Built inside the try so that a failing constructor is reported like any other error.
            auto kept = options->nats.to.empty()
                            ? std::make_unique<MessageReceiver>(options->out)
                            : std::make_unique<MessageReceiver>(NatsStoreOf(options->nats));
            MessageReceiver& receiver = *kept;
            receiver.Extension = options->ext;
            receiver.Code = options->code;
            // The names accepted by --ack-mode's check must stay in step with AckModeFromName: one
            // it does not know would silently run as Original.
            receiver.Mode = AckModeFromName(options->ack_mode).value_or(AckMode::Original);
            // std::endl flushes each name, so a program reading through a pipe sees it at once.
            // Names go to stdout and log lines to stderr, which keeps stdout easy to parse.
            receiver.OnKept = [](const std::string& name) { std::cout << name << std::endl; };
            receiver.Log = [](const std::string& line) { std::cerr << line << std::endl; };
            TMllpListener& listener = receiver.Listener();
            // Address and port have to be in place before Open, which binds them.
            listener.Address = options->host;
            listener.Port = options->port;
            listener.ReplyDelay = options->delay;
            listener.MaxFrameLength = options->max_frame;
            listener.MaxConnections = options->max_connections;
            // The option is in seconds, the listener's value in milliseconds; 0 stays 0, no limit.
            listener.IdleTimeout = options->idle_timeout * 1000;
            // hardware_concurrency may return 0 when the count is unknown, which gives 2 threads
            // here; 4 cores give 4, and 64 give 8.
            listener.Threads =
                static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
            listener.Tls = options->tls;
            listener.Open();
            listener.StopOnSignal(SIGINT);
            listener.StopOnSignal(SIGTERM);
            // Read back from the listener because --port 0 leaves the choice to the system.
            // Written ahead of the recovered names, the order the help promises.
            std::cout << listener.BoundPort() << std::endl;
            const MessageJournal::Recovery& recovered = receiver.Recovered();
            for (const std::string& name : recovered.FilesMade) std::cout << name << std::endl;
            // The summary goes to stderr, and only when the journal had something to finish or
            // clear, so a normal start adds nothing.
            if (!recovered.FilesMade.empty() || recovered.TemporaryFilesRemoved > 0) {
                std::cerr << "journal: " << recovered.FilesMade.size()
                          << " file(s) made for messages kept by an earlier run, "
                          << recovered.TemporaryFilesRemoved << " temporary file(s) removed"
                          << std::endl;
            }
            // Holds the callback until the listener is stopped; a normal return leaves `status` as
            // the caller set it.
            receiver.Run();
        } catch (const std::exception& e) {
            std::cerr << "error: " << e.what() << '\n';
            status = 1;
        }
    });
}

}  // namespace qax::cli
