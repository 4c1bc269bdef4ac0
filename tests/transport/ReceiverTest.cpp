// The receiving engine on loopback: bytes kept exactly, acknowledgments in kind,
// frames refused with their reason, the journal across a SIGKILL, stop, and the
// listener's limits. Every wait is bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <qaxhl7/Receiver.h>

#include "TempDir.h"
#include "transport/LoopbackPeer.h"
#include "transport/RunningReceiver.h"

namespace qax {
namespace {

using namespace qax::test;
namespace fs = std::filesystem;

// Binary mode and a copy of the stream buffer bring each byte over unchanged. A file that can't be
// opened reads as "".
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The message files of a folder (hidden entries apart) with their content.
std::map<std::string, std::string> Kept(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The name is tested before reading, as the journal is a hidden folder and not a file to
        // read.
        if (!name.starts_with(".")) files[name] = ReadFile(entry.path());
    }
    return files;
}

// Counterpart of Kept: names only, folders included, so a journal folder left behind shows up
// here.
std::vector<std::string> Hidden(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    return names;
}

// Field `n` of a segment line cut at '|' (an MSH line's MSH-k is field k - 1).
std::string FieldOf(const std::string& line, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        start = line.find('|', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    // In the last field find gives npos, and npos - start is still at least the rest of the line,
    // so substr runs to its end.
    return line.substr(start, line.find('|', start) - start);
}

// First segment of that name, without its CR, or "" when there is none. The last segment needs no
// CR.
std::string LineOf(const std::string& text, const std::string& name) {
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\r', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // The '|' belongs to the match, so a longer segment name with the same beginning isn't
        // taken.
        if (line.starts_with(name + "|")) return line;
        start = end + 1;
    }
    return {};
}

// Whether the peer closes the connection (within the tests' wait limit).
bool PeerClosed(int fd) {
    // The condition is never met, so bytes that arrive don't end the wait, and a false result from
    // ReadUntil is taken as the close.
    std::string ignored;
    return !ReadUntil(fd, ignored, [](const std::string&) { return false; });
}

// The tail starts with its own '|' and carries the fields from MSH-11 on: "|P|2.3" sets MSH-11 to
// P and MSH-12 to 2.3. The CR that ends the MSH segment is added here, so a body starting with
// "\n" makes a CR LF line end.
std::string Message(const std::string& control, const std::string& msh_tail,
                    const std::string& body) {
    return "MSH|^~\\&|SRC|FAC|||20240131142530||ADT^A08|" + control + msh_tail + "\r" + body;
}

// Sends one frame and reads one reply frame; "" when none came (or the
// connection closed first).
std::string Exchange(int fd, const std::string& frame_bytes) {
    SendAll(fd, Framed(frame_bytes));
    std::string reply;
    ReadUntil(fd, reply, [](const std::string& r) { return CountEnds(r) >= 1; });
    if (CountEnds(reply) == 0) return {};
    // Drops the start byte and the end. With the end found at position p, the text is the p - 1
    // bytes from position 1. Whatever was read after the first frame is lost, so a caller sends
    // one message at a time.
    return reply.substr(1, reply.find(kEnd) - 1);
}

TEST(Receiver, KeepsTheBytesAsReceivedAndAnswersInKind) {
    const struct {
        const char* name;
        std::string message;
        std::string file;
        std::string msh11, msh12, msh18;  // echoed
    } cases[] = {
        {"Latin-1", Message("L1", "|P|2.3|||||CA|8859/1", "PID|1||1||M\xFCller^Jos\xE9\r"),
         "L1.hl7", "P", "2.3", "8859/1"},
        {"UTF-8, CR LF line ends",
         Message("U1", "|T^A|2.5||||||UNICODE UTF-8",
                 "\nPID|1||1||M\xC3\xBCller^\xE6\x97\xA5\r\nZ\xE2\x82\xAC|\x80\r\n"),
         "U1.hl7", "T^A", "2.5", "UNICODE UTF-8"},
        {"no character set declared", Message("A1", "|D|2.4", "PID|1||1||DOE\r"), "A1.hl7", "D",
         "2.4", ""},
        {"a byte of every value", Message("B1", "|P|2.3", std::string("\x01\x7F\xFE\xFF\x0B")),
         "B1.hl7", "P", "2.3", ""},
    };
    const TempDir dir;
    RunningReceiver running(dir.Path());
    const Fd client = ConnectTo(running.Port());
    std::map<std::string, std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ack = Exchange(client.get(), c.message);
        const std::string msh = LineOf(ack, "MSH");
        // The trigger event comes from the message: ADT^A08 is answered with ACK^A08.
        EXPECT_EQ(FieldOf(msh, 8), "ACK^A08");
        EXPECT_EQ(FieldOf(msh, 4) + "|" + FieldOf(msh, 5), "SRC|FAC");  // MSH-5, MSH-6
        EXPECT_EQ(FieldOf(msh, 10), c.msh11);
        EXPECT_EQ(FieldOf(msh, 11), c.msh12);
        EXPECT_EQ(FieldOf(msh, 17), c.msh18);
        // The control IDs in this table are two characters long and start the file name, so
        // "L1.hl7" gives L1.
        EXPECT_EQ(LineOf(ack, "MSA"), "MSA|AA|" + c.file.substr(0, 2));
        expected[c.file] = c.message;
    }
    // The folder is compared only after Stop, so the checks don't depend on when a file appears
    // relative to its answer, and the journal has had its chance to go.
    running.Stop();
    EXPECT_EQ(Kept(dir.Path()), expected);
    EXPECT_TRUE(Hidden(dir.Path()).empty()) << "the journal goes on a clean stop";
    EXPECT_TRUE(running.Log().empty());
}

