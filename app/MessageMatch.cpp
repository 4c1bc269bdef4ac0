/*
 * Reads one comparison value per message from a file, then pairs two such lists. MatchValues gives
 * values in the order of the spans, so a position in its result is the message's index, which
 * PairMessages relies on for the indexes it returns.
 */
#include "MessageMatch.h"

#include <deque>
#include <exception>
#include <stdexcept>
#include <unordered_map>

#include "MessageFile.h"
#include "MessageTree.h"
#include "ShownText.h"

namespace qax::viewer {

std::vector<std::string> MatchValues(const std::string& path, const MessageSpans& spans,
                                     const Place& place, Deidentification* deidentification,
                                     const std::atomic<bool>& cancelled) {
    std::string error;
    std::optional<MessageFile> file = MessageFile::Open(path, error);
    if (!file) throw std::runtime_error("Cannot open " + path + ": " + error);
    std::vector<std::string> values;
    values.reserve(spans.size());
    for (const auto& [begin, end] : spans) {
        if (cancelled) break;
        std::string value;
        try {
            Charset charset = Charset::Utf8;
            const RawMessage message(
                ShownText(file->ReadMessage(begin, end, &charset), deidentification));
            value = ShownValue(message, place, charset);
        } catch (const std::exception&) {
            // An unreadable message matches none.
        }
        // Runs after a failed read too, adding "", so that later values keep the index of their
        // message.
        values.push_back(std::move(value));
    }
    return values;
}

Pairing PairMessages(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    Pairing pairing{std::vector<int>(a.size(), -1), std::vector<int>(b.size(), -1)};
    // B's messages of each value, in file order, taken one by one by A's.
    std::unordered_map<std::string_view, std::deque<int>> in_b;
    // The map's keys are views into the strings of b, which must stay unchanged while it is in
    // use. Empty values are left out, so they never pair with each other.
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (!b[j].empty()) in_b[b[j]].push_back(static_cast<int>(j));
    }
    // With a = {X, X, Y} and b = {X, Z, X}, the queue for X is 0, 2: a_to_b becomes {0, 2, -1} and
    // b_to_a {0, -1, 1}.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto found = a[i].empty() ? in_b.end() : in_b.find(a[i]);
        if (found == in_b.end() || found->second.empty()) continue;
        const int j = found->second.front();
        found->second.pop_front();
        pairing.a_to_b[i] = j;
        pairing.b_to_a[static_cast<std::size_t>(j)] = static_cast<int>(i);
    }
    return pairing;
}

}  // namespace qax::viewer
