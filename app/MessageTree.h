// One message as the viewer shows it: a tree of its segments and their non-empty
// fields, repetitions, components and subcomponents, each with its place, its
// name where the segment has a class, its decoded text and where its raw text
// stands in the segment's line; and what the site's profile would change in it,
// each finding marked on the node at its place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

#include <qaxhl7/Charset.h>
#include <qaxhl7/ProfileCheck.h>
#include <qaxhl7/RawMessage.h>

namespace qax::viewer {

class FieldNames;

struct TreeNode {
    using Level = RawItem::Level;

    TreeNode* parent = nullptr;  // nullptr for a segment: its parent is the message
    int message = -1;            // the message's number in its file, from 0
    int row = 0;                 // index among its parent's children
    Level level = Level::Segment;
    Place place;
    std::string place_text;  // place.ToString()
    std::string name;        // from the segment's class; empty without one
    std::string value;       // decoded text
    int segment = -1;        // index of its segment in the message; -1 when absent
    // Where its raw text stands in its segment's line, in bytes; a value the
    // message does not carry has an empty range.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool carried = true;        // false for a node made for a finding (added)
    std::vector<int> findings;  // indexes into MessageTree::findings
    int findings_below = 0;     // findings on the nodes under this one
    std::vector<std::unique_ptr<TreeNode>> children;
};

struct MessageTree {
    RawMessage message;               // its text in UTF-8
    Charset charset = Charset::Utf8;  // the set its bytes were in, which \X..\ escapes are in
    std::vector<Finding> findings;
    std::vector<std::unique_ptr<TreeNode>> segments;
    std::vector<TreeNode*> finding_nodes;  // the node of each finding
    std::string error;                     // why the message could not be read
    bool checked = false;                  // the findings are attached
    bool building = false;                 // its nodes are being made on a worker
    std::uint64_t serial = 0;              // which reading of its message this is
    // Every node by its place text, filled as nodes are made.
    std::unordered_map<std::string, TreeNode*> by_place;

    // Every node in message order (depth first, parents before children).
    std::vector<TreeNode*> Flatten() const;
    // The node at a place ("PID-5.1"), or nullptr.
    TreeNode* Find(const std::string& place_text) const;
};

// Builds the tree of one message's UTF-8 text, without its findings; `charset`
// is the set the message's bytes were in.
std::unique_ptr<MessageTree> BuildTree(std::string text, FieldNames& names,
                                       Charset charset = Charset::Utf8);

// A raw value of a message's UTF-8 text decoded (DecodeEscapes): the bytes a
// run of \X..\ escapes gives are text of `charset`, the message's own set.
std::string DecodeValue(std::string_view raw, const Delimiters& delims, Charset charset);

// The value at a place of a message as its tree shows it: decoded in
// `charset`, the message's own set (DecodeValue); MSH-1 and MSH-2 as written;
// "" where the message holds nothing.
std::string ShownValue(const RawMessage& message, const Place& place, Charset charset);

// What the profile would change in a message: CheckProfile, or the finding that
// it failed. Touches nothing shared: runs on any thread.
struct CheckResult {
    std::vector<Finding> findings;
    std::string error;
};
CheckResult CheckMessage(const RawMessage& message);

// Attaches a message's findings to its tree, each on the node at its place (a
// value the profile would add gets a node of its own, marked as not carried);
// linear in the findings. A node made moves the rows of its later siblings.
void AttachFindings(MessageTree& tree, CheckResult result, FieldNames& names);

// A tree for a message that could not be read.
std::unique_ptr<MessageTree> ErrorTree(std::string error);

// How a finding reads in the tree: its kind, then its detail ("cut: length 25,
// width 20", "unreadable: ...", "added: ...").
std::string DescribeFinding(const Finding& finding);

// Whether a node matches a search text: its place, its name or its decoded
// value contains it, letter case ignored. An empty text matches nothing.
bool Matches(const TreeNode& node, const QString& needle);

}  // namespace qax::viewer

namespace qax::viewer {

// A row of a tree filtered by a search text, shown or hidden.
struct RowShown {
    const TreeNode* node;
    bool shown;
    std::size_t after;  // the index of the row after the rows under this one
};

// The rows to show or hide for a search text, in message order: a node is
// shown when it or a node below it matches (every node, for an empty text);
// the rows under a hidden node are left out, hidden with it. Reads the tree
// only: runs on a worker over a tree no one changes. Stops early, with part
// of the rows, once `cancelled` is set.
std::vector<RowShown> RowsShown(const MessageTree& tree, const QString& needle,
                                const std::atomic<bool>& cancelled);
// The same for the rows under one node.
std::vector<RowShown> RowsShownBelow(const TreeNode& node, const QString& needle);

}  // namespace qax::viewer
