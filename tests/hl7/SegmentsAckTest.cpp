// The acknowledgment and query segments: golden lines, received lines, numbers
// under both decimal separators, conversion errors, and the two ways QPD is
// written (through its last position, user parameters written only).
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include <qaxhl7/DeclarationCheck.h>
#include <qaxhl7/SegmentRegistry.h>
#include <qaxhl7/Segments_Ack.h>
#include "RegistryTypes.h"
#include "TestSupport.h"

namespace qax {
namespace {

using Fields = std::vector<std::string>;

// Always formats with '.', so the field lists compare equal whatever separator is in force.
std::string Num(double value) {
    return FormatNumber(value, '.');
}

Fields OfCE(const TCompositeCE& x) {
    return {x.Identifier,           x.Text,           x.Name_Of_Coding_System,
            x.Alternate_Identifier, x.Alternate_Text, x.Name_Of_Alternate_Coding_System};
}

// Per class: Fresh is a new segment's line; Fill sets every field by name; Full
// is the exact line of a filled segment; Of lists the fields a parse reads.
template <class T>
struct Golden;

// The fresh line is only "MSA": the unset sequence number is -1, which is written as empty, and
// trailing separators are dropped.
template <>
struct Golden<TSegment_MSA> {
    static constexpr const char* Fresh = "MSA";
    static constexpr const char* Full = "MSA|AE|MSG0001|Patient unknown|12|D|E1^Error text^L^A^B^C";
    static void Fill(TSegment_MSA& x) {
        x.Acknowledgment_Code = "AE";
        x.Message_Control_ID = "MSG0001";
        x.Text_Message = "Patient unknown";
        x.Expected_Sequence_Number = 12;
        x.Delayed_Acknoledgment_Type = "D";
        x.Error_Condition.Identifier = "E1";
        x.Error_Condition.Text = "Error text";
        x.Error_Condition.Name_Of_Coding_System = "L";
        x.Error_Condition.Alternate_Identifier = "A";
        x.Error_Condition.Alternate_Text = "B";
        x.Error_Condition.Name_Of_Alternate_Coding_System = "C";
    }
    static Fields Of(const TSegment_MSA& x) {
        Fields fields = {
            x.Name,         x.Acknowledgment_Code,           x.Message_Control_ID,
            x.Text_Message, Num(x.Expected_Sequence_Number), x.Delayed_Acknoledgment_Type};
        for (auto& f : OfCE(x.Error_Condition)) fields.push_back(f);
        return fields;
    }
};

template <>
struct Golden<TSegment_ERR> {
    static constexpr const char* Fresh = "ERR";
    // The error code is a composite inside the fourth component; with only its identifier filled
    // it adds plain "E1" and no separators of its own.
    static constexpr const char* Full = "ERR|PID^1^3^E1";
    static void Fill(TSegment_ERR& x) {
        x.Error_Code_And_Location.Segment_ID = "PID";
        x.Error_Code_And_Location.Sequence = 1;
        x.Error_Code_And_Location.Field_Position = 3;
        x.Error_Code_And_Location.Code_Identifying_Error.Identifier = "E1";
    }
    static Fields Of(const TSegment_ERR& x) {
        const TCompositeCM& e = x.Error_Code_And_Location;
        Fields fields = {x.Name, e.Segment_ID, Num(e.Sequence), Num(e.Field_Position)};
        for (auto& f : OfCE(e.Code_Identifying_Error)) fields.push_back(f);
        return fields;
    }
};

// The user parameters are only written: Of leaves them out.
template <>
struct Golden<TSegment_QPD> {
    // A new segment already has one user parameter, and even an empty one writes "~^". Separators
    // run on to position 8 and are not trimmed, so five follow the parameters.
    static constexpr const char* Fresh = "QPD|||~^|||||";
    static constexpr const char* Full =
        "QPD|Q22^Find Candidates^H|Q1234|~@PID.5.1^TREMBLAY^~@PID.7^19500101^|||||";
    static void Fill(TSegment_QPD& x) {
        x.Message_Query_Name.Identifier = "Q22";
        x.Message_Query_Name.Text = "Find Candidates";
        x.Message_Query_Name.Name_Of_Coding_System = "H";
        x.Query_Tag = "Q1234";
        // Entry 0 exists from construction, so it is filled in place and only the second one is
        // added. Adding both would leave an empty "~^" at the front.
        x.User_Parameters[0].Param = "@PID.5.1";
        x.User_Parameters[0].Value = "TREMBLAY";
        TCompositeUP& birth = x.AddUserParameters();
        birth.Param = "@PID.7";
        birth.Value = "19500101";
    }
    static Fields Of(const TSegment_QPD& x) {
        Fields fields = {x.Name};
        for (auto& f : OfCE(x.Message_Query_Name)) fields.push_back(f);
        fields.push_back(x.Query_Tag);
        return fields;
    }
};

template <>
struct Golden<TSegment_QRI> {
    static constexpr const char* Fresh = "QRI";
    static constexpr const char* Full = "QRI|0.85";
    static void Fill(TSegment_QRI& x) { x.Candidate_Confidence = 0.85; }
    static Fields Of(const TSegment_QRI& x) { return {x.Name, Num(x.Candidate_Confidence)}; }
};

template <class T>
class AckSegmentGolden : public testing::Test {
protected:
    // The golden lines use '.' in numbers, as in "QRI|0.85", so the separator is fixed as a member
    // that exists for the length of each test.
    test::DecimalSeparator point_{'.'};
};
// The registered segment classes that have golden lines in this file.
template <class T>
    struct HasGolden : std::bool_constant < requires {
    // Golden is only declared in its general form, so for a class without a specialization this
    // expression is invalid and the condition is false, not a compile error.
    Golden<T>::Full;
} > {};
using AckSegments = test::TypesWhere<SegmentTypes, HasGolden>::type;
// The suite follows the registry: giving a registered class a Golden specialization is enough to
// have the typed tests below run on it.
TYPED_TEST_SUITE(AckSegmentGolden, AckSegments);

TYPED_TEST(AckSegmentGolden, DeclarationIsSound) {
    const DeclarationProblem problem = FindDeclarationProblem<TypeParam>();
    EXPECT_FALSE(problem) << problem.name << ": " << problem.what;
}

TYPED_TEST(AckSegmentGolden, WritesFreshAndFilledLines) {
    using G = Golden<TypeParam>;
    TypeParam fresh;
    EXPECT_EQ(fresh.GenererSegment(), G::Fresh);
    TypeParam filled;
    G::Fill(filled);
    EXPECT_EQ(filled.GenererSegment(), G::Full);
}

// Compares with a segment filled by name, not with the rewritten line, so two fields swapped in
// both reading and writing would still be noticed.
TYPED_TEST(AckSegmentGolden, ReadsEachFieldOfAFilledLine) {
    using G = Golden<TypeParam>;
    TypeParam filled;
    G::Fill(filled);
    TypeParam read;
    read.LireSegment(G::Full);
    EXPECT_EQ(G::Of(read), G::Of(filled));
}

// Starts from a sequence number of 7 to show that an empty field in the line overwrites it with
// -1. The trailing '|' of the received line is not written back.
TEST(TSegment_MSA, ReceivedAcknowledgment) {
    TSegment_MSA msa;
    msa.Expected_Sequence_Number = 7;
    msa.LireSegment("MSA|AE|123|Unknown patient|");
    EXPECT_EQ(msa.Acknowledgment_Code, "AE");
    EXPECT_EQ(msa.Message_Control_ID, "123");
    EXPECT_EQ(msa.Text_Message, "Unknown patient");
    EXPECT_EQ(msa.Expected_Sequence_Number, -1);  // empty: no value
    EXPECT_EQ(msa.GenererSegment(), "MSA|AE|123|Unknown patient");

    TSegment_MSA sent;
    sent.Acknowledgment_Code = "AA";
    sent.Message_Control_ID = "123";
    EXPECT_EQ(sent.GenererSegment(), "MSA|AA|123");
}

// Each text has its own bound, 2, 20, 80 and 1 characters here, and the excess is dropped without
// an error.
TEST(TSegment_MSA, TextsAreCutToTheirBound) {
    TSegment_MSA msa;
    msa.LireSegment("MSA|AAE|" + std::string(25, '1') + "|" + std::string(100, 'x') + "||DE");
    EXPECT_EQ(msa.Acknowledgment_Code, "AA");
    EXPECT_EQ(msa.Message_Control_ID, std::string(20, '1'));
    EXPECT_EQ(msa.Text_Message, std::string(80, 'x'));
    EXPECT_EQ(msa.Delayed_Acknoledgment_Type, "D");
}

TEST(TSegment_ERR, KeepsOnlyItsFirstField) {
    TSegment_ERR err;
    err.LireSegment("ERR|PID^1^3^E1|207^Application error|E|more");
    EXPECT_EQ(err.Error_Code_And_Location.Segment_ID, "PID");
    EXPECT_EQ(err.GenererSegment(), "ERR|PID^1^3^E1");
}

// A number is read with "." under either separator and written with the
// regional one.
TEST(AckSegments, NumbersUnderBothDecimalSeparators) {
    struct Case {
        char separator;
        std::string msa_written, qri_written;
    };
    const Case cases[] = {{'.', "MSA||||5", "QRI|0.85"}, {',', "MSA||||5", "QRI|0,85"}};
    // 5.0 is written as "5", so the MSA line is the same under both separators and only the QRI
    // line shows the difference. Reading "0.85" must work under ',' as well.
    for (const Case& c : cases) {
        test::DecimalSeparator regional(c.separator);
        TSegment_MSA msa;
        msa.LireSegment("MSA||||5.0");
        EXPECT_EQ(msa.Expected_Sequence_Number, 5) << c.separator;
        EXPECT_EQ(msa.GenererSegment(), c.msa_written);
        TSegment_QRI qri;
        qri.LireSegment("QRI|0.85|MR~DOB|ALG");
        EXPECT_EQ(qri.Candidate_Confidence, 0.85) << c.separator;
        EXPECT_EQ(qri.GenererSegment(), c.qri_written);
        TSegment_ERR err;
        err.LireSegment("ERR|PID^2.0^3.0");
        EXPECT_EQ(err.Error_Code_And_Location.Sequence, 2) << c.separator;
        EXPECT_EQ(err.Error_Code_And_Location.Field_Position, 3);
    }
}

// The earlier 0.5 must not survive an empty field. The resulting -1 is written as nothing, which
// leaves the bare name.
TEST(TSegment_QRI, EmptyConfidenceMeansNoValue) {
    TSegment_QRI qri;
    qri.Candidate_Confidence = 0.5;
    qri.LireSegment("QRI||MR");
    EXPECT_EQ(qri.Candidate_Confidence, -1);
    EXPECT_EQ(qri.GenererSegment(), "QRI");
}

// Turns the outcome of a read into text, with "no error" when nothing is thrown, so a missing
// exception shows up as a plain mismatch. The segment is taken by reference so the caller can
// inspect what was stored before the failure.
template <class T>
std::string ErrorOf(T& segment, const std::string& line) {
    try {
        segment.LireSegment(line);
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "no error";
}

// A bad number names its place; the fields before it are stored, those after
// it are not.
TEST(AckSegments, ConversionErrorsNameThePlaceAndStopTheRead) {
    test::DecimalSeparator point('.');
    TSegment_MSA msa;
    // The place in the message uses the usual notation, with the component added when the number
    // lies inside a composite, as in ERR-1.2 below.
    EXPECT_EQ(ErrorOf(msa, "MSA|AE|123|Text|abc|D|E1"), R"(MSA-4: "abc" is not a number)");
    EXPECT_EQ(msa.Text_Message, "Text");
    EXPECT_TRUE(msa.Delayed_Acknoledgment_Type.empty());
    EXPECT_TRUE(msa.Error_Condition.Identifier.empty());

    TSegment_ERR err;
    EXPECT_EQ(ErrorOf(err, "ERR|PID^x^3"), R"(ERR-1.2: "x" is not a number)");
    EXPECT_EQ(err.Error_Code_And_Location.Segment_ID, "PID");
    EXPECT_EQ(err.Error_Code_And_Location.Field_Position, -1);

    TSegment_QRI qri;
    // A comma is not accepted in a received number, and the confidence keeps its initial -1.
    EXPECT_EQ(ErrorOf(qri, "QRI|0,85"), R"(QRI-1: "0,85" is not a number)");
    EXPECT_EQ(qri.Candidate_Confidence, -1);
}

TEST(TSegment_QPD, WritesEveryUserParameterAndEveryTrailingSeparator) {
    TSegment_QPD qpd;
    ASSERT_EQ(qpd.User_Parameters.size(), 1u);
    qpd.User_Parameters[0].Param = "P1";
    qpd.AddUserParameters().Param = "P2";
    EXPECT_EQ(qpd.GenererSegment(), "QPD|||~P1^~P2^|||||");
    // An empty parameter still writes its "~^".
    qpd.AddUserParameters();
    EXPECT_EQ(qpd.GenererSegment(), "QPD|||~P1^~P2^~^|||||");
}

// The received line has three parameters, but the two set beforehand stay, with their values
// untouched. The query name and tag are read as usual, and the extra fields "a" and "b" do not
// come back on writing.
TEST(TSegment_QPD, ReadingLeavesTheUserParametersAsTheyWere) {
    TSegment_QPD qpd;
    qpd.User_Parameters[0].Param = "P1";
    qpd.AddUserParameters().Param = "P2";
    qpd.LireSegment("QPD|Q22^Find|T1|@PID.3^123~@PID.5^X~@PID.7^Y|a|b");
    EXPECT_EQ(qpd.Message_Query_Name.Identifier, "Q22");
    EXPECT_EQ(qpd.Query_Tag, "T1");
    ASSERT_EQ(qpd.User_Parameters.size(), 2u);
    EXPECT_EQ(qpd.User_Parameters[0].Param, "P1");
    EXPECT_TRUE(qpd.User_Parameters[0].Value.empty());
    EXPECT_EQ(qpd.GenererSegment(), "QPD|Q22^Find|T1|~P1^~P2^|||||");

    TSegment_QPD fresh;
    fresh.LireSegment("QPD|||@PID.3^123");
    ASSERT_EQ(fresh.User_Parameters.size(), 1u);
    EXPECT_EQ(fresh.GenererSegment(), "QPD|||~^|||||");
}

// The two ways QPD is written, on classes of their own.
class ThroughSegment : public Segment<ThroughSegment> {
public:
    // Lies beyond the last declared field, 2, so an empty segment is written with four separators:
    // "ZTH||||".
    static constexpr std::size_t WrittenThrough = 4;
    BoundedText<3> Name = "ZTH";
    BoundedText<4> Raw;
    List<TCompositeCX> Ids;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Raw), Unescaped);
        v(2, QAX_FIELD(s.Ids), UserParameterForm);
    }
};

