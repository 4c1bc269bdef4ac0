// The same bytes read by every reader of files: the typed streaming scan
// (HL7FileScan), the raw reader over the whole file and over byte ranges
// (RawFileReader), and the viewer's index and message reading (MessageFile).
// They must find the same messages at the same offsets, with the same first
// lines, or refuse the file for the same reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qaxhl7/HL7FileScan.h>
#include <qaxhl7/RawFileReader.h>
#include "MessageFile.h"
#include "TestSupport.h"

namespace qax {
namespace {

using namespace std::string_literals;

// What a reader made of a file.
struct Reading {
    // Byte positions in the file, with a byte-order mark counted: after a three-byte mark the
    // first message starts at 3.
    std::vector<std::uint64_t> offsets;  // left empty by the scan, which has none
    std::vector<std::string> first_lines;
    std::string refusal;
    // Compares offsets, first lines and refusal together, so one EXPECT_EQ settles whether two
    // readers agree on a file.
    bool operator==(const Reading&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and calls it when a comparison fails; it has
// to stay in the namespace of Reading.
void PrintTo(const Reading& r, std::ostream* os) {
    *os << ::testing::PrintToString(r.offsets) << " " << ::testing::PrintToString(r.first_lines)
        << " refused: \"" << r.refusal << "\"";
}

// Text without a line end is returned whole, because find_first_of then gives npos and substr
// takes that as "to the end". Nothing else is trimmed, so a leading 0x0B left in by a reader would
// show up as a mismatch.
std::string FirstLine(std::string_view text) {
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

Reading Scan(const std::string& path) {
    Reading reading;
    HL7FileScan scan(path);
    MessageLines message;
    while (scan.Next(message)) reading.first_lines.emplace_back(message.Header());
    // Asked for after the loop, since Next ends it in the same way for a finished file and for a
    // refused one.
    reading.refusal = scan.Refusal();
    return reading;
}

Reading Raw(const std::string& path, ByteRange range) {
    Reading reading;
    // The constructor is inside the try as well, so a refusal counts whether it comes on opening
    // or on a later Next. Messages gathered before the throw stay in the reading and would fail a
    // case that expects none.
    try {
        RawFileReader reader(path, range);
        RawFileMessage message;
        while (reader.Next(message)) {
            reading.offsets.push_back(message.offset);
            reading.first_lines.push_back(FirstLine(message.bytes));
        }
    } catch (const ENoMessage& e) {
        reading.refusal = e.what();
    }
    return reading;
}

// The file read range after range, the readings joined.
Reading RawByRanges(const std::string& path, std::uint64_t size, unsigned parts) {
    Reading joined;
    // Split is given a size and a count but no bytes, so its cuts can't be fitted to message
    // starts. A message that spans a cut must still come out of exactly one range, or the joined
    // lists show a gap or a duplicate. An empty file needs at least one range, otherwise its
    // refusal would never be seen.
    for (const ByteRange& range : ByteRange::Split(size, parts)) {
        const Reading part = Raw(path, range);
        joined.offsets.insert(joined.offsets.end(), part.offsets.begin(), part.offsets.end());
        joined.first_lines.insert(joined.first_lines.end(), part.first_lines.begin(),
                                  part.first_lines.end());
        // Each range overwrites the refusal of the one before, so the last range's answer is
        // compared: it must refuse a bad file for the same reason as a reader of the whole file.
        joined.refusal = part.refusal;
    }
    return joined;
}

// The viewer: its index, then each message read back from its offset to the
// end it finds.
Reading Viewer(const std::string& path) {
    Reading reading;
    viewer::MessageStarts starts(path);
    std::uint64_t offset = 0;
    while (starts.Next(offset)) reading.offsets.push_back(offset);
    reading.refusal = starts.Refusal();
    // A refused file has no messages to read back, so the second half is skipped.
    if (!reading.refusal.empty()) return reading;
    std::string error;
    auto file = viewer::MessageFile::Open(path, error);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // Reading can't do. The loop therefore tests file itself.
    EXPECT_TRUE(file) << error;
    for (std::size_t i = 0; file && i < reading.offsets.size(); ++i) {
        const std::uint64_t end = file->FindMessageEnd(reading.offsets[i]);
        // Messages must adjoin: each ends where the next starts, and the last at the end of the
        // file. In the "CR" case the first message ends at 12 and the second at 18, the size.
        EXPECT_EQ(end, i + 1 < reading.offsets.size() ? reading.offsets[i + 1] : file->Size());
        reading.first_lines.push_back(FirstLine(file->ReadMessage(reading.offsets[i], end)));
    }
    return reading;
}

std::string Utf16(const std::string& ascii, bool little) {
    std::string out = little ? "\xFF\xFE"s : "\xFE\xFF"s;
    // The braces build a two-character string, so the zero byte is kept. "M" becomes 4D 00 in
    // little-endian order and 00 4D in big-endian order.
    for (const char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

TEST(ScannerAgreement, EveryReaderFindsTheSameMessages) {
    struct Case {
        const char* name;
        // Bytes holding a NUL need the s suffix in the table below; a plain literal would be cut
        // at the first NUL.
        std::string bytes;
        Reading expected;
    };
    // The first message has 14 characters, 28 bytes in UTF-16; with the two-byte mark the second
    // starts at 30.
    const std::string utf16 = "MSH|1\r\nPID|x\r\nMSH|2\r\n";
    const Case cases[] = {
        {"CR", "MSH|1\rPID|x\rMSH|2\r", {{0, 12}, {"MSH|1", "MSH|2"}, ""}},
        {"CR LF, no end", "MSH|1\r\nPID|x\r\nMSH|2", {{0, 14}, {"MSH|1", "MSH|2"}, ""}},
        {"LF, empty lines", "\n\nMSH|1\n\nMSH|2\n", {{2, 9}, {"MSH|1", "MSH|2"}, ""}},
        {"file and batch lines", "FHS|x\rBHS|y\rMSH|1\rBTS|1\rFTS|1\r", {{12}, {"MSH|1"}, ""}},
        {"batch header before the first MSH",
         "BHS|^~\\&|A\r\nMSH|^~\\&|B\r\nPID|1\r\nBTS|1\r\n",
         {{12}, {"MSH|^~\\&|B"}, ""}},
        {"MLLP framing", "\x0BMSH|1\r\x1C\r\x0BMSH|2\r\x1C\r", {{0, 9}, {"MSH|1", "MSH|2"}, ""}},
        {"file starting with 0x0B", "\x0BMSH|^~\\&|A\rPID|1\r\x1C\r", {{0}, {"MSH|^~\\&|A"}, ""}},
        {"MSH and a tab is no start", "MSH|1\rPID|1\rMSH\tx\r", {{0}, {"MSH|1"}, ""}},
        {"MSH inside a line is no start", "MSH|1\rNTE|MSH|2\rMSHX|3\r", {{0}, {"MSH|1"}, ""}},
        {"first line not MSH", "PID|1\rMSH|1\r", {{}, {}, ENoMessage::kFirstLineNotHeader}},
        {"short first line", "MS\rMSH|1\r", {{}, {}, ENoMessage::kFirstLineNotHeader}},
        {"MSH and a tab first", "MSH\tx\rMSH|1\r", {{}, {}, ENoMessage::kFirstLineNotHeader}},
        {"batch header and a tab", "BHS\tx\rMSH|1\r", {{}, {}, ENoMessage::kFirstLineNotHeader}},
        {"only batch lines", "BHS|x\r\nBTS|0\r\n", {{}, {}, ENoMessage::kNoHeader}},
        {"empty", "", {{}, {}, ENoMessage::kEmpty}},
        {"byte-order mark alone", "\xEF\xBB\xBF", {{}, {}, ENoMessage::kEmpty}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFMSH|1\rMSH|2\r", {{3, 9}, {"MSH|1", "MSH|2"}, ""}},
        {"UTF-16 LE", Utf16(utf16, true), {{2, 30}, {"MSH|1", "MSH|2"}, ""}},
        {"UTF-16 BE", Utf16(utf16, false), {{2, 30}, {"MSH|1", "MSH|2"}, ""}},
        {"UTF-16 without byte-order mark",
         Utf16(utf16, true).substr(2),
         {{}, {}, ENoMessage::kUtf16WithoutMark}},
        {"binary", "MSH|\x01\x00\x00\x7F\x45\x4C\x46\x02"s, {{}, {}, ENoMessage::kBinary}},
        {"control bytes", "MSH|\x01\x02\x03\x04\x05\x06\x07\x08\r", {{}, {}, ENoMessage::kBinary}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("f.hl7", c.bytes);
        // The table states one expected reading for all readers; the scan is compared with a copy
        // that has no offsets.
        Reading scanned = c.expected;
        scanned.offsets.clear();
        EXPECT_EQ(Scan(path), scanned);
        EXPECT_EQ(Raw(path, ByteRange{}), c.expected);
        // Several counts move the cuts to different places, such as inside a line, a mark or a
        // two-byte character.
        for (const unsigned parts : {2u, 3u, 7u}) {
            EXPECT_EQ(RawByRanges(path, c.bytes.size(), parts), c.expected) << parts << " ranges";
        }
        EXPECT_EQ(Viewer(path), c.expected);
    }
}

}  // namespace
}  // namespace qax
