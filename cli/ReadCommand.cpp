#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/Message.h>
#include <qaxhl7/SegmentCatalog.h>
#include "Commands.h"
#include "FileLoop.h"
#include "Json.h"
#include "Listing.h"

namespace qax::cli {

namespace {

// Writes items of depths 0, 1, 2, ... as nested JSON objects: each one's
// deeper items that follow it go into its "components".
class NestedWriter {
public:
    // Writes at the end of `out`, which holds spare bytes past what is written
    // until Finish.
    explicit NestedWriter(std::string& out) : out_(out), end_(out.size()) {}

    // A value's object; `name` is an identifier of the classes' declarations,
    // and `place` needs no escape when `plain_place`.
    void Item(int depth, std::string_view place, bool plain_place, std::string_view name,
              std::string_view text, const std::string_view* raw) {
        while (!open_.empty() && open_.back().depth >= depth) Close();
        constexpr std::size_t kPunctuation = 64;
        char* to =
            Room(kPunctuation + json::MaxStringSize(place) + json::MaxStringSize(name) +
                 json::MaxStringSize(text) + (raw != nullptr ? json::MaxStringSize(*raw) : 0));
        if (!open_.empty()) {
            if (!open_.back().has_children) {
                to = json::WriteAsIs(to, ",\"components\":[");
                open_.back().has_children = true;
            } else {
                *to++ = ',';
            }
        } else if (!first_) {
            *to++ = ',';
        }
        first_ = false;
        to = json::WriteAsIs(to, "{\"place\":");
        to = plain_place ? json::WritePlainString(to, place) : json::WriteString(to, place);
        to = json::WriteAsIs(to, ",\"name\":");
        to = json::WritePlainString(to, name);
        to = json::WriteAsIs(to, ",\"text\":");
        to = json::WriteString(to, text);
        if (raw != nullptr) {
            to = json::WriteAsIs(to, ",\"raw\":");
            to = json::WriteString(to, *raw);
        }
        end_ = static_cast<std::size_t>(to - out_.data());
        open_.push_back({depth, false});
    }

    // Closes what is open and gives `out` back its size.
    void Finish() {
        while (!open_.empty()) Close();
        out_.resize(end_);
    }

private:
    struct Open {
        int depth;
        bool has_children;
    };
    // Room for `size` bytes at the end of what is written. The output grows by
    // a kilobyte at least, zeroed once, not by each value's most (six times
    // its text) zeroed each time: a message lists hundreds of values.
    char* Room(std::size_t size) {
        constexpr std::size_t kStep = 1024;
        if (out_.size() - end_ < size) out_.resize(end_ + std::max(size, kStep));
        return out_.data() + end_;
    }
    void Close() {
        char* to = Room(2);
        if (open_.back().has_children) *to++ = ']';
        *to++ = '}';
        end_ = static_cast<std::size_t>(to - out_.data());
        open_.pop_back();
    }

    std::string& out_;
    std::size_t end_;  // what is written ends here
    std::vector<Open> open_;
    bool first_ = true;
};

void AppendMessageStart(std::string& out, const LoopMessage& at, std::string_view class_name) {
    out += '{';
    json::AppendMessageKeys(out, at);
    json::AppendKey(out, "class");
    json::AppendString(out, class_name);
    json::AppendKey(out, "segments");
    out += '[';
}

void AppendSegmentStart(std::string& out, bool first, std::string_view name,
                        std::string_view class_name) {
    if (!first) out += ',';
    out += '{';
    json::AppendKey(out, "segment", true);
    json::AppendString(out, name);
    json::AppendKey(out, "class");
    json::AppendString(out, class_name);
    json::AppendKey(out, "fields");
    out += '[';
}

// The count of segment lines of a message as the classes read it.
std::size_t SegmentLines(const MessageLines& lines) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](auto line) {
        return line.find('|') != std::string_view::npos;
    }));
}

// The decoded value at a place of the header, from the MSH line alone.
std::string HeaderValue(const LoopMessage& at, const Place& place) {
    return Visible(at.Utf8(at.Header().Decoded(place)));
}

// One line of columns: what the message says, and the class it reads into.
bool ReadLine(const LoopMessage& at, bool profile, Output& output) {
    static const Place kMessageType = Place::Parse("MSH-9");
    static const Place kMessageControl = Place::Parse("MSH-10");
    std::string error;
    const std::unique_ptr<TMessage> message = ReadTypedMessage(at.LineViews(), error);
    if (!error.empty()) output.err += at.Where() + ": " + error + '\n';
    std::string& out = output.out;
    out += at.Label();
    out += '\t';
    out += message->ClassName();
    out += '\t';
    if (profile) {
        out += message->Header.Message_Type.GenererComposite();
        out += '\t';
        out += message->Header.Message_Control.str();
        out += '\t';
        out += std::to_string(SegmentLines(at.LineViews()));
    } else {
        out += HeaderValue(at, kMessageType);
        out += '\t';
        out += HeaderValue(at, kMessageControl);
        out += '\t';
        out += std::to_string(SegmentLineCount(at.Bytes()));
    }
    out += '\n';
    return error.empty();
}

