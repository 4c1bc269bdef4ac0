#include "FileLoop.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <qaxhl7/Errors.h>
#include <qaxhl7/HL7FileScan.h>
#include "Commands.h"
#include "Progress.h"

namespace qax::cli {

std::string LoopMessage::Label() const {
    std::string label = several ? file + ':' : std::string();
    label += std::to_string(number);
    return label;
}

std::string LoopMessage::Where() const {
    std::string where = file;
    where += ": message ";
    where += std::to_string(number);
    return where;
}

void WriteOutput(const Output& output) {
    if (!output.out.empty()) std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    if (!output.err.empty()) {
        std::fflush(stdout);
        std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    }
}

FileLoop::FileLoop(std::vector<std::string> files) : files_(std::move(files)) {}

bool FileLoop::Run(const MessageHandler& each) {
    bool ok = true;
    for (const std::string& file : files_) {
        if (!RunFile(file, each)) ok = false;
    }
    std::fflush(stdout);
    return ok;
}

bool FileLoop::RunFile(const std::string& file, const MessageHandler& each) {
    bool ok = true;
    std::uint64_t number = 0;
    try {
        HL7FileScan scan(file);
        // Over a terminal that shows the command's own output the line would
        // garble it.
        std::optional<Progress> progress;
        if (ProgressOverOutput || !StdoutIsTerminal()) progress.emplace(scan.FileSize());
        std::vector<std::string> lines;
        while (scan.Next(lines)) {
            const LoopMessage message{file, ++number, files_.size() > 1, lines};
            Output output;
            try {
                if (!each(message, output)) ok = false;
            } catch (...) {
                output.err += message.Where();
                output.err += ": ";
                output.err += CurrentErrorText();
                output.err += '\n';
                ok = false;
            }
            WriteOutput(output);
            if (FlushEach) std::fflush(stdout);
            if (progress) progress->Update(scan.BytesRead());
        }
    } catch (...) {
        // The file itself: it cannot be opened or read, or a line is too long.
        Output output;
        output.err = file + ": " + CurrentErrorText() + '\n';
        WriteOutput(output);
        return false;
    }
    if (number == 0) {
        Output output;
        output.err = file + ": no message in it\n";
        WriteOutput(output);
        return false;
    }
    return ok;
}

}  // namespace qax::cli
