#include "Listing.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include <qaxhl7/Errors.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/SegmentCatalog.h>

namespace qax::cli {

namespace {

// The name of one place of a segment's class; repetitions share their field's.
struct PlaceName {
    int field;
    int component;
    int subcomponent;
    std::string_view name;

    auto Key() const { return std::tie(field, component, subcomponent); }
};

// A line whose class raises on several values is read again with each of them
// replaced, this many times at most.
constexpr int kMaxReadings = 16;

// The line with the whole of one field replaced by `text`; the line as it was
// when it has no such field.
std::string WithField(const std::string& line, int field, std::string_view text) {
    const RawMessage one(line);
    const std::string_view value = one.FieldRaw(0, field);
    if (value.empty()) return line;
    const std::size_t at = static_cast<std::size_t>(value.data() - one.Bytes().data());
    std::string changed = one.Text("");
    changed.replace(at, value.size(), text);
    return changed;
}

// The names the segment's class gives the places of `line` (one line of the
// message as the classes read it), sorted by place. `error` receives what the
// class raised reading the line as it is; the names are then those of the line
// with each number it could not read replaced by 0 (or, when that is not
// enough, the whole field), so that one bad value hides no other name.
std::vector<PlaceName> NamesOf(std::string line, std::string& error) {
    std::vector<PlaceName> names;
    const FieldSink sink = [&names](const ListedField& field) {
        if (std::optional<Place> place = Place::TryParse(field.place)) {
            names.push_back({place->field, place->component, place->subcomponent, field.name});
        }
    };
    std::string last_location;
    for (int reading = 0; reading < kMaxReadings; ++reading) {
        names.clear();
        try {
            ListSegmentLine(TrimControls(line), sink);
            break;
        } catch (const EConvertError& e) {
            if (error.empty()) error = e.what();
            std::optional<Place> place = Place::TryParse(e.Location());
            if (!place) break;
            try {
                if (e.Location() == last_location) {
                    // The class cuts the value otherwise than the message does.
                    line = WithField(line, place->field, "0");
                } else {
                    RawMessage one(line);
                    one.Set(*place, "0");
                    line = one.Text("");
                }
            } catch (const std::exception&) {
                break;
            }
            last_location = e.Location();
        } catch (...) {
            if (error.empty()) error = CurrentErrorText();
            break;
        }
    }
    std::sort(names.begin(), names.end(),
              [](const PlaceName& a, const PlaceName& b) { return a.Key() < b.Key(); });
    return names;
}

std::string_view NameAt(const std::vector<PlaceName>& names, int field, int component,
                        int subcomponent) {
    const PlaceName wanted{field, component, subcomponent, {}};
    const auto at =
        std::lower_bound(names.begin(), names.end(), wanted,
                         [](const PlaceName& a, const PlaceName& b) { return a.Key() < b.Key(); });
    if (at == names.end() || at->Key() != wanted.Key()) return {};
    return at->name;
}

}  // namespace

std::vector<ListedSegment> ListMessage(const LoopMessage& message) {
    const RawMessage& raw = message.Raw();
    const std::vector<std::string>& lines = message.Lines();
    std::vector<ListedSegment> segments;
    std::vector<PlaceName> names;
    std::size_t index = 0;
    raw.Walk([&](const RawItem& item) {
        if (item.level == RawItem::Level::Segment) {
            index = segments.size();
            ListedSegment& segment = segments.emplace_back();
            segment.name = raw.SegmentName(index);
            segment.class_name = SegmentClassName(segment.name);
            names.clear();
            if (!segment.class_name.empty() && index < lines.size()) {
                names = NamesOf(lines[index], segment.error);
            }
            return;
        }
        ListedValue value;
        const Place& place = item.place;
        switch (item.level) {
            case RawItem::Level::Component:
                value.depth = 1;
                break;
            case RawItem::Level::Subcomponent:
                value.depth = 2;
                break;
            default:
                value.depth = 0;
        }
        value.place = place.ToString();
        value.name = NameAt(names, place.field, value.depth >= 1 ? place.component : 0,
                            value.depth >= 2 ? place.subcomponent : 0);
        value.raw = message.Utf8(item.raw);
        // The field separator and the encoding characters are what they are.
        const bool delimiters = raw.HasHeader() && index == 0 && place.field <= 2;
        value.text = delimiters ? value.raw : message.Utf8(DecodeEscapes(item.raw, raw.Delims()));
        segments[index].values.push_back(std::move(value));
    });
    return segments;
}

std::string Visible(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
            continue;
        }
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace qax::cli
