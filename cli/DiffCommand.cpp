// The comparing command: two files of messages matched on a key and compared
// value by value. B is read alongside A; its messages read before their turn
// are remembered by key and offset (not their bytes) and read again by offset
// when it comes, so that memory stays flat.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qaxhl7/Encoding.h>
#include <qaxhl7/MessageDiff.h>
#include <qaxhl7/PlacePattern.h>
#include <qaxhl7/RawFileReader.h>
#include "Commands.h"
#include "FileLoop.h"
#include "Json.h"
#include "Listing.h"

namespace qax::cli {

namespace {

struct DiffOptions {
    std::string a;
    std::string b;
    std::string key = "MSH-10";
    std::vector<std::string> ignore;
    bool json = false;
    unsigned jobs = 1;
};

// Where a message of B stands.
struct Position {
    std::uint64_t offset = 0;
    std::uint64_t number = 0;
};

// Messages of B by key, in file order, matched in turn.
struct KeyIndex {
    struct Slot {
        std::vector<Position> positions;
        std::size_t matched = 0;
    };
    std::unordered_map<std::string, Slot> slots;
};

// Reads B's messages back by offset: on from where the last one was read when
// the one asked for comes soon after it (files in nearly the same order), else
// from its own offset.
class MessageCursor {
public:
    explicit MessageCursor(std::string path) : path_(std::move(path)) {}

    RawFileMessage At(const Position& position) {
        constexpr std::uint64_t kReadAhead = 64;
        if (!reader_ || position.number < next_ || position.number > next_ + kReadAhead) {
            reader_.emplace(path_, ByteRange{position.offset, UINT64_MAX});
            next_ = position.number;
        }
        RawFileMessage message;
        while (reader_->Next(message)) {
            ++next_;
            if (message.offset == position.offset) return message;
            if (message.offset > position.offset) break;
        }
        throw Error(path_ + ": no message at byte " + std::to_string(position.offset) +
                    " on reading it again: the file changed");
    }
    encoding::FileEncoding Encoding() const { return reader_->Encoding(); }

private:
    std::string path_;
    std::optional<RawFileReader> reader_;
    std::uint64_t next_ = 0;  // number of the message Next gives
};

// A file's reader; a file that holds no message is named in the error.
std::unique_ptr<RawFileReader> OpenFile(const std::string& path) {
    try {
        return std::make_unique<RawFileReader>(path);
    } catch (const ENoMessage& e) {
        throw Error(path + ": no message: " + e.what());
    }
}

// A message of A or B read ahead of its comparison, with its own bytes.
struct HeldMessage {
    std::uint64_t number = 0;
    std::uint64_t offset = 0;
    std::string bytes;
    encoding::FileEncoding encoding{};

    HeldMessage(const RawFileMessage& message, encoding::FileEncoding file_encoding)
        : number(message.number),
          offset(message.offset),
          bytes(message.bytes),
          encoding(file_encoding) {}
    RawFileMessage View() const { return {number, offset, bytes}; }
};

// Steps held before they are compared and printed.
constexpr std::size_t kSteps = 256;

// One step of the comparison, printed in turn: a pair of messages compared on
// one of the threads, or a line said already.
struct Step {
    std::optional<std::pair<HeldMessage, HeldMessage>> pair;
    std::string text;
    std::string error;  // why the pair could not be compared
    bool differ = false;
};

class Comparison {
public:
    explicit Comparison(const DiffOptions& options) : options_(options) {
        for (const std::string& text : options.ignore) ignore_.push_back(PlacePattern::Parse(text));
        if (options.key != "-") key_ = Place::Parse(options.key);
        key_in_header_ = key_ && key_->segment == "MSH" && key_->segment_index == 1;
    }

