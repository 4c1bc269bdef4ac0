#include <qaxhl7/ProfileCheck.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/MessageRegistry.h>

namespace qax {

namespace {

// A leaf value's position within its segment, the finest level filled in: a
// value written as a whole field and the same value written as its first
// component compare alike.
struct Position {
    int field;
    int repetition;
    int component;
    int subcomponent;
    auto operator<=>(const Position&) const = default;
};

struct Leaf {
    Place place;
    std::string decoded;
};

struct Segment {
    std::string name;
    int occurrence;
    std::string line;
    std::map<Position, Leaf> leaves;  // non-empty ones, MSH-1 and MSH-2 aside
    // Each non-empty repetition of a field as written, by (field, repetition).
    std::map<std::pair<int, int>, std::string> repetitions;
};

Place SegmentPlace(const std::string& name, int occurrence) {
    Place place;
    place.segment = name;
    place.segment_index = occurrence;
    return place;
}

std::vector<Segment> Segments(const RawMessage& message) {
    std::vector<Segment> segments;
    message.Walk([&](const RawItem& item) {
        if (item.level == RawItem::Level::Segment) {
            segments.push_back(
                {item.place.segment, item.place.segment_index, std::string(item.raw), {}, {}});
            return;
        }
        if (item.place.segment == "MSH" && item.place.field <= 2) return;
        if (item.level == RawItem::Level::Field || item.level == RawItem::Level::Repetition) {
            segments.back().repetitions.emplace(std::pair(item.place.field, item.place.repetition),
                                                std::string(item.raw));
        }
        if (!item.leaf) return;
        const Position position{item.place.field, item.place.repetition,
                                std::max(item.place.component, 1),
                                std::max(item.place.subcomponent, 1)};
        // The walk gives the value's bytes: decoded here, not found again.
        segments.back().leaves.emplace(position,
                                       Leaf{item.place, DecodeEscapes(item.raw, message.Delims())});
    });
    return segments;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\r';
    }
    return text;
}

// How much two occurrences of a segment look alike: equal values count 2, a
// value kept as a prefix of the other 1.
int Likeness(const Segment& a, const Segment& b) {
    int score = 0;
    for (const auto& [position, leaf] : a.leaves) {
        const auto it = b.leaves.find(position);
        if (it == b.leaves.end()) continue;
        const std::string& x = leaf.decoded;
        const std::string& y = it->second.decoded;
        if (x == y) {
            score += 2;
        } else if (x.starts_with(y) || y.starts_with(x)) {
            score += 1;
        }
    }
    return score;
}

// Occurrences of one name further apart than this in their order, sharing no
// value that few of them hold, are not compared: pairing looks at a bounded
// number of candidates for each written segment.
constexpr std::size_t kNearby = 8;

// A leaf's value at its position, as a key of the index of candidates.
std::string LeafKey(const Position& position, const std::string& decoded) {
    std::string key = std::to_string(position.field) + '.' + std::to_string(position.repetition) +
                      '.' + std::to_string(position.component) + '.' +
                      std::to_string(position.subcomponent) + '=';
    key += decoded;
    return key;
}

// The read occurrences (indexes into `rs`) worth comparing with each written
// one (indexes into `ws`): those within kNearby in order, and those sharing a
// value that at most kNearby read occurrences hold. Bounded per written one.
std::vector<std::vector<std::size_t>> Candidates(const std::vector<Segment>& read,
                                                 const std::vector<Segment>& written,
                                                 const std::vector<int>& rs,
                                                 const std::vector<int>& ws) {
    std::unordered_map<std::string, std::vector<std::size_t>> holders;
    for (std::size_t a = 0; a < rs.size(); ++a) {
        for (const auto& [position, leaf] : read[static_cast<std::size_t>(rs[a])].leaves) {
            std::vector<std::size_t>& list = holders[LeafKey(position, leaf.decoded)];
            if (list.size() <= kNearby) list.push_back(a);
        }
    }
    std::vector<std::vector<std::size_t>> candidates(ws.size());
    for (std::size_t b = 0; b < ws.size(); ++b) {
        std::vector<std::size_t>& list = candidates[b];
        const std::size_t from = b > kNearby ? b - kNearby : 0;
        for (std::size_t a = from; a < rs.size() && a <= b + kNearby; ++a) list.push_back(a);
        for (const auto& [position, leaf] : written[static_cast<std::size_t>(ws[b])].leaves) {
            const auto it = holders.find(LeafKey(position, leaf.decoded));
            if (it == holders.end() || it->second.size() > kNearby) continue;
            list.insert(list.end(), it->second.begin(), it->second.end());
        }
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return candidates;
}

// For each written segment, the read segment it stands for (-1: none). A class
// may write repeated segments in another order than read (observations by
// kind): occurrences of one name are paired by likeness, then in order.
std::vector<int> Match(const std::vector<Segment>& read, const std::vector<Segment>& written) {
    std::vector<int> match(written.size(), -1);
    std::vector<bool> taken(read.size(), false);
    std::map<std::string, std::pair<std::vector<int>, std::vector<int>>> by_name;
    for (std::size_t i = 0; i < read.size(); ++i) {
        by_name[read[i].name].first.push_back(static_cast<int>(i));
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        by_name[written[i].name].second.push_back(static_cast<int>(i));
    }
    for (auto& [name, sides] : by_name) {
        const auto& [rs, ws] = sides;
        struct Pair {
            int score;
            int distance;
            int r;
            int w;
        };
        std::vector<Pair> pairs;
        const std::vector<std::vector<std::size_t>> candidates = Candidates(read, written, rs, ws);
        for (std::size_t b = 0; b < ws.size(); ++b) {
            for (const std::size_t a : candidates[b]) {
                const int score =
                    rs.size() == 1 && ws.size() == 1 ? 1 : Likeness(read[rs[a]], written[ws[b]]);
                if (score > 0) {
                    pairs.push_back(
                        {score, std::abs(static_cast<int>(a) - static_cast<int>(b)), rs[a], ws[b]});
                }
            }
        }
        // Candidates come by written segment: read order first among equals.
        std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
            return std::tie(y.score, x.distance, x.r, x.w) <
                   std::tie(x.score, y.distance, y.r, y.w);
        });
        for (const Pair& p : pairs) {
            if (taken[p.r] || match[p.w] >= 0) continue;
            taken[p.r] = true;
            match[p.w] = p.r;
        }
        // What nothing pairs is paired in order.
        auto r = rs.begin();
        for (int w : ws) {
            if (match[w] >= 0) continue;
            while (r != rs.end() && taken[*r]) ++r;
            if (r == rs.end()) break;
            taken[*r] = true;
            match[w] = *r;
        }
    }
    return match;
}

