/*
 * Adds the patients command, which prints the identifiers of one establishment and names on stderr
 * the files that fail or give none. Parsing fills the file list and the establishment number, then
 * the callback runs the files in order through one TDMHL7 module. A file can give both identifiers
 * and an error, so the two are handled independently. `status` is held by reference and must
 * outlive the parse; the callback only ever sets it to 1.
 */
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/DMHL7.h>
#include "Commands.h"

namespace qax::cli {

void AddPatientsCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "patients",
        "Print the patient identifiers of one establishment in each file's first message",
        "Print the patient identifiers of each FILE's first message that belong to\n"
        "establishment N: PID-3 first, then the PID-4 repetitions in order, those\n"
        "whose assigning facility (sixth component) is exactly N. One identifier per\n"
        "line; 'FILE<TAB>ID' when several files are given. A file that cannot be read\n"
        "is named on stderr, after the identifiers kept before the error; a file that\n"
        "gives none is named on stderr too. Exit status 1 when a file failed or when\n"
        "no file gave an identifier, else 0.\n\n"
        "Example:\n"
        "  qaxhl7 patients --establishment 0001 export.hl7\n"
        "  P123456");
    // Shared because the options write into these after this function has returned; the callback's
    // copies of the pointers keep them alive.
    auto files = std::make_shared<std::vector<std::string>>();
    auto establishment = std::make_shared<std::string>();
    command
        ->add_option("--establishment", *establishment,
                     "establishment number N, compared exactly (letter case counts; an empty\n"
                     "N keeps the identifiers without a facility)")
        ->required();
    command->add_option("FILE", *files, "HL7 event or export file")->required();
    command->callback([files, establishment, &status] {
        TDMHL7 module;
        bool found = false;
        for (const std::string& file : *files) {
            ListeCompositeCX kept;
            const std::string error =
                module.Extract_Patient_Tarvexdale_File(file, *establishment, kept);
            for (const TCompositeCX& identifier : kept) {
                if (files->size() > 1) std::cout << file << '\t';
                std::cout << identifier.ID.str() << '\n';
            }
            found = found || !kept.empty();
            if (!error.empty()) {
                // Flushed first, so that the identifiers kept before the error appear ahead of it
                // when both streams go to one terminal.
                std::cout.flush();
                std::cerr << file << ": " << error << '\n';
                status = 1;
            } else if (kept.empty()) {
                std::cerr << file << ": no patient identifier of establishment \"" << *establishment
                          << "\" in its first message\n";
            }
        }
        // A file without identifiers does not fail the run by itself: with two files, one giving
        // P1 and the other nothing, the status stays as it was.
        if (!found) status = 1;
    });
}

}  // namespace qax::cli
