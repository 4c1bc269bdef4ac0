/*
 * Turns one message's text into a tree of nodes, hangs profile findings on it and filters it by a
 * search text. BuildTree has a Builder walk the message; AttachFindings later uses another Builder
 * to find or make the node of each finding. Both go through Make, which decodes the value and
 * enters the node in the tree's by_place index, the one MessageTree::Find reads. RowsShown and
 * RowsShownBelow read the finished nodes and decide by Matches which rows stay visible.
 */
#include "MessageTree.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <qaxhl7/SegmentCatalog.h>
#include "FieldNames.h"

namespace qax::viewer {

namespace {

using Level = TreeNode::Level;

// The separators MSH-1 and MSH-2 hold are shown as written, never decoded.
bool ShownAsWritten(const Place& place) {
    return place.segment == "MSH" && place.field <= 2;
}

// The number that orders a node among its siblings.
int NumberOf(const TreeNode& node) {
    switch (node.level) {
        case Level::Segment:
            return node.place.segment_index;
        case Level::Field:
            return node.place.field;
        case Level::Repetition:
            return node.place.repetition;
        case Level::Component:
            return node.place.component;
        case Level::Subcomponent:
            return node.place.subcomponent;
    }
    return 0;
}

// Makes the nodes of one tree, either all at once (Walk) or singly where a finding needs one
// (Ensure). Make takes names using observation_, so that must be set for the right segment before
// any field or smaller part is made.
class Builder {
public:
    Builder(MessageTree& tree, FieldNames& names) : tree_(tree), names_(names) {}

    // Keeps on a stack the path from the current segment down to the latest node. Before an item
    // is added, nodes of its own or a deeper level are popped: after PID, PID-5 and PID-5.1, the
    // item PID-5.2 removes PID-5.1 and lands under PID-5. This depends on Level's values rising
    // from segment to subcomponent.
    void Walk() {
        const RawMessage& m = tree_.message;
        std::vector<TreeNode*> stack;
        int segment = -1;
        m.Walk([&](const RawItem& item) {
            if (item.level == Level::Segment) {
                ++segment;
                stack.clear();
                observation_ = ObservationOf(segment);
                auto node = Make(Level::Segment, item.place, segment, item.raw);
                stack.push_back(node.get());
                // Segments have no parent node, so Append cannot number them; their row is their
                // position in the tree's own list.
                node->row = static_cast<int>(tree_.segments.size());
                tree_.segments.push_back(std::move(node));
                return;
            }
            if (stack.empty()) return;
            while (stack.size() > 1 && stack.back()->level >= item.level) stack.pop_back();
            TreeNode* parent = stack.back();
            if (item.level == Level::Repetition) {
                // The repetitions of a field hang under a node of the whole field.
                if (parent->level == Level::Field && parent->place.field != item.place.field) {
                    // The popping above stops at a field, which may be the previous one. With the
                    // repetitions of PID-3 done, the first of PID-4 must not go under PID-3.
                    stack.pop_back();
                    parent = stack.back();
                }
                if (parent->level != Level::Field) {
                    // The field node takes the raw text of all its repetitions and a place with
                    // repetition 1 and no component. It is made before its first repetition, so it
                    // is the one by_place keeps should both have the same place text.
                    Place whole = item.place;
                    whole.repetition = 1;
                    whole.component = whole.subcomponent = 0;
                    parent = Append(parent, Make(Level::Field, whole, segment,
                                                 m.FieldRaw(segment, item.place.field)));
                    stack.push_back(parent);
                }
            }
            stack.push_back(Append(parent, Make(item.level, item.place, segment, item.raw)));
        });
    }

