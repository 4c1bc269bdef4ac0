#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <qaxhl7/Errors.h>
#include <qaxhl7/GroupMessage.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/SegmentCatalog.h>
#include "Commands.h"
#include "FileLoop.h"

namespace qax::cli {

namespace {

// Keys in the order written, for people reading the lines.
using json = nlohmann::ordered_json;

// One segment line as JSON: its name, its class ("" when it has none) and its
// non-empty fields, each component nested in its field's "components". A field
// that cannot be read is named in `err`, after `where`, unless `where` is empty.
json SegmentJson(std::string_view line, const std::string& where, std::string& err, bool& ok) {
    json fields = json::array();
    std::vector<json*> last;  // last[d]: the last item listed at depth d
    const FieldSink sink = [&](const ListedField& field) {
        // The segment's name is given once, as "segment".
        if (field.depth == 0 && field.place.ends_with("-0")) return;
        const auto depth = static_cast<std::size_t>(field.depth);
        if (depth > last.size()) return;  // a component always follows its field
        json& items = depth == 0 ? fields : (*last[depth - 1])["components"];
        items.push_back({{"place", field.place}, {"name", field.name}, {"text", field.text}});
        last.resize(depth);
        last.push_back(&items.back());
    };
    json segment = {{"segment", SegmentName(line)}, {"class", SegmentClassName(SegmentName(line))}};
    try {
        ListSegmentLine(line, sink);
    } catch (const std::exception& e) {
        if (!where.empty()) err += where + ": " + e.what() + '\n';
        ok = false;
    }
    segment["fields"] = std::move(fields);
    return segment;
}

// Prints one message into `output`, as a line of columns or as a JSON object on
// one line. `error`: the text of the error that stopped the reading of the
// message, which is then printed as far as it was read ("" when it was read
// whole). Returns false when a segment of it could not be listed.
bool PrintMessage(const LoopMessage& at, const TMessage& message, bool as_json,
                  const std::string& error, Output& output) {
    const std::vector<std::string>& lines = at.Lines();
    if (!as_json) {
        output.out += at.Label();
        output.out += '\t';
        output.out += message.ClassName();
        output.out += '\t';
        output.out += message.Header.Message_Type.GenererComposite();
        output.out += '\t';
        output.out += message.Header.Message_Control.str();
        output.out += '\t';
        output.out +=
            std::to_string(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find('|') != std::string::npos;
            }));
        output.out += '\n';
        return true;
    }
    bool ok = true;
    json segments = json::array();
    // The error of a message already named is not named again for its field.
    const std::string where = error.empty() ? at.Where() : std::string();
    for (const std::string& raw : lines) {
        if (raw.find('|') == std::string::npos) continue;
        segments.push_back(SegmentJson(TrimControls(raw), where, output.err, ok));
    }
    json object = {{"file", at.File()},
                   {"message", at.Number()},
                   {"class", message.ClassName()},
                   {"segments", std::move(segments)}};
    if (!error.empty()) object["error"] = error;
    // Text that is not UTF-8 cannot come from the scan; replaced all the same.
    output.out += object.dump(-1, ' ', false, json::error_handler_t::replace);
    output.out += '\n';
    return ok;
}

// Reads one message into its class and prints it; false when something of it
// could not be read.
bool ReadMessage(const LoopMessage& at, bool as_json, Output& output) {
    std::string error;
    const std::unique_ptr<TMessage> message = ReadTypedMessage(at.Lines(), error);
    // A field of this message: it is shown as far as it was read.
    if (!error.empty()) output.err += at.Where() + ": " + error + '\n';
    return PrintMessage(at, *message, as_json, error, output) && error.empty();
}

}  // namespace

void AddReadCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "read", "Read each file's messages into their classes, one line or JSON object each",
        "Read every message of each FILE into its message class, one message at a\n"
        "time (memory stays flat whatever the size of the file), and print one line\n"
        "per message: 'N<TAB>CLASS<TAB>MSH-9<TAB>MSH-10<TAB>LINES', N being the\n"
        "message's number in its file ('FILE:N' when several files are given), CLASS\n"
        "the class its trigger event gives (TMessage when it has none) and LINES its\n"
        "number of segment lines. With --json, one JSON object per message per line\n"
        "instead. A message with a field that cannot be read is named on stderr with\n"
        "the field, printed as far as it was read (in JSON with an \"error\" key), and\n"
        "the next message is read; a file that cannot be read is named on stderr. Exit status 1 "
        "when\n"
        "something could not be read, else 0.\n\n"
        "Example:\n"
        "  qaxhl7 read export.hl7\n"
        "  1\tTMessage_A08_QAX\tADT^A08\tMSG0001\t5");
    auto options = std::make_shared<LoopOptions>();
    auto as_json = std::make_shared<bool>(false);
    AddLoopOptions(*command, *options);
    command->add_flag(
        "--json", *as_json,
        "one JSON object per message per line (JSON Lines): {\"file\", \"message\",\n"
        "\"class\", \"segments\": [{\"segment\", \"class\", \"fields\": [{\"place\",\n"
        "\"name\", \"text\", \"components\": [...]}]}]}");
    command->callback([options, as_json, &status] {
        FileLoop loop(*options);
        const bool json = *as_json;
        if (!loop.Run([json](const LoopMessage& at, Output& output) {
                return ReadMessage(at, json, output);
            })) {
            status = 1;
        }
    });
}

}  // namespace qax::cli