    // Runs the comparison; true when the files differ.
    bool Run();

private:
    std::string KeyOf(const LoopMessage& message) const {
        if (!key_) return std::to_string(message.Number());
        // A key of the header is read from its line alone.
        if (key_in_header_) return message.Utf8(message.Header().Decoded(*key_));
        return message.Utf8(message.Decoded(*key_));
    }
    // Appends the lines of the places where the messages differ to `out`;
    // whether they differ. Called from several threads at once.
    bool Compare(const LoopMessage& a, const LoopMessage& b, std::string& out) const;
    bool Compare(const RawFileMessage& a, encoding::FileEncoding a_encoding,
                 const RawFileMessage& b, encoding::FileEncoding b_encoding,
                 std::string& out) const {
        const LoopMessage at_a(options_.a, a.number, a.offset, a.bytes, a_encoding, false, false);
        const LoopMessage at_b(options_.b, b.number, b.offset, b.bytes, b_encoding, false, false);
        return Compare(at_a, at_b, out);
    }
    // Prints what `out_` holds once it holds 64 KiB.
    void FlushWhenFull() {
        if (out_.size() > (std::size_t{1} << 16)) Flush();
    }
    // Compares the pair after the steps before it.
    void Pair(const RawFileMessage& a, encoding::FileEncoding a_encoding, const RawFileMessage& b,
              encoding::FileEncoding b_encoding);
    void OnlyIn(const std::string& key, const char* side);
    // Compares the pairs of the steps held, `jobs` at once, and prints the
    // steps in order.
    void RunSteps();
    void Flush();
    void RunByPosition();
    void RunByKey();

