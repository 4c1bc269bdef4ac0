/*
 * Checks MLLP text conversion, framing and the incremental frame reader on byte strings in memory,
 * with no sockets. The reader tests run tables of streams: Wire turns readable marks into control
 * bytes, the bytes are fed to a fresh reader in pieces, and its state, its text and the number of
 * bytes taken are compared with the row. Each stream is fed whole and cut at each inner position,
 * so a result that depended on how the bytes arrive would show. The last test keeps one reader
 * across several frames instead, taking each text before the next frame is fed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qaxhl7/Mllp.h>

namespace qax {
namespace {

TEST(Mllp, TextGoesOutAsSevenBitAscii) {
    const struct {
        std::string utf8, wire;
    } cases[] = {
        {"MSH|^~\\&|A\rPID|1", "MSH|^~\\&|A\rPID|1"},
        {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9", "Cr?me br?l?"},  // 2-byte characters
        {"\xE2\x82\xAC|\xE6\x97\xA5", "?|?"},                 // 3-byte characters
        {"\xF0\x9F\x98\x80", "?"},                            // 4-byte character
        {"a\xFF\xC3", "a??"},                                 // ill-formed bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWireAscii(c.utf8), c.wire) << c.utf8;
        EXPECT_EQ(FrameMessage(c.utf8), "\x0B" + c.wire + "\x1C\x0D") << c.utf8;
    }
    // The way back decodes nothing: each byte above 0x7F becomes its own '?', so C3 A9 reads as
    // two, while 0x7F itself is still ASCII and stays.
    EXPECT_EQ(FromWireAscii("MSA|\x80\xC3\xA9|\x7F"), "MSA|???|\x7F");
}

TEST(Mllp, TextGoesOutInTheCharacterSetAskedFor) {
    // Ill-formed bytes become '?' even when UTF-8 goes out, but a well-formed U+FFFD passes
    // through as EF BF BD. A converter that used U+FFFD as its mark for bad input would confuse
    // the two.
    const struct {
        std::string utf8, ascii, latin1, utf8_out;
    } cases[] = {
        {"M\xC3\xBCller \xC3\xBF", "M?ller ?", "M\xFCller \xFF", "M\xC3\xBCller \xC3\xBF"},
        {"\xE2\x82\xAC \xC5\x92", "? ?", "? ?", "\xE2\x82\xAC \xC5\x92"},  // not in Latin-1
        {"\xEF\xBF\xBD", "?", "?", "\xEF\xBF\xBD"},                        // U+FFFD itself
        {"a\xFF\xC3", "a??", "a??", "a??"},                                // ill-formed bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWire(c.utf8, WireCharset::Ascii), c.ascii) << c.utf8;
        EXPECT_EQ(ToWire(c.utf8, WireCharset::Latin1), c.latin1) << c.utf8;
        EXPECT_EQ(ToWire(c.utf8, WireCharset::Utf8), c.utf8_out) << c.utf8;
    }
    // The character set changes only the text between the frame bytes: U+00FC goes out as the
    // single byte FC.
    EXPECT_EQ(FrameMessage("\xC3\xBC", WireCharset::Latin1), "\x0B\xFC\x1C\x0D");
}

struct ReaderCase {
    const char* name;
    std::string bytes;
    // Bound on the text, frame bytes not counted: "ABCD" between its start and end bytes fits a
    // bound of 4.
    std::size_t max;
    MllpFrameReader::State state;
    std::string text;  // once Complete; the text so far otherwise
    std::size_t left;  // bytes after the frame, not taken (Complete only)
};

using State = MllpFrameReader::State;

// Frames written with <VT> for 0x0B, <FS> for 0x1C and <CR> for 0x0D.
std::string Wire(std::string_view text) {
    std::string bytes(text);
    // The first element names std::pair so that the list's type can be deduced; the others convert
    // to it. Each mark must be four characters long, as the replace below cuts exactly four.
    for (const auto& [name, byte] :
         {std::pair{"<VT>", '\x0B'}, {"<FS>", '\x1C'}, {"<CR>", '\x0D'}}) {
        for (auto at = bytes.find(name); at != std::string::npos; at = bytes.find(name)) {
            bytes.replace(at, 4, 1, byte);
        }
    }
    return bytes;
}

const std::vector<ReaderCase>& ReaderCases() {
    // The rows fix two rules of the reader. A 0x0B is dropped only as the very first byte and is
    // text anywhere later. A 0x1C ends the frame only when 0x0D follows, so in A<FS><FS><CR> the
    // first 0x1C belongs to the text and counts towards the bound.
    static const std::vector<ReaderCase> cases = {
        {"framed", Wire("<VT>MSA|AA|1<FS><CR>"), 100, State::Complete, "MSA|AA|1", 0},
        {"no start byte", Wire("MSA|AA<FS><CR>"), 100, State::Complete, "MSA|AA", 0},
        {"empty frame", Wire("<VT><FS><CR>"), 100, State::Complete, "", 0},
        {"junk before the start byte", Wire("xy<VT>MSA<FS><CR>"), 100, State::Complete,
         Wire("xy<VT>MSA"), 0},
        {"second start byte kept", Wire("<VT><VT>A<FS><CR>"), 100, State::Complete, Wire("<VT>A"),
         0},
        {"lone 0x1C is text", Wire("<VT>A<FS>B<FS><CR>"), 100, State::Complete, Wire("A<FS>B"), 0},
        {"0x1C before the end", Wire("<VT>A<FS><FS><CR>"), 100, State::Complete, Wire("A<FS>"), 0},
        {"CR is text", Wire("<VT>A<CR>B<CR><FS><CR>"), 100, State::Complete, "A\rB\r", 0},
        {"high bytes read as ?", Wire("<VT>\xC3\xA9|\x80<FS><CR>"), 100, State::Complete, "??|?",
         0},
        {"bytes after the end", Wire("<VT>A<FS><CR>XYZ"), 100, State::Complete, "A", 3},
        {"no end yet", Wire("<VT>ABC"), 100, State::Reading, "ABC", 0},
        {"end byte pending", Wire("<VT>ABC<FS>"), 100, State::Reading, "ABC", 0},
        {"exactly the bound", Wire("<VT>ABCD<FS><CR>"), 4, State::Complete, "ABCD", 0},
        {"bound reached by a 0x1C", Wire("<VT>ABC<FS><FS><CR>"), 4, State::Complete,
         Wire("ABC<FS>"), 0},
        {"one over the bound", Wire("<VT>ABCDE<FS><CR>"), 4, State::TooLong, "", 0},
        {"lone 0x1C over the bound", Wire("<VT>ABCD<FS>x"), 4, State::TooLong, "", 0},
        {"junk counts", Wire("xABCD<FS><CR>"), 4, State::TooLong, "", 0},
    };
    return cases;
}

void Check(const ReaderCase& c, const std::vector<std::string>& pieces, const std::string& how) {
    MllpFrameReader reader(c.max);
    std::size_t taken = 0;
    // Feeding goes on after the frame has ended, so a Complete reader must take nothing more. For
    // A with XYZ after it, cut at 5, the first piece gives 4 and the second 0.
    for (const std::string& piece : pieces) taken += reader.Feed(piece);
    const std::string label = std::string(c.name) + " (" + how + ")";
    ASSERT_EQ(reader.GetState(), c.state) << label;
    // The table promises neither text nor count for a frame that is too long.
    if (c.state == State::TooLong) return;
    EXPECT_EQ(reader.Text(), c.text) << label;
    if (c.state == State::Complete) {
        EXPECT_EQ(taken, c.bytes.size() - c.left) << label;
    }
}

TEST(Mllp, ReaderGivesTheSameFrameWhateverThePieces) {
    for (const ReaderCase& c : ReaderCases()) {
        Check(c, {c.bytes}, "whole");
        std::vector<std::string> bytes;
        for (const char b : c.bytes) bytes.emplace_back(1, b);
        Check(c, bytes, "byte by byte");
        // Cuts run from 1 to size - 1, so neither piece is empty.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            Check(c, {c.bytes.substr(0, cut), c.bytes.substr(cut)},
                  "cut at " + std::to_string(cut));
        }
    }
}

// A receiver's reader keeps every byte and reads a frame over the bound to its end,
// keeping its first bytes: the same whatever the pieces the bytes come in.
TEST(Mllp, ReceivingReaderKeepsTheBytesAndReadsPastTheBound) {
    const struct {
        const char* name;
        std::string bytes;
        std::size_t max;
        State state;
        std::string text;
        // Counts the whole text, kept or not: ABCDEF, a lone 0x1C and GHIJ make 6 + 1 + 4 = 11,
        // while the text stays at the 4 bytes of the bound.
        std::size_t length;
        std::size_t left;  // bytes after the frame, not taken
    } cases[] = {
        {"Latin-1 and UTF-8 bytes kept", Wire("<VT>M\xFCller|M\xC3\xBCller|\x80<FS><CR>"), 100,
         State::Complete, "M\xFCller|M\xC3\xBCller|\x80", 16, 0},
        {"exactly the bound", Wire("<VT>ABCD<FS><CR>"), 4, State::Complete, "ABCD", 4, 0},
        {"one over the bound", Wire("<VT>ABCDE<FS><CR>XY"), 4, State::Overflowed, "ABCD", 5, 2},
        {"far over, a lone 0x1C inside", Wire("<VT>ABCDEF<FS>GHIJ<FS><CR>"), 4, State::Overflowed,
         "ABCD", 11, 0},
        {"over the bound, no end yet", Wire("<VT>ABCDEFGH<FS>"), 4, State::Reading, "ABCD", 8, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> ways = {{c.bytes}};
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            ways.push_back({c.bytes.substr(0, cut), c.bytes.substr(cut)});
        }
        for (const auto& pieces : ways) {
            SCOPED_TRACE(std::string(c.name) + ", first piece of " +
                         std::to_string(pieces.front().size()));
            MllpFrameReader reader(c.max, MllpFrameReader::Mode::Receive);
            std::size_t taken = 0;
            for (const std::string& piece : pieces) taken += reader.Feed(piece);
            EXPECT_EQ(reader.GetState(), c.state);
            EXPECT_EQ(reader.Text(), c.text);
            EXPECT_EQ(reader.Length(), c.length);
            // An overflowed frame is still taken up to its end bytes: of the 10 bytes in "one over
            // the bound", 8 are taken and XY is left for the next frame.
            if (c.state != State::Reading) {
                EXPECT_EQ(taken, c.bytes.size() - c.left);
            }
        }
    }
}

TEST(Mllp, ReaderReadsFramesInARow) {
    // Four frames: a plain one, an empty one, one without a start byte, and one whose second start
    // byte is text.
    const std::string stream = Wire("<VT>A<FS><CR><VT><FS><CR>B<FS><CR><VT><VT>C<FS><CR>");
    MllpFrameReader reader(16);
    std::vector<std::string> texts;
    std::string_view rest = stream;
    // Each Feed stops at the end of a frame, so four passes are enough. The guard ends the loop
    // should Feed take nothing.
    for (int guard = 0; guard < 10 && !rest.empty(); ++guard) {
        rest.remove_prefix(reader.Feed(rest));
        // Taking the text also puts the reader back to Reading, which the next Feed and the last
        // check rely on.
        if (reader.Complete()) texts.push_back(reader.TakeText());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "", "B", Wire("<VT>C")}));
    EXPECT_EQ(reader.GetState(), State::Reading);
}

}  // namespace
}  // namespace qax
