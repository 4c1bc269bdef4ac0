// The declaration pattern itself: the check of broken declarations, where a
// conversion error says it stood, values that must survive a round trip, the
// value whose class another field chooses, lists, and the named field listing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/UHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

// Self is deduced, so one list of fields serves both const and changeable objects. Position 2 is
// skipped: gaps are allowed as long as positions rise.
class Good : public Composite<Good> {
public:
    BoundedText<4> A;
    double B = -1;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.A));
        v(3, QAX_FIELD(s.B));
    }
};

// The positions are in order here; the fault is that one member stands at both.
class Twice : public Composite<Twice> {
public:
    BoundedText<4> A;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.A));
        v(2, QAX_FIELD(s.A));
    }
};

// The two positions are equal, not falling: each has to be strictly above the one before. The
// second member is the one reported.
class Descending : public Composite<Descending> {
public:
    BoundedText<4> A, B;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(2, QAX_FIELD(s.A));
        v(2, QAX_FIELD(s.B));
    }
};

class PastCapacity : public Composite<PastCapacity> {
public:
    BoundedText<4> A;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        // The first position refused in a composite: TCompositeXCN fills fifteen.
        v(16, QAX_FIELD(s.A));
    }
};

class ComponentZero : public Composite<ComponentZero> {
public:
    BoundedText<4> A;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        // Components count from 1. Position 0 is valid in a segment, where it holds the name.
        v(0, QAX_FIELD(s.A));
    }
};

class SegmentPastCapacity : public Segment<SegmentPastCapacity> {
public:
    BoundedText<3> Name = "ZZZ";
    BoundedText<4> A;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(60, QAX_FIELD(s.A));
    }
};

