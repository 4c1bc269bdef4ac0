// Subcommands of the qaxhl7 command. Each Add... registers one or more
// subcommands; a subcommand's callback stores its exit status in `status`.
#pragma once

#include <CLI/CLI.hpp>

namespace qax::cli {

void AddControlCommand(CLI::App& app, int& status);
void AddFileActionCommands(CLI::App& app, int& status);
void AddShowCommand(CLI::App& app, int& status);
void AddTransportCommands(CLI::App& app, int& status);

}  // namespace qax::cli
