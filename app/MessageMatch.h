// Messages of two files paired for a comparison: by the decoded value each
// holds at one place (MSH-10 unless told otherwise), the first message of a
// value in one file with the first of that value in the other, the second
// with the second, and so on. A message whose value is empty, or that no
// message of the other file shares, has no match.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qaxhl7/RawMessage.h>

namespace qax::viewer {

class Deidentification;

// Where each message of a file starts and ends, in bytes.
using MessageSpans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The decoded value at `place` of each message at `spans` of the file at
// `path`, as the window shows it (through `deidentification` when given); ""
// for a message that cannot be read. Runs on a worker: the file is opened
// apart. Stops early, with fewer values, once `cancelled` is set; throws
// std::runtime_error when the file cannot be opened.
std::vector<std::string> MatchValues(const std::string& path, const MessageSpans& spans,
                                     const Place& place, Deidentification* deidentification,
                                     const std::atomic<bool>& cancelled);

// For each message of A, the index of its match in B, or -1; and the same for
// B in A.
struct Pairing {
    std::vector<int> a_to_b;
    std::vector<int> b_to_a;
};
Pairing PairMessages(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace qax::viewer
