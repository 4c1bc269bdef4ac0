/*
 * Registers the `show` command, which prints each message either as its text stands or, with
 * `--profile`, as the segment classes read it. The command's callback builds a `FileLoop` from the
 * parsed options and hands it a handler that picks one of the two printers per message. Both
 * printers write the same header and segment lines and share the column layout, but one walks the
 * listing of the whole message while the other feeds the lines one by one to the segment classes.
 * A printer's false result reaches the exit status through the loop's own result.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/GroupMessage.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/SegmentCatalog.h>
#include "Commands.h"
#include "FileLoop.h"
#include "Listing.h"

namespace qax::cli {

namespace {

// A value's line up to its text: indented by depth, the place and the name in
// columns (the place from the indentation to column 16, the name to 56).
void StartLine(std::string& out, int depth, std::string_view place, std::string_view name) {
    // Both columns are minimums: a longer place or name pushes what follows to the right and still
    // leaves one blank. At depth 0, `MSH-3` ends at 7, so the name starts at 17; at depth 2, a
    // place of 13 characters ends at 6 + 13 = 19, so the name starts at 20.
    const std::size_t indent = 2 + 2 * static_cast<std::size_t>(depth);
    const std::size_t name_at = std::max<std::size_t>(16, indent + place.size()) + 1;
    const std::size_t text_at = std::max<std::size_t>(56, name_at + name.size()) + 1;
    const std::size_t start = out.size();
    // Growing the string first fills the gaps with blanks, and the pointer must be taken after it
    // because the resize can move the buffer. For the same reason `place` and `name` must not be
    // views into `out`.
    out.resize(start + text_at, ' ');
    char* line = out.data() + start;
    std::copy(place.begin(), place.end(), line + indent);
    std::copy(name.begin(), name.end(), line + name_at);
}

void PrintLine(std::string& out, int depth, std::string_view place, std::string_view name,
               std::string_view text) {
    StartLine(out, depth, place, name);
    out += text;
    out += '\n';
}

// Leaves the line open, without a newline, so that `ShowProfile` can still put an error after the
// class; each caller ends the line itself.
void PrintSegmentLine(std::string& out, std::string_view name, std::string_view class_name) {
    out += name;
    out += "  ";
    out += class_name.empty() ? "(no class)" : class_name;
}

void PrintHeader(std::string& out, const LoopMessage& at, std::string_view class_name) {
    out += at.File();
    out += ": message ";
    out += std::to_string(at.Number());
    out += ' ';
    out += class_name;
    out += '\n';
}

// Shows what a message holds, as it is written.
bool ShowMessage(const LoopMessage& at, Output& output) {
    PrintHeader(output.out, at, ClassOfMessage(at));
    PlaceText place;
    // Two buffers, because the raw and the decoded text of a value are both in use until its line
    // is finished.
    std::string raw_scratch;
    std::string text_scratch;
    WalkListing(at, [&](const WalkedSegment& segment) {
        PrintSegmentLine(output.out, segment.name, segment.class_name);
        output.out += '\n';
        for (const WalkedValue& value : segment.values) {
            const std::string_view raw = Utf8Text(at, value.raw, raw_scratch);
            const std::string_view decoded = DecodedText(at, value, raw, text_scratch);
            std::string& out = output.out;
            StartLine(out, value.depth, place.Of(segment, value), value.name);
            AppendEscaped(out, decoded, /*backslash=*/false);
            // Views that start at the same address count as the same text without a comparison;
            // otherwise the contents decide. With the usual HL7 delimiters, raw `A\T\B` decodes to
            // `A&B`, so both are shown, while a plain `APP` is shown once.
            if (raw.data() != decoded.data() && raw != decoded) {
                out += "  raw: ";
                AppendEscaped(out, raw, /*backslash=*/false);
            }
            out += '\n';
        }
    });
    return true;
}

