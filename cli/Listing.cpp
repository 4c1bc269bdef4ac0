#include "Listing.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include <qaxhl7/Charset.h>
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

// The names a class gives the places of a line, by the segment's name and the
// places the line fills. A name belongs to the class's declarations, not to the
// values, so lines of one segment that fill the same places share their names:
// the field lister runs once per such shape, on the first line of that shape
// that its class reads whole. One cache per thread: the loop's handlers run on
// several at once.
using ValueNames = std::vector<std::string_view>;  // one per value of a line, in order

class NamesCache {
public:
    const ValueNames* Find(const std::string& shape) const {
        const auto at = names_.find(shape);
        return at == names_.end() ? nullptr : &at->second;
    }
    const ValueNames& Keep(const std::string& shape, ValueNames names) {
        constexpr std::size_t kMaxShapes = 4096;  // memory stays bounded on any file
        if (names_.size() >= kMaxShapes) names_.clear();
        return names_[shape] = std::move(names);
    }

private:
    std::unordered_map<std::string, ValueNames> names_;
};

std::string_view NameAt(const std::vector<PlaceName>& names, const PlaceName& wanted) {
    const auto at =
        std::lower_bound(names.begin(), names.end(), wanted,
                         [](const PlaceName& a, const PlaceName& b) { return a.Key() < b.Key(); });
    if (at == names.end() || at->Key() != wanted.Key()) return {};
    return at->name;
}

// Writes `value` (0 or more) at `to`; returns the end of its digits.
char* WriteInt(char* to, int value) {
    if (value >= 0 && value < 10) {
        *to++ = static_cast<char>('0' + value);
        return to;
    }
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (const char* digit = digits; digit != end; ++digit) *to++ = *digit;
    return to;
}

}  // namespace

void WalkListing(const LoopMessage& message, const SegmentHandler& each) {
    const RawMessage& raw = message.Raw();
    thread_local NamesCache cache;
    // For each value of the segment being walked: field, component, subcomponent
    // of the place its class would name (its name left empty).
    std::vector<PlaceName> keys;
    std::string shape;
    std::optional<WalkedSegment> segment;
    std::size_t count = 0;
    const char escape = raw.Delims().escape;
    bool field_escaped = false;  // the field being walked holds an escape
    // The lines as the classes read them, made only when a shape is new, and
    // gone through once, in step with the walk.
    std::optional<MessageLines::Iterator> line;
    std::size_t line_index = 0;
    auto line_at = [&](std::size_t index) -> std::string_view {
        const MessageLines& lines = message.LineViews();
        if (!line) line = lines.begin();
        for (; line_index < index && *line != lines.end(); ++line_index) ++*line;
        return *line == lines.end() ? std::string_view() : **line;
    };
    // Names the values of the segment walked, once all of them are known, and
    // hands it out.
    auto finish = [&] {
        if (!segment) return;
        if (!segment->class_name.empty()) {
            shape.assign(segment->name);
            shape += ':';
            // The places' numbers as bytes: a key, never shown.
            for (const PlaceName& key : keys) {
                const int numbers[] = {key.field, key.component, key.subcomponent};
                shape.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
            }
            const ValueNames* names = cache.Find(shape);
            ValueNames unread;
            if (names == nullptr) {
                std::string error;
                const std::vector<PlaceName> found =
                    NamesOf(std::string(line_at(segment->index)), error);
                ValueNames named;
                named.reserve(keys.size());
                for (const PlaceName& key : keys) named.push_back(NameAt(found, key));
                // Names found around a value the class cannot read may be
                // fewer: kept for this line alone.
                if (error.empty()) {
                    names = &cache.Keep(shape, std::move(named));
                } else {
                    unread = std::move(named);
                    names = &unread;
                }
            }
            for (std::size_t i = 0; i < segment->values.size(); ++i) {
                segment->values[i].name = (*names)[i];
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
            segment->occurrence = item.place.segment_index;
            segment->class_name = SegmentClassName(segment->name);
            segment->values.clear();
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
        value.field = item.place.field;
        value.repetition = item.place.repetition;
        value.component = value.depth >= 1 ? item.place.component : 0;
        value.subcomponent = value.depth >= 2 ? item.place.subcomponent : 0;
        value.raw = item.raw;
        // A part holds an escape only where its field does: looked for once
        // per field, then in the parts of those that hold one.
        value.escaped =
            (value.depth == 0 || field_escaped) && item.raw.find(escape) != std::string_view::npos;
        if (value.depth == 0) field_escaped = value.escaped;
        value.name = {};
        // The field separator and the encoding characters are what they are.
        value.delimiters = raw.HasHeader() && segment->index == 0 && value.field <= 2;
        keys.push_back({value.field, value.component, value.subcomponent, {}});
    });
    finish();
}

std::string_view DecodedText(const LoopMessage& message, const WalkedValue& value,
                             std::string_view raw_utf8, std::string& scratch) {
    // A value without an escape decodes to itself.
    if (value.delimiters || !value.escaped) return raw_utf8;
    scratch = message.Utf8(DecodeEscapes(value.raw, message.Raw().Delims()));
    return scratch;
}

std::string_view Utf8Text(const LoopMessage& message, std::string_view bytes,
                          std::string& scratch) {
    if (encoding::AsciiPrefixLength(bytes) == bytes.size()) return bytes;
    scratch.clear();
    AppendAsUtf8(scratch, bytes, message.TextCharset().charset);
    return scratch;
}

std::string_view ClassOfMessage(const LoopMessage& message) {
    std::vector<std::string> header{message.Utf8(FirstSegmentLine(message.Bytes()))};
    StandardizeDelimiters(header);
    TMessage bare;
    try {
        bare.Header.LireSegment(header.front());
    } catch (const std::exception&) {
        return bare.ClassName();
    }
    return MessageClassName(bare.Header.Message_Type.Trigger_Event.Bytes());
}

std::string_view PlaceText::Of(const WalkedSegment& segment, const WalkedValue& value) {
    // After the segment's name, "[2]-11[3].1.2": at most 5 numbers of 6
    // digits and 8 marks.
    constexpr std::size_t kNumbers = 48;
    if (buffer_.size() < segment.name.size() + kNumbers) {
        buffer_.resize(segment.name.size() + kNumbers);
    }
    char* const start = buffer_.data();
    char* end = start;
    for (const char c : segment.name) *end++ = c;  // three bytes: no call to copy them
    if (segment.occurrence != 1) {
        *end++ = '[';
        end = WriteInt(end, segment.occurrence);
        *end++ = ']';
    }
    if (value.field > 0) {
        *end++ = '-';
        end = WriteInt(end, value.field);
        if (value.repetition != 1) {
            *end++ = '[';
            end = WriteInt(end, value.repetition);
            *end++ = ']';
        }
        if (value.component > 0) {
            *end++ = '.';
            end = WriteInt(end, value.component);
            if (value.subcomponent > 0) {
                *end++ = '.';
                end = WriteInt(end, value.subcomponent);
            }
        }
    }
    return std::string_view(start, static_cast<std::size_t>(end - start));
}

std::string Visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, /*backslash=*/false);
    return out;
}

}  // namespace qax::cli