    // The node at a finding's place, made (and marked as not carried when the
    // message has no value there) if the walk did not make one.
    TreeNode* Ensure(const Place& place) {
        if (TreeNode* found = tree_.Find(place.ToString())) return found;
        Place at = place;
        // Cuts the place back to its segment, then adds one part at a time on the way down,
        // stopping at the first part that is 0.
        at.field = 0;
        at.repetition = 1;
        at.component = at.subcomponent = 0;
        TreeNode* node = tree_.Find(at.ToString());
        if (!node || node->level != Level::Segment) {
            // A segment the message lacks gets index -1, which makes its node not carried. The new
            // node goes after the existing segments, whatever its place.
            const auto index = tree_.message.FindSegment(at.segment, at.segment_index);
            const int segment = index ? static_cast<int>(*index) : -1;
            observation_ = ObservationOf(segment);
            auto made = Make(Level::Segment, at, segment, {});
            made->message = tree_.segments.empty() ? -1 : tree_.segments.front()->message;
            node = made.get();
            made->row = static_cast<int>(tree_.segments.size());
            tree_.segments.push_back(std::move(made));
        }
        if (place.field == 0) return node;
        at.field = place.field;
        node = Child(node, Level::Field, at);
        // Components sit under a Repetition node only in a field that has such nodes or when the
        // finding names a later repetition. Otherwise they hang directly under the field, as Walk
        // leaves them.
        const bool repeated =
            place.repetition > 1 ||
            std::any_of(node->children.begin(), node->children.end(),
                        [](const auto& child) { return child->level == Level::Repetition; });
        if (repeated) {
            at.repetition = place.repetition;
            node = Child(node, Level::Repetition, at);
        }
        if (place.component == 0) return node;
        at.component = place.component;
        node = Child(node, Level::Component, at);
        if (place.subcomponent == 0) return node;
        at.subcomponent = place.subcomponent;
        return Child(node, Level::Subcomponent, at);
    }

private:
    // Creates a node and indexes it, but does not attach it: the caller sets parent and row and
    // stores it. The index holds plain pointers, which stay good when the vectors grow because
    // each node has its own allocation.
    std::unique_ptr<TreeNode> Make(Level level, const Place& place, int segment,
                                   std::string_view raw) {
        const RawMessage& m = tree_.message;
        auto node = std::make_unique<TreeNode>();
        node->level = level;
        node->place = place;
        node->place_text = place.ToString();
        node->segment = segment;
        // emplace leaves an existing entry alone, so of two nodes with the same place text Find
        // returns the one made first.
        tree_.by_place.emplace(node->place_text, node.get());
        if (segment >= 0) {
            const std::string_view line = m.SegmentLine(static_cast<std::size_t>(segment));
            // The range is worked out from addresses, so raw must be a view into the message
            // itself, not a copy. In the line PID|1||123 the raw text 123 gives begin 7 and end
            // 10. An empty default view falls outside the line and leaves both at 0.
            if (raw.data() >= line.data() && raw.data() + raw.size() <= line.data() + line.size()) {
                node->begin = static_cast<std::size_t>(raw.data() - line.data());
                node->end = node->begin + raw.size();
            }
        }
        if (level == Level::Segment) {
            node->name = SegmentClassName(place.segment);
            node->value = std::string(raw);
            // Judged by the index rather than the range, because Ensure passes no raw text even
            // for a segment the message has.
            node->carried = segment >= 0;
            return node;
        }
        node->value =
            ShownAsWritten(place) ? std::string(raw) : DecodeValue(raw, m.Delims(), tree_.charset);
        node->carried = node->end > node->begin;
        node->name = names_.Name(place.segment, node->place_text, observation_);
        return node;
    }

    static TreeNode* Append(TreeNode* parent, std::unique_ptr<TreeNode> child) {
        child->parent = parent;
        child->row = static_cast<int>(parent->children.size());
        parent->children.push_back(std::move(child));
        return parent->children.back().get();
    }

    static void Renumber(std::vector<std::unique_ptr<TreeNode>>& nodes) {
        for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i]->row = static_cast<int>(i);
    }

    // The child of `parent` at `place` of the given level, made in its order
    // among the children when missing.
    TreeNode* Child(TreeNode* parent, Level level, const Place& place) {
        // The probe only lets NumberOf read the wanted number from the place; it never joins the
        // tree.
        auto probe = std::make_unique<TreeNode>();
        probe->level = level;
        probe->place = place;
        const int number = NumberOf(*probe);
        auto& children = parent->children;
        auto at = children.begin();
        for (; at != children.end(); ++at) {
            if ((*at)->level == level && NumberOf(**at) == number) return at->get();
            // Stopping at the first higher number keeps the children in ascending order: adding
            // component 2 to children 1 and 4 inserts it before 4, and Renumber then gives rows 0,
            // 1 and 2.
            if ((*at)->level == level && NumberOf(**at) > number) break;
        }
        // The walk made a node for every value the message carries: a child
        // missing holds nothing, unless it is the first part of a value not cut
        // further (PID-5.1 of a PID-5 without components), which is that value.
        std::string_view raw;
        // A non-empty range is set only for a segment index of 0 or more, so the cast below is
        // sound. For PID-5 holding SMITH, a new PID-5.1 takes SMITH and the same range, while a
        // new PID-5.2 stays empty.
        if (parent->level != Level::Segment && parent->children.empty() && number == 1 &&
            parent->end > parent->begin) {
            raw = tree_.message.SegmentLine(static_cast<std::size_t>(parent->segment))
                      .substr(parent->begin, parent->end - parent->begin);
        }
        // Findings may jump from one segment to another, so the identifier left by the previous
        // node cannot be reused.
        observation_ = ObservationOf(parent->segment);
        auto made = Make(level, place, parent->segment, raw);
        made->parent = parent;
        made->message = parent->message;
        TreeNode* node = made.get();
        children.insert(at, std::move(made));
        Renumber(children);
        return node;
    }