TEST(Declaration, CheckFindsBrokenDeclarations) {
    EXPECT_FALSE(FindDeclarationProblem<Good>());
    struct Case {
        DeclarationProblem problem;
        std::string what;
        std::string name;
    };
    const Case cases[] = {
        {FindDeclarationProblem<Twice>(), "member declared twice", "A"},
        {FindDeclarationProblem<Descending>(), "position not above the one before", "B"},
        {FindDeclarationProblem<PastCapacity>(), "position outside the class's slots", "A"},
        {FindDeclarationProblem<ComponentZero>(), "position outside the class's slots", "A"},
        {FindDeclarationProblem<SegmentPastCapacity>(), "position outside the class's slots", "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.problem.what, c.what) << c.name;
        EXPECT_EQ(c.problem.name, c.name);
    }
    EXPECT_TRUE(CheckDeclaration<TSegment_MSH>());
    EXPECT_TRUE(CheckDeclaration<TCompositeXCN>());
}

TEST(Declaration, WalksAConstObject) {
    const Good good;
    std::vector<std::string> names;
    // The trailing pack takes the extra argument that some fields pass, such as the Chosen of
    // ZChooser below, so a visitor written this way fits any declaration.
    Good::Fields(good, [&](std::size_t, std::string_view name, auto& field, auto&&...) {
        static_assert(std::is_const_v<std::remove_reference_t<decltype(field)>>);
        names.emplace_back(name);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

// Used by most tests below: a plain number, a composite and a list, with positions 1 and 3 left
// undeclared.
class Located : public Segment<Located> {
public:
    BoundedText<3> Name = "ZLC";
    double Count = -1;
    TCompositeXTN Phone;
    List<TCompositeCX> Ids;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(2, QAX_FIELD(s.Count));
        v(4, QAX_FIELD(s.Phone));
        v(5, QAX_FIELD(s.Ids));
    }
};

TEST(Declaration, ConversionErrorsNameTheirPlace) {
    // The place is built from segment name, position, repetition and component. The first
    // repetition carries no index, the third gives [3]. The last row shows that the name is the
    // one just read, ZLX, not the declared ZLC.
    const std::pair<std::string, std::string> cases[] = {
        {"ZLC||abc", R"(ZLC-2: "abc" is not a number)"},
        {"ZLC||||^^^^x", R"(ZLC-4.5: "x" is not a number)"},
        {"ZLC|||||A^x", R"(ZLC-5.2: "x" is not a number)"},
        {"ZLC|||||A^1~B^2~C^y", R"(ZLC-5[3].2: "y" is not a number)"},
        {"ZLX||1e", R"(ZLX-2: "1e" is not a number)"},
    };
    for (const auto& [line, message] : cases) {
        Located segment;
        try {
            segment.LireSegment(line);
            ADD_FAILURE() << line;
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    TCompositeXTN phone;
    try {
        phone.LireComposite("^^^^12a");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        // With no segment around it the place is the component alone, and the message drops its
        // leading dot.
        EXPECT_EQ(e.Location(), ".5");
        EXPECT_EQ(std::string(e.what()), R"(5: "12a" is not a number)");
    }
}

TEST(Declaration, NumbersRoundTripAsWritten) {
    // Values just above -1 are written "-1" (or "-001"), which reads as no value:
    // they are written as no value at once.
    for (const char separator : {'.', ','}) {
        test::DecimalSeparator regional(separator);
        Located segment;
        // So close to -1 that its written form would be "-1", the mark of an unset number.
        // Likewise -0.6 padded to whole digits would give "-001". The segment therefore writes
        // just its name.
        segment.Count = -0.9999999999999999;
        segment.Phone.Area_city_Code = -0.6;
        EXPECT_EQ(segment.GenererSegment(), "ZLC");
        segment.Count = -0.5;
        segment.Phone.Area_city_Code = -0.4;
        const std::string line = segment.GenererSegment();
        Located read;
        read.LireSegment(line);
        // The second writing has to give the same line. Count is also compared by value, which is
        // exact since -0.5 has an exact binary form.
        EXPECT_EQ(read.GenererSegment(), line);
        EXPECT_EQ(read.Count, -0.5);
    }
}

TEST(Declaration, BlankNameKeepsTheSegmentsOwn) {
    // An empty, a space and a tab name all count as blank, so the declared ZLC stays.
    for (const std::string line : {"||2", " ||2", "\t||2"}) {
        Located segment;
        segment.LireSegment(line);
        EXPECT_EQ(segment.GenererSegment(), "ZLC||2") << line;
    }
}

// A value class chosen by another field, as the observation segment does.
class ZChooser : public Segment<ZChooser> {
public:
    BoundedText<3> Name = "ZCH";
    BoundedText<3> Kind;
    std::unique_ptr<TCompositeOBX> Value;

    // Null means that the kind names no class. The reading then keeps whatever object is already
    // held, or none.
    static std::unique_ptr<TCompositeOBX> Make(std::string_view kind) {
        if (kind == "ARO") return std::make_unique<TCompositeARO>();
        if (kind == "AR2") return std::make_unique<TCompositeAR2>();
        return nullptr;
    }
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Kind));
        // The function looks at Kind when it is called, not when it is declared, so Kind has to
        // stand before Value: it is then already read when the class is chosen.
        v(2, QAX_FIELD(s.Value), Chosen([&s] { return Make(s.Kind.str()); }));
    }
};

TEST(Declaration, ChosenValueFollowsTheChoosingField) {
    ZChooser z;
    EXPECT_EQ(z.GenererSegment(), "ZCH");  // no value object: empty
    z.LireSegment("ZCH|XYZ|C1~Desc");      // no class named: stays absent
    EXPECT_EQ(z.Value, nullptr);
    z.LireSegment("ZCH|ARO|C1~Desc");
    ASSERT_NE(dynamic_cast<TCompositeARO*>(z.Value.get()), nullptr);
    EXPECT_EQ(z.GenererSegment(), "ZCH|ARO|C1~Desc~~~~\"\"");  // an unset date writes ""
    z.LireSegment("ZCH|XYZ|C2");  // unknown now: the held object reads it
    // C2 replaces the code while Desc is left from the previous line, which shows that the same
    // object was kept.
    EXPECT_EQ(z.GenererSegment(), "ZCH|XYZ|C2~Desc~~~~\"\"");
    z.LireSegment("ZCH||C3~~~~~~~E1~ETAT");  // empty choice keeps the last: XYZ
    EXPECT_EQ(dynamic_cast<TCompositeAR2*>(z.Value.get()), nullptr);
    // AR2 names another class, so a new object takes over: Desc is gone, and components 8 and 9,
    // which the TCompositeARO had no place for, are now held.
    z.LireSegment("ZCH|AR2|C4~~~~~~~E1~ETAT");
    ASSERT_NE(dynamic_cast<TCompositeAR2*>(z.Value.get()), nullptr);
    EXPECT_EQ(z.GenererSegment(), "ZCH|AR2|C4~~~~~\"\"~~E1~ETAT");
}

TEST(Declaration, ListsStartAsDeclaredAndGrowByRepetition) {
    // The second argument is the number of elements a new list starts with; without it the list
    // starts empty.
    List<TCompositeCX, 1> one;
    List<TCompositeCX> none;
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(none.size(), 0u);
    Located segment;
    segment.LireSegment("ZLC|||||A~B~C");
    ASSERT_EQ(segment.Ids.size(), 3u);
    EXPECT_EQ(segment.Ids[2].ID, "C");
    // Add returns the new last element by reference, so it can be filled in place.
    segment.Ids.Add().ID = "D";
    EXPECT_EQ(segment.GenererSegment(), "ZLC|||||A~B~C~D");
}

TEST(Declaration, ListsNamedNonEmptyFields) {
    Located segment;
    segment.LireSegment("ZLC||2||^^^^514^5551234|A^^X~B");
    std::vector<std::string> lines;
    segment.ListFields([&](const ListedField& f) {
        // Depth sets the indent: components stand one level below their field. Empty fields and
        // components are left out, so Phone starts at .5, and the second repetition is marked [2].
        lines.push_back(std::string(f.depth * 2, ' ') + f.place + " " + std::string(f.name) + " " +
                        f.text);
    });
    const std::vector<std::string> expected = {
        "ZLC-0 Name ZLC",
        "ZLC-2 Count 2",
        "ZLC-4 Phone ^^^^514^5551234",
        "  ZLC-4.5 Country_Code 514",
        "  ZLC-4.6 Area_city_Code 5551234",
        "ZLC-5 Ids A^^X",
        "  ZLC-5.1 ID A",
        "  ZLC-5.3 Code_Identifying X",
        "ZLC-5[2] Ids B",
        "  ZLC-5[2].1 ID B",
    };
    EXPECT_EQ(lines, expected);
}

class Unbounded : public Segment<Unbounded> {
public:
    BoundedText<3> Name = "ZUB";
    std::string Text;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Text));
    }
};

TEST(Declaration, StdStringIsTextWithoutBoundOrConversion) {
    Unbounded u;
    const std::string text = std::string(300, 'x') + "€ ❤ |";
    u.Text = text;
    // Neither the length nor the characters outside ASCII change anything; only the | is escaped.
    EXPECT_EQ(u.GenererSegment(), "ZUB|" + std::string(300, 'x') + "€ ❤ \\F\\");
    Unbounded read;
    // In UTF-8 the first 305 bytes are 300 x, three for the euro sign, a space and the first byte
    // of the heart. The cut falls inside a character, and the bytes still have to come back as
    // they were.
    read.LireSegment("ZUB|" + text.substr(0, 305));
    EXPECT_EQ(read.Text, text.substr(0, 305));
}

}  // namespace
}  // namespace qax
