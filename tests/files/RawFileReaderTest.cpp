/*
 * Checks that RawFileReader gives each message with its number, its offset in the file and its
 * bytes, and that its constructor refuses input that holds no message. ReadAll drains a reader
 * into Read records, which are compared with tables or with the files that Build makes together
 * with their expected messages. On those files, ReadRanges checks that neighbouring byte ranges
 * yield each message exactly once wherever the cuts fall. Streams, the length limit and the
 * parsing and splitting of ByteRange are checked as well.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <qaxhl7/RawFileReader.h>
#include "TestSupport.h"

namespace qax {
namespace {

using namespace std::string_literals;

// A copy of one message that owns its bytes, so it stays valid while the reader goes on to fill
// the same RawFileMessage again.
struct Read {
    std::uint64_t number;
    std::uint64_t offset;
    std::string bytes;
    bool operator==(const Read&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Read.
// PrintToString shows line ends and framing bytes as escapes, which keeps a failure readable.
void PrintTo(const Read& r, std::ostream* os) {
    *os << "#" << r.number << " @" << r.offset << " " << ::testing::PrintToString(r.bytes);
}

// Also checks that a reader at its end stays there when asked again.
std::vector<Read> ReadAll(RawFileReader& reader) {
    std::vector<Read> all;
    RawFileMessage message;
    while (reader.Next(message)) {
        all.push_back({message.number, message.offset, std::string(message.bytes)});
    }
    EXPECT_FALSE(reader.Next(message));
    return all;
}

std::vector<Read> ReadAll(const std::string& path, std::optional<ByteRange> range = {}) {
    RawFileReader reader(path, range.value_or(ByteRange{}));
    return ReadAll(reader);
}

// Holds for ASCII only, where the high byte of a unit is zero. It adds no byte-order mark, so a
// caller that wants one puts it in front.
std::string Utf16LE(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string Utf16BE(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

TEST(RawFileReader, RefusesWhatHoldsNoMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
    // and 'E' is one.
    const std::string junk =
        "\x7F"
        "ELF\x02\x01\x01" +
        std::string(9, '\0') + "\x03\x00";
    const Case cases[] = {
        {"empty", "", "empty file"},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "empty file"},
        {"UTF-16 mark alone", "\xFF\xFE", "empty file"},
        {"UTF-16 LE without a mark", Utf16LE("MSH|^~\\&|A\rPID|1\r"),
         "UTF-16 without a byte-order mark"},
        {"UTF-16 BE without a mark", Utf16BE("MSH|^~\\&|A\r"), "UTF-16 without a byte-order mark"},
        {"binary", junk, "binary data"},
        {"NUL in a message", std::string("MSH|^~\\&|A\0B\r", 13), "binary data"},
        {"control bytes", "MSH|\x01\x02\x03\x04\x05\x06\x07\x08\r", "binary data"},
        {"first line not MSH", "PID|1\rMSH|^~\\&|A\r", "first line is not an MSH segment"},
        {"text", "hello world\n", "first line is not an MSH segment"},
        {"lower-case header", "msh|^~\\&|A\r", "first line is not an MSH segment"},
        {"batch lines only", "BHS|1\r\r\nBTS|0\r", "no MSH segment"},
        {"line ends only", "\r\n\r\n", "no MSH segment"},
        {"UTF-16 LE, first line not MSH", "\xFF\xFE" + Utf16LE("PID|1\r"),
         "first line is not an MSH segment"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("f.hl7", c.bytes);
        try {
            // The refusal comes from the constructor, before any message is asked for.
            RawFileReader reader(path);
            ADD_FAILURE() << "not refused";
        } catch (const ENoMessage& e) {
            EXPECT_EQ(std::string(e.what()), c.reason);
        }
        // Every range of the file gives the same refusal.
        EXPECT_THROW(RawFileReader(path, ByteRange{3, 9}), ENoMessage);
    }
    // A path that cannot be read is a system error, distinct from ENoMessage, which speaks of the
    // content.
    EXPECT_THROW(RawFileReader((dir.Path() / "none.hl7").string()), ESystemError);
    EXPECT_THROW(RawFileReader(dir.Path().string()), ESystemError);
}

TEST(RawFileReader, GivesEachMessageAsTheFileHoldsIt) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Read> expected;
        encoding::FileEncoding encoding = encoding::FileEncoding::Cp1252;
    };
    // Offsets count bytes of the file, before any decoding. In the first case the first message
    // takes 11 + 6 bytes, so the second starts at 17. A framed message starts at its 0x0B byte,
    // though that byte is not in its text: 1 + 17 + 2 gives 20. In the UTF-16 LE case the mark
    // takes 2 bytes and the first message 18 units, which gives 38.
    const Case cases[] = {
        {"CR, no final line end",
         "MSH|^~\\&|A\rPID|1\rMSH|^~\\&|B",
         {{1, 0, "MSH|^~\\&|A\rPID|1\r"}, {2, 17, "MSH|^~\\&|B"}}},
        {"LF and CR LF kept as they are",
         "MSH|^~\\&|A\r\nPID|1\nOBX|1\r\n",
         {{1, 0, "MSH|^~\\&|A\r\nPID|1\nOBX|1\r\n"}}},
        {"batch lines and empty lines left out",
         "FHS|^~\\&\rBHS|^~\\&\rMSH|^~\\&|A\r\rPID|1\rBTS|1\rMSH|^~\\&|B\rFTS|1\r",
         {{1, 18, "MSH|^~\\&|A\rPID|1\r"}, {2, 42, "MSH|^~\\&|B\r"}}},
        {"MLLP framing removed",
         "\x0BMSH|^~\\&|A\rPID|1\r\x1C\r\x0BMSH|^~\\&|B\r\x1C\r",
         {{1, 0, "MSH|^~\\&|A\rPID|1\r"}, {2, 20, "MSH|^~\\&|B\r"}}},
        {"bytes beyond ASCII as they are",
         "MSH|^~\\&|\xE9\xC3\xA9\r",
         {{1, 0, "MSH|^~\\&|\xE9\xC3\xA9\r"}}},
        {"other delimiters",
         "MSH$%~\\&$A\rPID$1\rMSH^~|\\&^B\r",
         {{1, 0, "MSH$%~\\&$A\rPID$1\r"}, {2, 17, "MSH^~|\\&^B\r"}}},
        {"UTF-8 mark skipped",
         "\xEF\xBB\xBFMSH|^~\\&|\xC3\xA9\r",
         {{1, 3, "MSH|^~\\&|\xC3\xA9\r"}},
         encoding::FileEncoding::Utf8},
        {"UTF-16 LE decoded",
         "\xFF\xFE" + Utf16LE("MSH|^~\\&|A\r\nPID|") + "\xE9\0\r\0"s + Utf16LE("MSH|^~\\&|B\r"),
         {{1, 2, "MSH|^~\\&|A\r\nPID|\xC3\xA9\r"}, {2, 38, "MSH|^~\\&|B\r"}},
         encoding::FileEncoding::Utf16LE},
        {"UTF-16 BE decoded",
         "\xFE\xFF" + Utf16BE("MSH|^~\\&|A\rMSH|^~\\&|B\r"),
         {{1, 2, "MSH|^~\\&|A\r"}, {2, 24, "MSH|^~\\&|B\r"}},
         encoding::FileEncoding::Utf16BE},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawFileReader reader(dir.Write("f.hl7", c.bytes));
        EXPECT_EQ(reader.Encoding(), c.encoding);
        // The size is that of the file as stored, with its mark, framing and batch lines.
        EXPECT_EQ(reader.FileSize(), c.bytes.size());
        EXPECT_EQ(ReadAll(reader), c.expected);
    }
}

// A file of messages of many lengths, line ends and framings, with the offset
// and bytes of each message known as it is built.
struct BuiltFile {
    // The file's content in its final encoding, while the texts in messages stay in UTF-8, as the
    // reader returns them.
    std::string bytes;
    std::vector<Read> messages;
};

// The remainders of i choose line end, framing, line length, extra lines and batch lines
// independently of each other, so that a moderate count gives many combinations. With utf16 set,
// the file starts with a mark and the same text takes two bytes per character.
BuiltFile Build(int count, std::size_t long_line, bool utf16) {
    BuiltFile file;
    auto put = [&](const std::string& ascii) { file.bytes += utf16 ? Utf16LE(ascii) : ascii; };
    if (utf16) file.bytes = "\xFF\xFE";
    put("BHS|^~\\&\r\n");
    const char* const ends[] = {"\r", "\n", "\r\n"};
    for (int i = 0; i < count; ++i) {
        const std::string end = ends[i % 3];
        const bool framed = i % 4 == 1;
        if (framed) put("\x0B");
        // The 0x0B is already written, so the offset steps back over it: one byte, or two in
        // UTF-16. In the 8-bit file, the BHS line takes 10 bytes and message 0 takes 41, so
        // message 1, the first framed one, starts at 51.
        const std::uint64_t offset = file.bytes.size() - (framed ? (utf16 ? 2 : 1) : 0);
        std::string text = "MSH|^~\\&|APP|" + std::to_string(i) + end;
        text += "PID|1||" + std::string(i % 5 == 2 ? long_line : i % 7, 'x') + end;
        // Starts like a header but has a letter where the separator belongs, so it must stay a
        // line of the current message, also when a range begins just before it.
        if (i % 3 == 0) text += "MSHX|not a header" + end;
        put(text);
        if (framed) put("\x1C\r");
        // Batch lines between two messages belong to neither, so they go into the file but not
        // into the expected text.
        if (i % 6 == 5) put("BTS|1\rBHS|1" + end);
        file.messages.push_back({static_cast<std::uint64_t>(i + 1), offset, text});
    }
    put("BTS|1\r");
    return file;
}

// Reads ranges one after the other, as several workers would, numbering the
// messages in file order.
std::vector<Read> ReadRanges(const std::string& path, const std::vector<ByteRange>& ranges) {
    std::vector<Read> all;
    for (const ByteRange& range : ranges) {
        for (Read r : ReadAll(path, range)) {
            // Each reader numbers its messages from 1, so the numbers are made continuous here
            // before comparing with a reading of the whole file.
            r.number = all.size() + 1;
            all.push_back(std::move(r));
        }
    }
    return all;
}

TEST(RawFileReader, RangesPartitionTheMessages) {
    test::TempDir dir;
    for (bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "8-bit");
        const BuiltFile file = Build(14, 40, utf16);
        const std::string path = dir.Write("f.hl7", file.bytes);
        // The whole file has to read correctly first; otherwise the comparisons of ranges below
        // would say nothing.
        ASSERT_EQ(ReadAll(path), file.messages);
        const std::uint64_t size = file.bytes.size();
        // Two ranges cut at every offset: inside MSH lines, at their first byte,
        // on line ends, inside CR LF and framing.
        for (std::uint64_t cut = 0; cut <= size; ++cut) {
            SCOPED_TRACE(cut);
            // The two ranges share the cut as end and start. A message lost at the cut, or
            // returned by both ranges, changes the joined list.
            EXPECT_EQ(ReadRanges(path, {{0, cut}, {cut, size}}), file.messages);
        }
        // At the first byte of an MSH line, the message belongs to the later range.
        for (const Read& message : file.messages) {
            const std::vector<Read> later = ReadAll(path, ByteRange{message.offset, size});
            ASSERT_FALSE(later.empty());
            EXPECT_EQ(later.front().offset, message.offset);
            EXPECT_EQ(later.front().number, 1u);
            // One byte further on, the message belongs to an earlier range, so the first one found
            // must be a later one. After the last message nothing is left, hence the check for an
            // empty result.
            const std::vector<Read> inside = ReadAll(path, ByteRange{message.offset + 1, size});
            if (!inside.empty()) {
                EXPECT_GT(inside.front().offset, message.offset);
            }
        }
        for (unsigned parts = 1; parts <= 9; ++parts) {
            SCOPED_TRACE(parts);
            EXPECT_EQ(ReadRanges(path, ByteRange::Split(size, parts)), file.messages);
        }
        // A range past the end, and one whose end is past the file's size.
        EXPECT_TRUE(ReadAll(path, ByteRange{size, size + 10}).empty());
        EXPECT_EQ(ReadAll(path, ByteRange{0, UINT64_MAX}), file.messages);
    }
}

TEST(RawFileReader, LongMessagesAcrossBlocks) {
    // Lines longer than the read block, CR LF pairs split at every parity.
    const BuiltFile file = Build(40, 300 * 1024 + 1, false);
    test::TempDir dir;
    const std::string path = dir.Write("big.hl7", file.bytes);
    EXPECT_EQ(ReadAll(path), file.messages);
    const std::vector<ByteRange> ranges = ByteRange::Split(file.bytes.size(), 4);
    EXPECT_EQ(ReadRanges(path, ranges), file.messages);

    RawFileReader limited(path);
    // The first two messages are short and pass. The third has a PID line of more than 300 KB,
    // over this limit, so the loop must end by an exception and not by reaching the end.
    limited.MaxMessageLength = 100 * 1024;
    RawFileMessage message;
    ASSERT_TRUE(limited.Next(message));
    ASSERT_TRUE(limited.Next(message));
    EXPECT_THROW(
        {
            while (limited.Next(message)) {
            }
        },
        Error);
}

// Descriptors the process has open.
std::size_t OpenDescriptors() {
    // The iterator holds a descriptor of its own on the directory and counts it too. Every call
    // does so alike, so two counts can still be compared.
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

// A pipe named as a file is read as a stream, and its descriptor, the reader's
// own, is closed with the reader, also when the reader refuses it.
TEST(RawFileReader, ReadsAStream) {
    const BuiltFile file = Build(20, 2000, false);
    // The whole file is written before anyone reads, and a write beyond the pipe's capacity would
    // block forever.
    ASSERT_LT(file.bytes.size(), 60000u);  // fits in a pipe without a second thread
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], file.bytes.data(), file.bytes.size()),
              static_cast<ssize_t>(file.bytes.size()));
    ::close(fds[1]);
    // The writing end is closed by now, so the reader meets an end of file after the last byte
    // instead of waiting for more.
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    // Counted while the test's own reading end is open. Equal counts later mean that the reader
    // closed what it opened and left this end alone.
    const std::size_t open = OpenDescriptors();
    {
        RawFileReader reader(path);
        EXPECT_TRUE(reader.IsStandardInput());
        EXPECT_EQ(ReadAll(reader), file.messages);
    }
    EXPECT_EQ(OpenDescriptors(), open);
    ::close(fds[0]);

    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    // A range needs offsets in a file, which a pipe cannot offer, so the request is refused as a
    // bad argument. The pipe is empty, yet the error is not ENoMessage.
    EXPECT_THROW(RawFileReader("/dev/fd/" + std::to_string(fds[0]), ByteRange{0, 10}),
                 std::invalid_argument);
    EXPECT_EQ(OpenDescriptors(), open);
    ::close(fds[0]);
}

TEST(ByteRange, ParseAndSplit) {
    struct Case {
        const char* text;
        std::optional<ByteRange> expected;
    };
    // A missing start is 0 and a missing end is UINT64_MAX. Equal bounds make a valid empty range,
    // while an end before the start is refused. The largest 64-bit number is accepted, and one
    // more is an error rather than wrapping to 0.
    const Case cases[] = {
        {"0:100", ByteRange{0, 100}}, {"100:", ByteRange{100, UINT64_MAX}},
        {":7", ByteRange{0, 7}},      {":", ByteRange{0, UINT64_MAX}},
        {"5:5", ByteRange{5, 5}},     {"18446744073709551615:", ByteRange{UINT64_MAX, UINT64_MAX}},
        {"", std::nullopt},           {"100", std::nullopt},
        {"9:3", std::nullopt},        {"-1:3", std::nullopt},
        {"1:2:3", std::nullopt},      {" 1:2", std::nullopt},
        {"0x10:20", std::nullopt},    {"18446744073709551616:", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.expected) {
            const ByteRange range = ByteRange::Parse(c.text);
            EXPECT_EQ(range, *c.expected);
            // ToString must give text that Parse reads back to the same range, also for the
            // open-ended ones.
            EXPECT_EQ(ByteRange::Parse(range.ToString()), range);
        } else {
            try {
                ByteRange::Parse(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                // The message quotes the refused text, so a user can see which argument was wrong.
                EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.text + "\""),
                          std::string::npos);
            }
        }
    }
    // Splits cover [0, size) without gap or overlap.
    for (std::uint64_t size : std::vector<std::uint64_t>{0, 1, 7, 1000, UINT64_MAX}) {
        for (unsigned parts : {0u, 1u, 3u, 8u}) {
            const std::vector<ByteRange> ranges = ByteRange::Split(size, parts);
            ASSERT_FALSE(ranges.empty());
            // Zero parts counts as one, and a small size may give fewer ranges than asked for:
            // size 0 with eight parts leaves the single range 0:0.
            EXPECT_LE(ranges.size(), std::max(1u, parts));
            EXPECT_EQ(ranges.front().start, 0u);
            EXPECT_EQ(ranges.back().end, size);
            for (std::size_t i = 1; i < ranges.size(); ++i) {
                EXPECT_EQ(ranges[i].start, ranges[i - 1].end);
                // Ranges after the first are never empty, so no worker is started for nothing.
                EXPECT_LT(ranges[i].start, ranges[i].end);
            }
        }
    }
}

}  // namespace
}  // namespace qax
