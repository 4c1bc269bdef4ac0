/*
 * Checks the keyed list, the survey of piece lengths stored in it, and the walk that turns a
 * survey into typed places. TrouverMaxLongeur takes message lines and fills a TKeyedList as a
 * tree: segment, then numbered pieces with their separator, then the greatest length as a key of
 * its own. FormatKeyedList writes that tree as indented text, which the tests compare in full,
 * order included. SurveyPlaces reads the same tree back by its keys, so the form of a key such as
 * "1 -- |" is shared by the code that fills the tree and the code that walks it.
 */
#include <gtest/gtest.h>

#include <qaxhl7/Message.h>
#include <qaxhl7/Survey.h>

namespace qax {
namespace {

// Both sizes must give the same answers, also after keys are changed in place: an index over the
// keys has to follow SetKey as well as Add.
TEST(KeyedList, FindsKeysWithoutRegardToCaseInShortAndLongLists) {
    // Short lists are searched entry by entry, long ones through an index.
    for (const std::size_t size : {std::size_t{3}, std::size_t{40}}) {
        TKeyedList list;
        for (std::size_t i = 0; i < size; ++i) list.Add("Key" + std::to_string(i));
        // Lands at index size, after Key0 to Key(size-1). The lookup in the other case below shows
        // that case is ignored beyond ASCII too.
        list.Add("\u00C9T\u00C9");
        list.Add("key1");  // the same key again: the first entry is the one found
        // Lookups match the whole key: a prefix, a trailing blank and the empty key find nothing.
        const std::pair<std::string, std::size_t> cases[] = {
            {"KEY1", 1},
            {"key0", 0},
            {"\u00E9t\u00E9", size},
            {"key", TKeyedList::npos},
            {"key1 ", TKeyedList::npos},
            {"", TKeyedList::npos},
        };
        for (const auto& [key, index] : cases) EXPECT_EQ(list.IndexOf(key), index) << size << key;

        // Index 1 held the first "key1"; with it renamed, the duplicate at size + 1 must be found,
        // so a lookup can't simply forget a key when one of its entries goes.
        list.SetKey(1, "Other");  // the later entry of "key1" now comes first
        EXPECT_EQ(list.IndexOf("KEY1"), size + 1) << size;
        EXPECT_EQ(list.IndexOf("other"), 1u) << size;
        // Now two entries have the key "key0", at 0 and at size + 1. The lower position wins,
        // although the other got the key later.
        list.SetKey(size + 1, "key0");  // after an earlier entry of the same key
        EXPECT_EQ(list.IndexOf("key0"), 0u) << size;
        EXPECT_EQ(list.IndexOf("key1"), TKeyedList::npos) << size;

        // NumberIndex gives the first entry whose key is a number as a whole; "Key0" with its
        // digit does not count. "12" then lands at size + 2 and "7" at size + 3, and renaming "12"
        // passes the answer on to "7".
        EXPECT_EQ(list.NumberIndex(), TKeyedList::npos);
        list.Add("12");
        list.Add("7");
        EXPECT_EQ(list.NumberIndex(), size + 2) << size;
        list.SetKey(size + 2, "x");
        EXPECT_EQ(list.NumberIndex(), size + 3) << size;
    }
}

TEST(KeyedList, ChildListAppendsOnceAndKeepsEntriesInPlace) {
    TKeyedList list;
    // Both references are taken before the list grows and compared by address afterwards: adding
    // entries must move neither an entry nor its child list, since callers hold on to them.
    TKeyedList& first = list.ChildList("PID");
    TKeyedList::Entry& entry = list[0];
    for (int i = 0; i < 20; ++i) list.ChildList(std::string("S").append(std::to_string(i)));
    EXPECT_EQ(&list.ChildList("pid"), &first);
    EXPECT_EQ(&list[0], &entry);
    // "PID" and the twenty "S" entries; asking for "pid" again found the first one and appended
    // nothing.
    EXPECT_EQ(list.size(), 21u);
    list.Add("bare");
    // Add makes an entry without a child list. ChildList later gives that same entry one, found
    // without regard to case, instead of appending a second "BARE".
    EXPECT_EQ(list[21].Child(), nullptr);
    TKeyedList& made = list.ChildList("BARE");
    EXPECT_EQ(&made, list[21].Child());
}

struct SurveyCase {
    const char* name;
    std::vector<std::string> lines;
    // The survey as FormatKeyedList writes it, two spaces deeper for each level. A line with only
    // a number is a length.
    const char* tree;
};

TEST(Survey, RecordsTheGreatestLengthOfEveryPiece) {
    // Entries stand in the order they were first met, and a greater length replaces the old one in
    // place. In "plain, then cut, then longer plain" the 2 of "ab" becomes the 4 of "abcd" and
    // stays ahead of the components added between them; in "cut, then plain twice" the length
    // comes after them.
    const SurveyCase cases[] = {
        {"MSH from its encoding characters",
         {"MSH|^~\\&|APP||"},
         "MSH\n"
         "  1 -- |\n"
         "    1 -- ~\n"
         "      1 -- ^\n"
         "        0\n"
         "    2 -- ~\n"
         "      2\n"
         "  2 -- |\n"
         "    3\n"
         "  3 -- |\n"
         "    0\n"},
        {"greatest length kept, empty pieces 0, none after a last '|'",
         {"EVN|abcde||x|", "EVN|abcdefg|", "EVN|abc"},
         "EVN\n"
         "  1 -- |\n"
         "    7\n"
         "  2 -- |\n"
         "    0\n"
         "  3 -- |\n"
         "    1\n"},
        {"repetitions before components, sub-components whole",
         {"PID|a^bb~ccc^d&ee"},
         "PID\n"
         "  1 -- |\n"
         "    1 -- ~\n"
         "      1 -- ^\n"
         "        1\n"
         "      2 -- ^\n"
         "        2\n"
         "    2 -- ~\n"
         "      1 -- ^\n"
         "        3\n"
         "      2 -- ^\n"
         "        4\n"},
        {"plain, then cut, then longer plain",
         {"PID|ab", "PID|x^yyy", "PID|abcd"},
         "PID\n"
         "  1 -- |\n"
         "    4\n"
         "    1 -- ^\n"
         "      1\n"
         "    2 -- ^\n"
         "      3\n"},
        {"cut, then plain twice",
         {"PID|x^yyy", "PID|ab", "PID|abcd", "PID|a"},
         "PID\n"
         "  1 -- |\n"
         "    1 -- ^\n"
         "      1\n"
         "    2 -- ^\n"
         "      3\n"
         "    4\n"},
        {"segment keys without regard to case; lines without '|' skipped",
         {"pid|1", "ZZZ", "PID|22"},
         "pid\n"
         "  1 -- |\n"
         "    2\n"},
        {"lengths in characters", {"NTE|\u00E9t\u00E9"}, "NTE\n  1 -- |\n    3\n"},
        {"observations apart by value class",
         {"OBX|1|CE|ARO||C1^Desc", "OBX|1|CE|AR2||C", "OBX|1|CE|OAC||1", "OBX|1|ST|GLU||5.5",
          "OBX|1|CE|ARO"},
         "OBX(ARO)\n"
         "  1 -- |\n"
         "    1\n"
         "  2 -- |\n"
         "    2\n"
         "  3 -- |\n"
         "    3\n"
         "  4 -- |\n"
         "    0\n"
         "  5 -- |\n"
         "    1 -- ^\n"
         "      2\n"
         "    2 -- ^\n"
         "      4\n"
         "OBX(AR2)\n"
         "  1 -- |\n    1\n  2 -- |\n    2\n  3 -- |\n    3\n  4 -- |\n    0\n  5 -- |\n    1\n"
         "OBX(OAC)\n"
         "  1 -- |\n    1\n  2 -- |\n    2\n  3 -- |\n    3\n  4 -- |\n    0\n  5 -- |\n    1\n"
         "OBX\n"
         "  1 -- |\n    1\n  2 -- |\n    2\n  3 -- |\n    3\n  4 -- |\n    0\n  5 -- |\n    3\n"},
    };
    for (const SurveyCase& c : cases) {
        TKeyedList survey;
        TMessage().TrouverMaxLongeur(c.lines, survey);
        EXPECT_EQ(FormatKeyedList(survey), c.tree) << c.name;
    }
}

TEST(Survey, NumbersEveryPieceHoweverMany) {
    // Far more pieces than a small counter holds, in fields and in components.
    std::string line = "ZZZ|";
    // With the '|' after ZZZ this leaves 299 empty fields, and field 300 is the text added next:
    // 1000 separators and "x", so 1001 components.
    for (int i = 0; i < 299; ++i) line += '|';
    line += std::string(1000, '^') + "x";
    TKeyedList survey;
    TMessage().TrouverMaxLongeur({line}, survey);
    const TKeyedList& fields = *survey[0].Child();
    // Fatal, because the indexing below would otherwise run past the end of the list. Positions
    // count from 0 and keys from 1, so field 300 is at 299.
    ASSERT_EQ(fields.size(), 300u);
    EXPECT_EQ(fields[299].Key(), "300 -- |");
    const TKeyedList& components = *fields[299].Child();
    ASSERT_EQ(components.size(), 1001u);
    EXPECT_EQ(components[1000].Key(), "1001 -- ^");
    EXPECT_EQ(FormatKeyedList(*components[1000].Child()), "1\n");
}

// A place as the walk gives it: segment key, path as text, length.
std::vector<std::string> Walked(const TKeyedList& survey) {
    std::vector<std::string> places;
    for (const SurveyPlace& place : SurveyPlaces(survey)) {
        places.push_back(place.Segment + " " + place.Text() + " " + std::to_string(place.Length));
    }
    return places;
}

TEST(Survey, WalksIntoTypedPlacesWithHl7Numbers) {
    TKeyedList survey;
    const TMessage bare;
    bare.TrouverMaxLongeur(
        {"MSH|^~\\&|APP", "PID|1||A^B~CC^D", "PID|12||XYZ", "OBX|1|CE|ARO^Alerte||C1~SARM"},
        survey);
    // PID-1 is "1" in one line and "12" in the other, so its place has the length 2.
    EXPECT_EQ(
        Walked(survey),
        (std::vector<std::string>{
            // The pieces of MSH start at MSH-2, which is itself cut at ~ and ^.
            "MSH MSH-2[1].1 0", "MSH MSH-2[2] 2", "MSH MSH-3 3", "PID PID-1 2", "PID PID-2 0",
            // Cut in one message and whole in the other: places at both levels.
            "PID PID-3[1].1 1", "PID PID-3[1].2 1", "PID PID-3[2].1 2", "PID PID-3[2].2 1",
            "PID PID-3 3",
            // The value class stays in the key, not in the place.
            "OBX(ARO) OBX-1 1", "OBX(ARO) OBX-2 2", "OBX(ARO) OBX-3.1 3", "OBX(ARO) OBX-3.2 6",
            "OBX(ARO) OBX-4 0", "OBX(ARO) OBX-5[1] 2", "OBX(ARO) OBX-5[2] 4"}));
    const std::vector<SurveyPlace> places = SurveyPlaces(survey);
    ASSERT_FALSE(places.empty());
    // The same place as "MSH-2[1].1" above. Its field key in the tree is "1 -- |", and the walk
    // adds one for MSH because MSH-1 is the separator itself.
    EXPECT_EQ(places[0].Path, (std::vector<SurveyStep>{{SurveyStep::Kind::Field, 2},
                                                       {SurveyStep::Kind::Repetition, 1},
                                                       {SurveyStep::Kind::Component, 1}}));
}

TEST(Survey, WalkPassesOverKeysTheSurveyDoesNotMake) {
    // A keyed list a caller filled: only the survey's own keys make places.
    TKeyedList survey;
    TKeyedList& pid = survey.ChildList("PID");
    pid.ChildList("1 -- |").Add("4");
    pid.ChildList("note").Add("9");       // not a piece key
    pid.ChildList("2 -- &").Add("9");     // a separator the survey does not cut at
    pid.ChildList("x -- |").Add("9");     // no number
    pid.ChildList("3 -- |").Add("long");  // no length
    // Too large for 64 bits: the place is kept with the greatest value, 2^64 - 1, while a length
    // that is not a number drops the place.
    pid.ChildList("4 -- |").Add("99999999999999999999999");
    survey.Add("ZZZ");  // a segment without pieces
    EXPECT_EQ(Walked(survey),
              (std::vector<std::string>{"PID PID-1 4", "PID PID-4 18446744073709551615"}));
}

}  // namespace
}  // namespace qax
