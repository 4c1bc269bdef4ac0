/*
 * Tests the generic reading and writing of messages with one small segment type, SegA, placed
 * under four routes: a member that is always there, two optional pointers and a list. Segments
 * declares each route once; reading matches a line's name against the routes, and writing follows
 * their order. Writing refills the message's own list of lines, so a result lasts only until the
 * next write.
 */
#include <gtest/gtest.h>

#include <qaxhl7/UDMHL7.h>

namespace qax {
namespace {

// Small segments and a message of each route kind, for the generic machinery.
class SegA : public Segment<SegA> {
public:
    // The number becomes a four-digit text, so 0 gives 0000 and 7 gives 0007.
    explicit SegA(int number = 0) : Set_ID(FormatSetID(number)) {}
    BoundedText<3> Name = "ZAA";
    BoundedText<4> Set_ID;
    BoundedText<10> Text;
    double Amount = -1;
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Text));
        v(3, QAX_FIELD(s.Amount));
    }
};

class Group {
public:
    List<SegA> Items;
};

class TestMessage : public Message<TestMessage> {
public:
    static constexpr std::string_view Name = "TestMessage";
    TestMessage() {
        Header.Message_Type.Message_Type = "TST";
        Header.Message_Type.Trigger_Event = "T01";
    }
    SegA Always{1};
    std::unique_ptr<SegA> Maybe;
    std::unique_ptr<SegA> MaybeNumbered;
    Group Repeats;

    template <class V>
    void Segments(V&& v) {
        v("MSH", Header);
        v("ZAA", Always);
        v("ZOP", Maybe);
        // Optional passes its number on to the object made when a ZON line arrives, which is why
        // that one starts at 0007 and the plain pointer's at 0000.
        v("ZON", Optional(MaybeNumbered, 7));
        v("ZRP", Repeats.Items);
    }
};

TEST(TMessage, BareMessageHasAHeaderButCannotGenerate) {
    TMessage bare;
    EXPECT_EQ(bare.Header.Sending_Application, "VANTO");
    EXPECT_THROW(bare.GenererMessage(), EAbstractError);
    EXPECT_THROW(bare.GetLigne(), EAbstractError);
    EXPECT_THROW(bare.ExtraireMessage(), EAbstractError);
    bare.Header.LireSegment("MSH|^~\\&||||||||X1");
    EXPECT_EQ(bare.Header.Message_Control, "X1");
}

TEST(MessagePattern, GeneratesAlwaysCarriedSegmentsInDeclarationOrder) {
    TestMessage m;
    const std::vector<std::string> expected = {
        "MSH|^~\\&|VANTO||PLOMEX|RWB|||TST^T01|||2.3|||||CA|ASCII", "ZAA|0001"};
    EXPECT_EQ(m.GetLigne(), expected);
    // The same list object, rebuilt.
    std::vector<std::string>* first = &m.GetLigne();
    // Both calls hand back a reference to one list, so a caller who needs the earlier lines must
    // copy them first.
    EXPECT_EQ(first, &m.ExtraireMessage());
    EXPECT_EQ(m.GetLigne(), expected);
}

TEST(MessagePattern, RoutesEachLineByItsExactName) {
    TestMessage m;
    m.LireMessage({
        "MSH|^~\\&|APP|||||||C1",
        "ZAA|0009|first",
        "",
        "ZAA",           // no '|': skipped
        "zaa|0|lower",   // wrong case: skipped
        " ZAA|0|blank",  // blank before the name: skipped
        "ZXX|unknown",   // no route: skipped
        "ZAA|||5  \r",   // trimmed; empty text keeps "first"
        "ZOP|1|old",
        "ZOP||new",  // optional: the last one wins
        "ZON||numbered",
        "ZRP||r1",
        "ZRP|0042|r2",
    });
    EXPECT_EQ(m.Header.Sending_Application, "APP");
    EXPECT_EQ(m.Header.Message_Type.Trigger_Event, "T01");  // default survives an empty MSH-9
    EXPECT_EQ(m.Always.Text, "first");
    EXPECT_EQ(m.Always.Amount, 5);
    ASSERT_TRUE(m.Maybe);
    EXPECT_EQ(m.Maybe->Text, "new");
    EXPECT_EQ(m.Maybe->Set_ID, "0000");  // a fresh object, not the earlier one
    ASSERT_TRUE(m.MaybeNumbered);
    EXPECT_EQ(m.MaybeNumbered->Set_ID, "0007");
    ASSERT_EQ(m.Repeats.Items.size(), 2u);
    // An entry with no number of its own takes its position in the list, 0001 for r1; a number in
    // the line, 0042 for r2, wins.
    EXPECT_EQ(m.Repeats.Items[0].Set_ID, "0001");
    EXPECT_EQ(m.Repeats.Items[1].Set_ID, "0042");

    // SegA names itself ZAA, but slot 0 is read like the other fields, so a ZOP line renames its
    // object and is written back as ZOP. The two ZAA lines share one object: 0009 and first come
    // from one, 5 from the other.
    const std::vector<std::string> expected = {
        "MSH|^~\\&|APP||PLOMEX|RWB|||TST^T01|C1||2.3|||||CA|ASCII",
        "ZAA|0009|first|5",
        "ZOP|0000|new",
        "ZON|0007|numbered",
        "ZRP|0001|r1",
        "ZRP|0042|r2",
    };
    EXPECT_EQ(m.GetLigne(), expected);
}

TEST(MessagePattern, ReadingLeavesLigneAloneAndAppendsToGroups) {
    TestMessage m;
    m.GetLigne();
    const std::vector<std::string> lines = {"ZRP||a"};
    m.LireMessage(lines);
    m.LireMessage(lines);
    EXPECT_EQ(m.Repeats.Items.size(), 2u);
    // Four lines: the header, ZAA and one ZRP for each read; the unset pointers write nothing.
    EXPECT_EQ(m.GetLigne().size(), 4u);
}

TEST(MessagePattern, ConversionErrorTravelsUp) {
    TestMessage m;
    EXPECT_THROW(m.LireMessage({"ZAA|1|x|abc"}), EConvertError);
}

TEST(MessagePattern, RouteNamesAreUnique) {
    TestMessage m;
    detail::RouteCollector routes;
    m.Segments(routes);
    std::vector<std::string> names = routes.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace qax
