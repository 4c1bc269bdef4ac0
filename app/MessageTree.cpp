#include "MessageTree.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include <qaxhl7/SegmentCatalog.h>
#include "FieldNames.h"

namespace qax::viewer {

namespace {

using Level = TreeNode::Level;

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

class Builder {
public:
    Builder(MessageTree& tree, FieldNames& names) : tree_(tree), names_(names) {}

    void Walk() {
        const RawMessage& m = tree_.message;
        std::vector<TreeNode*> stack;
        int segment = -1;
        m.Walk([&](const RawItem& item) {
            if (item.level == Level::Segment) {
                ++segment;
                stack.clear();
                auto node = Make(Level::Segment, item.place, segment, item.raw);
                stack.push_back(node.get());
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
                    stack.pop_back();
                    parent = stack.back();
                }
                if (parent->level != Level::Field) {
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
        at.field = 0;
        at.repetition = 1;
        at.component = at.subcomponent = 0;
        TreeNode* node = nullptr;
        for (auto& segment : tree_.segments) {
            if (segment->place.segment == at.segment &&
                segment->place.segment_index == at.segment_index) {
                node = segment.get();
            }
        }
        if (!node) {
            const auto index = tree_.message.FindSegment(at.segment, at.segment_index);
            auto made = Make(Level::Segment, at, index ? static_cast<int>(*index) : -1, {});
            node = made.get();
            tree_.segments.push_back(std::move(made));
            Renumber(tree_.segments);
        }
        if (place.field == 0) return node;
        at.field = place.field;
        node = Child(node, Level::Field, at);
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
    std::unique_ptr<TreeNode> Make(Level level, const Place& place, int segment,
                                   std::string_view raw) {
        const RawMessage& m = tree_.message;
        auto node = std::make_unique<TreeNode>();
        node->level = level;
        node->place = place;
        node->place_text = place.ToString();
        node->segment = segment;
        if (segment >= 0) {
            const std::string_view line = m.SegmentLine(static_cast<std::size_t>(segment));
            if (raw.data() >= line.data() && raw.data() + raw.size() <= line.data() + line.size()) {
                node->begin = static_cast<std::size_t>(raw.data() - line.data());
                node->end = node->begin + raw.size();
            }
        }
        if (level == Level::Segment) {
            node->name = SegmentClassName(place.segment);
            node->value = std::string(raw);
            node->carried = segment >= 0;
            return node;
        }
        const bool as_written = place.segment == "MSH" && place.field <= 2;
        node->value = as_written ? std::string(raw) : DecodeEscapes(raw, m.Delims());
        node->carried = node->end > node->begin;
        std::string observation;
        if (place.segment == "OBX") {
            Place identifier = place;
            identifier.field = 3;
            identifier.repetition = identifier.component = 1;
            identifier.subcomponent = 0;
            observation = m.Decoded(identifier);
        }
        node->name = names_.Name(place.segment, node->place_text, observation);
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
        auto probe = std::make_unique<TreeNode>();
        probe->level = level;
        probe->place = place;
        const int number = NumberOf(*probe);
        auto& children = parent->children;
        auto at = children.begin();
        for (; at != children.end(); ++at) {
            if ((*at)->level == level && NumberOf(**at) == number) return at->get();
            if ((*at)->level == level && NumberOf(**at) > number) break;
        }
        const auto index = tree_.message.FindSegment(place.segment, place.segment_index);
        const std::string_view raw =
            index && tree_.message.Has(place) ? tree_.message.Raw(place) : std::string_view();
        auto made = Make(level, place, index ? static_cast<int>(*index) : -1, raw);
        made->parent = parent;
        TreeNode* node = made.get();
        children.insert(at, std::move(made));
        Renumber(children);
        return node;
    }

    MessageTree& tree_;
    FieldNames& names_;
};

void Collect(const TreeNode& node, std::vector<TreeNode*>& out) {
    out.push_back(const_cast<TreeNode*>(&node));
    for (const auto& child : node.children) Collect(*child, out);
}

}  // namespace

std::vector<TreeNode*> MessageTree::Flatten() const {
    std::vector<TreeNode*> out;
    for (const auto& segment : segments) Collect(*segment, out);
    return out;
}

TreeNode* MessageTree::Find(const std::string& place_text) const {
    std::function<TreeNode*(const TreeNode&)> find = [&](const TreeNode& node) -> TreeNode* {
        if (node.place_text == place_text) return const_cast<TreeNode*>(&node);
        for (const auto& child : node.children) {
            // A place names its segment: nothing under another segment matches.
            if (TreeNode* found = find(*child)) return found;
        }
        return nullptr;
    };
    for (const auto& segment : segments) {
        if (TreeNode* found = find(*segment)) return found;
    }
    return nullptr;
}

std::unique_ptr<MessageTree> BuildTree(std::string text, FieldNames& names, bool check) {
    auto tree = std::make_unique<MessageTree>();
    tree->message = RawMessage(std::move(text));
    Builder builder(*tree, names);
    builder.Walk();
    if (!check) return tree;
    try {
        tree->findings = CheckProfile(tree->message);
    } catch (const std::exception& e) {
        tree->error = std::string("The profile check failed: ") + e.what();
    }
    for (std::size_t i = 0; i < tree->findings.size(); ++i) {
        TreeNode* node = builder.Ensure(tree->findings[i].place);
        node->findings.push_back(static_cast<int>(i));
        for (TreeNode* up = node->parent; up; up = up->parent) ++up->findings_below;
        tree->finding_nodes.push_back(node);
    }
    return tree;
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

bool Matches(const TreeNode& node, const QString& needle) {
    if (needle.isEmpty()) return false;
    const auto has = [&](const std::string& text) {
        return !text.empty() && QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                    .contains(needle, Qt::CaseInsensitive);
    };
    // A segment's value is its whole line: it is found by its fields instead.
    return has(node.place_text) || has(node.name) ||
           (node.level != TreeNode::Level::Segment && has(node.value));
}

}  // namespace qax::viewer