    // The observation identifier (OBX-3.1, decoded) of an OBX segment, which
    // names its value's components; empty for any other segment.
    std::string ObservationOf(int segment) const {
        const RawMessage& m = tree_.message;
        if (segment < 0 || m.SegmentName(static_cast<std::size_t>(segment)) != "OBX") return {};
        std::string_view identifier = m.FieldRaw(static_cast<std::size_t>(segment), 3);
        const Delimiters& delims = m.Delims();
        // Cuts at the repetition delimiter, then at the component one: A1^TEXT~B2^OTHER becomes
        // A1^TEXT, then A1. Decoding comes after the cuts, so a delimiter written as an escape
        // does not split the identifier. A delimiter of '\0' is skipped.
        for (const char delimiter : {delims.repetition, delims.component}) {
            if (delimiter != '\0') identifier = identifier.substr(0, identifier.find(delimiter));
        }
        return DecodeValue(identifier, delims, tree_.charset);
    }

    MessageTree& tree_;
    FieldNames& names_;
    std::string observation_;  // of the segment whose nodes are being made
};

// Adds the node's row before its children's, as a placeholder completed once they are known. If
// nothing matches, the rows below are dropped again: a node at index 4 with two children fills 4
// to 6, then shrinks to 4 alone with after = 5; shown, it has after = 7. The row is reached by
// index because adding rows may move the vector's storage.
bool CollectRows(const TreeNode& node, const QString& needle, std::vector<RowShown>& out) {
    const std::size_t at = out.size();
    out.push_back({&node, false, 0});
    bool below = false;
    // The recursive call stands before || so that it runs for every child, even after one has
    // matched.
    for (const auto& child : node.children) below = CollectRows(*child, needle, out) || below;
    const bool shown = needle.isEmpty() || below || Matches(node, needle);
    out[at].shown = shown;
    if (!shown) out.resize(at + 1);
    out[at].after = out.size();
    return shown;
}

void Collect(const TreeNode& node, std::vector<TreeNode*>& out) {
    out.push_back(const_cast<TreeNode*>(&node));
    for (const auto& child : node.children) Collect(*child, out);
}

}  // namespace

std::string DecodeValue(std::string_view raw, const Delimiters& delims, Charset charset) {
    const char escape = delims.escape;
    if (escape == '\0' || raw.find(escape) == std::string_view::npos) return std::string(raw);
    std::string out;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t start = std::min(raw.find(escape, pos), raw.size());
        out.append(raw.substr(pos, start - pos));
        // A run of sequences back to back is decoded as one: \XC3\\XA9\ is
        // one character of UTF-8.
        std::size_t end = start;
        while (end < raw.size() && raw[end] == escape) {
            const std::size_t close = raw.find(escape, end + 1);
            if (close == std::string_view::npos) break;
            end = close + 1;
        }
        const std::string_view run = raw.substr(start, end - start);
        // A run with a byte outside ASCII between its escape characters is kept unchanged.
        if (encoding::AsciiPrefixLength(run) == run.size()) {
            out += ToUtf8(DecodeEscapes(run, delims), charset);
        } else {
            out.append(run);  // no sequence of escapes: text as it stands
        }
        // An escape left open is text as written.
        if (end == start && start < raw.size()) {
            out.append(raw.substr(start));
            break;
        }
        pos = end;
    }
    return out;
}

// Follows the same rule as Builder::Make, so a value used to pair messages reads as it does in the
// tree.
std::string ShownValue(const RawMessage& message, const Place& place, Charset charset) {
    const std::string_view raw = message.Raw(place);
    return ShownAsWritten(place) ? std::string(raw) : DecodeValue(raw, message.Delims(), charset);
}

