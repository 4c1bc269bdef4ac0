// The journal over a disk that loses power: a workload (messages arriving
// together and apart, names taken, a retransmission of the same bytes, a file
// taken away by a consumer, journal files turned over) is cut at every step,
// then recovered (and the recovery cut at every step too), and what the folder
// holds is checked against what was acknowledged. The same workload also meets
// a sync that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <qaxhl7/Errors.h>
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

// Messages in groups: the messages of a group arrive together. The last one is
// the first sent again, the same bytes.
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
    workload.back().push_back(workload.front().front());
    return workload;
}

std::vector<Sent> AllSent() {
    std::vector<Sent> sent;
    for (const auto& group : Workload()) sent.insert(sent.end(), group.begin(), group.end());
    return sent;
}

// Files in the folder before the receiver ever ran there.
const std::map<std::string, std::string> kEarlier = {
    {"A.hl7", "an earlier A"},
    {"notes.txt", "not a message"},
    {".qaxhl7-999999999-x.hl7", "a file the receiver does not own"},
};
// Taken away by a consumer after the first group: a gap before A_1.hl7.
constexpr char kConsumed[] = "A.hl7";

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
            if (n > 0 && n == static_cast<int>(Workload().front().size())) {
                disk->Remove(std::string(kOut) + "/" + kConsumed);
            }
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
// were (the consumed one may be gone), a file of its own for each message
// acknowledged, with its exact bytes, at most one for any other message sent,
// and nothing else. Messages of the same bytes are told apart by counting
// files, each name a file of its own.
void ExpectKept(SimulatedDisk& disk, const std::set<int>& acknowledged) {
    const std::vector<Sent> sent = AllSent();
    const std::map<std::string, std::string> files = disk.FilesIn(kOut);
    std::map<std::string, int> files_of;  // by bytes
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        // Once consumed, the name is free for a message.
        if (const auto earlier = kEarlier.find(name);
            earlier != kEarlier.end() && (name != kConsumed || bytes == earlier->second)) {
            EXPECT_EQ(bytes, earlier->second) << name << " changed";
            continue;
        }
        EXPECT_FALSE(name.starts_with(".")) << name;
        for (const std::string& other : names) {
            EXPECT_FALSE(
                disk.SameFile(std::string(kOut) + "/" + name, std::string(kOut) + "/" + other))
                << name << " and " << other << " are one file";
        }
        names.push_back(name);
        ++files_of[bytes];
    }
    for (const auto& [name, bytes] : kEarlier) {
        EXPECT_TRUE(files.contains(name) || name == kConsumed) << name;
    }
    std::map<std::string, int> sent_of;
    std::map<std::string, int> acknowledged_of;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ++sent_of[sent[i].bytes];
        if (acknowledged.contains(static_cast<int>(i))) ++acknowledged_of[sent[i].bytes];
    }
    for (const auto& [bytes, count] : files_of) {
        EXPECT_LE(count, sent_of[bytes]) << "more files than messages sent: " << bytes;
    }
    for (const auto& [bytes, count] : acknowledged_of) {
        EXPECT_GE(files_of[bytes], count)
            << "an acknowledged message has no file of its own: " << bytes;
    }
    EXPECT_EQ(disk.NameBeforeData(), "") << "a name reached the disk before its data";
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
    ASSERT_EQ(all.size(), AllSent().size());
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
            EXPECT_EQ(disk->NameBeforeData(), "") << "a name reached the disk before its data";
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

// A journal folder left by an earlier run that stopped before it was durable is
// made durable before the journal relies on it.
TEST(JournalCrash, AJournalFolderLeftUnsyncedIsMadeDurableFirst) {
    const std::string journal = std::string(kOut) + "/.qaxhl7-journal";
    std::uint64_t steps = 0;
    {
        std::set<int> all;
        const auto whole = FreshDisk();
        whole->MakeFolder(journal);
        whole->CutPowerAt(0);
        ASSERT_TRUE(RunWorkload(whole, all));
        steps = whole->Operations();
    }
    for (std::uint64_t k = 1; k <= steps; ++k) {
        SCOPED_TRACE("power cut before step " + std::to_string(k));
        std::set<int> acknowledged;
        const auto disk = FreshDisk();
        disk->MakeFolder(journal);
        disk->CutPowerAt(k);
        ASSERT_FALSE(RunWorkload(disk, acknowledged));
        const auto restarted = disk->AfterPowerCut(k);
        ASSERT_TRUE(Restart(restarted));
        ExpectKept(*restarted, acknowledged);
        if (HasFailure()) return;
    }
}

// A sync that fails may have dropped what it was to write: the journal stops
// there (later messages are refused, no file is recorded as made) and keeps its
// journal, from which the next start, after the power went, makes every file.
TEST(JournalCrash, AFailedSyncStopsTheJournalAndTheNextStartMakesEveryFile) {
    std::set<int> all;
    const auto whole = FreshDisk();
    ASSERT_TRUE(RunWorkload(whole, all));
    const std::uint64_t syncs = whole->Syncs();
    ASSERT_GT(syncs, 2u);
    for (std::uint64_t k = 1; k <= syncs; ++k) {
        SCOPED_TRACE("sync " + std::to_string(k) + " fails");
        std::set<int> acknowledged;
        const auto disk = FreshDisk();
        disk->FailSyncAt(k);
        try {
            ASSERT_TRUE(RunWorkload(disk, acknowledged));
        } catch (const ESystemError&) {
            // The start itself failed: nothing was acknowledged.
            EXPECT_TRUE(acknowledged.empty());
        }
        // The last sync is that of the journal's removal.
        const std::vector<std::string> names = disk->List(kOut);
        if (k < syncs) {
            EXPECT_NE(std::find(names.begin(), names.end(), ".qaxhl7-journal"), names.end())
                << "the journal went on after the failure";
        }
        EXPECT_EQ(disk->NameBeforeData(), "") << "a name reached the disk before its data";
        for (std::uint64_t seed = 0; seed < 2; ++seed) {
            const auto restarted = disk->AfterPowerCut(k * 2 + seed);
            ASSERT_TRUE(Restart(restarted));
            ExpectKept(*restarted, acknowledged);
        }
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace qax
