// The streaming reader on its own, for measuring its peak memory from outside
// (flat_memory.sh):
//   qaxhl7_stream_read write FILE MESSAGES   writes an export file
//   qaxhl7_stream_read read FILE             reads it message by message
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <qaxhl7/GroupMessage.h>

#include "ExportGenerator.h"

// Runs one mode per process, chosen by the first word and an exact argument count, so a peak
// measured for reading includes nothing from writing. The exit status is 0 when a mode completes,
// 1 when an exception ends it, and 2 when no mode matches.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write" && argc == 4) {
            const std::uint64_t size =
                qax::bench::WriteExportFile(argv[2], std::strtoull(argv[3], nullptr, 10));
            std::printf("wrote %s: %llu bytes\n", argv[2], static_cast<unsigned long long>(size));
            return 0;
        }
        if (command == "read" && argc == 3) {
            // The clock starts before the reader is built, so its construction counts in the time.
            const auto start = std::chrono::steady_clock::now();
            qax::MessageReader reader(argv[2]);
            // One pointer serves the whole loop, so this function owns at most one message at a
            // time, whatever the file's length.
            std::unique_ptr<qax::TMessage> message;
            std::uint64_t count = 0;
            while (reader.Next(message)) ++count;
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            std::printf("read %llu messages, %llu bytes in %.2f s\n",
                        static_cast<unsigned long long>(count),
                        static_cast<unsigned long long>(reader.Scan().BytesRead()),
                        seconds.count());
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached also by a known word with the wrong count: "write FILE" gives argc 3, not 4.
    std::fprintf(stderr, "usage: %s write FILE MESSAGES | read FILE\n", argv[0]);
    return 2;
}