// Which of `keys` (distinct) form the longest run in increasing order; among
// runs of one length, the one that ends first, each step taking the earliest
// key that precedes it.
std::vector<bool> LongestIncreasingRun(const std::vector<int>& keys) {
    const std::size_t n = keys.size();
    std::vector<bool> in_run(n, false);
    if (n == 0) return in_run;
    // levels[L]: the indexes whose longest run ending there is L + 1, in index
    // order; their keys decrease along each level.
    std::vector<std::vector<std::size_t>> levels;
    std::vector<std::size_t> before(n, n);
    std::vector<std::size_t> tops;  // the key of each level's last index
    for (std::size_t i = 0; i < n; ++i) {
        // The first level whose last key is not below keys[i].
        const auto level = static_cast<std::size_t>(
            std::lower_bound(tops.begin(), tops.end(), keys[i],
                             [&](std::size_t top, int key) { return keys[top] < key; }) -
            tops.begin());
        if (level > 0) {
            const std::vector<std::size_t>& below = levels[level - 1];
            before[i] = *std::partition_point(below.begin(), below.end(),
                                              [&](std::size_t j) { return keys[j] > keys[i]; });
        }
        if (level == levels.size()) {
            levels.emplace_back();
            tops.push_back(i);
        }
        levels[level].push_back(i);
        tops[level] = i;
    }
    for (std::size_t i = levels.back().front(); i < n; i = before[i]) in_run[i] = true;
    return in_run;
}

