#include <iostream>

#include "Commands.h"

int main(int argc, char** argv) {
    CLI::App app{
        "qaxhl7: HL7 2.3 toolkit of the site's interface profile.\n"
        "Reads, lists and organises HL7 event and export files."};
    app.require_subcommand(1);
    int status = 0;
    qax::cli::AddControlCommand(app, status);
    qax::cli::AddFileActionCommands(app, status);
    qax::cli::AddShowCommand(app, status);
    qax::cli::AddTransportCommands(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return status;
}
