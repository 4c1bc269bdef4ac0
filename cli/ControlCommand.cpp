/*
 * Registers the subcommand that prints the control id of each file's first message, handling the
 * files one by one so that a failing file does not stop the others.
 */
#include <iostream>
#include <string>
#include <vector>

#include <qaxhl7/UDMHL7.h>
#include "Commands.h"

namespace qax::cli {

void AddControlCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "control", "Print the message control id (MSH-10) of each file's first message",
        "Print the message control id (MSH-10) of each file's first message.\n"
        "For each FILE, in order: 'FILE<TAB>ID' on stdout when its first message's\n"
        "MSH was read (ID may be empty); nothing when the file holds no message;\n"
        "'FILE: error' on stderr when it cannot be read. Exit status 1 when a file\n"
        "failed, else 0.");
    // The callback runs during parsing, after this function has returned, so it shares ownership
    // of the list; `status` is held by reference and must outlive `app`.
    auto files = std::make_shared<std::vector<std::string>>();
    command->add_option("FILE", *files, "HL7 event or export file")->required();
    command->callback([files, &status] {
        TDMHL7 module;
        for (const std::string& file : *files) {
            // A sentinel that no identifier can equal tells "no message" apart.
            std::string control(1, '\0');
            const std::string error = module.ExtractMessage_Control_Tarvexdale_File(file, control);
            if (!error.empty()) {
                std::cerr << file << ": " << error << '\n';
                // Status is only ever raised here, so a later good file does not hide an earlier
                // failure.
                status = 1;
            } else if (control != std::string(1, '\0')) {
                std::cout << file << '\t' << control << '\n';
            }
        }
    });
}

}  // namespace qax::cli
