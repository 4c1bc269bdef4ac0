#include "FieldNames.h"

#include <exception>
#include <set>

#include <qaxhl7/SegmentCatalog.h>

namespace qax::viewer {

namespace {

// A value every kind of field reads: a text, a number and a date alike.
constexpr std::string_view kProbe = "20000101";
constexpr int kFields = 59;      // fields 1 .. 59 of a segment line
constexpr int kComponents = 15;  // components of a composite

// The probe text of the place `key` (a NameKey): a composite known from an
// earlier probe gets a probe value in each of its components, joined by the
// separator of its level.
std::string ProbeValue(const std::string& key, int depth, const std::set<std::string>& composites) {
    if (depth >= 2 || !composites.contains(key)) return std::string(kProbe);
    const char separator = depth == 0 ? '^' : '&';
    std::string value;
    for (int k = 1; k <= kComponents; ++k) {
        if (k > 1) value += separator;
        value += ProbeValue(key + "." + std::to_string(k), depth + 1, composites);
    }
    return value;
}

}  // namespace

std::string NameKey(std::string_view place) {
    std::string key;
    key.reserve(place.size());
    bool in_index = false;
    for (const char c : place) {
        if (c == '[') in_index = true;
        if (!in_index) key += c;
        if (c == ']') in_index = false;
    }
    return key;
}

const std::map<std::string, std::string>& FieldNames::Names(std::string_view segment,
                                                            std::string_view observation) {
    std::string cache_key(segment);
    if (segment == "OBX") {
        cache_key += '|';
        cache_key += observation;
    }
    if (auto found = cache_.find(cache_key); found != cache_.end()) return found->second;
    std::map<std::string, std::string>& names = cache_[cache_key];
    if (SegmentClassName(segment).empty()) return names;

    const std::string prefix = std::string(segment) + "-";
    const bool header = segment == "MSH";
    std::set<std::string> composites;
    // Each round names one level deeper: fields, components, subcomponents.
    for (int round = 0; round < 3; ++round) {
        std::string line(segment);
        if (header) line += "|^~\\&";
        for (int field = header ? 3 : 1; field <= kFields; ++field) {
            const std::string key = prefix + std::to_string(field);
            line += '|';
            std::string value = ProbeValue(key, 0, composites);
            if (segment == "OBX" && field == 3) {
                // The observation identifier chooses the class of OBX-5.
                value.replace(0, value.find('^'), observation);
            }
            line += value;
        }
        const std::size_t before = composites.size();
        try {
            ListSegmentLine(line, [&](const ListedField& listed) {
                const std::string key = NameKey(listed.place);
                if (!listed.name.empty() && key != prefix + "0") {
                    names.emplace(key, std::string(listed.name));
                }
                // A listed component makes its parent a composite.
                if (listed.depth > 0) composites.insert(key.substr(0, key.rfind('.')));
            });
        } catch (const std::exception&) {
            // A class that refuses the probe keeps the names learnt so far.
            break;
        }
        if (composites.size() == before) break;
    }
    return names;
}

const std::string& FieldNames::Name(std::string_view segment, std::string_view place,
                                    std::string_view observation) {
    static const std::string kNone;
    const auto& names = Names(segment, observation);
    const auto found = names.find(NameKey(place));
    return found == names.end() ? kNone : found->second;
}

}  // namespace qax::viewer
