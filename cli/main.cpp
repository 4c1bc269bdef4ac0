#include <cstdio>
#include <iostream>
#include <string_view>

#include "Commands.h"

namespace {

// Every usage error exits with this status, whatever the parser's own code.
constexpr int kUsageError = 2;

bool IsCommand(CLI::App& app, std::string_view name) {
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() == name) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Listings run to ten times the bytes they read: written out in blocks of
    // 64 KiB, not of the system's default page. A terminal keeps its lines.
    static char stdout_buffer[64 * 1024];
    if (!qax::cli::StdoutIsTerminal()) {
        std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    }
    CLI::App app{
        "qaxhl7: HL7 2.3 toolkit of the site's interface profile.\n"
        "Reads, lists and organises HL7 event and export files.",
        "qaxhl7"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "qaxhl7 " QAXHL7_VERSION, "Print the version and exit");
    int status = 0;
    qax::cli::AddControlCommand(app, status);
    qax::cli::AddFileActionCommands(app, status);
    qax::cli::AddShowCommand(app, status);
    qax::cli::AddReadCommand(app, status);
    qax::cli::AddInspectCommands(app, status);
    qax::cli::AddStatsCommand(app, status);
    qax::cli::AddSurveyCommand(app, status);
    qax::cli::AddPatientsCommand(app, status);
    qax::cli::AddDeidCommand(app, status);
    qax::cli::AddDiffCommand(app, status);
    qax::cli::AddTransportCommands(app, status);

    // Nothing to do: the help, as for --help.
    if (argc < 2) {
        std::cout << app.help();
        return 0;
    }
    const std::string_view first = argv[1];
    if (!first.starts_with('-') && !IsCommand(app, first)) {
        std::cerr << "qaxhl7: unknown command '" << first << "'\n"
                  << "Run 'qaxhl7 --help' for the list of commands.\n";
        return kUsageError;
    }
    if (first.starts_with('-') && first != "-h" && first != "--help" && first != "--version") {
        std::cerr << "qaxhl7: unknown option '" << first << "'\n"
                  << "Run 'qaxhl7 --help' for the options and commands.\n";
        return kUsageError;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageError;
    }
    return status;
}