// Where a conversion error stood, from its location ("PID-13.6"); the line's
// own segment when the location says no more.
Place ErrorPlace(const EConvertError& error, const std::string& segment, int occurrence) {
    std::optional<Place> place = Place::TryParse(error.Location());
    if (!place || place->segment != segment) place = SegmentPlace(segment, occurrence);
    place->segment_index = occurrence;
    return *place;
}

class Checker {
public:
    explicit Checker(const RawMessage& original) : original_(original) {}

    std::vector<Finding> Run();

private:
    void Add(Place place, Finding::Kind kind, std::string detail) {
        findings_.push_back({std::move(place), kind, std::move(detail)});
    }
    // Reads each line on its own so that an error stops only its own line.
    void ReadLines(TMessage& message, const std::vector<std::string>& lines,
                   void (*read)(TMessage&, const std::vector<std::string>&));
    void Compare(const std::vector<Segment>& read, const std::vector<Segment>& written,
                 const std::string& no_class);
    void CompareValues(const Segment& read, const Segment& written);
    // The first field of a read segment that an error left unread (0: none).
    int StoppedAt(const Segment& segment) const {
        const auto it = stopped_.find({segment.name, segment.occurrence});
        return it == stopped_.end() ? 0 : it->second;
    }

    const RawMessage& original_;
    std::vector<Finding> findings_;
    std::map<std::pair<std::string, int>, int> stopped_;
};

void Checker::ReadLines(TMessage& message, const std::vector<std::string>& lines,
                        void (*read)(TMessage&, const std::vector<std::string>&)) {
    std::map<std::string, int, std::less<>> counts;
    std::vector<std::string> one(1);
    for (const std::string& line : lines) {
        const std::string name(SegmentName(line));
        const int occurrence = ++counts[name];
        one.front() = line;
        try {
            read(message, one);
        } catch (const EConvertError& e) {
            const Place place = ErrorPlace(e, name, occurrence);
            stopped_[{name, occurrence}] = std::max(place.field, 1);
            Add(place, Finding::Kind::Unreadable, e.Detail() + "; the reading of the line stops");
        } catch (const std::exception& e) {
            stopped_[{name, occurrence}] = 1;
            Add(SegmentPlace(name, occurrence), Finding::Kind::Unreadable, e.what());
        }
    }
}

