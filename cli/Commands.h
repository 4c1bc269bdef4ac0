// Subcommands of the qaxhl7 command. Each Add... registers one or more
// subcommands; a subcommand's callback stores its exit status in `status`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include <qaxhl7/Tls.h>

namespace qax {
class TMessage;
class MessageLines;
}  // namespace qax

namespace qax::cli {

// A subcommand listed in the main help with its one-line `summary`; its own
// help adds `details` below the options.
inline CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& summary,
                            const std::string& details) {
    CLI::App* command = app.add_subcommand(name, summary);
    command->footer(details);
    return command;
}

// An option's check that its text reads as a T (Place, PlacePattern,
// ValuePlace): "" when it does, else T::TryParse's reason.
template <class T>
std::string ReadsAs(const std::string& text) {
    std::string error;
    return T::TryParse(text, &error) ? std::string() : error;
}

void AddControlCommand(CLI::App& app, int& status);
void AddFileActionCommands(CLI::App& app, int& status);
void AddShowCommand(CLI::App& app, int& status);
void AddReadCommand(CLI::App& app, int& status);
void AddInspectCommands(CLI::App& app, int& status);
void AddStatsCommand(CLI::App& app, int& status);
void AddSurveyCommand(CLI::App& app, int& status);
void AddPatientsCommand(CLI::App& app, int& status);
void AddDeidCommand(CLI::App& app, int& status);
void AddDiffCommand(CLI::App& app, int& status);
void AddTransportCommands(CLI::App& app, int& status);
void AddListenCommand(CLI::App& app, int& status);

// --tls, --cert, --key and --ca into `tls`. A receiver needs --cert (and --key)
// with --tls; a client sends them when given.
void AddTlsOptions(CLI::App& command, TlsSettings& tls, bool receiver);

// Checks of an option's value whose refusal reads in plain words, after the
// option's name: "--jobs: must be 1 to 256", "--wait: must be 0 or more",
// "--encoding: one of ascii, latin1, utf8". Every option with a range or a set
// of values uses them, never the parser's own.
CLI::Validator Between(long long low, long long high);
CLI::Validator AtLeast(long long low);
CLI::Validator OneOf(const std::vector<std::string>& values);

// Appends UTF-8 text for a line of people's output: the control characters
// (C0, DEL and C1) as \r, \n, \t or \xHH (HH the character's code), and a
// backslash as \\ when `backslash` is set, so that one value stays on one
// line and no control reaches a terminal.
void AppendEscaped(std::string& out, std::string_view text, bool backslash);

// The message class that a trigger event code gives ("A08" -> "TMessage_A08_QAX"),
// "TMessage" for a code without one.
std::string_view MessageClassName(std::string_view trigger);

// Reads a message's lines into the class its trigger event gives (a bare
// TMessage holding its header when there is none), as the file reader does. A
// number that does not convert stops the reading: its text goes to `error`, and
// the message is handed out as far as it was read. Any other error is raised.
std::unique_ptr<TMessage> ReadTypedMessage(const std::vector<std::string>& lines,
                                           std::string& error);
// The same, of lines held in one buffer.
std::unique_ptr<TMessage> ReadTypedMessage(const MessageLines& lines, std::string& error);

// Whether stdout is a terminal: commands that print as they read draw no
// progress line then, which their output would break.
bool StdoutIsTerminal();

}  // namespace qax::cli
