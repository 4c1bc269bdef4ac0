// Writes a generated export of the site's profile for the command's tests:
//   qaxhl7_test_export FILE MESSAGES
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ExportGenerator.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE MESSAGES\n", argv[0]);
        return 2;
    }
    try {
        qax::bench::WriteExportFile(argv[1], std::strtoull(argv[2], nullptr, 10));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
