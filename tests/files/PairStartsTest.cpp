#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <qaxhl7/PairStarts.h>

namespace qax {
namespace {

// PairStarts finds, sixteen bytes at a time and in the tail one by one, the
// offsets a byte-by-byte scan finds: every length of text and start, bytes of
// every high half (with and without the top bit), pairs added twice, and
// nothing left of the pairs once cleared.
TEST(PairStarts, FindsWhatAByteByByteScanFinds) {
    std::mt19937 random(7);
    auto byte = [&] { return static_cast<unsigned char>(random() % 256); };
    PairStarts starts;
    for (int round = 0; round < 200; ++round) {
        starts.Clear();
        std::vector<std::pair<unsigned char, unsigned char>> pairs;
        const int count = 1 + static_cast<int>(random() % 20);
        for (int i = 0; i < count; ++i) pairs.emplace_back(byte(), byte());
        // Made of the pairs' own bytes, so that they stand in it often.
        std::string text;
        const std::size_t size = random() % 90;
        while (text.size() < size) {
            const auto& pair = pairs[random() % pairs.size()];
            text += static_cast<char>(random() % 3 == 0 ? byte() : pair.first);
            text += static_cast<char>(random() % 3 == 0 ? byte() : pair.second);
        }
        for (const auto& [first, second] : pairs) {
            starts.Add(first, second);
            starts.Add(first, second);
        }
        const std::size_t begin = text.empty() ? 0 : random() % text.size();
        std::vector<std::size_t> expected;
        for (std::size_t at = begin; at + 1 < text.size(); ++at) {
            for (const auto& [first, second] : pairs) {
                if (static_cast<unsigned char>(text[at]) == first &&
                    static_cast<unsigned char>(text[at + 1]) == second) {
                    expected.push_back(at);
                    break;
                }
            }
        }
        std::vector<std::size_t> found{12345};  // what is found is added after
        starts.Find(text.data(), begin, text.size(), found);
        expected.insert(expected.begin(), 12345);
        ASSERT_EQ(found, expected) << "round " << round;
    }
    starts.Clear();
    const std::string text(64, 'a');
    std::vector<std::size_t> found;
    starts.Find(text.data(), 0, text.size(), found);
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(starts.Has('a', 'a'));
}

}  // namespace
}  // namespace qax
