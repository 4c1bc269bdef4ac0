// The journal over a disk that loses power: a workload (messages arriving
// together and apart, names taken, journal files turned over) is cut at every
// step, then recovered (and the recovery cut at every step too), and what the
// folder holds is checked against what was acknowledged.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <qaxhl7/Journal.h>

#include "transport/SimulatedDisk.h"

namespace qax {
namespace {

using test::PowerCut;
using test::SimulatedDisk;

constexpr char kOut[] = "out";

struct Sent {
    std::string control;  // MSH-10
    std::string bytes;
};

// Messages in groups: the messages of a group arrive together.
std::vector<std::vector<Sent>> Workload() {
    const std::vector<std::vector<std::string>> groups = {
        {"A", "B"}, {"A"}, {""}, {".hidden", "C", "C"}, {"D"}};
    std::vector<std::vector<Sent>> workload;
    int n = 0;
    for (const auto& group : groups) {
        workload.emplace_back();
        for (const std::string& control : group) {
            const std::string body(40 + 30 * (n % 3), static_cast<char>('a' + n));
            workload.back().push_back({control, "MSH|^~\\&|S||||||ADT^A08|" + control + "|P|2.3\r" +
                                                    "PID|" + std::to_string(n) + "|" + body +
                                                    "\r"});
            ++n;
        }
    }
    return workload;
}

// Files in the folder before the receiver ever ran there.
const std::map<std::string, std::string> kEarlier = {
    {"A.hl7", "an earlier A"},
    {"notes.txt", "not a message"},
    {".qaxhl7-999999999-x.hl7", "a file the receiver does not own"},
};

MessageJournal::Settings OnDisk(const std::shared_ptr<SimulatedDisk>& disk) {
    MessageJournal::Settings settings;
    settings.SegmentSize = 512;  // a journal file holds a few messages
    settings.Files = disk;
    settings.Threads = false;
    return settings;
}

// Runs the workload on `disk`; `acknowledged` gets the index of each message the
// journal said could be acknowledged. Returns false when the power was cut.
bool RunWorkload(const std::shared_ptr<SimulatedDisk>& disk, std::set<int>& acknowledged) {
    try {
        MessageJournal journal(kOut, OnDisk(disk));
        int n = 0;
        for (const auto& group : Workload()) {
            for (const Sent& sent : group) {
                journal.Append(sent.control, "hl7", sent.bytes,
                               [&acknowledged, n](const std::string& error) {
                                   if (error.empty()) acknowledged.insert(n);
                               });
                ++n;
            }
            journal.Settle();
        }
        journal.Close();
        return true;
    } catch (const PowerCut&) {
        return false;
    }
}

// Starts and stops a receiver's journal on `disk`; false when the power was cut.
bool Restart(const std::shared_ptr<SimulatedDisk>& disk) {
    try {
        MessageJournal journal(kOut, OnDisk(disk));
        journal.Close();
        return true;
    } catch (const PowerCut&) {
        return false;
    }
}

// What the folder must hold after a clean restart: the earlier files as they
// were, one file for each message acknowledged with its exact bytes, at most one
// for any other message sent, and nothing else.
void ExpectKept(SimulatedDisk& disk, const std::set<int>& acknowledged) {
    std::vector<Sent> sent;
    for (const auto& group : Workload()) sent.insert(sent.end(), group.begin(), group.end());
    const std::map<std::string, std::string> files = disk.FilesIn(kOut);
    std::map<int, int> copies;
    for (const auto& [name, bytes] : files) {
        if (const auto earlier = kEarlier.find(name); earlier != kEarlier.end()) {
            EXPECT_EQ(bytes, earlier->second) << name << " changed";
            continue;
        }
        EXPECT_FALSE(name.starts_with(".")) << name;
        int found = -1;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].bytes == bytes) found = static_cast<int>(i);
        }
        EXPECT_GE(found, 0) << name << " holds bytes of no message sent";
        ++copies[found];
    }
    for (const auto& [name, bytes] : kEarlier) EXPECT_TRUE(files.contains(name)) << name;
    for (const int n : acknowledged) EXPECT_EQ(copies[n], 1) << "message " << n;
    for (const auto& [n, count] : copies) EXPECT_LE(count, 1) << "message " << n << " twice";
    std::string left;
    for (const std::string& name : disk.List(kOut)) {
        if (!files.contains(name)) left += name + " ";
    }
    EXPECT_EQ(left, "") << "the journal folder is left";
}

std::shared_ptr<SimulatedDisk> FreshDisk() {
    auto disk = std::make_shared<SimulatedDisk>(kOut);
    for (const auto& [name, bytes] : kEarlier)
        disk->PutDurableFile(std::string(kOut) + "/" + name, bytes);
    return disk;
}

TEST(JournalCrash, EveryAcknowledgedMessageHasOneFileAfterAPowerCutAtAnyStep) {
    std::set<int> all;
    const auto whole = FreshDisk();
    ASSERT_TRUE(RunWorkload(whole, all));
    ASSERT_EQ(all.size(), 8u);
    ExpectKept(*whole, all);
    const std::uint64_t steps = whole->Operations();

    std::uint64_t crash_points = 0;
    for (std::uint64_t k = 1; k <= steps; ++k) {
        for (std::uint64_t seed = 0; seed < 2; ++seed) {
            SCOPED_TRACE("power cut before step " + std::to_string(k) + ", seed " +
                         std::to_string(seed));
            std::set<int> acknowledged;
            const auto disk = FreshDisk();
            disk->CutPowerAt(k);
            ASSERT_FALSE(RunWorkload(disk, acknowledged));
            ++crash_points;
            const std::uint64_t variant = k * 2 + seed;
            // A clean restart, and the restart itself cut at each of its steps.
            const auto restarted = disk->AfterPowerCut(variant);
            ASSERT_TRUE(Restart(restarted));
            ExpectKept(*restarted, acknowledged);
            for (std::uint64_t j = 1; j <= restarted->Operations(); ++j) {
                SCOPED_TRACE("and before step " + std::to_string(j) + " of the restart");
                const auto again = disk->AfterPowerCut(variant);
                again->CutPowerAt(j);
                ASSERT_FALSE(Restart(again));
                ++crash_points;
                const auto last = again->AfterPowerCut(variant + j);
                ASSERT_TRUE(Restart(last));
                ExpectKept(*last, acknowledged);
            }
            if (HasFailure()) return;
        }
    }
    std::printf("journal crash points run: %llu (%llu steps in the workload)\n",
                static_cast<unsigned long long>(crash_points),
                static_cast<unsigned long long>(steps));
}

}  // namespace
}  // namespace qax
