// The commands that look into messages without changing them: values by place
// (get) and what the site's classes would change (check).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qaxhl7/ProfileCheck.h>
#include <qaxhl7/RawMessage.h>
#include "Commands.h"
#include "Csv.h"
#include "FileLoop.h"
#include "Json.h"
#include "ValuePlace.h"

namespace qax::cli {

namespace {

// A value in a column of tab-separated output: a backslash and the control
// characters are written \\, \t, \r, \n or \xHH, so that every value stays in
// its column.
void AppendColumn(std::string& out, std::string_view value) {
    AppendEscaped(out, value, /*backslash=*/true);
}

// A raw value in a column: as written, each control character (a tab being
// the only break a raw value can hold) given as the hexadecimal escape that
// decodes to it.
void AppendRawColumn(std::string& out, std::string_view value, char escape) {
    // The message declares no escape character, so no hexadecimal escape can be written in its own
    // syntax; the general escaped form is used, with backslashes left as they are.
    if (escape == '\0') {
        AppendEscaped(out, value, /*backslash=*/false);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // One character: a C1 control is two bytes in UTF-8 (0xC2 0x80 to 0x9F).
        const bool c1 = value[i] == '\xC2' && i + 1 < value.size() &&
                        static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(value[i + 1]) <= 0x9F;
        // A C1 control must reach AppendEscaped with both its bytes, since neither byte alone is
        // the control character. Everything else is passed one byte at a time.
        const std::string_view character = value.substr(i, c1 ? 2 : 1);
        escaped.clear();
        AppendEscaped(escaped, character, /*backslash=*/false);
        // AppendEscaped decides what counts as a control character: whatever it returns unchanged
        // is copied, whatever it rewrites gets the message's own escape instead of the rewritten
        // text.
        if (escaped == character) {
            out += character;
        } else {
            const auto code = static_cast<unsigned char>(character.back());
            out += escape;
            out += 'X';
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
            out += escape;
        }
        if (c1) ++i;
    }
}

// ---------------------------------------------------------------- get

// One --field: the place as given, and the values it names.
struct GetField {
    // Kept beside the parsed place because the JSON keys and the CSV header repeat the user's own
    // spelling.
    std::string text;
    ValuePlace place;
};

// 'LABEL<TAB>VALUE...', each value escaped so that it stays in its column.
void AppendTabRow(std::string& out, const LoopMessage& at, const std::vector<GetField>& fields,
                  bool raw) {
    out += at.Label();
    for (const GetField& field : fields) {
        out += '\t';
        if (raw) {
            // The escape character comes from this message's own delimiters, so two messages of
            // one file may have the same control character written differently.
            AppendRawColumn(out, field.place.Joined(at, true), at.Raw().Delims().escape);
        } else {
            AppendColumn(out, field.place.Joined(at, false));
        }
    }
    out += '\n';
}

// {"message":"LABEL","PLACE":"VALUE",...}: a [*] place gives an array.
void AppendJsonRow(std::string& out, const LoopMessage& at, const std::vector<GetField>& fields,
                   bool raw) {
    out += '{';
    // Only this first key is told to leave out the comma; the loop below writes its own comma
    // before each field.
    json::AppendKey(out, "message", /*first=*/true);
    json::AppendString(out, at.Label());
    for (const GetField& field : fields) {
        out += ',';
        json::AppendString(out, field.text);
        out += ':';
        // One entry per value, unlike Joined, so a value that contains the repetition separator
        // stays distinct from its neighbours in the array.
        const std::vector<std::string> values = field.place.Values(at, raw);
        if (!field.place.Many()) {
            // Relies on Values giving at least one entry for a place without [*], whether or not
            // the message reaches it; front() on an empty vector would be undefined.
            json::AppendString(out, values.front());
            continue;
        }
        // A [*] place is an array whatever the count, so readers see one type per key: no value
        // gives [], one value gives an array of one.
        out += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out += ',';
            json::AppendString(out, values[i]);
        }
        out += ']';
    }
    out += "}\n";
}

// LABEL,VALUE,... as one CSV record.
void AppendCsvRow(std::string& out, const LoopMessage& at, const std::vector<GetField>& fields,
                  bool raw) {
    // The label goes through the CSV quoting as well, because with several files it contains a
    // file name, which may hold a comma or a quote.
    csv::AppendField(out, at.Label());
    for (const GetField& field : fields) {
        out += ',';
        csv::AppendField(out, field.place.Joined(at, raw));
    }
    out += csv::kRecordEnd;
}

// The CSV header record: message,PLACE,...
void WriteCsvHeader(const std::vector<GetField>& fields) {
    std::string out = "message";
    for (const GetField& field : fields) {
        out += ',';
        csv::AppendField(out, field.text);
    }
    out += csv::kRecordEnd;
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Declares the command and its options; the work is done in the callback, which CLI11 runs while
// it handles the command line. `status` is captured by reference there, so it must outlive the
// parsing.
void AddGetCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "get", "Print the values at some places of every message, one line each",
        "Print one line per message of each FILE, tab separated: the message's\n"
        "number in its file ('FILE:N' when several files are given), then for each\n"
        "--field PLACE, in order, its decoded value as the message writes it (with\n"
        "--raw: as written, escapes kept). A place the message does not reach is an\n"
        "empty column. In decoded values a backslash, a tab, CR and LF are written\n"
        "\\\\, \\t, \\r and \\n; text is UTF-8. A place is SEG[s]-F[r].C.S: PID-5,\n"
        "PID-5.1, PID-3[2].4.1 (second repetition), OBX[2]-5 (second OBX); MSH-1 is\n"
        "the field separator. [*] stands for every repetition (PID-3[*].1) or every\n"
        "occurrence of the segment (OBX[*]-5): their values, each decoded, joined by\n"
        "the message's own repetition separator ('~' when it declares none); none\n"
        "gives an empty column.\n"
        "--json: one JSON object per message per line, {\"message\": the number as\n"
        "above, then \"PLACE\": its value for each --field as given}; a [*] place gives\n"
        "an array. --csv: comma-separated values, a header record message,PLACE,...\n"
        "then one record per message, CR LF line ends, a value quoted (quotes doubled)\n"
        "when it holds a comma, a quote, CR or LF, [*] values joined as above, every\n"
        "other character as it is. Exit status 1 when a file could not be read, else 0.\n\n"
        "Examples:\n"
        "  cat export.hl7 | qaxhl7 get - --field MSH-10 --field PID-3.1 --field PID-5.1\n"
        "  1\tMSG0001\t8508523\tDOE\n"
        "  qaxhl7 get export.hl7 --where 'PID-3[*].4~^(H|K)$' --json --field 'PID-3[*].1'\n"
        "  {\"message\":\"1\",\"PID-3[*].1\":[\"8508523\",\"77\"]}");
    struct Options {
        LoopOptions loop;
        std::vector<std::string> fields;
        bool raw = false;
        bool json = false;
        bool csv = false;
    };
    // CLI11 stores parsed values into these members after this function has returned. The callback
    // holds a share of the pointer, which keeps them alive until then.
    auto options = std::make_shared<Options>();
    AddLoopOptions(*command, options->loop);
    AddParallelOptions(*command, options->loop);
    // A vector option would otherwise take every argument that follows it; with extra arguments
    // refused, `--field PID-5 export.hl7` leaves export.hl7 to be read as a FILE. The check turns
    // a malformed place into a usage error before the callback parses it.
    command
        ->add_option("--field", options->fields,
                     "a place whose value to print, [*] for every repetition or occurrence;\n"
                     "repeated")
        ->required()
        ->allow_extra_args(false)
        ->check(ReadsAs<ValuePlace>, "PLACE");
    command->add_flag("--raw", options->raw, "values as written, escapes kept");
    CLI::Option* json =
        command->add_flag("--json", options->json,
                          "one JSON object per message per line: {\"message\", \"PLACE\"...}");
    command->add_flag("--csv", options->csv, "comma-separated values with a header record")
        ->excludes(json);
    command->callback([options, &status] {
        std::vector<GetField> fields;
        for (const std::string& text : options->fields) {
            fields.push_back(GetField{text, ValuePlace::Parse(text)});
        }
        const bool raw = options->raw;
        // The three writers share one signature, so the format is chosen once here and not for
        // each message. --csv excludes --json, so the order of the tests does not matter.
        auto append_row = options->json  ? AppendJsonRow
                          : options->csv ? AppendCsvRow
                                         : AppendTabRow;
        FileLoop loop(options->loop);
        // Written before the loop starts, so that it precedes every record; it is printed even
        // when no message follows.
        if (options->csv) WriteCsvHeader(fields);
        // May run on several threads at once: it only reads `fields` and writes to the Output of
        // its own message, so it needs no lock.
        const bool ok = loop.Run([&fields, raw, append_row](const LoopMessage& at, Output& output) {
            append_row(output.out, at, fields, raw);
            return true;
        });
        // Only a failure is recorded; otherwise `status` keeps the value the caller gave it.
        if (!ok) status = 1;
    });
}