void Checker::CompareValues(const Segment& read, const Segment& written) {
    const int stopped = StoppedAt(read);
    auto unread = [&](const Place& place) { return stopped > 0 && place.field >= stopped; };
    // Repetitions with parts that the class reads as one text: one finding for
    // the whole, its separators then written escaped.
    std::set<std::pair<int, int>> as_text;
    for (const auto& entry : read.repetitions) {
        const std::pair<int, int> at = entry.first;
        const std::string& raw = entry.second;
        // The message as read has the standard delimiters.
        if (raw.find_first_of("^&") == std::string::npos) continue;
        const auto leaf = written.leaves.find(Position{at.first, at.second, 1, 1});
        if (leaf == written.leaves.end()) continue;
        const std::string& kept = leaf->second.decoded;
        const bool whole = kept == raw;
        if (!whole && !(kept.size() > 1 && raw.starts_with(kept))) continue;
        // The written repetition is that one value and nothing else.
        const bool alone =
            std::none_of(written.leaves.begin(), written.leaves.end(), [&](const auto& w) {
                return w.first.field == at.first && w.first.repetition == at.second &&
                       (w.first.component > 1 || w.first.subcomponent > 1);
            });
        if (!alone) continue;
        as_text.insert(at);
        Place place = leaf->second.place;
        place.segment_index = read.occurrence;
        place.component = place.subcomponent = 0;
        if (whole) {
            Add(place, Finding::Kind::Changed, "read as one text, its separators escaped: " + raw);
        } else {
            Add(place, Finding::Kind::Cut,
                "length " + std::to_string(encoding::CountCharacters(raw)) + ", width " +
                    std::to_string(encoding::CountCharacters(kept)) +
                    "; read as one text, its separators escaped");
        }
    }
    auto whole_text = [&](const Place& place) {
        return as_text.count(std::pair(place.field, place.repetition)) != 0;
    };
    for (const auto& [position, leaf] : read.leaves) {
        if (unread(leaf.place) || whole_text(leaf.place)) continue;
        const auto it = written.leaves.find(position);
        if (it == written.leaves.end()) {
            Add(leaf.place, Finding::Kind::Dropped, "value not carried: " + leaf.decoded);
            continue;
        }
        const std::string& kept = it->second.decoded;
        if (kept == leaf.decoded) continue;
        if (kept.size() < leaf.decoded.size() && leaf.decoded.starts_with(kept)) {
            Add(leaf.place, Finding::Kind::Cut,
                "length " + std::to_string(encoding::CountCharacters(leaf.decoded)) + ", width " +
                    std::to_string(encoding::CountCharacters(kept)));
        } else {
            Add(leaf.place, Finding::Kind::Changed, leaf.decoded + " -> " + kept);
        }
    }
    for (const auto& [position, leaf] : written.leaves) {
        if (read.leaves.count(position) != 0) continue;
        Place place = leaf.place;
        place.segment_index = read.occurrence;
        if (unread(place) || whole_text(place)) continue;
        Add(place, Finding::Kind::Added, leaf.decoded);
    }
}

void Checker::Compare(const std::vector<Segment>& read, const std::vector<Segment>& written,
                      const std::string& no_class) {
    const std::vector<int> match = Match(read, written);
    std::vector<int> written_as(read.size(), -1);
    for (std::size_t w = 0; w < written.size(); ++w) {
        if (match[w] >= 0) written_as[static_cast<std::size_t>(match[w])] = static_cast<int>(w);
    }
    std::map<std::string, int> written_count;
    for (const Segment& s : written) ++written_count[s.name];
    for (std::size_t r = 0; r < read.size(); ++r) {
        const Segment& segment = read[r];
        if (written_as[r] >= 0) {
            CompareValues(segment, written[static_cast<std::size_t>(written_as[r])]);
            continue;
        }
        if (StoppedAt(segment) == 1) continue;  // unreadable as a whole
        std::string detail;
        if (!no_class.empty()) {
            detail = no_class;
        } else if (written_count[segment.name] > 0) {
            detail = "the class carries " + std::to_string(written_count[segment.name]) + " " +
                     segment.name + ": this line is read over another";
        } else {
            detail = "segment not carried by the class";
        }
        Add(SegmentPlace(segment.name, segment.occurrence), Finding::Kind::Dropped, detail);
    }
    // Segments written in another order: those off the longest run that keeps
    // the order read.
    std::vector<std::size_t> kept_order;  // written indexes of matched segments
    for (std::size_t w = 0; w < written.size(); ++w) {
        if (match[w] < 0) {
            Add(SegmentPlace(written[w].name, written[w].occurrence), Finding::Kind::Added,
                written[w].line);
        } else {
            kept_order.push_back(w);
        }
    }
    std::vector<int> read_order;
    for (const std::size_t w : kept_order) read_order.push_back(match[w]);
    const std::vector<bool> in_order = LongestIncreasingRun(read_order);
    const std::size_t n = kept_order.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (in_order[i]) continue;
        const Segment& segment = read[static_cast<std::size_t>(match[kept_order[i]])];
        std::string detail = "written first";
        if (kept_order[i] > 0) {
            const std::size_t w = kept_order[i] - 1;
            const Segment& previous =
                match[w] >= 0 ? read[static_cast<std::size_t>(match[w])] : written[w];
            detail = "written after " + SegmentPlace(previous.name, previous.occurrence).ToString();
        }
        Add(SegmentPlace(segment.name, segment.occurrence), Finding::Kind::Changed, detail);
    }
}

