#include "FileLoop.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <qaxhl7/Errors.h>
#include "Commands.h"
#include "Progress.h"

namespace qax::cli {

// ---------------------------------------------------------------- LoopMessage

LoopMessage::LoopMessage(const std::string& file, std::uint64_t number, std::uint64_t offset,
                         std::string_view bytes, encoding::FileEncoding encoding, bool several,
                         bool by_offset, std::optional<Charset> override)
    : file_(file),
      number_(number),
      offset_(offset),
      bytes_(bytes),
      encoding_(encoding),
      several_(several),
      by_offset_(by_offset),
      override_(override) {}

const RawMessage& LoopMessage::Raw() const {
    if (!raw_) raw_.emplace(std::string(bytes_));
    return *raw_;
}

CharsetChoice LoopMessage::TextCharset() const {
    if (!charset_) charset_ = ChooseCharset(bytes_, encoding_, override_);
    return *charset_;
}

std::string LoopMessage::Utf8(std::string_view value) const {
    if (encoding::AsciiPrefixLength(value) == value.size()) return std::string(value);
    return ToUtf8(value, TextCharset().charset);
}

std::string LoopMessage::Decoded(const Place& place) const {
    const RawMessage& raw = Raw();
    // Decoding may give bytes of the message's set (\XE9\): converted after.
    return Utf8(raw.Decoded(place));
}

const RawMessage& LoopMessage::Header() const {
    if (!header_) header_.emplace(std::string(FirstSegmentLine(bytes_)));
    return *header_;
}

const MessageLines& LoopMessage::LineViews() const {
    if (line_views_) return *line_views_;
    MessageLines& lines = line_views_.emplace();
    lines.Assign(bytes_, [this](std::string_view line) { return Utf8(line); });
    return lines;
}

const std::vector<std::string>& LoopMessage::Lines() const {
    if (!lines_) LineViews().CopyTo(lines_.emplace());
    return *lines_;
}

std::string LoopMessage::Label(bool with_file) const {
    std::string label = several_ || with_file ? file_ + ':' : std::string();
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

// ---------------------------------------------------------------- FileLoop

void WriteOutput(const Output& output) {
    if (!output.out.empty()) std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    if (!output.err.empty()) {
        std::fflush(stdout);
        std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    }
}

namespace {

// A check of an option's text: "" when `parse` reads it, else what it threw.
template <class Parse>
std::function<std::string(const std::string&)> ParseCheck(Parse parse) {
    return [parse](const std::string& text) {
        try {
            parse(text);
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
}

}  // namespace

Charset ReadingCharset(std::string_view name) {
    const std::optional<Charset> charset = CharsetFromOption(name);
    // A UTF-16 file is known by its byte-order mark, and read by it.
    if (!charset || *charset == Charset::Utf16LE || *charset == Charset::Utf16BE) {
        throw std::invalid_argument(
            "not a character set read here: ascii, latin1, utf8, cp1252, iso8859-1 to "
            "iso8859-9, iso8859-15, or an MSH-18 spelling (\"UNICODE UTF-8\", \"8859/1\")");
    }
    return *charset;
}

void AddLoopOptions(CLI::App& command, LoopOptions& options, bool where, bool encoding) {
    command.add_option("FILE", options.files, "HL7 event or export file; - for standard input")
        ->required();
    if (encoding) {
        command
            .add_option("--encoding", options.encoding,
                        "NAME: read every message in this character set, whatever its byte-\n"
                        "order mark (but UTF-16's), MSH-18 or bytes say (utf8, cp1252, latin1,\n"
                        "ascii, iso8859-2, ...)")
            ->check(ParseCheck([](const std::string& text) { ReadingCharset(text); }), "NAME");
    }
    if (!where) return;
    command
        .add_option("--where", options.where,
                    "PLACE=VALUE: only the messages whose decoded value at PLACE is VALUE\n"
                    "(PID-3.1=123, OBX[2]-5=, MSH-9.2=A08); PLACE!=VALUE: is not VALUE;\n"
                    "PLACE~REGEX: holds a match of the regular expression (RE2 syntax,\n"
                    "searched anywhere in the UTF-8 value: MSH-9~^ADT, PID-5.1~(?i)dupont).\n"
                    "With [*] (PID-3[*].1, OBX[*]-5) = and ~ hold when one repetition or\n"
                    "occurrence does, != when none is VALUE. Repeated, all must hold")
        ->allow_extra_args(false)
        ->check(ParseCheck([](const std::string& text) { Condition::Parse(text); }), "PLACE=VALUE");
}

void AddParallelOptions(CLI::App& command, LoopOptions& options) {
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    command
        .add_option("--jobs", options.jobs,
                    "threads that read a large file at once (default: the number of cores)")
        ->check(Between(1, 256));
    command
        .add_option("--range", options.range,
                    "START:END: read only the messages whose MSH line starts at a byte\n"
                    "offset O with START <= O < END (START: or :END for open ends); they\n"
                    "are numbered @O, their offset")
        ->check(ParseCheck([](const std::string& text) { ByteRange::Parse(text); }), "START:END");
}

FileLoop::FileLoop(const LoopOptions& options)
    : files_(options.files), jobs_(std::max(1u, options.jobs)) {
    for (const std::string& text : options.where) conditions_.push_back(Condition::Parse(text));
    if (!options.range.empty()) range_ = ByteRange::Parse(options.range);
    if (!options.encoding.empty()) override_ = ReadingCharset(options.encoding);
    // A stream has no byte offsets to start from: a usage error, not a file's.
    if (range_ && std::find(files_.begin(), files_.end(), "-") != files_.end()) {
        throw CLI::ValidationError("--range", "standard input cannot be read by byte range");
    }
}

bool FileLoop::Run(const MessageHandler& each) {
    bool ok = true;
    for (const std::string& file : files_) {
        if (stopped_) break;
        if (!RunFile(file, each)) ok = false;
    }
    std::fflush(stdout);
    if (!conditions_.empty() && selected_ == 0) {
        std::fputs("qaxhl7: no message meets the --where conditions\n", stderr);
        return false;
    }
    return ok;
}

bool FileLoop::Handle(const LoopMessage& message, const MessageHandler& each, Output& output) {
    try {
        for (const Condition& condition : conditions_) {
            if (!condition.Holds(message)) return true;
        }
        ++selected_;
        return each(message, output);
    } catch (...) {
        output.err += message.Where();
        output.err += ": ";
        output.err += CurrentErrorText();
        output.err += '\n';
        return false;
    }
}

namespace {

// Files smaller than this are read by one thread: a range costs a look at the
// file's head, and a few ranges would not keep several threads busy.
constexpr std::uint64_t kMinParallelSize = std::uint64_t{4} << 20;
// Bytes of the file per range, at most; a range owns whole messages.
constexpr std::uint64_t kMaxPartSize = std::uint64_t{2} << 20;

// The text of the error being handled, or of a file that holds no message.
std::string FileErrorText(const std::string& file) {
    try {
        throw;
    } catch (const ENoMessage& e) {
        return file + ": no message: " + e.what() + '\n';
    } catch (...) {
        return file + ": " + CurrentErrorText() + '\n';
    }
}

}  // namespace

bool FileLoop::RunFile(const std::string& file, const MessageHandler& each) {
    bool ok = true;
    try {
        std::optional<RawFileReader> reader;
        if (range_) {
            reader.emplace(file, *range_);
        } else {
            reader.emplace(file);
        }
        if (jobs_ > 1 && !range_ && !reader->IsStandardInput() &&
            reader->FileSize() >= kMinParallelSize) {
            const std::uint64_t size = reader->FileSize();
            reader.reset();
            return RunParallel(file, size, each);
        }
        // Over a terminal that shows the command's own output the line would
        // garble it.
        std::optional<Progress> progress;
        if (ProgressOverOutput || !StdoutIsTerminal()) progress.emplace(reader->FileSize());
        RawFileMessage raw;
        std::uint64_t count = 0;
        while (!stopped_ && reader->Next(raw)) {
            ++count;
            const LoopMessage message(file, raw.number, raw.offset, raw.bytes, reader->Encoding(),
                                      files_.size() > 1, range_.has_value(), override_);
            Output output;
            if (!Handle(message, each, output)) ok = false;
            WriteOutput(output);
            // A stream (standard input, a pipe) may be a live feed: each
            // message shows once handled, unless more is already there to read.
            if (FlushEach || (reader->IsStandardInput() && !reader->InputReady())) {
                std::fflush(stdout);
            }
            if (progress) progress->Update(raw.offset + raw.bytes.size());
        }
        // A range without a message start is no failure of the file, but
        // nothing read is never passed off as success.
        if (range_ && count == 0) {
            WriteOutput(
                Output{{}, file + ": no message starts in bytes " + range_->ToString() + '\n'});
            return false;
        }
    } catch (...) {
        // The file itself: it holds no message, it cannot be opened or read, or
        // a message is too long.
        Output output;
        output.err = FileErrorText(file);
        WriteOutput(output);
        return false;
    }
    return ok;
}

// One byte range of a file, read by one thread and printed by the loop's.
struct FileLoop::Part {
    ByteRange range;
    std::vector<Output> outputs;  // one per message, in order
    std::uint64_t count = 0;      // messages it owns
    bool counted = false;
    bool done = false;
    bool ok = true;
    std::string error;  // the file's error met in this range: the file ends here
};

bool FileLoop::RunParallel(const std::string& file, std::uint64_t size,
                           const MessageHandler& each) {
    const auto parts_wanted = static_cast<unsigned>(
        std::max<std::uint64_t>(jobs_ * 4, (size + kMaxPartSize - 1) / kMaxPartSize));
    std::vector<Part> parts;
    for (const ByteRange& range : ByteRange::Split(size, parts_wanted)) {
        Part part;
        part.range = range;
        parts.push_back(std::move(part));
    }
    // Ranges read ahead of the one printed, at most: what memory holds.
    const std::size_t ahead = std::size_t{jobs_} * 2;

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;     // the next range to read
    std::size_t printed = 0;  // ranges printed so far
    bool stop = false;        // a range met an error of the file

    auto work = [&] {
        std::vector<std::pair<std::uint64_t, std::string>> messages;  // offset, bytes
        while (true) {
            std::size_t index;
            {
                std::unique_lock lock(mutex);
                changed.wait(
                    lock, [&] { return stop || next >= parts.size() || next < printed + ahead; });
                if (stop || next >= parts.size()) return;
                index = next++;
            }
            Part& part = parts[index];
            messages.clear();
            encoding::FileEncoding encoding = encoding::FileEncoding::Cp1252;
            try {
                RawFileReader reader(file, part.range);
                encoding = reader.Encoding();
                RawFileMessage raw;
                while (reader.Next(raw)) messages.emplace_back(raw.offset, std::string(raw.bytes));
            } catch (...) {
                part.error = FileErrorText(file);
            }
            // A message's number is known once every range before it is counted.
            std::uint64_t first;
            {
                std::unique_lock lock(mutex);
                part.count = messages.size();
                part.counted = true;
                changed.notify_all();
                changed.wait(lock, [&] {
                    for (std::size_t i = 0; i < index; ++i) {
                        if (!parts[i].counted) return false;
                    }
                    return true;
                });
                first = 1;
                for (std::size_t i = 0; i < index; ++i) first += parts[i].count;
            }
            part.outputs.resize(messages.size());
            for (std::size_t i = 0; i < messages.size(); ++i) {
                const LoopMessage message(file, first + i, messages[i].first, messages[i].second,
                                          encoding, files_.size() > 1, false, override_);
                if (!Handle(message, each, part.outputs[i])) part.ok = false;
            }
            {
                std::lock_guard lock(mutex);
                part.done = true;
            }
            changed.notify_all();
        }
    };

    std::optional<Progress> progress;
    if (ProgressOverOutput || !StdoutIsTerminal()) progress.emplace(size);
    std::vector<std::thread> threads;
    const unsigned count = std::min<unsigned>(jobs_, static_cast<unsigned>(parts.size()));
    for (unsigned i = 0; i < count; ++i) threads.emplace_back(work);

    bool ok = true;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        Part& part = parts[index];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return part.done; });
        }
        for (const Output& output : part.outputs) WriteOutput(output);
        if (!part.ok) ok = false;
        const bool failed = !part.error.empty();
        if (failed) {
            WriteOutput(Output{{}, part.error});
            ok = false;
        }
        {
            std::lock_guard lock(mutex);
            part.outputs = {};
            ++printed;
            if (failed) stop = true;
        }
        changed.notify_all();
        if (progress) progress->Update(part.range.end);
        if (failed) break;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    return ok;
}

}  // namespace qax::cli
