// The stats command: counts over the messages of files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qaxhl7/RawMessage.h>
#include "Commands.h"
#include "FileLoop.h"

namespace qax::cli {

namespace {

struct Counts {
    std::uint64_t messages = 0;
    std::map<std::string, std::uint64_t> types;     // MSH-9 as written
    std::map<std::string, std::uint64_t> segments;  // by name
    std::string first;                              // earliest MSH-7
    std::string last;                               // latest MSH-7

    void Add(const Counts& other) {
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

void PrintCounts(std::string_view scope, const Counts& counts) {
    std::string out;
    auto row = [&](std::string_view item, std::string_view key, std::string_view value) {
        AppendEscaped(out, scope, /*backslash=*/true);
        out += '\t';
        out += item;
        out += '\t';
        AppendEscaped(out, key, /*backslash=*/true);
        out += '\t';
        AppendEscaped(out, value, /*backslash=*/true);
        out += '\n';
    };
    row("messages", "", std::to_string(counts.messages));
    for (const auto& [type, n] : ByCount(counts.types)) row("type", type, std::to_string(n));
    for (const auto& [name, n] : ByCount(counts.segments)) row("segment", name, std::to_string(n));
    row("first", "MSH-7", counts.first);
    row("last", "MSH-7", counts.last);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

void AddStatsCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "stats", "Count each file's messages by type, its segments, and its time span",
        "Count, for each FILE and in total (when several are given), the messages\n"
        "per type (MSH-9 as written, decoded), the segments per name, and give the\n"
        "earliest and the latest MSH-7 (compared as written). One row per count,\n"
        "tab separated: 'SCOPE<TAB>ITEM<TAB>KEY<TAB>VALUE', SCOPE the file or\n"
        "'total', ITEM one of messages, type, segment, first, last; types and\n"
        "segments the most frequent first. Exit status 1 when a file could not be\n"
        "read, else 0.\n\n"
        "Example:\n"
        "  qaxhl7 stats export.hl7\n"
        "  export.hl7\tmessages\t\t20000\n"
        "  export.hl7\ttype\tADT^A08\t12000\n"
        "  export.hl7\tsegment\tPID\t20000\n"
        "  export.hl7\tfirst\tMSH-7\t20240101000512");
    auto options = std::make_shared<LoopOptions>();
    AddLoopOptions(*command, *options, false);
    AddParallelOptions(*command, *options);
    command->callback([options, &status] {
        std::mutex mutex;
        // By the file's name as given, each FILE argument apart.
        std::map<const std::string*, Counts> by_file;
        const Place type_place = Place::Parse("MSH-9");
        const Place time_place = Place::Parse("MSH-7");
        FileLoop loop(*options);
        const bool ok = loop.Run([&](const LoopMessage& at, Output&) {
            Counts one;
            one.messages = 1;
            const RawMessage& message = at.Raw();
            one.types[at.Utf8(message.Decoded(type_place))] = 1;
            for (std::size_t i = 0; i < message.SegmentCount(); ++i) {
                ++one.segments[at.Utf8(message.SegmentName(i))];
            }
            one.AddTime(at.Utf8(message.Decoded(time_place)));
            const std::lock_guard lock(mutex);
            by_file[&at.File()].Add(one);
            return true;
        });
        Counts total;
        for (const std::string& file : loop.Files()) {
            // A file that gave no message was named on stderr: no counts to give.
            const auto found = by_file.find(&file);
            if (found == by_file.end()) continue;
            PrintCounts(file, found->second);
            total.Add(found->second);
        }
        if (loop.Files().size() > 1) PrintCounts("total", total);
        if (!ok) status = 1;
    });
}

}  // namespace qax::cli
