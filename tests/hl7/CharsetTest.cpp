// The character-set rule of a message and the conversions of every set.
#include <gtest/gtest.h>

#include <string>

#include <qaxhl7/Charset.h>

namespace qax {
namespace {

using Source = CharsetChoice::Source;

// A message whose MSH-18 is `msh18`, with `body` after its header.
std::string Declaring(const std::string& msh18, const std::string& body = "PID|1||1||DOE\r") {
    // Six separators follow "2.3", which is MSH-12: five empty fields, then MSH-18.
    return "MSH|^~\\&|SRC|FAC|||20240131||ADT^A08|C1|P|2.3||||||" + msh18 + "\r" + body;
}

// The cases fix the order of precedence: a byte-order mark, then a known declaration in MSH-18,
// then the bytes themselves if they are well-formed UTF-8 with something beyond ASCII, and last
// Windows-1252. An override, checked after the table, comes before the declaration.
TEST(Charset, OneRuleChoosesTheSetOfAMessage) {
    const struct {
        const char* name;
        // The UTF-16 cases pass a length because their text has zero bytes, at which a plain
        // literal would end.
        std::string bytes;
        // The source is checked along with the set, since two routes can lead to the same set.
        // UTF-8, for example, is reached by mark, by declaration and by the bytes.
        CharsetChoice expected;
    } cases[] = {
        {"UTF-8 mark",
         "\xEF\xBB\xBF" + Declaring("8859/1"),
         {Charset::Utf8, Source::ByteOrderMark}},
        {"UTF-16LE mark",
         std::string("\xFF\xFEM\0S\0H\0", 8),
         {Charset::Utf16LE, Source::ByteOrderMark}},
        {"UTF-16BE mark",
         std::string("\xFE\xFF\0M\0S\0H", 8),
         {Charset::Utf16BE, Source::ByteOrderMark}},
        {"ASCII", Declaring("ASCII"), {Charset::Ascii, Source::Declared}},
        {"8859/1", Declaring("8859/1"), {Charset::Iso8859_1, Source::Declared}},
        {"8859/2", Declaring("8859/2"), {Charset::Iso8859_2, Source::Declared}},
        {"8859/3", Declaring("8859/3"), {Charset::Iso8859_3, Source::Declared}},
        {"8859/4", Declaring("8859/4"), {Charset::Iso8859_4, Source::Declared}},
        {"8859/5", Declaring("8859/5"), {Charset::Iso8859_5, Source::Declared}},
        {"8859/6", Declaring("8859/6"), {Charset::Iso8859_6, Source::Declared}},
        {"8859/7", Declaring("8859/7"), {Charset::Iso8859_7, Source::Declared}},
        {"8859/8", Declaring("8859/8"), {Charset::Iso8859_8, Source::Declared}},
        {"8859/9", Declaring("8859/9"), {Charset::Iso8859_9, Source::Declared}},
        {"8859/15", Declaring("8859/15"), {Charset::Iso8859_15, Source::Declared}},
        {"UNICODE UTF-8", Declaring("UNICODE UTF-8"), {Charset::Utf8, Source::Declared}},
        {"UTF-8", Declaring("UTF-8"), {Charset::Utf8, Source::Declared}},
        {"utf8, lower case", Declaring("utf8"), {Charset::Utf8, Source::Declared}},
        {"ISO-8859-1", Declaring("ISO-8859-1"), {Charset::Iso8859_1, Source::Declared}},
        {"ISO8859-1", Declaring("ISO8859-1"), {Charset::Iso8859_1, Source::Declared}},
        {"ISO_8859-15", Declaring("ISO_8859-15"), {Charset::Iso8859_15, Source::Declared}},
        {"LATIN1", Declaring("LATIN1"), {Charset::Iso8859_1, Source::Declared}},
        {"Latin-9", Declaring("Latin-9"), {Charset::Iso8859_15, Source::Declared}},
        {"WINDOWS-1252", Declaring("WINDOWS-1252"), {Charset::Cp1252, Source::Declared}},
        {"CP1252", Declaring("CP1252"), {Charset::Cp1252, Source::Declared}},
        {"blanks around", Declaring(" UTF-8 "), {Charset::Utf8, Source::Declared}},
        {"first repetition",
         Declaring("8859/5~UNICODE UTF-8"),
         {Charset::Iso8859_5, Source::Declared}},
        {"declared wins over the bytes",
         Declaring("8859/1", "PID|1||1||M\xC3\xBCller\r"),
         {Charset::Iso8859_1, Source::Declared}},
        {"undeclared UTF-8",
         Declaring("", "PID|1||1||\xD0\x94\xD0\xB6\xD0\xBE\xD0\xBD\r"),
         {Charset::Utf8, Source::Bytes}},
        {"undeclared Windows-1252",
         Declaring("", "PID|1||1||M\xFCller\r"),
         {Charset::Cp1252, Source::Default}},
        {"undeclared ASCII", Declaring(""), {Charset::Cp1252, Source::Default}},
        {"unknown declaration falls through to the bytes",
         Declaring("KLINGON", "PID|1||1||M\xC3\xBCller\r"),
         {Charset::Utf8, Source::Bytes}},
        {"ill-formed UTF-8 is Windows-1252",
         Declaring("", "PID|1||1||\xC3\xBC\xC3\r"),
         {Charset::Cp1252, Source::Default}},
        {"'$' field separator",
         "MSH$^~\\&$SRC$FAC$$$20240131$$ADT^A08$C1$P$2.3$$$$$$8859/2\r",
         {Charset::Iso8859_2, Source::Declared}},
        {"'^' field separator, '|' repetitions",
         "MSH^~|\\&^SRC^FAC^^^20240131^^ADT~A08^C1^P^2.3^^^^^^UTF-8|8859/1\r",
         {Charset::Utf8, Source::Declared}},
        {"'#' field separator",
         "MSH#^~\\&#SRC#FAC###20240131##ADT^A08#C1#P#2.3######8859/7\r",
         {Charset::Iso8859_7, Source::Declared}},
        {"escape sequence decoded",
         "MSH|-~\\&|SRC|FAC|||20240131||ADT-A08|C1|P|2.3||||||UNICODE UTF\\S\\8\r",
         {Charset::Utf8, Source::Declared}},
        {"header after a batch line",
         "BHS|^~\\&|SRC\r" + Declaring("8859/9"),
         {Charset::Iso8859_9, Source::Declared}},
        {"no header", "PID|1||1||\xC3\xBC\r", {Charset::Utf8, Source::Bytes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CharsetChoice chosen = ChooseCharset(c.bytes);
        EXPECT_EQ(chosen.charset, c.expected.charset) << NameOf(chosen.charset);
        EXPECT_EQ(chosen.source, c.expected.source);
    }
    // The override wins although the header declares UTF-8, and the source says so.
    EXPECT_EQ(ChooseCharset(Declaring("UTF-8"), Charset::Iso8859_5),
              (CharsetChoice{Charset::Iso8859_5, Source::Override}));
    // An empty optional means no override, and the rule runs as it does without the argument.
    EXPECT_EQ(ChooseCharset(Declaring("UTF-8"), std::nullopt),
              (CharsetChoice{Charset::Utf8, Source::Declared}));
}

TEST(Charset, NamesAndDeclarationsReadBack) {
    // Steps through the sets by number, so it relies on the enumerators running without gaps from
    // 0 to Utf16BE. A set added after Utf16BE would not be reached.
    for (int i = 0; i <= static_cast<int>(Charset::Utf16BE); ++i) {
        const auto charset = static_cast<Charset>(i);
        SCOPED_TRACE(std::string(NameOf(charset)));
        // NameOf has to give each set a name of its own that CharsetFromOption accepts; two sets
        // sharing a name would fail for one of them.
        EXPECT_EQ(CharsetFromOption(NameOf(charset)), charset);
        const std::string_view declaration = DeclarationOf(charset);
        // A set may have no declaration to write in MSH-18. The empty text is then not read back,
        // because it stands for no set, as the list below checks.
        if (!declaration.empty()) {
            EXPECT_EQ(CharsetFromDeclaration(declaration), charset);
        }
    }
    // Near misses of known names: "8859/10" must not be taken for "8859/1" by its beginning, and
    // "UNICODE" alone names no encoding.
    for (const char* unknown :
         {"", "UNICODE", "8859/10", "8859/", "ISO-8859-16", "LATIN6", "UTF-16"}) {
        EXPECT_EQ(CharsetFromDeclaration(unknown), std::nullopt) << unknown;
    }
    // Without a byte order the name is ambiguous between the two UTF-16 sets, so it gives neither.
    EXPECT_EQ(CharsetFromOption("UTF-16"), std::nullopt);
}

// Each row is converted both ways, so its bytes must be exactly what the set writes for that text.
// The UTF-16 rows carry no mark, which shows that FromUtf8 doesn't write one.
TEST(Charset, DecodesAndEncodesEachSet) {
    const struct {
        Charset charset;
        // The UTF-16 rows hold a character beyond 16 bits, written as two units: D83D and DE00
        // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Only the order of the bytes within each
        // unit differs between the two rows.
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {Charset::Ascii, "abc", "abc"},
        {Charset::Utf8, "M\xC3\xBC", "M\xC3\xBC"},
        {Charset::Cp1252, "\x80\xFC", "\u20AC\u00FC"},
        {Charset::Iso8859_1, "\xE9\x80", "\u00E9\u20AC"},  // 0x80-0x9F as Windows-1252
        {Charset::Iso8859_2, "\xA1\xB9", "\u0104\u0161"},
        {Charset::Iso8859_3, "\xA1\xFE", "\u0126\u015D"},
        {Charset::Iso8859_4, "\xA2\xBD", "\u0138\u014A"},
        {Charset::Iso8859_5, "\xB4\xE6", "\u0414\u0446"},
        {Charset::Iso8859_6, "\xC7\xE4", "\u0627\u0644"},
        {Charset::Iso8859_7, "\xC1\xF9", "\u0391\u03C9"},
        {Charset::Iso8859_8, "\xE0\xFA", "\u05D0\u05EA"},
        {Charset::Iso8859_9, "\xD0\xFD", "\u011E\u0131"},
        {Charset::Iso8859_15, "\xA4\xBC", "\u20AC\u0152"},
        {Charset::Utf16LE, std::string("A\0\x3D\xD8\x00\xDE", 6), "A\U0001F600"},
        {Charset::Utf16BE, std::string("\0A\xD8\x3D\xDE\x00", 6), "A\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.charset)));
        EXPECT_EQ(ToUtf8(c.bytes, c.charset), c.utf8);
        EXPECT_EQ(FromUtf8(c.utf8, c.charset), c.bytes);
    }
}

TEST(Charset, EveryDefinedByteRoundTripsAndTheRestIsReplaced) {
    // Ends at Iso8859_15 because the loop decodes single bytes, and a UTF-16 unit takes two.
    for (int i = 0; i <= static_cast<int>(Charset::Iso8859_15); ++i) {
        const auto charset = static_cast<Charset>(i);
        // Neither of these comes back byte for byte: a lone byte from 0x80 up is ill-formed UTF-8,
        // and ASCII reads such a byte as Windows-1252 but can't write the character again.
        if (charset == Charset::Ascii || charset == Charset::Utf8) continue;
        SCOPED_TRACE(std::string(NameOf(charset)));
        for (int b = 1; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::string text = ToUtf8(byte, charset);
            // U+FFFD marks a byte the set does not define. The set has no such character to write
            // either, so the way back gives '?' and not the original byte.
            if (text == "\uFFFD") {
                EXPECT_EQ(FromUtf8(text, charset), "?") << b;
            } else {
                // This also shows that no two bytes of a set decode to the same character, since
                // only one of them could be written back.
                EXPECT_EQ(FromUtf8(text, charset), byte) << b;
            }
        }
    }
    // What a set lacks, and ill-formed UTF-8, become '?'.
    EXPECT_EQ(FromUtf8("\u00E9\u4E2D", Charset::Ascii), "??");
    // One '?' stands for the whole character, not one for each of its three UTF-8 bytes.
    EXPECT_EQ(FromUtf8("\u4E2D", Charset::Iso8859_5), "?");
    // UTF-8 to UTF-8 is still checked, not copied: the bad byte is replaced and the text before it
    // kept.
    EXPECT_EQ(FromUtf8("a\xFF", Charset::Utf8), "a?");
    // Decoding marks the same bad byte with U+FFFD, where encoding uses '?'.
    EXPECT_EQ(ToUtf8("a\xFF", Charset::Utf8), "a\uFFFD");
    // Reading ASCII is more lenient than writing it: E9 is read as é, while é written to ASCII
    // becomes '?'.
    EXPECT_EQ(ToUtf8("\xE9", Charset::Ascii), "\u00E9") << "read as Windows-1252: nothing lost";
    // A mark of the set is left out.
    EXPECT_EQ(ToUtf8("\xEF\xBB\xBF"
                     "a",
                     Charset::Utf8),
              "a");
    // The literal is split so that the "a" is not read as a further hex digit of \xFE, and the
    // length of 4 keeps the zero byte that completes the UTF-16 unit.
    EXPECT_EQ(ToUtf8(std::string("\xFF\xFE"
                                 "a\0",
                                 4),
                     Charset::Utf16LE),
              "a");
}

}  // namespace
}  // namespace qax