// What the message holds, as one JSON object, written as its segments are
// walked.
bool ReadJson(const LoopMessage& at, Output& output) {
    std::string& out = output.out;
    // The JSON of a message runs to about ten times its bytes: grown once.
    out.reserve(out.size() + at.Bytes().size() * 12);
    AppendMessageStart(out, at, ClassOfMessage(at));
    bool first = true;
    PlaceText place;
    std::string raw_scratch;
    std::string text_scratch;
    WalkListing(at, [&](const WalkedSegment& segment) {
        AppendSegmentStart(out, first, segment.name, segment.class_name);
        first = false;
        NestedWriter fields(out);
        // A place is the segment's name, digits and marks.
        const bool plain_place = json::IsPlain(segment.name);
        for (const WalkedValue& value : segment.values) {
            const std::string_view raw = Utf8Text(at, value.raw, raw_scratch);
            const std::string_view text = DecodedText(at, value, raw, text_scratch);
            fields.Item(value.depth, place.Of(segment, value), plain_place, value.name, text,
                        raw.data() != text.data() && raw != text ? &raw : nullptr);
        }
        fields.Finish();
        out += "]}";
    });
    out += "]}\n";
    return true;
}

// The message as the site's classes read it, as one JSON object: the fields
// and components its segments' classes hold. A field that cannot be read is
// named on stderr unless the message's own reading error already was.
bool ReadProfileJson(const LoopMessage& at, Output& output) {
    std::string error;
    const std::unique_ptr<TMessage> message = ReadTypedMessage(at.LineViews(), error);
    if (!error.empty()) output.err += at.Where() + ": " + error + '\n';
    bool ok = error.empty();
    std::string& out = output.out;
    out += '{';
    json::AppendKey(out, "file", true);
    json::AppendString(out, at.File());
    json::AppendKey(out, "message");
    json::AppendNumber(out, at.Number());
    json::AppendKey(out, "class");
    json::AppendString(out, message->ClassName());
    json::AppendKey(out, "segments");
    out += '[';
    bool first = true;
    for (const std::string_view raw : at.LineViews()) {
        if (raw.find('|') == std::string_view::npos) continue;
        const std::string_view line = TrimControls(raw);
        AppendSegmentStart(out, first, SegmentName(line), SegmentClassName(SegmentName(line)));
        first = false;
        NestedWriter fields(out);
        int depth_listed = -1;  // a component is listed only under its field
        const FieldSink sink = [&](const ListedField& field) {
            // The segment's name is given once, as "segment".
            if (field.depth == 0 && field.place.ends_with("-0")) return;
            if (field.depth > depth_listed + 1) return;
            depth_listed = field.depth;
            fields.Item(field.depth, field.place, false, field.name, field.text, nullptr);
        };
        std::string segment_error;
        try {
            ListSegmentLine(line, sink);
        } catch (const std::exception& e) {
            segment_error = e.what();
            if (error.empty()) output.err += at.Where() + ": " + segment_error + '\n';
            ok = false;
        }
        fields.Finish();
        out += ']';
        if (!segment_error.empty()) {
            json::AppendKey(out, "error");
            json::AppendString(out, segment_error);
        }
        out += '}';
    }
    out += ']';
    if (!error.empty()) {
        json::AppendKey(out, "error");
        json::AppendString(out, error);
    }
    out += "}\n";
    return ok;
}

}  // namespace

void AddReadCommand(CLI::App& app, int& status) {
    auto* command =
        AddCommand(app, "read", "Read each file's messages, one line or JSON object each",
                   "Read every message of each FILE, one message at a time (memory stays flat\n"
                   "whatever the size of the file), and print one line per message:\n"
                   "'N<TAB>CLASS<TAB>MSH-9<TAB>MSH-10<TAB>SEGMENTS', N being the message's\n"
                   "number in its file ('FILE:N' when several files are given), CLASS the class\n"
                   "its trigger event gives (TMessage when it has none or its header cannot be\n"
                   "read), MSH-9 and MSH-10 decoded as the message writes them and SEGMENTS its\n"
                   "number of segments. With --json, one JSON object per message per line\n"
                   "instead, listing what the message holds: every non-empty field, repetition,\n"
                   "component and subcomponent with its place, its name where the segment has a\n"
                   "class, its decoded text and, where it differs, its raw text: what the\n"
                   "message holds, not what the classes make of it (check says that). Without\n"
                   "--json, every message is also read into its class: a value the class cannot\n"
                   "read is named on stderr. With --profile, the message as the site's classes\n"
                   "read it instead: MSH-9 and MSH-10 as the header holds them, and in JSON the\n"
                   "fields and components the classes hold, cut to their widths, defaults\n"
                   "included, with \"error\" beside a segment and the message that the classes\n"
                   "could not read. Exit status 1 when something could not be read, else 0.\n\n"
                   "Example:\n"
                   "  qaxhl7 read export.hl7\n"
                   "  1\tTMessage_A08_QAX\tADT^A08\tMSG0001\t5");
    auto options = std::make_shared<LoopOptions>();
    auto as_json = std::make_shared<bool>(false);
    auto profile = std::make_shared<bool>(false);
    AddLoopOptions(*command, *options);
    AddParallelOptions(*command, *options);
    command->add_flag(
        "--json", *as_json,
        "one JSON object per message per line (JSON Lines): {\"file\", \"message\",\n"
        "\"offset\", \"class\", \"segments\": [{\"segment\", \"class\", \"fields\":\n"
        "[{\"place\", \"name\", \"text\", \"raw\", \"components\": [...]}], \"error\"}],\n"
        "\"error\"}");
    command->add_flag("--profile", *profile, "each message as the site's classes read it");
    command->callback([options, as_json, profile, &status] {
        FileLoop loop(*options);
        const bool json = *as_json;
        const bool typed = *profile;
        if (!loop.Run([json, typed](const LoopMessage& at, Output& output) {
                if (!json) return ReadLine(at, typed, output);
                return typed ? ReadProfileJson(at, output) : ReadJson(at, output);
            })) {
            status = 1;
        }
    });
}

}  // namespace qax::cli
