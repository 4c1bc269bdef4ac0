/*
 * Writes small files into a temporary directory and checks how HL7FileScan cuts them into
 * messages, each a vector of UTF-8 lines with the standard delimiters. Tables of cases feed
 * ScanAll, which drains a scan and also checks that its end is stable. Further tests drive the
 * scan by hand to set a line limit, to mix NextHeader with Next, or to provoke errors on opening.
 * A scan moves forward only, so what a call returns depends on the calls before it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qaxhl7/UDMHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

using Messages = std::vector<std::vector<std::string>>;

// Reads to the end, then asks once more: a finished scan must go on returning false, and must
// leave the caller's vector empty rather than holding the last message.
Messages ScanAll(const std::string& path) {
    HL7FileScan scan(path);
    Messages all;
    std::vector<std::string> message;
    while (scan.Next(message)) all.push_back(message);
    EXPECT_FALSE(scan.Next(message));
    EXPECT_TRUE(message.empty());
    return all;
}

struct ScanCase {
    const char* name;
    std::string bytes;
    Messages expected;
};

TEST(HL7FileScan, CutsFilesIntoMessages) {
    const ScanCase cases[] = {
        {"empty file", "", {}},
        {"batch lines only", "BHS|1\rBTS|1\r", {}},
        {"file and batch lines",
         "FHS|^~\\&\rBHS|^~\\&\rMSH|1\rPID|1\rBTS|1\rFTS|1\r",
         {{"MSH|1", "PID|1"}}},
        {"FHS without '|' is kept", "MSH|1\rFHS\r", {{"MSH|1", "FHS"}}},
        {"CR line breaks", "MSH|a\rPID|1\r", {{"MSH|a", "PID|1"}}},
        {"LF and CR LF", "MSH|a\nPID|1\r\nPV1|2", {{"MSH|a", "PID|1", "PV1|2"}}},
        {"empty lines skipped", "\r\nMSH|a\r\n\r\nPID|1\n\n", {{"MSH|a", "PID|1"}}},
        {"batch of three",
         "BHS|^~\\&\rMSH|1\rEVN|x\rMSH|2\rMSH|3\rPID|3\rBTS|3\r",
         {{"MSH|1", "EVN|x"}, {"MSH|2"}, {"MSH|3", "PID|3"}}},
        {"lines before the first MSH spoil the file", "PID|1\rMSH|1\rMSH|2\r", {}},
        {"a line without '|' is not a batch line", "BHS\rMSH|1\r", {}},
        {"lower-case msh is not a header", "MSH|1\rmsh|2\r", {{"MSH|1", "msh|2"}}},
        {"MSH without '|' is no header", "MSH|1\rMSH\r", {{"MSH|1", "MSH"}}},
        {"framed capture", "\x0BMSH|1\rPID|1\r\x1C\r", {{"MSH|1", "PID|1"}}},
        {"two framed messages",
         "\x0BMSH|1\rPID|1\r\x1C\r\x0BMSH|2\rPID|2\r\x1C\r",
         {{"MSH|1", "PID|1"}, {"MSH|2", "PID|2"}}},
        {"framing inside a line",
         "MSH|1\x0B\rPID|\x1C"
         "1\r",
         {{"MSH|1", "PID|1"}}},
        {"blank line counts as content", "MSH|1\r  \r", {{"MSH|1", "  "}}},
        {"other delimiters rewritten to the standard ones",
         "MSH$%~\\&$A$B|C\rPID$1$$X%Y~Z\\S\\W\r",
         {{"MSH|^~\\&|A|B\\F\\C", "PID|1||X^Y~Z%W"}}},
        {"'^' as field separator",
         "MSH^~|\\&^A\rPID^1^^X~Y|Z\r",
         {{"MSH|^~\\&|A", "PID|1||X^Y~Z"}}},
        {"MSH and a letter is no header", "MSH|1\rMSHA|2\r", {{"MSH|1", "MSHA|2"}}},
        {"batch lines with another separator", "BHS$x\rMSH$%~\\&$A\rBTS$1\r", {{"MSH|^~\\&|A"}}},
    };
    for (const ScanCase& c : cases) {
        test::TempDir dir;
        // A case is written to a fresh directory under the same name, so nothing of the previous
        // case can be read.
        EXPECT_EQ(ScanAll(dir.Write("f.hl7", c.bytes)), c.expected) << c.name;
    }
}

TEST(HL7FileScan, DecodesByByteOrderMark) {
    // The UTF-16 texts hold NUL bytes, so their length is given: a two-byte mark and six two-byte
    // units make 14. Without it the string would end at the first NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"MSH|Z\xE9\x80\r", "MSH|Z\u00E9\u20AC"},                           // Windows-1252
        {"\xEF\xBB\xBFMSH|Z\xC3\xA9\r", "MSH|Z\u00E9"},                     // UTF-8
        {std::string("\xFF\xFEM\0S\0H\0|\0\xE9\0\r\0", 14), "MSH|\u00E9"},  // UTF-16 LE
        {std::string("\xFE\xFF\0M\0S\0H\0|\0\xE9\0\r", 14), "MSH|\u00E9"},  // UTF-16 BE
    };
    for (const auto& [bytes, line] : cases) {
        test::TempDir dir;
        EXPECT_EQ(ScanAll(dir.Write("f.hl7", bytes)), Messages{{line}}) << line;
    }
}

TEST(HL7FileScan, LineBreaksAcrossBlockBoundaries) {
    // Lines long enough to put CR and LF of one break in different read blocks.
    std::string bytes;
    Messages expected;
    for (int i = 0; i < 40; ++i) {
        // Lines run from 4097 to 24260 bytes. The odd step of 517 moves the breaks to ever
        // different places relative to a block. As each line is a header, each is a message of its
        // own, and the changing letter shows which one went wrong.
        std::string line = "MSH|" + std::string(4093 + i * 517, static_cast<char>('a' + i % 26));
        bytes += line + "\r\n";
        expected.push_back({line});
    }
    test::TempDir dir;
    EXPECT_EQ(ScanAll(dir.Write("big.hl7", bytes)), expected);
}

TEST(HL7FileScan, FindsBreaksFramingAndAccentsAtEveryOffset) {
    // Each special byte at every place of the eight-byte words the search
    // passes over, and just past them; one message per case, in one file.
    std::string bytes;
    Messages expected;
    // Head and tail always add up to 27 bytes, so only the place of the special byte moves, from
    // index 4 to index 23 of the line.
    for (std::size_t at = 0; at < 20; ++at) {
        const std::string head = "MSH|" + std::string(at, 'a');
        const std::string tail(23 - at, 'b');
        // A break makes the tail a second line of the same message, since it is no header. A
        // framing byte vanishes and joins both halves, and the accent grows from one byte to two
        // in UTF-8.
        const std::pair<std::string, Messages> cases[] = {
            {head + "\r" + tail, {{head, tail}}},
            {head + "\n" + tail, {{head, tail}}},
            {head + "\x0B" + tail, {{head + tail}}},
            {head + "\x1C" + tail, {{head + tail}}},
            {head + "\xE9" + tail, {{head + "\u00E9" + tail}}},
        };
        for (const auto& [line, messages] : cases) {
            bytes += line + "\r";
            expected.insert(expected.end(), messages.begin(), messages.end());
        }
    }
    test::TempDir dir;
    EXPECT_EQ(ScanAll(dir.Write("f.hl7", bytes)), expected);
}

TEST(HL7FileScan, LinesOverTheLimitAreErrorsNamingTheLine) {
    struct LimitCase {
        const char* name;
        std::string bytes;
        std::size_t limit;
        std::uint64_t bad_line;  // 0: read without error
    };
    const std::string at_limit = "MSH|" + std::string(12, 'x');  // 16 bytes
    const std::string big(300000, 'y');                          // spans several read blocks
    // The limit is inclusive: 16 bytes pass and 17 fail. Line numbers count the empty lines that
    // messages leave out, so after "\r\r" the long line is number 3, not 2.
    const LimitCase cases[] = {
        {"at the limit", at_limit + "\r" + at_limit, 16, 0},
        {"one past, with a break", at_limit + "\r\r" + at_limit + "z\r", 16, 3},
        {"one past, last line", at_limit + "\n" + at_limit + "z", 16, 2},
        {"CR LF not counted", at_limit + "\r\n" + at_limit + "\r\n", 16, 0},
        {"long line within the limit", "MSH|" + big + "\r" + "PID|1", 400000, 0},
        {"long line over the limit", "MSH|1\rPID|" + big, 100000, 2},
    };
    for (const LimitCase& c : cases) {
        test::TempDir dir;
        const std::string path = dir.Write("f.hl7", c.bytes);
        HL7FileScan scan(path);
        scan.MaxLineLength = c.limit;
        std::vector<std::string> message;
        try {
            while (scan.Next(message)) {
            }
            // Reaching the end is right only for the cases that expect no error; for the others, a
            // missing exception fails here.
            EXPECT_EQ(c.bad_line, 0u) << c.name;
        } catch (const ELineTooLong& e) {
            EXPECT_EQ(e.LineNumber(), c.bad_line) << c.name;
            EXPECT_EQ(std::string(e.what()), "Line " + std::to_string(c.bad_line) + " of file \"" +
                                                 path + "\" is longer than " +
                                                 std::to_string(c.limit) + " bytes")
                << c.name;
        }
    }
}

TEST(HL7FileScan, HeadersAloneLeaveTheOtherLinesUnread) {
    // The line over the limit stands in the first message, after its header.
    const std::string bytes =
        "BHS|1\rMSH|1\rPID|" + std::string(100, 'x') + "\rPV1|1\rMSH|2\rMSH|3\rPID|3\rBTS|1\r";
    test::TempDir dir;
    const std::string path = dir.Write("f.hl7", bytes);
    {
        // The PID line has 104 bytes against a limit of 50, so the header can be returned without
        // an error only if that line is not examined first.
        HL7FileScan scan(path);
        scan.MaxLineLength = 50;
        std::string header;
        ASSERT_TRUE(scan.NextHeader(header));
        EXPECT_EQ(header, "MSH|1");
    }
    // Headers and whole messages taken in turn: a message whose header alone
    // was taken is passed over.
    HL7FileScan scan(path);
    std::string header;
    std::vector<std::string> message;
    ASSERT_TRUE(scan.NextHeader(header));
    EXPECT_EQ(header, "MSH|1");
    // The scan still stands in the first message, so Next must first pass over its PID and PV1
    // lines to reach MSH|2.
    ASSERT_TRUE(scan.Next(message));
    EXPECT_EQ(message, std::vector<std::string>{"MSH|2"});
    ASSERT_TRUE(scan.NextHeader(header));
    EXPECT_EQ(header, "MSH|3");
    // The PID line after MSH|3 belongs to the message whose header was taken, so it must not come
    // out as a message.
    EXPECT_FALSE(scan.Next(message));
    EXPECT_FALSE(scan.NextHeader(header));

    // A file spoiled by a line before its first header is just as empty for NextHeader as for
    // Next.
    const std::string spoiled = dir.Write("g.hl7", "PID|1\rMSH|1\r");
    HL7FileScan spoiled_scan(spoiled);
    EXPECT_FALSE(spoiled_scan.NextHeader(header));
}

TEST(HL7FileScan, MissingFileIsASystemError) {
    test::TempDir dir;
    try {
        // The constructor itself opens the file, so the error comes before any call to Next.
        HL7FileScan scan((dir.Path() / "none.hl7").string());
        FAIL();
    } catch (const ESystemError& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST(HL7FileScan, OnlyRegularFilesAreRead) {
    test::TempDir dir;
    const std::string fifo = (dir.Path() / "pipe.evt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A named pipe without a writer must fail at once, not wait.
    const std::string paths[] = {dir.Path().string(), fifo};
    // Opening a pipe for reading normally blocks until a writer comes, so a mistake here would
    // hang the test instead of failing it.
    for (const std::string& path : paths) {
        EXPECT_THROW(HL7FileScan scan(path), Error) << path;
    }
}

}  // namespace
}  // namespace qax
