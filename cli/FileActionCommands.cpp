#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include <qaxhl7/DMHL7.h>
#include "FileActions.h"
#include "FileSystem.h"

namespace qax::cli {

namespace {

// A path below the working folder, written relative to it.
std::string Relative(const std::string& path, const std::string& working_folder) {
    return path.starts_with(working_folder) ? path.substr(working_folder.size()) : path;
}

// Adds one subcommand taking an optional DIR; `run` gets the working folder.
template <class Run>
void AddAction(CLI::App& app, int& status, const char* name, const char* description, Run run) {
    auto* command = app.add_subcommand(name, description);
    auto dir = std::make_shared<std::string>(".");
    command->add_option("DIR", *dir, "working folder (default: the current folder)");
    command->callback([dir, run, &status] {
        try {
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

}  // namespace

void AddFileActionCommands(CLI::App& app, int& status) {
    AddAction(app, status, "order",
              "List the event files (*.EVT, any letter case) of DIR in the order the folder\n"
              "returns them, one name per line.",
              [](const std::string& folder) { PrintLines(actions::Order(folder)); });
    AddAction(app, status, "order2",
              "List the event files of DIR ordered by the message control id of their\n"
              "first message: 'NAME          -->       ID' per file. A file without an id\n"
              "gets the current time (YYYYMMDDhhnnsszzz); an unreadable file is left out.",
              [](const std::string& folder) {
                  TDMHL7 module;
                  PrintLines(actions::Order2(folder, module));
              });
    AddAction(app, status, "rename",
              "Shorten the event files of DIR whose names are longer than 12 characters to\n"
              "their last 12 characters. Prints 'OLD -> NEW' per file renamed; a file whose\n"
              "new name is taken stays as it is.",
              [](const std::string& folder) { PrintMoves(actions::Rename(folder), folder); });
    AddAction(app, status, "classer",
              "Move each event file of DIR/Lu into the folder DIR/Lu/GROUP, GROUP being the\n"
              "first 9 characters of its name (created when missing). Prints 'OLD -> NEW'\n"
              "per file moved; a file whose name is taken in its group stays in Lu.",
              [](const std::string& folder) {
                  PrintMoves(actions::Classer(folder, &fs::DirectoryExists), folder);
              });
}

}  // namespace qax::cli
