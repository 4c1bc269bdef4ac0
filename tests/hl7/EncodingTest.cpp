#include <gtest/gtest.h>

#include <qaxhl7/UHL7.h>

namespace qax {
namespace {

using encoding::Decoder;
using encoding::FileEncoding;

TEST(Cp1252, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(encoding::Utf8ToCp1252(encoding::Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, ConvertsTheSpecialRangeAndReplacesWhatItLacks) {
    EXPECT_EQ(encoding::Cp1252ToUtf8("\x80\x9C\xE9"), "\u20AC\u0153\u00E9");
    EXPECT_EQ(encoding::Utf8ToCp1252("\u20AC\u00E9\u4E2D\U0001F600"), "\x80\xE9??");
    // Ill-formed UTF-8 gives '?' per bad byte rather than losing the rest.
    EXPECT_EQ(encoding::Utf8ToCp1252("a\xFF"
                                     "b\xC3"),
              "a?b?");
}

TEST(BoundedText, KeepsTheFirstNCharactersOfItsRepertoire) {
    struct Case {
        std::string assigned;
        std::string read_back;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"abcdef", "abcde"},
        {"\u00E9\u00E8\u00EA\u00EB\u00E0\u00E2",
         "\u00E9\u00E8\u00EA\u00EB\u00E0"},  // counted in characters
        {"a\u4E2Db", "a?b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        BoundedText<5> text = c.assigned;
        EXPECT_EQ(text.str(), c.read_back) << c.assigned;
        EXPECT_LE(text.size(), 5u);
    }
    BoundedText<40> wide = std::string(45, 'x');
    EXPECT_EQ(wide.str(), std::string(40, 'x'));
}

TEST(BoundedText, FootprintFollowsCapacity) {
    EXPECT_LE(sizeof(BoundedText<1>), 2u);
    EXPECT_LE(sizeof(BoundedText<10>), 11u);
    EXPECT_LE(sizeof(BoundedText<180>), sizeof(std::string));
}

TEST(BoundedText, AssignsBetweenCapacities) {
    BoundedText<20> wide = "0123456789ABCDEF";
    BoundedText<4> narrow;
    narrow = wide;
    EXPECT_EQ(narrow, "0123");
    EXPECT_TRUE(BoundedText<3>().empty());
}

TEST(Bom, SelectsTheEncoding) {
    std::size_t length = 99;
    EXPECT_EQ(encoding::DetectBom("\xEF\xBB\xBFMSH", length), FileEncoding::Utf8);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(encoding::DetectBom("\xFF\xFEM\0", length), FileEncoding::Utf16LE);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(encoding::DetectBom("\xFE\xFF\0M", length), FileEncoding::Utf16BE);
    EXPECT_EQ(encoding::DetectBom("MSH", length), FileEncoding::Cp1252);
    EXPECT_EQ(length, 0u);
}

// Feeds `bytes` one byte at a time, the worst split a block boundary can make.
std::string DecodeBytewise(FileEncoding encoding, const std::string& bytes) {
    Decoder decoder(encoding);
    std::string out;
    for (const char c : bytes) decoder.Feed(std::string_view(&c, 1), out);
    decoder.Finish(out);
    return out;
}

TEST(Decoder, JoinsCharactersSplitAcrossBlocks) {
    const std::string text = "A\u00E9\u20AC\U0001F600";
    EXPECT_EQ(DecodeBytewise(FileEncoding::Utf8, text), text);
    EXPECT_EQ(
        DecodeBytewise(FileEncoding::Utf16LE, std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10)),
        text);
    EXPECT_EQ(
        DecodeBytewise(FileEncoding::Utf16BE, std::string("\0A\0\xE9\x20\xAC\xD8\x3D\xDE\x00", 10)),
        text);
    EXPECT_EQ(DecodeBytewise(FileEncoding::Cp1252, "A\xE9\x80"), "A\u00E9\u20AC");
}

TEST(Decoder, ReplacesBrokenInputInsteadOfStopping) {
    // A lone low surrogate, then a truncated final unit.
    EXPECT_EQ(DecodeBytewise(FileEncoding::Utf16LE, std::string("\x00\xDC"
                                                                "B\0C",
                                                                5)),
              "\uFFFDB\uFFFD");
    EXPECT_EQ(DecodeBytewise(FileEncoding::Utf8, "a\xE2\x82"), "a\uFFFD");
}

// The count skips whole words of ASCII at once: runs around the eight-byte
// boundary, characters of every UTF-8 length after them, and a broken byte,
// which counts as the one replacement character the decoder makes of it.
TEST(CountCharacters, CountsCodePointsAcrossAsciiRuns) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"abcdefgh", 8},
        {"abcdefghi", 9},
        {"abcdefgh\xC3\xA9", 9},
        {"abcdefghi\xC3\xA9jklmnopqr", 19},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3},
        {"Gagn\xC3\xA9 Fran\xC3\xA7ois 12 rue Principale", 32},
        {"abcdefgh\x80", 9},
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(encoding::CountCharacters(text), count) << text;
    }
}

}  // namespace
}  // namespace qax
