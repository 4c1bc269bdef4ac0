#include "FileLoop.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include <qaxhl7/Errors.h>
#include "Commands.h"
#include "Progress.h"

namespace qax::cli {

// ---------------------------------------------------------------- LoopMessage

LoopMessage::LoopMessage(const std::string& file, std::uint64_t number, std::uint64_t offset,
                         std::string_view bytes, encoding::FileEncoding encoding, bool several,
                         bool by_offset)
    : file_(file),
      number_(number),
      offset_(offset),
      bytes_(bytes),
      encoding_(encoding),
      several_(several),
      by_offset_(by_offset) {}

const RawMessage& LoopMessage::Raw() const {
    if (!raw_) raw_.emplace(std::string(bytes_));
    return *raw_;
}

std::string LoopMessage::Utf8(std::string_view value) const {
    if (encoding_ == encoding::FileEncoding::Cp1252 &&
        encoding::AsciiPrefixLength(value) < value.size()) {
        return encoding::Cp1252ToUtf8(value);
    }
    return std::string(value);
}

std::string LoopMessage::Decoded(const Place& place) const {
    const RawMessage& raw = Raw();
    // Decoding may give bytes of the file's charset (\XE9\): converted after.
    return Utf8(raw.Decoded(place));
}

const std::vector<std::string>& LoopMessage::Lines() const {
    if (lines_) return *lines_;
    std::vector<std::string>& lines = lines_.emplace();
    const std::string text = Utf8(bytes_);
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) lines.emplace_back(text, begin, end - begin);
        begin = end + 1;
    }
    StandardizeDelimiters(lines);
    return lines;
}

std::string LoopMessage::Label() const {
    std::string label = several_ ? file_ + ':' : std::string();
    if (by_offset_) label += '@';
    label += std::to_string(by_offset_ ? offset_ : number_);
    return label;
}

std::string LoopMessage::Where() const {
    std::string where = file_;
    where += by_offset_ ? ": message at byte " : ": message ";
    where += std::to_string(by_offset_ ? offset_ : number_);
    return where;
}

// ---------------------------------------------------------------- Condition

Condition Condition::Parse(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw std::invalid_argument("\"" + std::string(text) + "\" is not PLACE=VALUE");
    }
    std::string error;
    std::optional<Place> place = Place::TryParse(text.substr(0, equals), &error);
    if (!place) throw std::invalid_argument(error);
    return Condition{std::move(*place), std::string(text.substr(equals + 1))};
}

bool Condition::Holds(const LoopMessage& message) const {
    return message.Decoded(place) == value;
}

// ---------------------------------------------------------------- FileLoop

void WriteOutput(const Output& output) {
    if (!output.out.empty()) std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    if (!output.err.empty()) {
        std::fflush(stdout);
        std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    }
}

void AddLoopOptions(CLI::App& command, LoopOptions& options, bool where) {
    command.add_option("FILE", options.files, "HL7 event or export file; - for standard input")
        ->required();
    if (!where) return;
    command
        .add_option("--where", options.where,
                    "PLACE=VALUE: only the messages whose decoded value at PLACE is VALUE\n"
                    "(PID-3.1=123, OBX[2]-5=, MSH-9.2=A08); repeated, all must hold")
        ->check(
            [](const std::string& text) {
                try {
                    Condition::Parse(text);
                    return std::string();
                } catch (const std::exception& e) {
                    return std::string(e.what());
                }
            },
            "PLACE=VALUE");
}

FileLoop::FileLoop(const LoopOptions& options) : files_(options.files) {
    for (const std::string& text : options.where) conditions_.push_back(Condition::Parse(text));
}

bool FileLoop::Run(const MessageHandler& each) {
    bool ok = true;
    for (const std::string& file : files_) {
        if (!RunFile(file, each)) ok = false;
    }
    std::fflush(stdout);
    if (!conditions_.empty() && selected_ == 0) {
        std::fputs("qaxhl7: no message meets the --where conditions\n", stderr);
        return false;
    }
    return ok;
}

bool FileLoop::RunFile(const std::string& file, const MessageHandler& each) {
    bool ok = true;
    try {
        RawFileReader reader(file);
        // Over a terminal that shows the command's own output the line would
        // garble it.
        std::optional<Progress> progress;
        if (ProgressOverOutput || !StdoutIsTerminal()) progress.emplace(reader.FileSize());
        RawFileMessage raw;
        while (reader.Next(raw)) {
            const LoopMessage message(file, raw.number, raw.offset, raw.bytes, reader.Encoding(),
                                      files_.size() > 1, false);
            Output output;
            try {
                bool selected = true;
                for (const Condition& condition : conditions_) {
                    if (!condition.Holds(message)) {
                        selected = false;
                        break;
                    }
                }
                if (selected) {
                    ++selected_;
                    if (!each(message, output)) ok = false;
                }
            } catch (...) {
                output.err += message.Where();
                output.err += ": ";
                output.err += CurrentErrorText();
                output.err += '\n';
                ok = false;
            }
            WriteOutput(output);
            if (FlushEach) std::fflush(stdout);
            if (progress) progress->Update(raw.offset + raw.bytes.size());
        }
    } catch (const ENoMessage& e) {
        Output output;
        output.err = file + ": no message: " + e.what() + '\n';
        WriteOutput(output);
        return false;
    } catch (...) {
        // The file itself: it cannot be opened or read, or a message is too long.
        Output output;
        output.err = file + ": " + CurrentErrorText() + '\n';
        WriteOutput(output);
        return false;
    }
    return ok;
}

}  // namespace qax::cli