class ThroughComposite : public Composite<ThroughComposite> {
public:
    static constexpr std::size_t WrittenThrough = 2;
    BoundedText<4> A, B;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.A), Unescaped);
        v(2, QAX_FIELD(s.B), Unescaped);
    }
};

class ThroughBelowFields : public Segment<ThroughBelowFields> {
public:
    // Lower than the position of field A, 2, so the declaration contradicts itself and the check
    // must report it.
    static constexpr std::size_t WrittenThrough = 1;
    BoundedText<3> Name = "ZTB";
    BoundedText<4> A;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(2, QAX_FIELD(s.A));
    }
};

class ThroughPastCapacity : public Composite<ThroughPastCapacity> {
public:
    static constexpr std::size_t WrittenThrough = 16;
    BoundedText<4> A;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.A));
    }
};

// Trailing separators stay, and the fields marked Unescaped are written as they stand, so "A^" and
// "B~|" keep their delimiters.
TEST(WrittenThrough, RunsThroughTheLastPositionWithoutCleaning) {
    ThroughSegment z;
    EXPECT_EQ(z.GenererSegment(), "ZTH||||");
    z.Raw = "A^";
    EXPECT_EQ(z.GenererSegment(), "ZTH|A^|||");
    ThroughComposite c;
    EXPECT_EQ(c.GenererComposite(), "^");
    c.B = "B~|";
    EXPECT_EQ(c.GenererComposite(), "^B~|");

    EXPECT_TRUE(CheckDeclaration<ThroughSegment>());
    EXPECT_TRUE(CheckDeclaration<ThroughComposite>());
    EXPECT_EQ(FindDeclarationProblem<ThroughBelowFields>().name, "WrittenThrough");
    EXPECT_EQ(FindDeclarationProblem<ThroughPastCapacity>().name, "WrittenThrough");
}

