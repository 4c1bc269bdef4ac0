/*
 * Registers four subcommands that list, rename or sort the event files of a working folder, and
 * turns their results into console text and an exit status. Each goes through one helper, which
 * resolves the folder, runs the action and turns an exception into an error line and status 1. The
 * file work itself is done by functions of the `actions` namespace; what stays here is printing
 * paths relative to the folder. Results go to stdout and reasons for failure to stderr, so that
 * piped output holds results alone. The status is only ever raised to 1 here, so the caller must
 * set its starting value.
 */
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/DMHL7.h>
#include "Commands.h"
#include "FileActions.h"
#include "FileSystem.h"

namespace qax::cli {

namespace {

// A path below the working folder, written relative to it.
std::string Relative(const std::string& path, const std::string& working_folder) {
    // A plain text prefix test: with the folder "/in/", "/in/Lu/A.EVT" gives "Lu/A.EVT", while a
    // path that does not begin with it comes back whole.
    return path.starts_with(working_folder) ? path.substr(working_folder.size()) : path;
}

// Adds one subcommand taking an optional DIR; `run` gets the working folder.
template <class Run>
void AddAction(CLI::App& app, int& status, const char* name, const char* summary,
               const char* description, Run run) {
    auto* command = AddCommand(app, name, summary, description);
    // Shared with the callback, which runs during parsing, after this function has returned; a
    // local string would be gone by then.
    auto dir = std::make_shared<std::string>(".");
    command->add_option("DIR", *dir, "working folder (default: the current folder)");
    command->callback([dir, run, &status] {
        try {
            // Resolved inside the try, so that a folder error is reported like one of the action
            // itself.
            run(fs::AbsoluteFolder(*dir));
        } catch (const std::exception& e) {
            std::cerr << "error: " << e.what() << '\n';
            status = 1;
        }
    });
}

void PrintLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::cout << line << '\n';
}

void PrintMoves(const std::vector<actions::Move>& moves, const std::string& working_folder) {
    for (const actions::Move& move : moves) {
        std::cout << Relative(move.From, working_folder) << " -> "
                  << Relative(move.To, working_folder) << '\n';
    }
}

// Says on stderr why each file stayed where it was. A name taken is the rule
// working; any other cause is a system error, which makes the status 1.
void ReportUnmoved(const char* action, const std::vector<actions::Unmoved>& left,
                   const std::string& working_folder, int& status) {
    // Each pass starts a line that one of the two branches below must end.
    for (const actions::Unmoved& file : left) {
        std::cerr << action << ": " << Relative(file.Wanted.From, working_folder)
                  << " left in place: ";
        if (file.Error == EEXIST) {
            std::cerr << Relative(file.Wanted.To, working_folder) << " already exists\n";
        } else {
            // The code stored with the file is used, not `errno`, which later calls may have
            // changed.
            std::cerr << "cannot move it to " << Relative(file.Wanted.To, working_folder) << ": "
                      << std::strerror(file.Error) << '\n';
            // Never set back to 0, so one system error among several files still decides the exit
            // status.
            status = 1;
        }
    }
}

}  // namespace

void AddFileActionCommands(CLI::App& app, int& status) {
    AddAction(app, status, "order", "List the event files of DIR",
              "List the event files (*.EVT, any letter case) of DIR in the order the folder\n"
              "returns them, one name per line.",
              [](const std::string& folder) { PrintLines(actions::Order(folder)); });
    AddAction(app, status, "order2", "List the event files of DIR by message control id",
              "List the event files of DIR ordered by the message control id of their\n"
              "first message: 'NAME          -->       ID' per file. A file without an id\n"
              "gets the current time (YYYYMMDDhhnnsszzz); an unreadable file is left out.",
              [](const std::string& folder) {
                  // Built when the command runs, not when it is registered, so other commands do
                  // not pay for it.
                  TDMHL7 module;
                  PrintLines(actions::Order2(folder, module));
              });
    AddAction(app, status, "rename", "Shorten the long names of the event files of DIR",
              "Shorten the event files of DIR whose names are longer than 12 characters to\n"
              "their last 12 characters. Prints 'OLD -> NEW' per file renamed; a file whose\n"
              "new name is taken stays as it is, and stderr says so. Exit status 1 when a\n"
              "rename failed for another cause (permission denied...), else 0.",
              [&status](const std::string& folder) {
                  std::vector<actions::Unmoved> left;
                  // Must come before the report: this call fills `left`.
                  PrintMoves(actions::Rename(folder, &left), folder);
                  ReportUnmoved("rename", left, folder, status);
              });
    AddAction(app, status, "classer", "File the event files of DIR/Lu into group folders",
              "Move each event file of DIR/Lu into the folder DIR/Lu/GROUP, GROUP being the\n"
              "first 9 characters of its name (created when missing). Prints 'OLD -> NEW'\n"
              "per file moved; a file whose name is taken in its group stays in Lu, and\n"
              "stderr says so. Exit status 1 when a move failed for another cause\n"
              "(permission denied...), else 0.",
              [&status](const std::string& folder) {
                  // Made anew on each run, so the report covers this run's files alone.
                  std::vector<actions::Unmoved> left;
                  PrintMoves(actions::Classer(folder, &fs::DirectoryExists, &left), folder);
                  ReportUnmoved("classer", left, folder, status);
              });
}

}  // namespace qax::cli
