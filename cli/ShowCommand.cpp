#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/GroupMessage.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/SegmentCatalog.h>
#include "Commands.h"
#include "FileLoop.h"

namespace qax::cli {

namespace {

void PrintField(const ListedField& field, std::string& out) {
    // The name is on the segment's own line already.
    if (field.depth == 0 && field.place.ends_with("-0")) return;
    std::string line(2 + 2 * static_cast<std::size_t>(field.depth), ' ');
    line += field.place;
    if (line.size() < 16) line.resize(16, ' ');
    line += ' ';
    line += field.name;
    if (line.size() < 56) line.resize(56, ' ');
    line += ' ';
    line += field.text;
    out += line;
    out += '\n';
}

// The class the reader gives a message, from its MSH line; "TMessage" when the
// trigger event has no class or the header cannot be read (its error is shown
// with the MSH segment).
std::string_view ClassOfMessage(const std::string& header_line) {
    TMessage bare;
    try {
        bare.Header.LireSegment(header_line);
    } catch (const std::exception&) {
        return bare.ClassName();
    }
    return MessageClassName(bare.Header.Message_Type.Trigger_Event.Bytes());
}

// Shows one message; returns false when one of its lines could not be read.
bool ShowMessage(const LoopMessage& at, Output& output) {
    bool ok = true;
    output.out += at.File();
    output.out += ": message ";
    output.out += std::to_string(at.Number());
    output.out += ' ';
    output.out += ClassOfMessage(at.Lines().front());
    output.out += '\n';
    const FieldSink print = [&output](const ListedField& field) { PrintField(field, output.out); };
    for (const std::string& raw : at.Lines()) {
        if (raw.find('|') == std::string::npos) continue;
        const std::string_view line = TrimControls(raw);
        const std::string_view name = SegmentName(line);
        const std::string_view class_name = SegmentClassName(name);
        output.out += name;
        output.out += "  ";
        output.out += class_name.empty() ? "(no class)" : class_name;
        output.out += '\n';
        try {
            ListSegmentLine(line, print);
        } catch (const std::exception& e) {
            output.err += at.Where() + ": " + e.what() + '\n';
            ok = false;
        }
    }
    return ok;
}

}  // namespace

void AddShowCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "show", "Print every message of each file, segment by segment, field by field",
        "Print every message of each FILE, segment by segment: a header line with the\n"
        "message's number and class (TMessage for an unknown trigger event), then for\n"
        "each segment its name and class, then one line per non-empty field (place, name, text) "
        "and\n"
        "below it one line per non-empty component. Fields of a segment without a\n"
        "class are shown by number only. A blank line separates messages. Exit status\n"
        "1 when a file or a field could not be read, else 0.\n\n"
        "Example:\n"
        "  qaxhl7 show export.hl7\n"
        "  export.hl7: message 1 TMessage_A08_QAX\n"
        "  MSH  TSegment_MSH\n"
        "    MSH-3        Sending_Application                     APP\n"
        "    MSH-9        Message_Type                            ADT^A08\n"
        "      MSH-9.1    Message_Type                            ADT\n"
        "      MSH-9.2    Trigger_Event                           A08");
    auto options = std::make_shared<LoopOptions>();
    AddLoopOptions(*command, *options);
    command->callback([options, &status] {
        FileLoop loop(*options);
        bool first = true;
        if (!loop.Run([&first](const LoopMessage& at, Output& output) {
                // A blank line separates messages, of one file or of the next.
                if (!first) output.out += '\n';
                first = false;
                return ShowMessage(at, output);
            })) {
            status = 1;
        }
    });
}

}  // namespace qax::cli