// Shows a message as the site's classes read it: every non-empty field and
// component they hold, defaults included. False when a line could not be read.
bool ShowProfile(const LoopMessage& at, Output& output) {
    bool ok = true;
    PrintHeader(output.out, at, ClassOfMessage(at));
    // Field lines are gathered here rather than in the output, because the segment's own line
    // stays open until it is known whether reading it failed.
    std::string fields;
    const FieldSink print = [&fields](const ListedField& field) {
        // The name is on the segment's own line already.
        if (field.depth == 0 && field.place.ends_with("-0")) return;
        PrintLine(fields, field.depth, field.place, field.name, field.text);
    };
    for (const std::string_view raw : at.LineViews()) {
        // A line without a field separator, such as an empty one, is passed over with no output
        // and no effect on the result.
        if (raw.find('|') == std::string_view::npos) continue;
        const std::string_view line = TrimControls(raw);
        const std::string_view name = SegmentName(line);
        PrintSegmentLine(output.out, name, SegmentClassName(name));
        fields.clear();
        // The try block covers a single line, so one unreadable segment doesn't stop the segments
        // after it. Fields handed to `print` before the exception stay in `fields` and are still
        // printed below the error.
        try {
            ListSegmentLine(line, print);
        } catch (const std::exception& e) {
            // What the class could not read follows the segment's name.
            output.out += "  error: ";
            output.out += Visible(e.what());
            // The error also goes to the error output, there with the message's position, since
            // the listing line names only the segment.
            output.err += at.Where() + ": " + e.what() + '\n';
            ok = false;
        }
        output.out += '\n';
        output.out += fields;
    }
    return ok;
}

}  // namespace

void AddShowCommand(CLI::App& app, int& status) {
    auto* command =
        AddCommand(app, "show", "Print what every message of each file holds, segment by segment",
                   "Print what every message of each FILE holds, segment by segment: a header\n"
                   "line with the message's number and class (TMessage for an unknown trigger\n"
                   "event or a header the class cannot read), then for each segment its name and\n"
                   "class, then one line per non-empty field, repetition, component and\n"
                   "subcomponent as the message writes it: its place, its name where the\n"
                   "segment has a class, its decoded text and, where it differs, its raw text.\n"
                   "Control characters show as \\r, \\n, \\t or \\xHH. This is what the message\n"
                   "holds, not what the classes make of it (check says that). A blank line\n"
                   "separates messages. With --profile, the message as the site's classes read\n"
                   "it instead: the fields and components they hold, cut to their widths,\n"
                   "defaults included; what a segment's class cannot read follows its name and\n"
                   "is named on stderr. Exit status 1 when a file, or with --profile a value for\n"
                   "the classes, could not be read, else 0.\n\n"
                   "Example:\n"
                   "  qaxhl7 show export.hl7\n"
                   "  export.hl7: message 1 TMessage_A08_QAX\n"
                   "  MSH  TSegment_MSH\n"
                   "    MSH-3        Sending_Application                     APP\n"
                   "    MSH-9        Message_Type                            ADT^A08\n"
                   "      MSH-9.1    Message_Type                            ADT\n"
                   "      MSH-9.2    Trigger_Event                           A08");
    // CLI11 writes the parsed values into these objects after this function has returned, so the
    // callback shares their ownership. `status` is held by reference only and must outlive the
    // parsing.
    auto options = std::make_shared<LoopOptions>();
    auto profile = std::make_shared<bool>(false);
    AddLoopOptions(*command, *options);
    command->add_flag("--profile", *profile, "show each message as the site's classes read it");
    command->callback([options, profile, &status] {
        // Built inside the callback because the options have their values only once parsing is
        // done.
        FileLoop loop(*options);
        // Shared by all handler calls of one run without a lock, so the handler must not run on
        // several threads; unlike `stats`, this command doesn't add the parallel options.
        bool first = true;
        const bool typed = *profile;
        if (!loop.Run([&first, typed](const LoopMessage& at, Output& output) {
                // A blank line separates messages, of one file or of the next.
                if (!first) output.out += '\n';
                first = false;
                return typed ? ShowProfile(at, output) : ShowMessage(at, output);
            })) {
            // Set only on failure and never reset to 0, so the caller's starting value stands
            // after a good run.
            status = 1;
        }
    });
}

}  // namespace qax::cli
