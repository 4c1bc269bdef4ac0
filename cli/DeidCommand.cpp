// The de-identifying command: each file written again with the identifying
// values of its messages rewritten by rules, every other byte as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <qaxhl7/Deidentify.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/LineBreaks.h>
#include <qaxhl7/MessageFiles.h>
#include <qaxhl7/RawFileReader.h>
#include <qaxhl7/SegmentLine.h>
#include "Commands.h"
#include "NewFile.h"

namespace qax::cli {

namespace {

struct DeidOptions {
    std::vector<std::string> files;
    std::string out;
    bool to_stdout = false;
    std::string rules;
    bool no_defaults = false;
    std::string key_file;
    bool verify = false;
    unsigned jobs = 1;
};

// The lines at the end of a message's span of the file that the reader passes
// over (batch lines, lines empty but for framing bytes), with their line ends.
std::string_view TrailingLines(std::string_view span) {
    std::size_t start = span.size();
    while (start > 0) {
        std::size_t end = start;
        while (end > 0 && IsLineEnd(span[end - 1])) --end;
        std::size_t begin = end;
        while (begin > 0 && !IsLineEnd(span[begin - 1])) --begin;
        std::string line;
        for (const char c : span.substr(begin, end - begin)) {
            if (!IsFramingByte(c)) line += c;
        }
        if (!line.empty() && !IsBatchLine(line)) break;
        start = begin;
    }
    return span.substr(start);
}

// Reads byte ranges of a file, in order: through a window of the file read a
// megabyte at a time, not one read a range.
class FileBytes {
public:
    explicit FileBytes(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw ESystemError("Cannot open \"" + path + "\"", errno);
    }
    ~FileBytes() { ::close(fd_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // The bytes [offset, offset + length); valid until the next call.
    std::string_view Read(std::uint64_t offset, std::uint64_t length) {
        if (offset < window_offset_ || offset + length > window_offset_ + window_.size()) {
            Fill(offset, length);
        }
        return std::string_view(window_).substr(offset - window_offset_, length);
    }

private:
    void Fill(std::uint64_t offset, std::uint64_t length) {
        constexpr std::uint64_t kWindow = std::uint64_t{1} << 20;
        const std::uint64_t want = std::max(length, kWindow);
        window_.resize(want);
        window_offset_ = offset;
        std::size_t done = 0;
        while (done < want) {
            const ssize_t n =
                ::pread(fd_, window_.data() + done, want - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw ESystemError("Cannot read \"" + path_ + "\"", errno);
            if (n == 0) break;  // the end of the file
            done += static_cast<std::size_t>(n);
        }
        window_.resize(done);
        if (done < length) throw ESystemError("Cannot read \"" + path_ + "\"", EIO);
    }

    std::string path_;
    int fd_ = -1;
    std::string window_;
    std::uint64_t window_offset_ = 0;
};

// What one message gives: the input's bytes, the written bytes; false stops
// the file.
using MessageCheck =
    std::function<bool(std::uint64_t number, std::string_view input, std::string_view written)>;

struct FileCounts {
    std::uint64_t messages = 0;
    std::uint64_t unframed = 0;  // written without framing bytes or blank lines inside
};

// Messages of a file read ahead of what is written, rewritten together.
struct Pending {
    std::uint64_t offset = 0;
    std::uint64_t number = 0;
    std::string bytes;                // as read, until it is rewritten
    std::optional<RawMessage> input;  // once rewritten
    std::string written;
    std::string error;  // why it could not be rewritten
};

// Rewrites messages on several threads, each with a de-identifier of its own
// (its surrogate caches and keyed hash are not shared): a value gets the same
// surrogate whichever thread meets it.
class Rewriters {
public:
    Rewriters(const DeidRules& rules, const std::string& key, unsigned jobs) {
        for (unsigned i = 0; i < std::max(1u, jobs); ++i) {
            each_.push_back(std::make_unique<Deidentifier>(rules, key));
        }
    }

    void SetUtf8(bool utf8) {
        for (const auto& deid : each_) deid->SetUtf8(utf8);
    }

    // Sets each message's `written`, or its `error`.
    void Rewrite(std::vector<Pending>& batch) {
        const std::size_t jobs = std::min(each_.size(), batch.size());
        auto stripe = [&](std::size_t job) {
            for (std::size_t i = job; i < batch.size(); i += jobs) {
                try {
                    batch[i].input.emplace(std::move(batch[i].bytes));
                    batch[i].written = each_[job]->Rewrite(*batch[i].input);
                } catch (const std::exception& e) {
                    batch[i].error = e.what();
                }
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t job = 1; job < jobs; ++job) threads.emplace_back(stripe, job);
        stripe(0);
        for (std::thread& thread : threads) thread.join();
    }

    const DeidRules& Rules() const { return each_.front()->Rules(); }
    // Values changed so far per rule, by every thread.
    std::vector<std::uint64_t> Changed() const {
        std::vector<std::uint64_t> changed(Rules().Rules().size());
        for (const auto& deid : each_) {
            for (std::size_t i = 0; i < changed.size(); ++i) changed[i] += deid->Changed()[i];
        }
        return changed;
    }

private:
    std::vector<std::unique_ptr<Deidentifier>> each_;
};

// Writes a file's bytes to `sink` with each message de-identified: the bytes
// before the first message and between messages (batch lines, blank lines,
// framing) as they are. A message whose bytes in the file hold framing bytes or
// blank lines is written without them.
FileCounts DeidentifyFile(const std::string& file, Rewriters& deid,
                          const std::function<void(std::string_view)>& sink,
                          const MessageCheck& check) {
    RawFileReader reader(file);
    if (reader.Encoding() == encoding::FileEncoding::Utf16LE ||
        reader.Encoding() == encoding::FileEncoding::Utf16BE) {
        throw Error("a UTF-16 file is not de-identified (its bytes could not be kept)");
    }
    deid.SetUtf8(reader.Encoding() == encoding::FileEncoding::Utf8);
    FileBytes bytes(file);
    FileCounts counts;
    // A message is written once the next one's offset says where its span ends.
    std::optional<Pending> held;
    auto release = [&](std::uint64_t end) {
        const std::string_view span = bytes.Read(held->offset, end - held->offset);
        // Framing bytes before the MSH line belong to the message's span.
        std::size_t lead = 0;
        while (lead < span.size() && IsFramingByte(span[lead])) ++lead;
        sink(span.substr(0, lead));
        sink(held->written);
        const std::string_view rest = span.substr(lead);
        const std::string_view input = held->input->Bytes();
        if (rest.starts_with(input)) {
            sink(rest.substr(input.size()));
        } else {
            sink(TrailingLines(rest));
            ++counts.unframed;
        }
    };
    // A batch of messages is read, rewritten at once, then written in order.
    constexpr std::size_t kBatch = 256;
    std::vector<Pending> batch;
    RawFileMessage message;
    for (bool more = true; more;) {
        batch.clear();
        while (batch.size() < kBatch && (more = reader.Next(message))) {
            batch.push_back(
                {message.offset, message.number, std::string(message.bytes), {}, {}, {}});
        }
        deid.Rewrite(batch);
        for (Pending& pending : batch) {
            ++counts.messages;
            if (held) {
                release(pending.offset);
            } else {
                sink(bytes.Read(0, pending.offset));
            }
            held = std::move(pending);
            if (!held->error.empty()) {
                throw Error("message " + std::to_string(held->number) + ": " + held->error);
            }
            if (!check(held->number, held->input->Bytes(), held->written)) {
                throw Error("message " + std::to_string(held->number) + " fails the check");
            }
        }
    }
    if (held) release(reader.FileSize());
    return counts;
}

// The text naming an identifying value of `input` that `written` holds, "" when
// it holds none.
std::string IdentifyingValueLeft(const DeidRules& defaults, std::string_view input,
                                 std::string_view written) {
    const RawMessage in{std::string(input)};
    const RawMessage out{std::string(written)};
    const std::vector<IdentifyingValue> values = IdentifyingValues(in, defaults);
    const IdentifyingValue* left = FindIdentifyingValue(values, out, defaults);
    if (left == nullptr) return {};
    return "the value at " + left->place.ToString() + " of the input stands in the output";
}

// Reads a written file back beside its input, message by message; says on
// stderr each identifying value of the input that it holds. True when none.
bool VerifyWritten(const std::string& input, const std::string& written,
                   const DeidRules& defaults) {
    RawFileReader in(input);
    RawFileReader out(written);
    RawFileMessage a;
    RawFileMessage b;
    bool clean = true;
    while (in.Next(a)) {
        if (!out.Next(b)) {
            std::cerr << written << ": fewer messages than " << input << '\n';
            return false;
        }
        const std::string left = IdentifyingValueLeft(defaults, a.bytes, b.bytes);
        if (!left.empty()) {
            std::cerr << written << ": message " << b.number << ": " << left << '\n';
            clean = false;
        }
    }
    return clean;
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The key: the bytes of the key file, or a random one said on stderr.
std::string ReadKey(const std::string& key_file) {
    if (key_file.empty()) {
        std::cerr << "qaxhl7 deid: no --key-file: the surrogates come from a random key made "
                     "for this run alone\n";
        return Surrogates::RandomKey();
    }
    std::ifstream in(key_file, std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf()) || in.bad()) {
        // An empty file leaves `bytes` failed too: said as empty below.
        if (!in.is_open() || in.bad()) {
            throw std::invalid_argument("cannot read the key file " + key_file);
        }
    }
    std::string key = bytes.str();
    if (key.empty()) throw std::invalid_argument("the key file " + key_file + " is empty");
    return key;
}

DeidRules ReadRules(const DeidOptions& options) {
    DeidRules rules = options.no_defaults ? DeidRules() : DeidRules::Defaults();
    if (!options.rules.empty()) {
        std::ifstream in(options.rules);
        if (!in) throw std::invalid_argument("cannot read the rules file " + options.rules);
        rules.Read(in, options.rules);
    }
    return rules;
}

void PrintSummary(const Rewriters& deid, std::uint64_t messages, std::uint64_t unframed) {
    std::string text =
        "qaxhl7 deid: " + std::to_string(messages) + " messages; values changed per rule:\n";
    const auto& rules = deid.Rules().Rules();
    const std::vector<std::uint64_t> changed = deid.Changed();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (changed[i] == 0) continue;
        text += "  " + rules[i].ToString() + '\t' + std::to_string(changed[i]) + '\n';
    }
    if (unframed > 0) {
        text += "  " + std::to_string(unframed) +
                " messages held framing bytes or blank lines: written without them\n";
    }
    std::cerr << text;
}

// Runs the command; its exit status.
int RunDeid(const DeidOptions& options) {
    const DeidRules defaults = DeidRules::Defaults();
    Rewriters deid(ReadRules(options), ReadKey(options.key_file), options.jobs);
    if (!options.out.empty() && ::mkdir(options.out.c_str(), 0777) != 0 && errno != EEXIST) {
        throw ESystemError("Cannot make the folder \"" + options.out + "\"", errno);
    }
    int status = 0;
    std::uint64_t messages = 0;
    std::uint64_t unframed = 0;
    // With --stdout, what is written is checked as it is written.
    const MessageCheck check = [&](std::uint64_t number, std::string_view in,
                                   std::string_view out) {
        if (!options.verify || !options.to_stdout) return true;
        const std::string left = IdentifyingValueLeft(defaults, in, out);
        if (left.empty()) return true;
        std::cerr << "standard output: message " << number << ": " << left << '\n';
        return false;
    };
    for (const std::string& file : options.files) {
        try {
            FileCounts counts;
            if (options.to_stdout) {
                counts = DeidentifyFile(
                    file, deid,
                    [](std::string_view bytes) {
                        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
                    },
                    check);
            } else {
                struct stat existing {};
                const std::string target = JoinPath(options.out, FileName(file));
                if (::lstat(target.c_str(), &existing) == 0) {
                    std::cerr << target << ": a file of that name exists; it is left as it is and "
                              << file << " is not written\n";
                    status = 1;
                    continue;
                }
                NewFile out(options.out, FileName(file));
                counts = DeidentifyFile(
                    file, deid, [&out](std::string_view bytes) { out.Write(bytes); }, check);
                if (!out.Keep()) {
                    std::cerr << out.Path() << ": a file of that name exists; it is left as it is"
                              << " and " << file << " is not written\n";
                    status = 1;
                    continue;
                }
                if (options.verify && !VerifyWritten(file, out.Path(), defaults)) status = 1;
            }
            messages += counts.messages;
            unframed += counts.unframed;
        } catch (const ENoMessage& e) {
            std::cerr << file << ": no message: " << e.what() << '\n';
            status = 1;
        } catch (const std::exception& e) {
            std::cerr << file << ": " << e.what() << '\n';
            status = 1;
        }
    }
    std::fflush(stdout);
    PrintSummary(deid, messages, unframed);
    return status;
}

}  // namespace

void AddDeidCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "deid", "Write files again with the identifying values of their messages rewritten",
        "Write each FILE again with the identifying values of its messages rewritten\n"
        "by rules, and nothing else changed: every other byte, segment, delimiter and\n"
        "line end stays as it was. With --out DIR each FILE gives DIR/its name (never\n"
        "in place of a file there); with --stdout all go to standard output.\n"
        "A rule is 'PLACE ACTION' on a line of the rules file, PLACE with [*] for\n"
        "every occurrence or repetition (PID-5[*].1, OBX[*]-5) or '*' for every value:\n"
        "  keep   the value as it is          clear  the value emptied\n"
        "  hash   a keyed surrogate of the same shape (digits, letters, length kept)\n"
        "  name   a surrogate name            shift  a date moved by the patient's days\n"
        "  scrub  free text: the message's names and identifiers in it replaced\n"
        "The rules file extends the default rules (names, identifiers, addresses,\n"
        "phones, e-mail, dates, account and insurance numbers, every other value\n"
        "scrubbed): where one of its rules covers a value it decides; the rule\n"
        "naming a value most closely decides among rules of one origin.\n"
        "The same value gets the same surrogate under one key (HMAC-SHA-256 of the\n"
        "--key-file's bytes; without it, a random key for the run). --verify reads the\n"
        "output again: an identifying value of the input (3 characters or more, at a\n"
        "place the default rules rewrite) found in it is named by its place, exit 1.\n"
        "Values changed per rule are summed up on stderr. Exit status 0 when every\n"
        "file was written, 1 when one was not or --verify found a value, 2 for a\n"
        "usage error.\n\n"
        "Example:\n"
        "  qaxhl7 deid --key-file site.key --out clean --verify export.hl7\n"
        "  qaxhl7 deid: 20000 messages; values changed per rule: ...");
    auto options = std::make_shared<DeidOptions>();
    command->add_option("FILE", options->files, "HL7 files")->required();
    auto* out = command->add_option("--out", options->out, "folder of the written files");
    auto* to_stdout = command->add_flag("--stdout", options->to_stdout, "write to standard output");
    out->excludes(to_stdout);
    command->add_option("--rules", options->rules, "rules file, one 'PLACE ACTION' a line");
    command->add_flag("--no-default-rules", options->no_defaults,
                      "the rules file's rules alone, the default ones left out");
    command->add_option("--key-file", options->key_file, "file whose bytes are the key");
    command->add_flag("--verify", options->verify,
                      "check the output holds no identifying value of the input");
    options->jobs = std::max(1u, std::thread::hardware_concurrency());
    command
        ->add_option("--jobs", options->jobs,
                     "threads that rewrite messages at once (default: the number of cores)")
        ->check(Between(1, 256));
    command->callback([options, &status] {
        if (options->out.empty() && !options->to_stdout) {
            throw CLI::ValidationError("deid", "--out DIR or --stdout is needed");
        }
        if (options->no_defaults && options->rules.empty()) {
            throw CLI::ValidationError("--no-default-rules", "needs --rules FILE");
        }
        for (const std::string& file : options->files) {
            if (file == "-")
                throw CLI::ValidationError("FILE", "deid reads files, not standard input");
        }
        try {
            status = RunDeid(*options);
        } catch (const std::invalid_argument& e) {
            std::cerr << "qaxhl7 deid: " << e.what() << '\n';
            status = 2;
        } catch (const std::exception& e) {
            std::cerr << "qaxhl7 deid: " << e.what() << '\n';
            status = 1;
        }
    });
}

}  // namespace qax::cli