std::vector<TreeNode*> MessageTree::Flatten() const {
    std::vector<TreeNode*> out;
    for (const auto& segment : segments) Collect(*segment, out);
    return out;
}

TreeNode* MessageTree::Find(const std::string& place_text) const {
    const auto found = by_place.find(place_text);
    return found == by_place.end() ? nullptr : found->second;
}

std::unique_ptr<MessageTree> BuildTree(std::string text, FieldNames& names, Charset charset) {
    auto tree = std::make_unique<MessageTree>();
    // Text and charset must be in place before the walk, since the Builder reads both from the
    // tree, and its raw views point into this message.
    tree->message = RawMessage(std::move(text));
    tree->charset = charset;
    Builder(*tree, names).Walk();
    return tree;
}

CheckResult CheckMessage(const RawMessage& message) {
    CheckResult result;
    try {
        result.findings = CheckProfile(message);
    } catch (const std::exception& e) {
        // The exception becomes text here, leaving the findings empty; AttachFindings then copies
        // it to the tree's error.
        result.error = std::string("The profile check failed: ") + e.what();
    }
    return result;
}

void AttachFindings(MessageTree& tree, CheckResult result, FieldNames& names) {
    tree.findings = std::move(result.findings);
    if (!result.error.empty()) tree.error = std::move(result.error);
    tree.checked = true;
    Builder builder(tree, names);
    // finding_nodes runs parallel to findings, one entry for each, even when several share a node.
    // A node made for one finding is in by_place when the next one looks for it.
    for (std::size_t i = 0; i < tree.findings.size(); ++i) {
        TreeNode* node = builder.Ensure(tree.findings[i].place);
        node->findings.push_back(static_cast<int>(i));
        // Counts findings, not nodes: one on PID-5.1 raises the count of PID-5 and of PID by 1,
        // but not its own.
        for (TreeNode* up = node->parent; up; up = up->parent) ++up->findings_below;
        tree.finding_nodes.push_back(node);
    }
}

std::unique_ptr<MessageTree> ErrorTree(std::string error) {
    auto tree = std::make_unique<MessageTree>();
    tree->error = std::move(error);
    return tree;
}

std::string DescribeFinding(const Finding& finding) {
    std::string text(KindName(finding.kind));
    if (finding.detail.empty()) return text;
    return text + ": " + finding.detail;
}

std::vector<RowShown> RowsShown(const MessageTree& tree, const QString& needle,
                                const std::atomic<bool>& cancelled) {
    std::vector<RowShown> rows;
    for (const auto& segment : tree.segments) {
        // Checked between segments, so a partial result still holds complete groups of rows whose
        // after indexes are right.
        if (cancelled) break;
        CollectRows(*segment, needle, rows);
    }
    return rows;
}

// The node itself gets no row, and after counts from the first row of this list, not from that of
// the whole tree.
std::vector<RowShown> RowsShownBelow(const TreeNode& node, const QString& needle) {
    std::vector<RowShown> rows;
    for (const auto& child : node.children) CollectRows(*child, needle, rows);
    return rows;
}

bool Matches(const TreeNode& node, const QString& needle) {
    if (needle.isEmpty()) return false;
    // An ASCII text is looked for in the UTF-8 bytes as they are, ASCII
    // letters in either case: an ASCII byte never stands inside a longer
    // character, and nothing is converted. Any other text is looked for in
    // the characters.
    std::string ascii;
    // One character outside ASCII empties the string, and an empty string is what sends the search
    // to the QString comparison below; the needle itself is known not to be empty here.
    for (const QChar c : needle) {
        if (c.unicode() >= 0x80) {
            ascii.clear();
            break;
        }
        ascii += static_cast<char>(c.toLower().unicode());
    }
    // Applied to the node's text only, as the needle was lowered above. Bytes of longer UTF-8
    // characters lie outside A to Z and pass unchanged.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto has = [&](const std::string& text) {
        if (text.empty()) return false;
        if (!ascii.empty()) {
            return std::search(text.begin(), text.end(), ascii.begin(), ascii.end(),
                               [&](char a, char b) { return lower(a) == b; }) != text.end();
        }
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
            .contains(needle, Qt::CaseInsensitive);
    };
    // A segment's value is its whole line: it is found by its fields instead.
    return has(node.place_text) || has(node.name) ||
           (node.level != TreeNode::Level::Segment && has(node.value));
}

}  // namespace qax::viewer
