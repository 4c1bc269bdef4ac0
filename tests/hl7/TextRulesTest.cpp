/*
 * Pins down the text rules in layers: first the escaping, trailing clean-up and splitting of plain
 * strings, then whole composites and segments. Sample, Element and ListSegment declare once, in
 * Fields, which slot belongs to which member, and the tests write and read through that
 * declaration. In their number fields -1 stands for no value on both paths. Several tests reuse
 * one object for a long and then a short text, because slots and fields outlive a call.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include <qaxhl7/UHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

TEST(EchapperTexte, EscapesSeparatorsOnceAndTrimsTheEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\\b|c^d~e&f", "a\\E\\b\\F\\c\\S\\d\\R\\e\\T\\f"},
        {"a\\F\\", "a\\E\\F\\E\\"},
        {"  abc  ", "  abc"},
        {"   ", ""},
        {"x\r\n\t ", "x"},
        {"a\rb", "a\rb"},  // inner control characters pass through
        {"", ""},
    };
    for (const auto& [value, escaped] : cases) EXPECT_EQ(EchapperTexte(value), escaped) << value;
}

TEST(NettoyerFin, StripsTrailingSeparatorsAndBlanksOnly) {
    // Cleaning removes ^, |, ~ and blanks from the end until another character stops it, so the
    // inner ^ of A^B survives. An ampersand, a tab or a quote stops it too.
    const std::pair<std::string, std::string> cases[] = {
        {"A^B^^|~ ", "A^B"}, {"A&", "A&"}, {"^^^", ""}, {"", ""}, {"A\t", "A\t"}, {"\"\"~", "\"\""},
    };
    for (const auto& [text, cleaned] : cases) EXPECT_EQ(NettoyerFin(text), cleaned) << text;
}

// In place the clean-up stops at `from`: separators written before it stay, as
// they must when a composite is written at the end of its segment's line.
TEST(NettoyerFinInPlace, NeverCleansBelowItsStart) {
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"PID|1||^ ~", 0, "PID|1"},
        {"PID|1||^ ~", 7, "PID|1||"},
        {"PID|1||^ ~", 10, "PID|1||^ ~"},
        {"A^B", 1, "A^B"},
        {"^^^", 0, ""},
        {"^^^", 2, "^^"},
    };
    for (const auto& [text, from, cleaned] : cases) {
        std::string in_place = text;
        NettoyerFinInPlace(in_place, from);
        EXPECT_EQ(in_place, cleaned) << text << " from " << from;
    }
}

std::vector<std::string> Slots(const SlotArray& slots) {
    return {slots.begin(), slots.end()};
}

TEST(DecouperComposants, FillsFifteenSlots) {
    TComposite c;
    // Tableau counts from 0 while Fields numbers a composite's slots from 1, so the first
    // component lands in Tableau[0]. The closing ^ only ends C.
    c.DecouperComposants("A^^C^", '^');
    std::vector<std::string> expected(15);
    expected[0] = "A";
    expected[2] = "C";
    EXPECT_EQ(Slots(c.Tableau), expected);

    c.DecouperComposants("ABC", '^');
    expected = std::vector<std::string>(15);
    expected[0] = "ABC";
    // Slots of the earlier, longer text are not left behind.
    EXPECT_EQ(Slots(c.Tableau), expected);
}

TEST(DecouperComposants, IgnoresComponentsPastTheFifteenth) {
    TComposite c;
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::to_string(i) + "~";
    c.DecouperComposants(text, '~');
    ASSERT_EQ(c.Tableau.size(), 15u);
    EXPECT_EQ(c.Tableau[14], "14");
}

TEST(DecouperRepetitions, OneSlotPerRepetition) {
    // A closing ~ ends a repetition and does not open another, so X~Y~ gives two slots and a lone
    // ~ gives one empty slot. A leading ~ does count, as in ~Y.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"X~Y~", {"X", "Y"}},
        {"~", {""}},
        {"X", {"X"}},
        {"~Y", {"", "Y"}},
    };
    TComposite c;
    for (const auto& [text, repetitions] : cases) {
        c.DecouperRepetitions(text);
        EXPECT_EQ(Slots(c.TableauMulti), repetitions) << text;
    }
    std::string many;
    for (int i = 0; i < 300; ++i) many += "r~";
    c.DecouperRepetitions(many);
    EXPECT_EQ(c.TableauMulti.size(), MaxRepetitions);
}

TEST(DecouperChamps, SixtySlotsWithTheNameFirst) {
    TSegment s;
    std::string line = "ZZZ";
    for (int i = 1; i < 100; ++i) {
        line += '|';
        line += std::to_string(i);
    }
    s.DecouperChamps(line);
    ASSERT_EQ(s.TableauSeg.size(), MaxFields);
    EXPECT_EQ(s.TableauSeg[0], "ZZZ");
    EXPECT_EQ(s.TableauSeg[59], "59");
    s.DecouperChamps("ZZZ|1");
    EXPECT_EQ(s.TableauSeg[2], "");
}

// A data type of each field kind, with a gap at slot 3.
class Sample : public Composite<Sample> {
public:
    BoundedText<5> Code;
    double Count = -1;
    TCompositeTS When;
    BoundedText<3> Raw;
    double Phone = -1;
    double Extension = -1;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Code));
        v(2, QAX_FIELD(s.Count));
        v(3, QAX_FIELD(s.When));
        v(5, QAX_FIELD(s.Raw), Unescaped);
        v(6, QAX_FIELD(s.Phone), Digits(3));
        // Lenient turns text that is no number, such as 12x, into -1, where Count throws on abc.
        v(7, QAX_FIELD(s.Extension), Lenient);
    }
};

TEST(CompositePattern, WritesGoldenText) {
    Sample s;
    EXPECT_EQ(s.GenererComposite(), "");
    s.Count = 12.5;
    EXPECT_EQ(s.GenererComposite(), "^12.5");
    s.Code = "A^B";
    s.When.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 5);
    s.Raw = "a|b";
    s.Phone = 45;
    s.Extension = 7;
    EXPECT_EQ(s.GenererComposite(), "A\\S\\B^12.5^20111027143005^^a|b^045^7");
    s.Extension = -1;
    // -2 counts as no value just like -1, so slots 6 and 7 are both empty and their separators are
    // dropped.
    s.Phone = -2;
    EXPECT_EQ(s.GenererComposite(), "A\\S\\B^12.5^20111027143005^^a|b");
    // Generating changes nothing.
    EXPECT_EQ(s.GenererComposite(), s.GenererComposite());
}

TEST(CompositePattern, WritesTheRegionalDecimalSeparator) {
    test::DecimalSeparator comma(',');
    Sample s;
    s.Count = 2.5;
    EXPECT_EQ(s.GenererComposite(), "^2,5");
}

TEST(CompositePattern, ReadsEachSlotIntoItsField) {
    Sample s;
    s.Code = "keep";
    s.LireComposite("^7^20111027^ignored^AB\\T\\CD^999^12x");
    EXPECT_EQ(s.Code, "keep");  // empty slot keeps the value
    EXPECT_EQ(s.Count, 7);
    EXPECT_EQ(s.When.DateComposite, EncodeDate(2011, 10, 27));
    EXPECT_EQ(s.Raw, "AB\\");  // escapes stay literal, cut to 3
    EXPECT_EQ(s.Phone, 999);
    EXPECT_EQ(s.Extension, -1);  // lenient
}

// Text and numbers differ here: an empty slot leaves a text as it was but resets a number to -1,
// whether the slot is missing, as in X, or present and empty, as in X^^20111027.
TEST(CompositePattern, EmptyNumberSlotMeansNoValue) {
    Sample s;
    s.Count = 3;
    s.LireComposite("X");
    EXPECT_EQ(s.Count, -1);
    s.Count = 3;
    s.LireComposite("X^^20111027");
    EXPECT_EQ(s.Count, -1);
}

TEST(CompositePattern, NumberReadsWithAPointUnderAnySeparator) {
    for (const char separator : {'.', ','}) {
        test::DecimalSeparator regional(separator);
        Sample s;
        s.LireComposite("^12.5");
        EXPECT_EQ(s.Count, 12.5) << separator;
    }
}

TEST(CompositePattern, ConversionErrorStopsTheReadAfterEarlierFields) {
    Sample s;
    // The 1 is a marker that shows whether When was touched. Fields are read in slot order, so
    // Code is already replaced when abc throws, and a caller that catches the error holds a
    // half-read object.
    s.When.DateComposite = 1;
    EXPECT_THROW(s.LireComposite("NEW^abc^20111027"), EConvertError);
    EXPECT_EQ(s.Code, "NEW");
    EXPECT_EQ(s.When.DateComposite, 1);
}

TEST(CompositePattern, ReadsOnlyTheTextItIsGiven) {
    Sample s;
    s.LireComposite("A^1^^^x^5");
    s.LireComposite("B");
    // A shorter text does not revive numbers from the earlier, longer one.
    EXPECT_EQ(s.Code, "B");
    EXPECT_EQ(s.Count, -1);
    EXPECT_EQ(s.Phone, -1);
    EXPECT_EQ(s.Raw, "x");
}

TEST(CompositePattern, DeclarationsAreAscendingAndInCapacity) {
    EXPECT_TRUE(CheckDeclaration<Sample>());
    EXPECT_TRUE(CheckDeclaration<TCompositeMSH>());
    EXPECT_TRUE(CheckDeclaration<TCompositePT>());
    EXPECT_TRUE(CheckDeclaration<TSegment_MSH>());
}

class Element : public Composite<Element> {
public:
    BoundedText<4> Id;
    double Rank = -1;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Id));
        v(2, QAX_FIELD(s.Rank));
    }
};

// A segment with a repeating field whose first entry already exists.
class ListSegment : public Segment<ListSegment> {
public:
    BoundedText<3> Name = "ZLS";
    List<Element, 1> Items;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(2, QAX_FIELD(s.Items));
    }
};

TEST(RepeatedField, OneEntryPerRepetition) {
    ListSegment s;
    EXPECT_EQ(s.GenererSegment(), "ZLS");
    // The first repetition fills the entry that the list already holds and the other two are
    // added. Slot 1 has no field, hence the two bars after ZLS.
    s.LireSegment("ZLS||X1^1~X2~X3^3");
    ASSERT_EQ(s.Items.size(), 3u);
    EXPECT_EQ(s.Items[1].Id, "X2");
    EXPECT_EQ(s.Items[2].Rank, 3);
    EXPECT_EQ(s.GenererSegment(), "ZLS||X1^1~X2~X3^3");

    // Reading again fills the same entries instead of adding duplicates.
    s.LireSegment("ZLS||Y1~Y2");
    // The list does not shrink to the two repetitions read, so its size cannot tell how many the
    // last line had.
    ASSERT_EQ(s.Items.size(), 3u);
    EXPECT_EQ(s.Items[0].Id, "Y1");
    EXPECT_EQ(s.Items[0].Rank, -1);
}

TEST(RepeatedField, IgnoresRepetitionsPastTheLimit) {
    ListSegment s;
    std::string line = "ZLS||";
    for (int i = 0; i < 200; ++i) line += "R~";
    s.LireSegment(line);
    EXPECT_EQ(s.Items.size(), MaxRepetitions);
}

}  // namespace
}  // namespace qax