// ---------------------------------------------------------------- check

// One finding as a line of the listing: tab separated, or a JSON object.
void AppendFinding(std::string& out, const LoopMessage& at, const Finding& finding, bool as_json) {
    if (as_json) {
        out += '{';
        // Writes the keys that identify the message first; the AppendKey calls below rely on them
        // for the comma that separates keys.
        json::AppendMessageKeys(out, at);
        json::AppendKey(out, "place");
        json::AppendString(out, finding.place.ToString());
        json::AppendKey(out, "kind");
        json::AppendString(out, KindName(finding.kind));
        json::AppendKey(out, "detail");
        json::AppendString(out, finding.detail);
        out += "}\n";
        return;
    }
    // The file is named even when only one was given, so a line has the same columns however many
    // files are read.
    out += at.Label(/*with_file=*/true);
    out += '\t';
    out += finding.place.ToString();
    out += '\t';
    out += KindName(finding.kind);
    out += '\t';
    // The detail can quote values of the message, so it alone is escaped; a tab or line break in
    // it would otherwise split the row.
    AppendColumn(out, finding.detail);
    out += '\n';
}

// The findings of all messages counted by place and kind, a place without its
// segment's occurrence (OBX-5 for OBX[2]-5).
class FindingCounts {
public:
    // Called from the handlers of several threads at once. The lock is taken once for all the
    // findings of a message.
    void Add(const std::vector<Finding>& findings) {
        const std::lock_guard lock(mutex_);
        for (const Finding& finding : findings) {
            Place place = finding.place;
            // Works on a copy, so the finding itself keeps its occurrence. Findings at OBX[2]-5
            // and OBX[3]-5 both become OBX-5 and share one count per kind.
            place.segment_index = 1;
            ++counts_[{place.ToString(), std::string(KindName(finding.kind))}];
        }
    }
    // 'PLACE<TAB>KIND<TAB>COUNT' rows, the most frequent first, then by place and
    // kind; a last row 'total<TAB><TAB>COUNT'.
    void Print() const {
        // Reads the counts without the lock, so it may be called only when no handler is running
        // any more, as the check command does after Run has returned.
        std::vector<std::pair<std::pair<std::string, std::string>, std::uint64_t>> rows(
            counts_.begin(), counts_.end());
        // The map already gives the rows by place and kind, and a stable sort keeps that order
        // among equal counts. Places compare as text: at the same count, PID-10 comes before
        // PID-5.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::string out;
        std::uint64_t total = 0;
        for (const auto& [key, count] : rows) {
            out += key.first + '\t' + key.second + '\t' + std::to_string(count) + '\n';
            total += count;
        }
        // The kind column is left empty to keep three columns in every row. Without findings this
        // row stands alone, with a count of 0.
        out += "total\t\t" + std::to_string(total) + '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::uint64_t> counts_;
};

// Declares check in the same way as get, but its callback sets `status` on every run, because the
// exit status is itself the answer of the command.
void AddCheckCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "check", "Say what the site's classes would change in each message",
        "For every message of each FILE, say what the site's classes would change if\n"
        "it went through them, one line per finding:\n"
        "'FILE:N<TAB>PLACE<TAB>KIND<TAB>DETAIL', KIND being\n"
        "  cut         a value longer than its field keeps (DETAIL: length L, width W)\n"
        "  dropped     a segment line or repetition the class does not carry\n"
        "  unreadable  a number or date that does not convert (DETAIL: the error)\n"
        "  added       a value the class would write that the message does not carry\n"
        "  changed     a value the class would write otherwise (DETAIL: WAS -> IS)\n"
        "With --json, one JSON object per finding per line instead. Nothing is printed\n"
        "for a message within the profile. With --summary, one line per place and\n"
        "kind instead, over all messages: 'PLACE<TAB>KIND<TAB>COUNT', the place without\n"
        "its segment's occurrence (OBX-5 for OBX[2]-5), the most frequent first, and\n"
        "a last line 'total<TAB><TAB>COUNT'.\n"
        "Exit status, as diff's: 0 when the profile keeps every message as it is, 1\n"
        "when it would change one, 2 for trouble (a usage error, a file that could not\n"
        "be read or holds no message, no message meeting --where).\n\n"
        "Example:\n"
        "  qaxhl7 check export.hl7\n"
        "  export.hl7:1\tMSH-10\tcut\tlength 23, width 20");
    struct Options {
        LoopOptions loop;
        bool json = false;
        bool summary = false;
    };
    auto options = std::make_shared<Options>();
    AddLoopOptions(*command, options->loop);
    AddParallelOptions(*command, options->loop);
    CLI::Option* json =
        command->add_flag("--json", options->json,
                          "one JSON object per finding per line: {\"file\", \"message\", "
                          "\"offset\",\n\"place\", \"kind\", \"detail\"}");
    command->add_flag("--summary", options->summary, "counts per place and kind, and their total")
        ->excludes(json);
    command->callback([options, &status] {
        const bool as_json = options->json;
        const bool summary = options->summary;
        // Shared by the handlers of all threads, hence the lock inside it and the atomic flag
        // beside it. Both are declared outside the loop because they are read once it has ended.
        FindingCounts counts;
        std::atomic<bool> changed{false};
        FileLoop loop(options->loop);
        const bool ok = loop.Run([&](const LoopMessage& at, Output& output) {
            // The classes read UTF-8 text.
            const std::vector<Finding> findings = CheckProfile(RawMessage(at.Utf8(at.Bytes())));
            // Set in both modes, since the exit status depends on it even when --summary prints no
            // single finding. It only ever goes from false to true, so the order of the threads
            // does not matter.
            if (!findings.empty()) changed = true;
            if (summary) {
                // Nothing is put into `output` here: the counts are complete only after the last
                // message.
                counts.Add(findings);
            } else {
                for (const Finding& finding : findings) {
                    AppendFinding(output.out, at, finding, as_json);
                }
            }
            return true;
        });
        // Printed even when the loop reported trouble, so the messages that were checked are still
        // counted.
        if (summary) counts.Print();
        // Trouble outranks findings: if one file cannot be read and another has a value that would
        // be cut, the status is 2, not 1.
        status = !ok ? 2 : changed ? 1 : 0;
    });
}

}  // namespace

// Both commands keep the reference to `status` in their callbacks, so the caller's variable must
// still exist when the command line is parsed.
void AddInspectCommands(CLI::App& app, int& status) {
    AddGetCommand(app, status);
    AddCheckCommand(app, status);
}

}  // namespace qax::cli
