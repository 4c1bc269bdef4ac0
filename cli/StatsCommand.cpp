// The stats command: counts over the messages of files, the fill rate of
// every place, and the values at one place.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <qaxhl7/RawMessage.h>
#include "Commands.h"
#include "FileLoop.h"
#include "FillTally.h"

namespace qax::cli {

namespace {

// Tallies kept apart by thread and by file (its position among those given):
// the handler, which may run on several threads, adds to its own thread's,
// found under a short lock; each file's are merged once the loop is done.
template <class Tally>
class PerThread {
public:
    Tally& Local(std::size_t file) {
        const std::lock_guard lock(mutex_);
        auto& tallies = threads_[std::this_thread::get_id()];
        if (!tallies) tallies = std::make_unique<std::map<std::size_t, Tally>>();
        return (*tallies)[file];
    }
    // Every file's tally, the threads' merged: none for a file that gave none.
    // Once the loop is done.
    std::map<std::size_t, Tally> Merged() const {
        std::map<std::size_t, Tally> merged;
        for (const auto& [thread, tallies] : threads_) {
            for (const auto& [file, tally] : *tallies) merged[file].Merge(tally);
        }
        return merged;
    }

private:
    std::mutex mutex_;
    std::map<std::thread::id, std::unique_ptr<std::map<std::size_t, Tally>>> threads_;
};

// The position of a message's file among the files the loop reads: the loop
// hands out each file's name as Files() holds it.
std::size_t FileIndex(const FileLoop& loop, const LoopMessage& at) {
    return static_cast<std::size_t>(&at.File() - loop.Files().data());
}

// Prints the rows of each file's tally, in the order the files were given,
// then those of their total when several were given. A file that gave no
// message (it was named on stderr) has no rows.
template <class Tally, class Rows>
void PrintByFile(const FileLoop& loop, const PerThread<Tally>& tallies, Rows rows) {
    const std::map<std::size_t, Tally> by_file = tallies.Merged();
    const std::vector<std::string>& files = loop.Files();
    std::string out;
    Tally total;
    for (const auto& [file, tally] : by_file) {
        rows(out, files[file], tally);
        total.Merge(tally);
    }
    if (files.size() > 1) rows(out, "total", total);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

struct Counts {
    std::uint64_t messages = 0;
    std::map<std::string, std::uint64_t> types;     // MSH-9 as written
    std::map<std::string, std::uint64_t> segments;  // by name
    std::string first;                              // earliest MSH-7
    std::string last;                               // latest MSH-7

    void Merge(const Counts& other) {
        messages += other.messages;
        for (const auto& [type, n] : other.types) types[type] += n;
        for (const auto& [name, n] : other.segments) segments[name] += n;
        AddTime(other.first);
        AddTime(other.last);
    }
    void AddTime(const std::string& time) {
        if (time.empty()) return;
        if (first.empty() || time < first) first = time;
        if (last.empty() || time > last) last = time;
    }
};

// Rows of a map, the most frequent first, then by key.
std::vector<std::pair<std::string, std::uint64_t>> ByCount(
    const std::map<std::string, std::uint64_t>& counts) {
    std::vector<std::pair<std::string, std::uint64_t>> rows(counts.begin(), counts.end());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return rows;
}

// One row: its columns tab separated, each escaped to stay in its column.
void AppendRow(std::string& out, std::initializer_list<std::string_view> columns) {
    bool first = true;
    for (const std::string_view column : columns) {
        if (!first) out += '\t';
        first = false;
        AppendEscaped(out, column, /*backslash=*/true);
    }
    out += '\n';
}

void AppendCounts(std::string& out, std::string_view scope, const Counts& counts) {
    auto row = [&](std::string_view item, std::string_view key, std::string_view value) {
        AppendRow(out, {scope, item, key, value});
    };
    row("messages", "", std::to_string(counts.messages));
    for (const auto& [type, n] : ByCount(counts.types)) row("type", type, std::to_string(n));
    for (const auto& [name, n] : ByCount(counts.segments)) row("segment", name, std::to_string(n));
    row("first", "MSH-7", counts.first);
    row("last", "MSH-7", counts.last);
}

bool RunCounts(FileLoop& loop) {
    PerThread<Counts> tallies;
    const Place type_place = Place::Parse("MSH-9");
    const Place time_place = Place::Parse("MSH-7");
    const bool ok = loop.Run([&](const LoopMessage& at, Output&) {
        const RawMessage& message = at.Raw();
        const std::string type = at.Utf8(message.Decoded(type_place));
        const std::string time = at.Utf8(message.Decoded(time_place));
        Counts& counts = tallies.Local(FileIndex(loop, at));
        ++counts.messages;
        ++counts.types[type];
        for (std::size_t i = 0; i < message.SegmentCount(); ++i) {
            ++counts.segments[at.Utf8(message.SegmentName(i))];
        }
        counts.AddTime(time);
        return true;
    });
    PrintByFile(loop, tallies, AppendCounts);
    return ok;
}

bool RunFill(FileLoop& loop, const Place& by) {
    PerThread<FillTally> tallies;
    const bool ok = loop.Run([&](const LoopMessage& at, Output&) {
        const std::string group = at.Decoded(by);
        const std::size_t file = FileIndex(loop, at);
        tallies.Local(file).Add(at.Raw(), group, FirstSeen{file, at.Offset(), 0});
        return true;
    });
    PrintByFile(loop, tallies,
                [](std::string& out, std::string_view scope, const FillTally& tally) {
                    tally.AppendRows(out, scope);
                });
    return ok;
}

// The messages that hold each decoded value at one place.
struct ValueCounts {
    std::map<std::string, std::uint64_t> messages;

    void Merge(const ValueCounts& other) {
        for (const auto& [value, n] : other.messages) messages[value] += n;
    }
};

// 'SCOPE<TAB>value<TAB>PLACE<TAB>VALUE<TAB>MESSAGES' rows, the most frequent
// first, then by value; an empty value is '(empty)'. With `top`, the first
// `top` rows, then '(other)' with the messages of the rest.
void AppendValues(std::string& out, std::string_view scope, std::string_view place, std::size_t top,
                  const ValueCounts& counts) {
    const auto rows = ByCount(counts.messages);
    std::uint64_t other = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [value, n] = rows[i];
        if (top != 0 && i >= top) {
            other += n;
            continue;
        }
        AppendRow(out,
                  {scope, "value", place, value.empty() ? "(empty)" : value, std::to_string(n)});
    }
    if (top != 0 && rows.size() > top) {
        AppendRow(out, {scope, "value", place, "(other)", std::to_string(other)});
    }
}

bool RunValues(FileLoop& loop, const Place& place, std::size_t top) {
    PerThread<ValueCounts> tallies;
    const bool ok = loop.Run([&](const LoopMessage& at, Output&) {
        ++tallies.Local(FileIndex(loop, at)).messages[at.Decoded(place)];
        return true;
    });
    const std::string place_text = place.ToString();
    PrintByFile(loop, tallies,
                [&](std::string& out, std::string_view scope, const ValueCounts& counts) {
                    AppendValues(out, scope, place_text, top, counts);
                });
    return ok;
}

}  // namespace

void AddStatsCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "stats", "Count messages by type, segments and time span; or fill rates; or values",
        "Count, for each FILE and in total (when several are given), the messages\n"
        "per type (MSH-9 as written, decoded), the segments per name, and give the\n"
        "earliest and the latest MSH-7 (compared as written). One row per count,\n"
        "tab separated: 'SCOPE<TAB>ITEM<TAB>KEY<TAB>VALUE', SCOPE the file or\n"
        "'total', ITEM one of messages, type, segment, first, last; types and\n"
        "segments the most frequent first.\n\n"
        "With --fill, instead, how many messages hold a value at each place, per\n"
        "value of --by PLACE (MSH-9, decoded, unless given):\n"
        "'SCOPE<TAB>fill<TAB>BY<TAB>PLACE<TAB>FILLED<TAB>MESSAGES<TAB>PERCENT', a\n"
        "place being a field (PID-8) or a component (PID-5.1) of any occurrence or\n"
        "repetition, each message counted once; by BY, then segment as first met,\n"
        "then field. A value is held when something other than separators is\n"
        "written: \"\" is, || and |^^| are not; every field a segment line reaches\n"
        "has a row, components when some message writes a second one.\n\n"
        "With --values PLACE, instead, the decoded values at PLACE and the messages\n"
        "holding each: 'SCOPE<TAB>value<TAB>PLACE<TAB>VALUE<TAB>MESSAGES', the most\n"
        "frequent first, then by value; '(empty)' for an empty or absent value;\n"
        "--top N keeps N rows and a last '(other)' row with the rest's messages.\n\n"
        "With --where, the counts cover the messages selected. Exit status 1 when a\n"
        "file could not be read or no message meets --where, else 0.\n\n"
        "Examples:\n"
        "  qaxhl7 stats export.hl7\n"
        "  export.hl7\tmessages\t\t20000\n"
        "  export.hl7\ttype\tADT^A08\t7600\n"
        "  export.hl7\tsegment\tPID\t20000\n"
        "  export.hl7\tfirst\tMSH-7\t20240101000512\n"
        "  qaxhl7 stats --fill export.hl7\n"
        "  export.hl7\tfill\tADT^A08\tPID-8\t7600\t7600\t100.0\n"
        "  qaxhl7 stats --values MSH-9 --top 2 export.hl7\n"
        "  export.hl7\tvalue\tMSH-9\tADT^A08\t7600\n"
        "  export.hl7\tvalue\tMSH-9\tADT^A01\t3200\n"
        "  export.hl7\tvalue\tMSH-9\t(other)\t9200");
    struct Options {
        LoopOptions loop;
        bool fill = false;
        std::string by = "MSH-9";
        std::string values;
        std::size_t top = 0;
    };
    auto options = std::make_shared<Options>();
    AddLoopOptions(*command, options->loop);
    AddParallelOptions(*command, options->loop);
    CLI::Option* fill = command->add_flag(
        "--fill", options->fill, "how many messages hold a value at each field and component");
    command->add_option("--by", options->by, "PLACE: --fill per value of this place (MSH-9)")
        ->check(ReadsAs<Place>, "PLACE")
        ->needs(fill);
    CLI::Option* values =
        command->add_option("--values", options->values, "PLACE: the values at it, counted")
            ->check(ReadsAs<Place>, "PLACE")
            ->excludes(fill);
    command->add_option("--top", options->top, "N: --values keeps the N most frequent and (other)")
        ->check(AtLeast(1))
        ->needs(values);
    command->callback([options, &status] {
        FileLoop loop(options->loop);
        bool ok;
        if (options->fill) {
            ok = RunFill(loop, Place::Parse(options->by));
        } else if (!options->values.empty()) {
            ok = RunValues(loop, Place::Parse(options->values), options->top);
        } else {
            ok = RunCounts(loop);
        }
        if (!ok) status = 1;
    });
}

}  // namespace qax::cli