TEST(Receiver, FramesRefusedWithTheirReason) {
    // 253 bytes in all, but its MSH segment ends at byte 53, inside the limit of 128, so the
    // refusal can still name BIG. The answer must give the full length, which means counting goes
    // on past the limit.
    const std::string big = Message("BIG", "|P|2.3", std::string(200, 'x'));
    const struct {
        const char* name;
        std::string message;
        std::string msa;  // MSA line of the answer
        std::string log;  // the end of the log line
    } cases[] = {
        {"over the limit", big,
         "MSA|AE|BIG|message of " + std::to_string(big.size()) +
             " bytes, over the limit of 128 bytes",
         "message \"BIG\" refused: message of " + std::to_string(big.size()) +
             " bytes, over the limit of 128 bytes"},
        {"no MSH", "PID|1||1\r", "MSA|AE||no MSH segment",
         "frame of 9 bytes refused: no MSH segment"},
        {"kept after both", Message("OK", "|P|2.3", "PID|1\r"), "MSA|AA|OK", ""},
    };
    const TempDir dir;
    RunningReceiver running(dir.Path(),
                            [](MessageReceiver& r) { r.Listener().MaxFrameLength = 128; });
    const Fd client = ConnectTo(running.Port());  // one connection for all: none is closed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineOf(Exchange(client.get(), c.message), "MSA"), c.msa);
    }
    running.Stop();
    EXPECT_EQ(Kept(dir.Path()),
              (std::map<std::string, std::string>{{"OK.hl7", Message("OK", "|P|2.3", "PID|1\r")}}));
    const std::vector<std::string> log = running.Log();
    ASSERT_EQ(log.size(), 2u);
    // Log lines match the rows by index because one connection sends them in order and the only
    // row that logs nothing comes last. Just the ends are compared, as the peer's port at the
    // front varies.
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_TRUE(log[i].starts_with("127.0.0.1:")) << log[i];
        EXPECT_TRUE(log[i].ends_with(cases[i].log)) << log[i];
    }
}

TEST(Receiver, NamesFromControlIdsAreVisibleAndSurviveARestart) {
    // A leading '.' becomes '_'. An empty ID gets a fixed name, and a second one a numbered name,
    // so it doesn't replace the first.
    const struct {
        std::string control;  // MSH-10
        std::string file;
    } cases[] = {
        {".qaxhl7-999999999-x", "_qaxhl7-999999999-x.hl7"},
        {".hidden1", "_hidden1.hl7"},
        {"", "no-control-id.hl7"},
        {"", "no-control-id_1.hl7"},
    };
    const TempDir dir;
    dir.Write(".qaxhl7-999999999-x", "not the receiver's");  // a hidden file of someone else
    std::map<std::string, std::string> expected;
    {
        // The block ends this receiver before the next one starts, because a folder in use refuses
        // a second receiver.
        RunningReceiver running(dir.Path());
        const Fd client = ConnectTo(running.Port());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            // The file name goes into the body so that the two messages with an empty ID differ,
            // and a swapped or overwritten file would show.
            const std::string message = Message(c.control, "|P|2.3", "PID|" + c.file + "\r");
            EXPECT_EQ(FieldOf(LineOf(Exchange(client.get(), message), "MSA"), 1), "AA");
            expected[c.file] = message;
        }
    }
    const RunningReceiver restarted(dir.Path());
    // The restart must neither remove nor rename what the first receiver kept.
    EXPECT_EQ(Kept(dir.Path()), expected);
    EXPECT_EQ(ReadFile(dir / ".qaxhl7-999999999-x"), "not the receiver's");
}