// Each entry is written as '~', its components and a closing '^'. The second has no ID but a check
// digit of 1, so it becomes "~^1^". Reading skips this field: the line brings three entries and
// the list keeps its two.
TEST(UserParameterForm, EachEntryBetweenTildeAndCaretAndNeverRead) {
    ThroughSegment z;
    z.Ids.Add().ID = "A";
    z.Ids.Add().Check_Digit = 1;
    EXPECT_EQ(z.GenererSegment(), "ZTH||~A^~^1^||");
    z.LireSegment("ZTH|R|X~Y~Z");
    EXPECT_EQ(z.Raw, "R");
    ASSERT_EQ(z.Ids.size(), 2u);
    EXPECT_EQ(z.Ids[0].ID, "A");
    EXPECT_EQ(z.Ids[1].Check_Digit, 1);
}

// Listing shows user parameters in ordinary component form, without the '~' and closing '^' of the
// written line. From the second on they carry an index in the place, and the empty third one is
// left out.
TEST(TSegment_QPD, ListsNamedNonEmptyFields) {
    TSegment_QPD qpd;
    Golden<TSegment_QPD>::Fill(qpd);
    qpd.AddUserParameters();  // empty: not listed
    std::vector<std::string> lines;
    qpd.ListFields([&](const ListedField& f) {
        // Two spaces per level of depth make the nesting of composite parts visible in the
        // expected lines.
        lines.push_back(std::string(f.depth * 2, ' ') + f.place + " " + std::string(f.name) + " " +
                        f.text);
    });
    const std::vector<std::string> expected = {
        "QPD-0 Name QPD",
        "QPD-1 Message_Query_Name Q22^Find Candidates^H",
        "  QPD-1.1 Identifier Q22",
        "  QPD-1.2 Text Find Candidates",
        "  QPD-1.3 Name_Of_Coding_System H",
        "QPD-2 Query_Tag Q1234",
        "QPD-3 User_Parameters @PID.5.1^TREMBLAY",
        "  QPD-3.1 Param @PID.5.1",
        "  QPD-3.2 Value TREMBLAY",
        "QPD-3[2] User_Parameters @PID.7^19500101",
        "  QPD-3[2].1 Param @PID.7",
        "  QPD-3[2].2 Value 19500101",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qax