    const DiffOptions& options_;
    std::optional<Place> key_;
    bool key_in_header_ = false;
    std::vector<PlacePattern> ignore_;
    std::string out_;
    bool differ_ = false;
    std::vector<Step> steps_;
};

void Comparison::Flush() {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
}

bool Comparison::Compare(const LoopMessage& a, const LoopMessage& b, std::string& out) const {
    // The same bytes hold the same values.
    if (a.Bytes() == b.Bytes()) return false;
    const std::vector<PlaceDifference> differences = CompareMessages(a.Raw(), b.Raw(), ignore_);
    if (differences.empty()) return false;
    const std::string key = KeyOf(a);
    std::string a_text;
    std::string b_text;
    for (const PlaceDifference& difference : differences) {
        if (options_.json) {
            out += '{';
            json::AppendKey(out, "key", true);
            json::AppendString(out, key);
            json::AppendKey(out, "place");
            json::AppendString(out, difference.place.ToString());
            json::AppendKey(out, "a");
            json::AppendString(out, Utf8Text(a, difference.a, a_text));
            json::AppendKey(out, "b");
            json::AppendString(out, Utf8Text(b, difference.b, b_text));
            out += "}\n";
        } else {
            AppendEscaped(out, key, /*backslash=*/true);
            out += '\t';
            out += difference.place.ToString();
            out += '\t';
            AppendEscaped(out, Utf8Text(a, difference.a, a_text), /*backslash=*/true);
            out += '\t';
            AppendEscaped(out, Utf8Text(b, difference.b, b_text), /*backslash=*/true);
            out += '\n';
        }
    }
    return true;
}

void Comparison::Pair(const RawFileMessage& a, encoding::FileEncoding a_encoding,
                      const RawFileMessage& b, encoding::FileEncoding b_encoding) {
    // The same bytes hold the same values: nothing to hold them for.
    if (a.bytes == b.bytes) return;
    if (options_.jobs <= 1) {
        // With one job, compared as it is read (after the steps before it),
        // its bytes not held.
        RunSteps();
        differ_ = Compare(a, a_encoding, b, b_encoding, out_) || differ_;
        FlushWhenFull();
        return;
    }
    steps_.push_back(
        {std::pair{HeldMessage(a, a_encoding), HeldMessage(b, b_encoding)}, {}, {}, false});
    if (steps_.size() >= kSteps) RunSteps();
}

void Comparison::RunSteps() {
    const std::size_t jobs =
        std::max<std::size_t>(1, std::min<std::size_t>(options_.jobs, steps_.size()));
    auto stripe = [&](std::size_t job) {
        for (std::size_t i = job; i < steps_.size(); i += jobs) {
            Step& step = steps_[i];
            if (!step.pair) continue;
            const HeldMessage& a = step.pair->first;
            const HeldMessage& b = step.pair->second;
            try {
                step.differ = Compare(a.View(), a.encoding, b.View(), b.encoding, step.text);
            } catch (const std::exception& e) {
                step.error = e.what();
            }
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t job = 1; job < jobs; ++job) threads.emplace_back(stripe, job);
    stripe(0);
    for (std::thread& thread : threads) thread.join();
    for (const Step& step : steps_) {
        if (!step.error.empty()) throw std::runtime_error(step.error);
        differ_ = differ_ || step.differ;
        out_ += step.text;
        FlushWhenFull();
    }
    steps_.clear();
}

void Comparison::OnlyIn(const std::string& key, const char* side) {
    std::string text;
    if (options_.json) {
        text += '{';
        json::AppendKey(text, "key", true);
        json::AppendString(text, key);
        json::AppendKey(text, "only");
        json::AppendString(text, side);
        text += "}\n";
    } else {
        AppendEscaped(text, key, /*backslash=*/true);
        text += "\tonly in ";
        text += side;
        text += '\n';
    }
    steps_.push_back({std::nullopt, std::move(text), {}, true});
    if (steps_.size() >= kSteps) RunSteps();
}
void Comparison::RunByPosition() {
    const std::unique_ptr<RawFileReader> a_reader = OpenFile(options_.a);
    const std::unique_ptr<RawFileReader> b_reader = OpenFile(options_.b);
    RawFileMessage a;
    RawFileMessage b;
    while (true) {
        const bool has_a = a_reader->Next(a);
        const bool has_b = b_reader->Next(b);
        if (!has_a && !has_b) break;
        if (has_a && has_b) {
            Pair(a, a_reader->Encoding(), b, b_reader->Encoding());
        } else {
            OnlyIn(std::to_string(has_a ? a.number : b.number), has_a ? "A" : "B");
        }
    }
}

void Comparison::RunByKey() {
    // B is read once, alongside A: each message of A is matched with the first
    // message of B of its key not matched yet. B's messages read before their
    // turn wait in `waiting` (their keys and where they stand, not their
    // bytes) and are read again when it comes; files in the same order are
    // each read once.
    KeyIndex waiting;
    const std::unique_ptr<RawFileReader> b_reader = OpenFile(options_.b);
    // A message of B read ahead is read again by offset: a pipe cannot be.
    if (b_reader->IsStandardInput()) {
        throw Error(options_.b + ": B is read again by offset: a file, not a pipe");
    }
    MessageCursor b_cursor(options_.b);
    RawFileMessage b;
    bool b_more = true;
    // The next message of B, its key in `key`; false at its end.
    auto next_b = [&](std::string& key) {
        b_more = b_more && b_reader->Next(b);
        if (!b_more) return false;
        const LoopMessage at(options_.b, b.number, b.offset, b.bytes, b_reader->Encoding(), false,
                             false);
        key = KeyOf(at);
        return true;
    };
    auto wait = [&](std::string key) {
        waiting.slots[std::move(key)].positions.push_back({b.offset, b.number});
    };
    const std::unique_ptr<RawFileReader> a_reader = OpenFile(options_.a);
    RawFileMessage a;
    std::string b_key;
    while (a_reader->Next(a)) {
        const LoopMessage at_a(options_.a, a.number, a.offset, a.bytes, a_reader->Encoding(), false,
                               false);
        const std::string key = KeyOf(at_a);
        const auto slot = waiting.slots.find(key);
        if (slot != waiting.slots.end() && slot->second.matched < slot->second.positions.size()) {
            const Position position = slot->second.positions[slot->second.matched++];
            const RawFileMessage waited = b_cursor.At(position);
            Pair(a, a_reader->Encoding(), waited, b_cursor.Encoding());
            continue;
        }
        bool found = false;
        while (!found && next_b(b_key)) {
            found = b_key == key;
            if (!found) wait(b_key);
        }
        if (found) {
            Pair(a, a_reader->Encoding(), b, b_reader->Encoding());
        } else {
            OnlyIn(key, "A");
        }
    }
    // B's messages no message of A matched, in B's order.
    while (next_b(b_key)) wait(b_key);
    std::vector<std::pair<std::uint64_t, const std::string*>> left;
    for (const auto& [key, slot] : waiting.slots) {
        for (std::size_t i = slot.matched; i < slot.positions.size(); ++i) {
            left.emplace_back(slot.positions[i].number, &key);
        }
    }
    std::sort(left.begin(), left.end());
    for (const auto& [number, key] : left) OnlyIn(*key, "B");
}

bool Comparison::Run() {
    if (key_) {
        RunByKey();
    } else {
        RunByPosition();
    }
    RunSteps();
    Flush();
    return differ_;
}

}  // namespace

void AddDiffCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "diff", "Compare two files of messages, matched on a key, value by value",
        "Match the messages of A and B on the decoded value at --key (MSH-10 by\n"
        "default; '-': by position, the key being the message's number) and compare\n"
        "each pair place by place on decoded values. One line per place that\n"
        "differs, tab separated: 'KEY<TAB>PLACE<TAB>VALUE-A<TAB>VALUE-B' (a backslash,\n"
        "a tab, CR and LF written \\\\, \\t, \\r, \\n; text UTF-8), in A's order; then\n"
        "'KEY<TAB>only in A' or 'KEY<TAB>only in B' for a message the other lacks.\n"
        "Messages of one key are matched in turn. A field without components is its\n"
        "first component; an empty value is none. --ignore PLACE (repeated) leaves\n"
        "out a place and its parts, [*] standing for every occurrence or repetition.\n"
        "With --json one object per line: {\"key\",\"place\",\"a\",\"b\"} or\n"
        "{\"key\",\"only\"}. Memory holds B's keys and offsets, not its messages.\n"
        "Exit status 0 when the files hold the same, 1 when they differ, 2 for\n"
        "trouble (a file that cannot be read, a usage error).\n\n"
        "Example:\n"
        "  qaxhl7 diff old-engine.hl7 new-engine.hl7 --ignore MSH-7 --ignore 'PID-3[*].4'\n"
        "  TVX1000002\tPID-5.1\tGAGNE\tGAGNÉ");
    auto options = std::make_shared<DiffOptions>();
    command->add_option("A", options->a, "first file ('-': standard input)")->required();
    command->add_option("B", options->b, "second file")->required();
    command->add_option("--key", options->key, "place of the key (default MSH-10; '-': position)")
        ->check(
            [](const std::string& text) {
                return text == "-" ? std::string() : ReadsAs<Place>(text);
            },
            "PLACE");
    command->add_option("--ignore", options->ignore, "a place left out; repeated, [*] allowed")
        ->allow_extra_args(false)
        ->check(ReadsAs<PlacePattern>, "PLACE");
    command->add_flag("--json", options->json, "one JSON object per line");
    options->jobs = std::max(1u, std::thread::hardware_concurrency());
    command
        ->add_option("--jobs", options->jobs,
                     "threads that compare messages at once (default: the number of cores)")
        ->check(Between(1, 256));
    command->callback([options, &status] {
        if (options->b == "-") throw CLI::ValidationError("B", "B is read by offset: a file");
        try {
            status = Comparison(*options).Run() ? 1 : 0;
        } catch (const std::exception& e) {
            std::cerr << "qaxhl7 diff: " << e.what() << '\n';
            status = 2;
        }
    });
}

}  // namespace qax::cli