TEST(Receiver, AFolderThatCannotBeUsedIsAnErrorAtStart) {
    const TempDir dir;
    EXPECT_THROW(MessageReceiver((dir / "missing").string()), ESystemError);
    // Has to stay alive through the try block: it is what makes the folder count as in use. The
    // refusal comes from the second constructor, before anything runs.
    const MessageReceiver first(dir.Path().string());
    try {
        MessageReceiver second(dir.Path().string());
        FAIL() << "two receivers share one folder";
    } catch (const ESystemError& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another receiver"), std::string::npos);
    }
    // A journal folder that is a symbolic link is refused, its target untouched.
    const TempDir other;
    std::filesystem::create_directory(other / "target");
    // Named like a journal file, so a receiver that followed the link would find something it
    // could take for its own.
    std::ofstream(other / "target" / "journal-1") << "not the receiver's";
    std::filesystem::create_directory_symlink(other / "target", other / ".qaxhl7-journal");
    EXPECT_THROW(MessageReceiver(other.Path().string()), ESystemError);
    EXPECT_TRUE(std::filesystem::exists(other / "target" / "journal-1"));
}

TEST(Receiver, StopAnswersWhatIsKeptAtOnce) {
    const TempDir dir;
    // Answers wait far longer than the test waits for them.
    RunningReceiver running(dir.Path(),
                            [](MessageReceiver& r) { r.Listener().ReplyDelay = 60000; });
    const Fd client = ConnectTo(running.Port());
    SendAll(client.get(), Framed(Message("D1", "|P|2.3", "PID|1\r")));
    // Waits up to 3 seconds for the file. With a reply delay of 60 seconds, the message is then
    // kept but its answer is still held back.
    for (int i = 0; i < 300 && !Kept(dir.Path()).contains("D1.hl7"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(Kept(dir.Path()).contains("D1.hl7"));
    // On a thread of its own, so that the answer can be read here while the stop is under way.
    std::thread stopping([&] { running.Stop(); });
    std::string reply;
    ReadUntil(client.get(), reply, [](const std::string& r) { return CountEnds(r) >= 1; });
    // Joined before the checks, since destroying a std::thread that is still joinable ends the
    // program.
    stopping.join();
    EXPECT_EQ(LineOf(reply.substr(1), "MSA"), "MSA|AA|D1");
    EXPECT_TRUE(PeerClosed(client.get()));
}

TEST(Receiver, TheJournalIsRotatedOnceItsMessagesHaveTheirFiles) {
    const TempDir dir;
    MessageJournal::Settings small;
    // Each message has about 354 bytes, so 200 of them come to some 70 KB, or more than 17 files
    // of this size if none were removed.
    small.SegmentSize = 4096;  // a few messages per journal file
    RunningReceiver running(dir.Path(), {}, small);
    const Fd client = ConnectTo(running.Port());
    for (int i = 0; i < 200; ++i) {
        const std::string id = "R" + std::to_string(i);
        ASSERT_EQ(
            LineOf(Exchange(client.get(), Message(id, "|P|2.3", std::string(300, 'r'))), "MSA"),
            "MSA|AA|" + id);
    }
    std::size_t journal_files = 0;
    // Old journal files may go a little after the last answer, so the count is polled for up to 3
    // seconds.
    for (int i = 0; i < 300; ++i) {
        journal_files = 0;
        for (const auto& entry : fs::directory_iterator(dir / ".qaxhl7-journal")) {
            journal_files += entry.path().filename().string().starts_with("journal-");
        }
        if (journal_files <= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(journal_files, 2u);
    running.Stop();
    // Removing journal files must not cost a message: each of the 200 has its own file.
    EXPECT_EQ(Kept(dir.Path()).size(), 200u);
}

// ---------------------------------------------------------------------------
// SIGKILL mid-stream, then a restart on the same folder.

// Runs a receiver on `folder` in a child process; sets the port it listens on.
// The child never returns into the test.
pid_t StartChild(const fs::path& folder, std::uint16_t& port) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    // The fork copies unwritten stdio buffers too; flushing first leaves nothing that both
    // processes could print.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // Each way out of the child is an _exit, which skips the destructors and exit handlers
        // copied from the test process. The status tells the cause: 0 for a clean stop, 2 for an
        // exception, 3 when the port couldn't be sent.
        try {
            MessageReceiver receiver(folder.string());
            receiver.Listener().Port = 0;
            receiver.Listener().Threads = 2;
            receiver.Listener().Open();
            // Set before the port is sent, because the parent may send SIGTERM as soon as it knows
            // the port. Without the handler in place that signal would simply kill the child.
            receiver.Listener().StopOnSignal(SIGTERM);
            const std::uint16_t bound = receiver.Listener().BoundPort();
            // Sent only once the listener is open, so the parent can connect right after reading
            // it.
            if (::write(pipe_fds[1], &bound, sizeof bound) != sizeof bound) ::_exit(3);
            receiver.Run();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    port = 0;
    // The parent has closed its own write end, so a child that dies early gives end of file, not a
    // full wait, and the port stays 0. After a failed fork the same happens, and -1 is returned.
    if (WaitReadable(pipe_fds[0], 10 * kWaitLimit)) {
        if (::read(pipe_fds[0], &port, sizeof port) != sizeof port) port = 0;
    }
    ::close(pipe_fds[0]);
    return pid;
}

// Polls, so that a child that hangs can't hang the test. After the limit it is killed and reaped,
// but -1 is returned and not its status: death by this SIGKILL would look just like the one the
// kill test expects.
int WaitChild(pid_t pid) {
    int status = 0;
    for (int waited = 0; waited < 10 * kWaitLimit; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

TEST(Receiver, EveryAcknowledgedMessageSurvivesASigkillOnce) {
    const TempDir dir;
    std::map<std::string, std::string> sent;  // MSH-10 -> bytes
    // Only IDs whose own AA answer was read. A message killed in flight may or may not have been
    // kept, so nothing requires it to be there.
    std::set<std::string> acknowledged;
    // Runs on through the rounds, so no ID is used twice and files from earlier rounds stay
    // checkable.
    int number = 0;
    // Several rounds: the kill comes at a different point of the work each time.
    for (int round = 0; round < 3; ++round) {
        std::uint16_t port = 0;
        const pid_t child = StartChild(dir.Path(), port);
        ASSERT_GT(child, 0);
        ASSERT_NE(port, 0);
        std::vector<Fd> clients;
        for (int i = 0; i < 4; ++i) clients.push_back(ConnectTo(port));
        std::vector<std::string> waiting(clients.size());
        std::vector<std::string> received(clients.size());
        for (int turn = 0; turn < 12; ++turn) {
            // One message on each connection, then their answers.
            for (std::size_t c = 0; c < clients.size(); ++c) {
                const std::string id = "K" + std::to_string(number++);
                // The body grows by 97 bytes a turn, from 0 to 776 at turn 8, so the journal gets
                // records of different lengths.
                sent[id] = Message(id, "|P|2.3||||||8859/1",
                                   "PID|1||" + id + "||M\xFCller\r" + std::string(turn * 97, 'z'));
                waiting[c] = id;
                SendAll(clients[c].get(), Framed(sent[id]));
            }
            // Breaks at turn 8, 9 or 10, always below 12, so each round ends with four messages
            // sent and their answers unread.
            if (turn == 8 + round) break;  // killed with these in flight
            for (std::size_t c = 0; c < clients.size(); ++c) {
                received[c].clear();
                ReadUntil(clients[c].get(), received[c],
                          [](const std::string& r) { return CountEnds(r) >= 1; });
                if (LineOf(received[c].substr(1), "MSA") == "MSA|AA|" + waiting[c]) {
                    acknowledged.insert(waiting[c]);
                }
            }
        }
        ::kill(child, SIGKILL);
        // Death by SIGKILL also shows that the child was still running until then and hadn't ended
        // by itself.
        const int killed = WaitChild(child);
        EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    }
    // The restart makes the files of what the journal kept, then stops cleanly.
    std::uint16_t port = 0;
    // A port other than 0 shows that the receiver started on the folder and journal the killed one
    // left behind.
    const pid_t child = StartChild(dir.Path(), port);
    ASSERT_NE(port, 0);
    ::kill(child, SIGTERM);
    const int status = WaitChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The rounds read 8, 9 and 10 full turns, 27 x 4 = 108 answers if all arrive. At least 96 are
    // required, so the checks below can't pass on an almost empty set.
    ASSERT_GE(acknowledged.size(), 3u * 8 * 4);
    std::map<std::string, int> copies;
    for (const auto& [name, content] : Kept(dir.Path())) {
        // Cuts at the first '_' or '.', so K12.hl7 and a numbered K12_1.hl7 both count for K12.
        // This needs IDs that contain neither character.
        const std::string id = name.substr(0, name.find_first_of("_."));
        ASSERT_TRUE(sent.contains(id)) << name;
        EXPECT_EQ(content, sent[id]) << name << ": kept byte for byte";
        ++copies[id];
    }
    // Indexing adds a count of 0 for a missing ID, so a lost message fails here. The next loop
    // also covers messages that were kept but never acknowledged.
    for (const std::string& id : acknowledged) EXPECT_EQ(copies[id], 1) << id;
    for (const auto& [id, count] : copies) EXPECT_EQ(count, 1) << id << ": no message twice";
    EXPECT_TRUE(Hidden(dir.Path()).empty()) << "no journal or temporary file is left";
}

// ---------------------------------------------------------------------------
// Limits of the listener.

TEST(ListenerLimits, ThreeHundredIdleConnectionsWhileAClientIsServed) {
    // The client ends alone take 300 descriptors and the receiver needs as many for its own, so a
    // low soft limit is raised to 1024. A higher one is left alone, as is one whose hard limit
    // doesn't allow it.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 1024 && files.rlim_max >= 1024) {
        files.rlim_cur = 1024;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const TempDir dir;
    RunningReceiver running(dir.Path());
    std::vector<Fd> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(ConnectTo(running.Port()));
    SendAll(idle.back().get(), "\x0BMSH|");  // one of them half-way through a frame
    const Fd client = ConnectTo(running.Port());
    for (int i = 0; i < 3; ++i) {
        const std::string id = "S" + std::to_string(i);
        EXPECT_EQ(LineOf(Exchange(client.get(), Message(id, "|P|2.3", "PID|1\r")), "MSA"),
                  "MSA|AA|" + id);
    }
    // A closed connection would be readable, as end of file. The front one has been idle the
    // longest.
    EXPECT_FALSE(WaitReadable(idle.front().get(), 0)) << "idle connections stay open";
}

TEST(ListenerLimits, OverTheLimitAndIdleConnectionsAreClosedAndLogged) {
    const TempDir dir;
    RunningReceiver running(dir.Path(), [](MessageReceiver& r) {
        r.Listener().MaxConnections = 2;
        r.Listener().IdleTimeout = 500;
    });
    const Fd first = ConnectTo(running.Port());
    const Fd second = ConnectTo(running.Port());
    // Connecting still succeeds, because the system completes the handshake before the receiver
    // decides; the refusal shows as a close.
    const Fd third = ConnectTo(running.Port());
    EXPECT_TRUE(PeerClosed(third.get())) << "over the limit: closed at once";
    // The refusal leaves the open connections working. This exchange also gives the second
    // connection a later last activity than the first.
    EXPECT_EQ(LineOf(Exchange(second.get(), Message("M1", "|P|2.3", "")), "MSA"), "MSA|AA|M1");
    // Silent past the idle limit: closed, and a place is free again.
    EXPECT_TRUE(PeerClosed(first.get()));
    EXPECT_TRUE(PeerClosed(second.get()));
    const Fd fourth = ConnectTo(running.Port());
    EXPECT_EQ(LineOf(Exchange(fourth.get(), Message("M2", "|P|2.3", "")), "MSA"), "MSA|AA|M2");
    running.Stop();
    // Log lines are reduced to their kind, since the start of each line varies. An unexpected line
    // is kept whole, so it fails the comparison and shows its text.
    std::vector<std::string> kinds;
    for (const std::string& line : running.Log()) {
        if (line.ends_with("connection refused: 2 connections open, the limit")) {
            kinds.push_back("refused");
        } else if (line.ends_with("connection closed: idle for 500 ms")) {
            kinds.push_back("idle");
        } else {
            kinds.push_back(line);
        }
    }
    // One refusal for the third connection, then an idle close for the first and the second. The
    // fourth is ended by Stop and adds no line.
    EXPECT_EQ(kinds, (std::vector<std::string>{"refused", "idle", "idle"}));
}

}  // namespace
}  // namespace qax
