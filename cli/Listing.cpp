#include "Listing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/SegmentCatalog.h>
#include <qaxhl7/SegmentRegistry.h>
#include "Commands.h"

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

// Reads a line into its segment's class, and nothing more: raises what the
// class raises.
struct LineReader {
    std::string_view segment;
    void (*read)(std::string_view line);
};

template <class T>
void ReadAs(std::string_view line) {
    T segment;
    segment.LireSegment(line);
}

constexpr auto kLineReaders = MapRows(kSegmentClasses, [](const auto& row) {
    return LineReader{row.Segment, &ReadAs<typename std::remove_cvref_t<decltype(row)>::Type>};
});

// Reads the line into its class; false when the segment has none.
bool ReadLine(std::string_view segment, std::string_view line) {
    for (const LineReader& reader : kLineReaders) {
        if (reader.segment == segment) {
            reader.read(line);
            return true;
        }
    }
    return false;
}

// The names a class gives the places of a line, by the segment's name and the
// places the line fills. A name belongs to the class's declarations, not to the
// values, so lines of one segment that fill the same places share their names:
// the field lister, which makes a text of every value, runs once per such shape.
// One cache per thread: the loop's handlers run on several at once.
std::vector<PlaceName>& CachedNames(const std::string& key) {
    thread_local std::unordered_map<std::string, std::vector<PlaceName>> cache;
    constexpr std::size_t kMaxShapes = 4096;  // memory stays bounded on any file
    if (cache.size() >= kMaxShapes && cache.find(key) == cache.end()) cache.clear();
    return cache[key];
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

void WalkListing(const LoopMessage& message, const SegmentHandler& each) {
    const RawMessage& raw = message.Raw();
    const std::vector<std::string>& lines = message.Lines();
    // For each value of the segment being walked: field, component, subcomponent
    // of the place its class would name.
    struct Key {
        int field;
        int component;
        int subcomponent;
    };
    std::vector<Key> keys;
    std::string shape;
    std::optional<WalkedSegment> segment;
    std::size_t count = 0;
    std::vector<PlaceName> read_names;
    // Names the values of the segment walked, once all of them are known, and
    // hands it out.
    auto finish = [&] {
        if (!segment) return;
        const std::size_t index = segment->index;
        if (!segment->class_name.empty() && index < lines.size()) {
            const std::string& line = lines[index];
            const std::vector<PlaceName>* names = nullptr;
            bool read = false;
            try {
                read = ReadLine(segment->name, TrimControls(line));
            } catch (...) {
                // Named below, the error kept with the segment.
            }
            if (read) {
                shape.assign(segment->name);
                shape += ':';
                // The places' numbers as bytes: a key, never shown.
                shape.append(reinterpret_cast<const char*>(keys.data()), keys.size() * sizeof(Key));
                std::vector<PlaceName>& cached = CachedNames(shape);
                if (cached.empty()) cached = NamesOf(line, segment->error);
                names = &cached;
            } else {
                read_names = NamesOf(line, segment->error);
                names = &read_names;
            }
            for (std::size_t i = 0; i < segment->values.size(); ++i) {
                segment->values[i].name =
                    NameAt(*names, keys[i].field, keys[i].component, keys[i].subcomponent);
            }
        }
        each(*segment);
    };
    raw.Walk([&](const RawItem& item) {
        if (item.level == RawItem::Level::Segment) {
            finish();
            keys.clear();
            if (!segment) segment.emplace();
            segment->index = count++;
            segment->name = raw.SegmentName(segment->index);
            segment->class_name = SegmentClassName(segment->name);
            segment->values.clear();
            segment->error.clear();
            return;
        }
        WalkedValue& value = segment->values.emplace_back();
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
        value.place = item.place;
        value.raw = item.raw;
        value.name = {};
        // The field separator and the encoding characters are what they are.
        value.delimiters = raw.HasHeader() && segment->index == 0 && item.place.field <= 2;
        keys.push_back({item.place.field, value.depth >= 1 ? item.place.component : 0,
                        value.depth >= 2 ? item.place.subcomponent : 0});
    });
    finish();
}

std::string_view DecodedText(const LoopMessage& message, const WalkedValue& value,
                             std::string_view raw_utf8, std::string& scratch) {
    const Delimiters& delims = message.Raw().Delims();
    // A value without an escape decodes to itself.
    if (value.delimiters || value.raw.find(delims.escape) == std::string_view::npos) {
        return raw_utf8;
    }
    scratch = message.Utf8(DecodeEscapes(value.raw, delims));
    return scratch;
}

std::string_view Utf8Text(const LoopMessage& message, std::string_view bytes,
                          std::string& scratch) {
    if (encoding::AsciiPrefixLength(bytes) == bytes.size()) return bytes;
    scratch = message.Utf8(bytes);
    return scratch;
}

std::vector<ListedSegment> ListMessage(const LoopMessage& message) {
    std::vector<ListedSegment> segments;
    std::string scratch;
    WalkListing(message, [&](const WalkedSegment& walked) {
        ListedSegment& segment = segments.emplace_back();
        segment.name = walked.name;
        segment.class_name = walked.class_name;
        segment.error = walked.error;
        segment.values.reserve(walked.values.size());
        for (const WalkedValue& value : walked.values) {
            ListedValue& listed = segment.values.emplace_back();
            listed.depth = value.depth;
            listed.place = value.place.ToString();
            listed.name = value.name;
            listed.raw = message.Utf8(value.raw);
            listed.text = std::string(DecodedText(message, value, listed.raw, scratch));
        }
    });
    return segments;
}

std::string Visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, /*backslash=*/false);
    return out;
}

}  // namespace qax::cli