std::vector<Finding> Checker::Run() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < original_.SegmentCount(); ++i) {
        lines.emplace_back(original_.SegmentLine(i));
    }
    if (lines.empty()) return {};
    StandardizeDelimiters(lines);
    // The message as the classes receive it: values compare at the same places.
    const std::vector<Segment> read = Segments(RawMessage(Joined(lines)));

    // The header alone chooses the class, as the file reader does.
    TMessage bare;
    ReadLines(bare, {lines.front()}, [](TMessage& m, const std::vector<std::string>& l) {
        m.Header.LireSegment(l.front());
    });
    const std::string trigger(bare.Header.Message_Type.Trigger_Event.Bytes());
    const MessageClassEntry* row = FindMessageClass(trigger);
    std::vector<std::string> generated;
    std::string no_class;
    if (row == nullptr) {
        // No class: only the header is kept.
        generated.push_back(bare.Header.GenererSegment());
        no_class = "no message class for event \"" + trigger + "\"";
    } else {
        // The class reads the header again: its findings replace the bare one's.
        stopped_.clear();
        findings_.clear();
        std::unique_ptr<TMessage> message = row->Create();
        ReadLines(*message, lines, row->Read);
        try {
            generated = message->GetLigne();
        } catch (const std::exception& e) {
            Add(SegmentPlace("MSH", 1), Finding::Kind::Unreadable,
                std::string("the class cannot write the message: ") + e.what());
            return findings_;
        }
    }
    const RawMessage written(Joined(generated));
    Compare(read, Segments(written), no_class);
    // The delimiters, against the message as it came: the classes write "|^~\&".
    for (int field : {1, 2}) {
        const Place place{"MSH", 1, field, 1, 0, 0};
        const std::string was(original_.Raw(place));
        const std::string is(written.Raw(place));
        if (was != is) Add(place, Finding::Kind::Changed, was + " -> " + is);
    }
    // In message order: by segment as read (segments only written come last),
    // then by place within it.
    std::map<std::pair<std::string_view, int>, std::size_t> order;
    for (std::size_t i = 0; i < read.size(); ++i) {
        order.emplace(std::pair<std::string_view, int>(read[i].name, read[i].occurrence), i);
    }
    using Rank = std::tuple<std::size_t, int, int, int, int, std::size_t>;
    std::vector<Rank> ranks;
    for (std::size_t i = 0; i < findings_.size(); ++i) {
        const Place& place = findings_[i].place;
        const auto it = order.find({place.segment, place.segment_index});
        ranks.emplace_back(it == order.end() ? read.size() : it->second, place.field,
                           place.repetition, place.component, place.subcomponent, i);
    }
    // The index last: findings at one place stay in the order found.
    std::sort(ranks.begin(), ranks.end());
    std::vector<Finding> sorted;
    sorted.reserve(findings_.size());
    for (const Rank& rank : ranks) sorted.push_back(std::move(findings_[std::get<5>(rank)]));
    findings_ = std::move(sorted);
    return findings_;
}

}  // namespace

std::string_view KindName(Finding::Kind kind) noexcept {
    switch (kind) {
        case Finding::Kind::Cut:
            return "cut";
        case Finding::Kind::Dropped:
            return "dropped";
        case Finding::Kind::Unreadable:
            return "unreadable";
        case Finding::Kind::Added:
            return "added";
        case Finding::Kind::Changed:
            return "changed";
    }
    return "";
}

std::vector<Finding> CheckProfile(const RawMessage& message) {
    try {
        return Checker(message).Run();
    } catch (const std::exception& e) {
        return {{Place{"MSH", 1, 0, 1, 0, 0}, Finding::Kind::Unreadable, e.what()}};
    }
}

}  // namespace qax
