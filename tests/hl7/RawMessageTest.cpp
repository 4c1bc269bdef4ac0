/*
 * Checks how HL7 messages kept as raw text are read, edited, translated to other delimiters and
 * written back. Sample messages with different delimiter sets stand at the top, so code that took
 * '|' or '^' for granted would give wrong values on some of them. A place typed as text is parsed
 * first, then handed to the lookups or to Set, and results are compared as exact text. Later tests
 * feed the places reported by Walk back into Raw and Decoded, so walking and looking up check each
 * other. The sample strings are constant; messages are built from them afresh, so an edit in one
 * case cannot reach another.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <qaxhl7/RawMessage.h>

namespace qax {
namespace {

// The end is added after the last line too, so a message built with the default ends in "\r", as
// the exact comparisons with Text() need. An empty list gives an empty string.
std::string Lines(std::initializer_list<std::string_view> lines, std::string_view end = "\r") {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += end;
    }
    return text;
}

// Standard delimiters, escapes of every kind, trailing delimiters, empty
// repetitions, two OBX.
const std::string kStandard = Lines({
    R"(MSH|^~\&|SEND|FAC|RECV|FAC|20240101120000||ADT^A01|MSG00001|P|2.3)",
    R"(PID|1||123^^^HOSP^MR~~456^^^OTHER^PI~||DOE^JOHN^^^DR||19700101|M|||1 MAIN ST^^TOWN&SUB^^12345||555\T\1234||||)",
    R"(OBX|1|ST|GLU^Glucose||RR 140\S\90 \F\ \R\ \E\ \X41\ \H\bold\N\ \Zx\ \X4\ \open|||)",
    R"(OBX|2|NM|K^Potassium||4.1|mmol/L)",
});

// Field '$', component '%', repetition '~', escape '\', subcomponent '&'.
const std::string kDollar = Lines({
    R"(MSH$%~\&$SEND$FAC$RECV$FAC$20240101$$ADT%A01$ID1$P$2.3)",
    R"(PID$1$$A|B%C\S\D~E&F$$X^Y\F\Z)",
});

// Field '^', component '~', repetition '|', escape '\', subcomponent '&'.
const std::string kCaret = Lines({
    R"(MSH^~|\&^SEND^FAC^RECV^FAC^20240101^^ADT~A04^ID2^P^2.3)",
    R"(PID^1^^111~~~H|222~~~K^^DOE~JANE\R\X)",
});

// A fifth character in MSH-2 is text, not a delimiter.
const std::string kFive = Lines({
    R"(MSH|^~\&#|SEND|FAC|RECV|FAC|20240101||ADT^A08|ID3|P|2.7)",
    R"(PID|1||9#9^^^H||DOE^J#)",
});

// The header line without its '\r', which is what a lookup of the whole segment returns. It is
// computed from kStandard and must stay below it, because globals of one source file are
// initialized in order of definition.
const std::string kStandardHeader = kStandard.substr(0, kStandard.find('\r'));

// One row of the lookup table. An empty raw value and nullopt differ: the first is a value that is
// present but empty, the second a place the message ends before. The decoded text is "" in both
// cases, so only raw can tell them apart.
struct PlaceCase {
    const std::string* message;
    const char* place;
    std::optional<std::string_view> raw;  // nullopt: the message does not reach it
    std::string decoded;
};

// Looks up one place per row and compares presence, raw text and decoded text. In kStandard, PID-3
// is "123^^^HOSP^MR~~456^^^OTHER^PI~": the three '~' make four repetitions, of which the second
// and fourth are empty, so [4] is found as "" and [5] is not found. In the same way the four
// separators after PID-13 make fields 14 to 17 present and empty, while 18 is absent.
TEST(RawMessage, ValuesByPlace) {
    const PlaceCase cases[] = {
        // MSH counted the HL7 way.
        {&kStandard, "MSH-1", "|", "|"},
        {&kStandard, "MSH-2", R"(^~\&)", R"(^~\&)"},
        {&kStandard, "MSH-2.2", std::nullopt, ""},
        {&kStandard, "MSH-3", "SEND", "SEND"},
        {&kStandard, "MSH-9", "ADT^A01", "ADT^A01"},
        {&kStandard, "MSH-9.2", "A01", "A01"},
        {&kStandard, "MSH-8", "", ""},
        {&kStandard, "MSH-12", "2.3", "2.3"},
        {&kStandard, "MSH-13", std::nullopt, ""},
        {&kStandard, "MSH", kStandardHeader, ""},
        // Repetitions, empty ones included; no index is the first.
        {&kStandard, "PID-3", "123^^^HOSP^MR", "123^^^HOSP^MR"},
        {&kStandard, "PID-3[1].4", "HOSP", "HOSP"},
        {&kStandard, "PID-3[2]", "", ""},
        {&kStandard, "PID-3[3].5", "PI", "PI"},
        {&kStandard, "PID-3[4]", "", ""},
        {&kStandard, "PID-3[5]", std::nullopt, ""},
        {&kStandard, "PID-3.2", "", ""},
        {&kStandard, "PID-3.6", std::nullopt, ""},
        {&kStandard, "PID-5.2", "JOHN", "JOHN"},
        {&kStandard, "PID-11.3", "TOWN&SUB", "TOWN&SUB"},
        {&kStandard, "PID-11.3.2", "SUB", "SUB"},
        {&kStandard, "PID-11.3.3", std::nullopt, ""},
        {&kStandard, "PID-11.1.1", "1 MAIN ST", "1 MAIN ST"},
        {&kStandard, "PID-13", R"(555\T\1234)", "555&1234"},
        {&kStandard, "PID-17", "", ""},  // trailing delimiters
        {&kStandard, "PID-18", std::nullopt, ""},
        // Escapes of every kind; \H\ \N\, unknown, malformed and open ones kept.
        {&kStandard, "OBX-5", R"(RR 140\S\90 \F\ \R\ \E\ \X41\ \H\bold\N\ \Zx\ \X4\ \open)",
         R"(RR 140^90 | ~ \ A \H\bold\N\ \Zx\ \X4\ \open)"},
        {&kStandard, "OBX[2]-5", "4.1", "4.1"},
        {&kStandard, "OBX[2]-3.2", "Potassium", "Potassium"},
        {&kStandard, "OBX[3]-5", std::nullopt, ""},
        {&kStandard, "ZZZ-1", std::nullopt, ""},
        {&kDollar, "MSH-1", "$", "$"},
        {&kDollar, "MSH-2", R"(%~\&)", R"(%~\&)"},
        {&kDollar, "MSH-9.2", "A01", "A01"},
        {&kDollar, "PID-3", R"(A|B%C\S\D)", "A|B%C%D"},
        {&kDollar, "PID-3.2", R"(C\S\D)", "C%D"},
        {&kDollar, "PID-3[2]", "E&F", "E&F"},
        {&kDollar, "PID-3[2].1.2", "F", "F"},
        {&kDollar, "PID-5", R"(X^Y\F\Z)", "X^Y$Z"},
        {&kCaret, "MSH-1", "^", "^"},
        {&kCaret, "MSH-9.2", "A04", "A04"},
        {&kCaret, "MSH-10", "ID2", "ID2"},
        {&kCaret, "PID-3", "111~~~H", "111~~~H"},
        {&kCaret, "PID-3[2].4", "K", "K"},
        {&kCaret, "PID-5.2", R"(JANE\R\X)", "JANE|X"},
        {&kFive, "MSH-2", R"(^~\&#)", R"(^~\&#)"},
        {&kFive, "MSH-12", "2.7", "2.7"},
        {&kFive, "PID-3.1", "9#9", "9#9"},
        {&kFive, "PID-5.2", "J#", "J#"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.place);
        // Built again for each row, because the rows use messages with different delimiters, and
        // those come from the message's own header.
        const RawMessage message(*c.message);
        const Place place = Place::Parse(c.place);
        EXPECT_EQ(message.Find(place), c.raw);
        EXPECT_EQ(message.Has(place), c.raw.has_value());
        // A place that names a whole segment has field 0, and its decoded text is not compared.
        // The "" in the MSH row is therefore just a filler.
        if (place.field > 0) {
            EXPECT_EQ(message.Decoded(place), c.decoded);
        }
    }
}

// Reads the delimiters from a header line by position: the character after the three-letter name
// is the field separator, and the next ones are component, repetition, escape and subcomponent.
TEST(RawMessage, DelimitersFromTheHeader) {
    struct Case {
        std::string line;
        std::optional<Delimiters> expected;
    };
    // Missing encoding characters become '\0', which stands for "not declared": "MSH|^~|A" gives
    // '|', '^', '~' and two '\0'. A fifth one is ignored. FHS counts as a header as well as MSH,
    // while PID does not, nor does a name with nothing after it. The last row needs its explicit
    // length of 8, since a plain literal would end at the NUL and merely repeat the "MSH" row.
    const Case cases[] = {
        {R"(MSH|^~\&|A)", Delimiters{'|', '^', '~', '\\', '&'}},
        {R"(MSH$%~\&$A)", Delimiters{'$', '%', '~', '\\', '&'}},
        {R"(MSH^~|\&^A)", Delimiters{'^', '~', '|', '\\', '&'}},
        {R"(MSH|^~\&#|A)", Delimiters{'|', '^', '~', '\\', '&'}},
        {R"(MSH|^~|A)", Delimiters{'|', '^', '~', '\0', '\0'}},
        {"MSH|", Delimiters{'|', '\0', '\0', '\0', '\0'}},
        {R"(FHS|^~\&)", Delimiters{'|', '^', '~', '\\', '&'}},
        {"MSH", std::nullopt},
        {R"(PID|^~\&)", std::nullopt},
        {std::string("MSH\0^~\\&", 8), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Delimiters::FromHeader(c.line), c.expected);
    }
    // The extra parentheses around the braced values are required: the preprocessor would
    // otherwise take the commas inside the braces as separators of macro arguments.
    EXPECT_EQ(RawMessage(kCaret).Delims(), (Delimiters{'^', '~', '|', '\\', '&'}));
    EXPECT_TRUE(RawMessage(kFive).Delims().Distinct());
    EXPECT_FALSE((Delimiters{'|', '^', '^', '\\', '&'}).Distinct());
    EXPECT_TRUE(Delimiters::Standard().Sound());
    // Distinct asks only that no delimiter occurs twice, whereas Sound asks for more. This set,
    // with the letters S, E and N among its delimiters, has no repeats and so is Distinct, yet it
    // is not Sound.
    EXPECT_FALSE((Delimiters{'^', '~', 'S', 'E', 'N'}).Sound());
    EXPECT_TRUE((Delimiters{'^', '~', 'S', 'E', 'N'}).Distinct());
    // Without a header, the standard delimiters.
    const RawMessage bare("PID|1||A^B\r");
    EXPECT_FALSE(bare.HasHeader());
    EXPECT_EQ(bare.Raw(Place::Parse("PID-3.2")), "B");
}

// With only '^' and '~' declared, the undeclared escape and subcomponent characters must not fall
// back to the standard ones. PID-2 is split at '^' alone, so its first component is the whole
// "a\F\b&c", decoding leaves it unchanged, and it has one subcomponent equal to itself.
TEST(RawMessage, ShortEncodingCharactersSplitOnlyAtDeclaredDelimiters) {
    // No escape and no subcomponent character: '\' and '&' are text.
    const RawMessage message("MSH|^~|X\rPID|1|a\\F\\b&c^d\r");
    EXPECT_EQ(message.Raw(Place::Parse("PID-2.1")), "a\\F\\b&c");
    EXPECT_EQ(message.Decoded(Place::Parse("PID-2.1")), "a\\F\\b&c");
    EXPECT_FALSE(message.Has(Place::Parse("PID-2.1.2")));
    EXPECT_EQ(message.Raw(Place::Parse("PID-2.1.1")), "a\\F\\b&c");
}

// A message that is read and not edited must give back its input exactly through Bytes(),
// including odd line ends, control bytes, bytes above 0x7F and a NUL. Text() is the looser form,
// which rewrites only the line ends.
TEST(RawMessage, WritesBackEveryByte) {
    // Mixes "\r\n", "\n" and "\r" as line ends and has an empty line after OBX. The bytes in NTE
    // show that values pass through without any character set conversion.
    const std::string mixed = "MSH|^~\\&|A\r\nPID|1||x\nOBX|1\r\rNTE|  \t\x01\xe9\xff|\r\n";
    const std::string inputs[] = {kStandard,
                                  kDollar,
                                  kCaret,
                                  kFive,
                                  mixed,
                                  "PID|no header|\\X0D\\",
                                  std::string("MSH|^~\\&|\0|b\r", 13)};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const RawMessage message(input);
        EXPECT_EQ(message.Bytes(), input);
        // Line ends made uniform, empty lines left out, all else unchanged.
        std::string expected;
        std::string line;
        // Works out the expected text one character at a time, without the class under test. For
        // "A\r\nB" the '\r' closes "A"; the '\n' then finds an empty line and adds nothing, so a
        // pair counts as one line end and blank lines vanish.
        for (char c : input) {
            if (c == '\r' || c == '\n') {
                if (!line.empty()) expected += line + "\r\n";
                line.clear();
            } else {
                line += c;
            }
        }
        // A last line without a line end still gets one in the output.
        if (!line.empty()) expected += line + "\r\n";
        EXPECT_EQ(message.Text("\r\n"), expected);
    }
    EXPECT_EQ(RawMessage(kStandard).Text(), kStandard);
    const RawMessage mixed_message(mixed);
    // The empty line after OBX is not a segment, so NTE is number 3 counted from 0. ASSERT stops
    // the test here on a wrong count, before that index is used.
    ASSERT_EQ(mixed_message.SegmentCount(), 4u);
    EXPECT_EQ(mixed_message.SegmentName(3), "NTE");
    EXPECT_EQ(mixed_message.SegmentLine(3), "NTE|  \t\x01\xe9\xff|");
}

// A segment's name is the text before the first field separator, whatever its length. "Z" has no
// separator, so the whole line is the name, and "|lead" has the empty name.
TEST(RawMessage, SegmentNames) {
    const RawMessage message("MSH|^~\\&\rZPI|1\rZ\rLONGER|1\r|lead\rAB|x\rAB|\rZV2\r");
    const std::vector<std::string_view> names = {"MSH", "ZPI", "Z",  "LONGER",
                                                 "",    "AB",  "AB", "ZV2"};
    ASSERT_EQ(message.SegmentCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(message.SegmentName(i), names[i]);
    EXPECT_EQ(message.FindSegment("LONGER"), 3u);
    // The header counts its separator as field 1 and the encoding characters as field 2, hence 2
    // for "MSH|^~\&". Another segment counts one field per separator, so "Z" has 0 and "LONGER|1"
    // has 1.
    EXPECT_EQ(message.FieldCount(0), 2);
    EXPECT_EQ(message.FieldCount(2), 0);
    EXPECT_EQ(message.FieldCount(3), 1);
    // The occurrence asked for counts from 1 but the result counts from 0: the second AB is the
    // seventh segment, number 6.
    EXPECT_EQ(message.FindSegment("AB", 2), 6u);
    EXPECT_THROW(message.SegmentLine(8), std::out_of_range);
    // A field separator that is a letter of the header's own name.
    const RawMessage odd("MSHS^~\\&SAPPSFAC\rPIDS1SxyzS\r");
    // Here 'S' is the field separator, read from the fourth character. Splitting the header at its
    // first 'S' would give the name "M", so a header's name has to be taken from its first three
    // characters.
    EXPECT_EQ(odd.SegmentName(0), "MSH");
    EXPECT_EQ(odd.Raw(Place::Parse("MSH-3")), "APP");
    EXPECT_EQ(odd.Raw(Place::Parse("PID-2")), "xyz");
}

TEST(RawMessage, CountsFieldsAndRepetitions) {
    const RawMessage message(kStandard);
    // The optional is dereferenced without a check, which holds because kStandard contains a PID.
    const std::size_t pid = *message.FindSegment("PID");
    EXPECT_EQ(message.FieldCount(0), 12);
    EXPECT_EQ(message.FieldCount(pid), 17);
    // An empty repetition counts, also the one after the last '~', so this field has 4. A field
    // that is empty as a whole has 0, the same answer as a field past the end of the segment;
    // telling those two apart takes Find or Has.
    EXPECT_EQ(message.RepetitionCount(pid, 3), 4);
    EXPECT_EQ(message.RepetitionCount(pid, 2), 0);
    EXPECT_EQ(message.RepetitionCount(pid, 5), 1);
    EXPECT_EQ(message.RepetitionCount(pid, 40), 0);
    EXPECT_EQ(message.RepetitionCount(0, 2), 1);  // MSH-2 is not split
    EXPECT_EQ(message.FieldRaw(pid, 3), "123^^^HOSP^MR~~456^^^OTHER^PI~");
}

struct SetCase {
    const std::string* message;
    const char* place;
    std::string value;
    std::string segment_after;  // the changed segment's line
};

// Set stores a decoded value: it escapes delimiters by the message's own header and adds whatever
// separators the place still lacks. OBX[2]-9[3].2.3 shows every level at once: the segment ends at
// field 6, so three '|' lead to field 9, two '~' to the third repetition, one '^' to the second
// component and two '&' to the third subcomponent, giving "|||~~^&&y".
TEST(RawMessage, SetEscapesAndExtends) {
    // Which characters are escaped depends on the header. In kDollar '|' is plain text, so "$|%"
    // becomes "\F\|\S\"; in kCaret '|' separates repetitions, so "^|" becomes "\F\\R\". Line ends
    // are escaped as hex, since as raw bytes they would split the segment. Setting a whole field
    // to "" removes its components as well.
    const SetCase cases[] = {
        {&kStandard, "PID-8", "F",
         R"(PID|1||123^^^HOSP^MR~~456^^^OTHER^PI~||DOE^JOHN^^^DR||19700101|F|||1 MAIN ST^^TOWN&SUB^^12345||555\T\1234||||)"},
        {&kStandard, "OBX[2]-5", "a|b^c~d\\e&f",
         R"(OBX|2|NM|K^Potassium||a\F\b\S\c\R\d\E\e\T\f|mmol/L)"},
        {&kStandard, "OBX[2]-6.2", "x", "OBX|2|NM|K^Potassium||4.1|mmol/L^x"},
        {&kStandard, "OBX[2]-9[3].2.3", "y", "OBX|2|NM|K^Potassium||4.1|mmol/L|||~~^&&y"},
        {&kStandard, "OBX[2]-5", "two\r\nlines",
         R"(OBX|2|NM|K^Potassium||two\X0D\\X0A\lines|mmol/L)"},
        {&kStandard, "OBX[2]-3", "", "OBX|2|NM|||4.1|mmol/L"},
        {&kStandard, "MSH-10", "NEW",
         R"(MSH|^~\&|SEND|FAC|RECV|FAC|20240101120000||ADT^A01|NEW|P|2.3)"},
        {&kStandard, "PID-3[2].1", "222",
         R"(PID|1||123^^^HOSP^MR~222~456^^^OTHER^PI~||DOE^JOHN^^^DR||19700101|M|||1 MAIN ST^^TOWN&SUB^^12345||555\T\1234||||)"},
        {&kDollar, "PID-5", "$|%", R"(PID$1$$A|B%C\S\D~E&F$$\F\|\S\)"},
        {&kCaret, "PID-6[2].2", "^|", R"(PID^1^^111~~~H|222~~~K^^DOE~JANE\R\X^|~\F\\R\)"},
        {&kFive, "PID-5.2", "K#", "PID|1||9#9^^^H||DOE^K#"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.place);
        RawMessage message(*c.message);
        const Place place = Place::Parse(c.place);
        message.Set(place, c.value);
        // Reading the place back must undo the escaping, so the caller gets exactly the text it
        // stored.
        EXPECT_EQ(message.Decoded(place), c.value);
        EXPECT_EQ(message.SegmentLine(*message.FindSegment(place.segment, place.segment_index)),
                  c.segment_after);
        // Every other segment keeps its bytes.
        const RawMessage before(*c.message);
        ASSERT_EQ(message.SegmentCount(), before.SegmentCount());
        for (std::size_t i = 0; i < before.SegmentCount(); ++i) {
            if (before.SegmentName(i) != place.segment) {
                EXPECT_EQ(message.SegmentLine(i), before.SegmentLine(i));
            }
        }
    }
}

// Set may add fields and their parts but not segments, so ZZZ and a third OBX are refused. MSH-1
// and MSH-2 define the delimiters the rest is split by, and a bare "PID" names no field to write
// to.
TEST(RawMessage, SetRefusesWhatItCannotWrite) {
    const char* const refused[] = {"MSH-1", "MSH-2", "ZZZ-1", "OBX[3]-1", "PID"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        RawMessage message(kStandard);
        EXPECT_THROW(message.Set(Place::Parse(text), "x"), PlaceError);
        // A refused Set must leave the message as it was, so refusal has to come before any
        // change.
        EXPECT_EQ(message.Bytes(), kStandard);
    }
    // No escape character: a delimiter in the value cannot be written.
    RawMessage no_escape("MSH|^~|A\rPID|1\r");
    EXPECT_THROW(no_escape.Set(Place::Parse("PID-2"), "a|b"), PlaceError);
    // A second subcomponent needs a separator this header does not declare, so the value is
    // refused even though "b" itself needs no escaping.
    EXPECT_THROW(no_escape.Set(Place::Parse("PID-2.1.2"), "b"), PlaceError);
    // '\' and '&' are not delimiters here and are written as they stand. The result also shows
    // that the two refused calls before it left nothing behind in PID.
    no_escape.Set(Place::Parse("PID-2.2"), "a\\b&c");
    EXPECT_EQ(no_escape.SegmentLine(1), "PID|1|^a\\b&c");
}

// The expected values run in the order segment, segment index, field, repetition, component,
// subcomponent. Indexes start at 1 and are 1 when not given, while 0 in the field, component or
// subcomponent means that level is not named.
TEST(Place, ParsesWhatAPersonTypes) {
    struct Case {
        const char* text;
        Place expected;
        const char* printed;
    };
    const Case cases[] = {
        {"PID-5", {"PID", 1, 5, 1, 0, 0}, "PID-5"},
        {"PID-5.1", {"PID", 1, 5, 1, 1, 0}, "PID-5.1"},
        {"PID-3[2].4.1", {"PID", 1, 3, 2, 4, 1}, "PID-3[2].4.1"},
        {"OBX[2]-5", {"OBX", 2, 5, 1, 0, 0}, "OBX[2]-5"},
        {"OBX[2]", {"OBX", 2, 0, 1, 0, 0}, "OBX[2]"},
        {"ZP1-1", {"ZP1", 1, 1, 1, 0, 0}, "ZP1-1"},
        {"pid[1]-3[1].01", {"PID", 1, 3, 1, 1, 0}, "PID-3.1"},
        {"MSH-99999", {"MSH", 1, 99999, 1, 0, 0}, "MSH-99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Place place = Place::Parse(c.text);
        EXPECT_EQ(place, c.expected);
        EXPECT_EQ(place.ToString(), c.printed);
        // Printing gives the shortest form: "pid[1]-3[1].01" comes out as "PID-3.1", without the
        // indexes of 1 and the leading zero. That form must still parse to the same place.
        EXPECT_EQ(Place::Parse(place.ToString()), place);
    }
}

// Field numbers run from 1 to 99999, and index and part numbers start at 1. Spaces are not trimmed
// at either end. A digit is refused as the first character of a segment name, though ZP1 shows it
// may come later.
TEST(Place, RefusesBadPlacesWithAReason) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "three-character segment name"},
        {"PI", "three-character segment name"},
        {"1ID-5", "segment name"},
        {"P-D-5", "segment name"},
        {"PID-", "field number"},
        {"PID-0", "field number"},
        {"PID-x", "field number"},
        {"PID-100000", "field number"},
        {"PID5", "'-'"},
        {"PID[0]-5", "[...]"},
        {"PID[2-5", "[...]"},
        {"PID-3[]", "[...]"},
        {"PID-3.", "'.'"},
        {"PID-3.0", "'.'"},
        {"PID-3.1.2.3", "unexpected \".3\""},
        {"PID-3 ", "unexpected \" \""},
        {" PID-3", "segment name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(Place::TryParse(c.text, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The message must quote the whole text that was typed, not just the part that failed, so
        // that the person can find it.
        EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
        try {
            Place::Parse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const PlaceError& e) {
            // TryParse and Parse must report a bad place in the same words, one through its error
            // argument and the other through the exception.
            EXPECT_EQ(e.what(), error);
        }
    }
}

TEST(Escapes, DecodeAndEncode) {
    const Delimiters standard;
    // The escape character here is '#', so "\F\" is ordinary text and "#F#" yields '$', the field
    // separator of this set rather than '|'.
    const Delimiters dollar{'$', '%', '~', '#', '&'};
    struct Case {
        const Delimiters* delims;
        std::string raw;
        std::string decoded;
    };
    const Case cases[] = {
        {&standard, R"(\F\\S\\T\\R\\E\)", R"(|^&~\)"},
        {&standard, R"(\X0D0A\\x41\\X41\\XZZ\\X\)",
         "\r\n"
         R"(\x41\A\XZZ\\X\)"},
        {&standard, R"(\H\bold\N\ \.br\ \Cxxyy\)", R"(\H\bold\N\ \.br\ \Cxxyy\)"},
        {&standard, R"(a\F)", R"(a\F)"},
        {&standard, R"(\\)", R"(\\)"},
        {&standard, "", ""},
        {&dollar, "#F##S##T##R##E#", "$%&~#"},
        {&dollar, R"(\F\)", R"(\F\)"},
        {&dollar, "#X00#", std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(DecodeEscapes(c.raw, *c.delims), c.decoded);
        // Encoding a decoded text reads back as that text.
        EXPECT_EQ(DecodeEscapes(EncodeEscapes(c.decoded, *c.delims), *c.delims), c.decoded);
    }
    EXPECT_EQ(EncodeEscapes("a|b^c&d~e\\f\rg\nh", standard),
              R"(a\F\b\S\c\T\d\R\e\E\f\X0D\g\X0A\h)");
    EXPECT_EQ(EncodeEscapes("$|^", dollar), "#F#|^");
    // '\0' marks the escape character as not declared. Nothing is then decoded, a '\' is written
    // as it is, and a text holding a delimiter cannot be expressed, so encoding throws instead of
    // writing a value that would split.
    const Delimiters no_escape{'|', '^', '~', '\0', '&'};
    EXPECT_EQ(DecodeEscapes(R"(\F\)", no_escape), R"(\F\)");
    EXPECT_EQ(EncodeEscapes("a\\b", no_escape), "a\\b");
    EXPECT_THROW(EncodeEscapes("a|b", no_escape), std::invalid_argument);
}

// A value comes before its parts, and " +" marks one that is split further. Empty values are
// skipped but still counted: the second repetition of PID-3 is missing from the list, yet the
// third is still PID-3[3]. A value with a single part is not repeated one level down, so "x"
// appears as PID-3 and not also as PID-3.1. Raw text is reported, so "\S\" stays undecoded.
TEST(RawMessage, WalkGivesEveryNonEmptyValueWithItsPlace) {
    const RawMessage message("MSH|^~\\&|A\rPID|1||x~~y^z&w||^^\\S\\|\rPID|2\r");
    std::vector<std::string> seen;
    message.Walk([&](const RawItem& item) {
        seen.push_back(item.place.ToString() + "=" + std::string(item.raw) +
                       (item.leaf ? "" : " +"));
    });
    const std::vector<std::string> expected = {
        "MSH=MSH|^~\\&|A +",
        "MSH-1=|",
        "MSH-2=^~\\&",
        "MSH-3=A",
        "PID=PID|1||x~~y^z&w||^^\\S\\| +",
        "PID-1=1",
        "PID-3=x",
        "PID-3[3]=y^z&w +",
        "PID-3[3].1=y",
        "PID-3[3].2=z&w +",
        "PID-3[3].2.1=z",
        "PID-3[3].2.2=w",
        "PID-5=^^\\S\\ +",
        "PID-5.3=\\S\\",
        "PID[2]=PID|2 +",
        "PID[2]-1=2",
    };
    EXPECT_EQ(seen, expected);
}

// Ties Walk to the lookups: a reported place must lead Raw to the very same text, under each of
// the delimiter sets.
TEST(RawMessage, WalkedPlacesReadBackTheirValues) {
    for (const std::string* text : {&kStandard, &kDollar, &kCaret, &kFive}) {
        const RawMessage message(*text);
        int items = 0;
        message.Walk([&](const RawItem& item) {
            ++items;
            EXPECT_EQ(message.Raw(item.place), item.raw) << item.place.ToString();
            if (item.level != RawItem::Level::Segment) {
                EXPECT_FALSE(item.raw.empty());
            }
        });
        // Without this minimum a walk that reported nothing would pass, since the checks above sit
        // inside the callback.
        EXPECT_GT(items, 10);
    }
}

// Translating changes how a message is written but not what its values mean, so the decoded leaves
// must match at the same places before and after.
TEST(RawMessage, TranslatedKeepsEveryDecodedValue) {
    const Delimiters standard;
    const Delimiters other{'!', '@', '*', '\\', '%'};
    for (const std::string* text : {&kStandard, &kDollar, &kCaret, &kFive}) {
        for (const Delimiters* to : {&standard, &other}) {
            const RawMessage from(*text);
            const RawMessage translated = from.Translated(*to);
            EXPECT_EQ(translated.Delims(), *to);
            ASSERT_EQ(translated.SegmentCount(), from.SegmentCount());
            from.Walk([&](const RawItem& item) {
                // Leaves: a value with parts holds the delimiters themselves.
                if (!item.leaf) return;
                // MSH-1 and MSH-2 hold the delimiters themselves and so differ after translation
                // by design.
                if (item.place.segment == "MSH" && item.place.field <= 2) return;
                EXPECT_EQ(translated.Decoded(item.place), from.Decoded(item.place))
                    << item.place.ToString() << " in " << *text;
            });
        }
    }
    // Golden: separators replaced, '|' and '^' in values escaped, \H\ kept.
    const RawMessage dollar(kDollar);
    // Escapes work in both directions here. In PID-3 the separator '%' becomes '^', while "\S\",
    // which stood for a literal '%', becomes a plain '%' because that is no delimiter in the
    // standard set. In PID-5 the plain '^' becomes "\S\" and "\F\" becomes '$'.
    EXPECT_EQ(dollar.Translated(standard).Text(),
              Lines({
                  R"(MSH|^~\&|SEND|FAC|RECV|FAC|20240101||ADT^A01|ID1|P|2.3)",
                  R"(PID|1||A\F\B^C%D~E&F||X\S\Y$Z)",
              }));
    EXPECT_EQ(RawMessage("MSH$%~#&$A#H#B#F#\r").Translated(standard).Text(),
              "MSH|^~\\&|A\\H\\B$\r");
    // Same delimiters: nothing changes.
    EXPECT_EQ(RawMessage(kStandard).Translated(standard).Text(), kStandard);
    EXPECT_EQ(RawMessage(kFive).Translated(standard).Text(), kFive);
}

// Works on separate lines without line ends and reports whether it changed them. In PID the '~'
// becomes '^', the '|' becomes '~', and "\F\", which meant '^', becomes "\S\". A second call finds
// standard delimiters and returns false.
TEST(RawMessage, StandardizeDelimitersOfLines) {
    std::vector<std::string> lines = {R"(MSH^~|\&^A^B)", R"(PID^1^^X~Y|Z^^D\F\E)"};
    EXPECT_TRUE(StandardizeDelimiters(lines));
    EXPECT_EQ(lines, (std::vector<std::string>{R"(MSH|^~\&|A|B)", R"(PID|1||X^Y~Z||D\S\E)"}));
    EXPECT_FALSE(StandardizeDelimiters(lines));
    // Left as they are: no header, or a header with fewer than four
    // encoding characters after '|'.
    for (std::vector<std::string> kept :
         std::vector<std::vector<std::string>>{{"PID^1"},
                                               {"MSH|1", "PID|a&b"},
                                               {"MSH|^~", "PID|a\\F\\b"},
                                               {"MSH|Z\xC3\xA9\xE2", "PID|a"},
                                               {"MSH|^~\\ ", "PID|a"},
                                               {"MSH$Ab\\&", "PID$a"}}) {
        // Some of these headers do have four characters after the separator, but among them are
        // letters, a space or bytes above 0x7F, and they are left alone too.
        const std::vector<std::string> before = kept;
        EXPECT_FALSE(StandardizeDelimiters(kept));
        EXPECT_EQ(kept, before);
    }
    // A header with another field separator is translated even if it declares only a component
    // character, and it gets the full standard set. The '|' in "a|b^c" was plain text, so it is
    // escaped, while '^' keeps its role.
    std::vector<std::string> short_other = {"MSH$^", "PID$a|b^c"};
    EXPECT_TRUE(StandardizeDelimiters(short_other));
    EXPECT_EQ(short_other, (std::vector<std::string>{R"(MSH|^~\&)", R"(PID|a\F\b^c)"}));
}

}  // namespace
}  // namespace qax
