// The file actions on temporary folders. Every file is written holding its own
// original path, so a snapshot after the action shows where each file went and
// that none was lost or overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <utility>
#include <vector>

#include <qaxhl7/DMHL7.h>
#include "FileActions.h"
#include "FileSystem.h"
#include "TempFolder.h"

namespace qax {
namespace {

using Files = std::map<std::string, std::string>;
using testing::TempFolder;

// Writes each path with its own path as content.
void WriteOwnNames(const TempFolder& folder, const std::vector<std::string>& paths) {
    // Paths such as "Lu/x.EVT" are written with no folder made first, so the tests rely on Write
    // to create the folders on the way.
    for (const std::string& path : paths) folder.Write(path, path);
}

// `files` plus "<dir>" for every folder on the way to them.
Files WithFolders(Files files) {
    // The additions go into a copy, so the loop below walks the files given and not the folder
    // entries it adds.
    Files all = files;
    for (const auto& [path, content] : files) {
        // Climbs from the file to the top: "Lu/ABCDEFGHI/x.EVT" adds "Lu/ABCDEFGHI", then "Lu",
        // then stops at the empty parent. The paths must be relative, because the parent of "/" is
        // "/" itself and the loop would not end.
        for (auto parent = std::filesystem::path(path).parent_path(); !parent.empty();
             parent = parent.parent_path()) {
            all[parent.string()] = "<dir>";
        }
    }
    return all;
}

// For results whose order comes from the directory listing, which the file system is free to
// choose. Both sides of a comparison must go through it.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------- Rename

struct RenameCase {
    // Serves as the printed parameter and, once its other characters are replaced, as the test's
    // name, so it must stay unique within the suite even after that replacement.
    const char* what;
    std::vector<std::string> before;
    Files after;  // path -> original path
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RenameCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << c.what;
}

class RenameTest : public ::testing::TestWithParam<RenameCase> {};

// Checks the folder and the report separately: the snapshot must equal the whole expected content,
// so a stray file fails as much as a lost one, and then the moves returned must agree with it.
TEST_P(RenameTest, MovesOnlyWhatItMayAndLosesNothing) {
    const RenameCase& c = GetParam();
    TempFolder folder;
    WriteOwnNames(folder, c.before);
    const std::vector<actions::Move> moves = actions::Rename(folder.Folder());
    EXPECT_EQ(folder.Snapshot(), WithFolders(c.after));
    for (const actions::Move& move : moves) {
        // Folder() ends with its separator, as the names appended to it throughout these tests
        // show, so cutting its length leaves the path relative to the folder, the form of the keys
        // in `after`.
        const std::string to = move.To.substr(folder.Folder().size());
        // The value stored under the new path is the original path, which must be the source the
        // move reports. A reported target that is not in the table makes at() throw, which fails
        // the test too.
        EXPECT_EQ(c.after.at(to), move.From.substr(folder.Folder().size()));
    }
}

// The rule behind the table is that a longer event file name keeps its last twelve characters,
// extension included. ".abcdefghijkl.Evt" has 17, so the first five, ".abcd", go and
// "efghijkl.Evt" remains. The extension must end the name, and files in subfolders are not
// touched.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameTest,
    ::testing::Values(
        RenameCase{"twelve characters stay", {"ABCDEFGH.EVT"}, {{"ABCDEFGH.EVT", "ABCDEFGH.EVT"}}},
        RenameCase{
            "thirteen lose the first", {"XABCDEFGH.EVT"}, {{"ABCDEFGH.EVT", "XABCDEFGH.EVT"}}},
        RenameCase{
            "any case, hidden too", {".abcdefghijkl.Evt"}, {{"efghijkl.Evt", ".abcdefghijkl.Evt"}}},
        RenameCase{"existing target is kept",
                   {"XABCDEFGH.EVT", "ABCDEFGH.EVT"},
                   {{"XABCDEFGH.EVT", "XABCDEFGH.EVT"}, {"ABCDEFGH.EVT", "ABCDEFGH.EVT"}}},
        RenameCase{"not event files",
                   {"ABCDEFGHIJKLMNOP.TXT", "ABCDEFGHIJKL.EVT.BAK", "Lu/ABCDEFGHIJKL.EVT"},
                   {{"ABCDEFGHIJKLMNOP.TXT", "ABCDEFGHIJKLMNOP.TXT"},
                    {"ABCDEFGHIJKL.EVT.BAK", "ABCDEFGHIJKL.EVT.BAK"},
                    {"Lu/ABCDEFGHIJKL.EVT", "Lu/ABCDEFGHIJKL.EVT"}}},
        // 12 characters in 20 bytes: counted in characters, left alone.
        RenameCase{
            "accented, twelve characters", {"ÉÉÉÉÉÉÉÉ.EVT"}, {{"ÉÉÉÉÉÉÉÉ.EVT", "ÉÉÉÉÉÉÉÉ.EVT"}}},
        // 17 characters: cut between characters, never inside one.
        RenameCase{"accented, seventeen characters",
                   {"ÀÉÉÉÉÉÉÉÉÉÉÉÉ.EVT"},
                   {{"ÉÉÉÉÉÉÉÉ.EVT", "ÀÉÉÉÉÉÉÉÉÉÉÉÉ.EVT"}}}),
    [](const auto& info) {
        // Spaces and punctuation are not accepted in a test name, so "any case, hidden too"
        // becomes "any_case__hidden_too".
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST(Rename, TwoFilesShorteningAlikeTheFirstFoundWins) {
    TempFolder folder;
    WriteOwnNames(folder, {"1ABCDEFGH.EVT", "2ABCDEFGH.EVT", "3ABCDEFGH.EVT"});
    // Taken before Rename changes the folder. Which of the three names comes first is up to the
    // file system, so the expectations are built from this listing and not from the digits.
    const std::vector<std::string> found = actions::Order(folder.Folder());
    std::vector<actions::Unmoved> left;
    const std::vector<actions::Move> moves = actions::Rename(folder.Folder(), &left);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].From, folder.Folder() + found[0]);
    const std::string target = folder.Folder() + "ABCDEFGH.EVT";
    // A file that could not be moved is reported with the move that was tried and its errno value,
    // in the order found. Both losers fail on the target that found[0] has just taken.
    EXPECT_EQ(left,
              (std::vector<actions::Unmoved>{{{folder.Folder() + found[1], target}, EEXIST},
                                             {{folder.Folder() + found[2], target}, EEXIST}}));
    // The content under the shortened name tells which file won; the two others keep both name and
    // content.
    Files expected{{"ABCDEFGH.EVT", found[0]}, {found[1], found[1]}, {found[2], found[2]}};
    EXPECT_EQ(folder.Snapshot(), expected);
}

// ---------------------------------------------------------------- Order

TEST(Order, ListsEveryEventFileWhateverItsCaseLengthOrKind) {
    TempFolder folder;
    // The last four must not be listed: "x.txt" has another extension, "evt" has no dot,
    // "a.evt.old" does not end in the extension, and "Lu/in-lu.EVT" lies in a subfolder.
    WriteOwnNames(folder, {"A.EVT", "b.evt", ".hidden.EvT", "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉ.EVT",
                           "VERYLONGNAME123.EVT", "x.txt", "evt", "a.evt.old", "Lu/in-lu.EVT"});
    // Order goes by the name alone, so a folder with the extension is listed as well. Order2 is
    // the one that leaves it out.
    std::filesystem::create_directory(folder / "folder.EVT");
    EXPECT_EQ(Sorted(actions::Order(folder.Folder())),
              Sorted({"A.EVT", "b.evt", ".hidden.EvT", "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉ.EVT", "VERYLONGNAME123.EVT",
                      "folder.EVT"}));
}

TEST(Order, EmptyAndMissingFolders) {
    TempFolder folder;
    // An empty folder is an ordinary result, while a missing one is an error the caller has to
    // catch.
    EXPECT_TRUE(actions::Order(folder.Folder()).empty());
    EXPECT_THROW(actions::Order(folder.Folder() + "missing/"), std::system_error);
}

// ---------------------------------------------------------------- Order 2

std::string Msh(const std::string& control) {
    // `control` lands in MSH-10: the separator after "MSH" counts as MSH-1, which makes "^~\&"
    // MSH-2 and "ADT^A08" MSH-9. Segments end with a carriage return, not a newline.
    return "MSH|^~\\&|APP|FAC|||20111027143005||ADT^A08|" + control + "|P|2.3\rEVN|A08\r";
}

std::string Line(const std::string& name, const std::string& control) {
    // Lines are compared whole, so the spacing here is part of the expected output. With an empty
    // `control` the line ends in the spaces after the arrow.
    return name + "          -->       " + control;
}

struct Order2Case {
    const char* what;
    // Being a map, this writes the files in name order, whatever order the table gives them in.
    Files files;  // name -> content
    std::vector<std::string> lines;
};

void PrintTo(const Order2Case& c, std::ostream* os) {
    *os << c.what;
}

class Order2Test : public ::testing::TestWithParam<Order2Case> {};

TEST_P(Order2Test, ListsByMessageControl) {
    const Order2Case& c = GetParam();
    TempFolder folder;
    for (const auto& [name, content] : c.files) folder.Write(name, content);
    TDMHL7 module;
    // Compared without sorting, because the order of the lines is what is being tested.
    EXPECT_EQ(actions::Order2(folder.Folder(), module), c.lines);
}

// As text "10" precedes "9", since '1' is below '9'. With folding "abc" counts as "ABC" and
// precedes "ABD"; by plain bytes 'A' (0x41) would put "ABD" first. The unreadable file has "abc"
// in MSH-13, a numeric field: it drops out while the other file is still listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Order2Test,
    ::testing::Values(Order2Case{"no event file", {{"x.txt", Msh("1")}}, {}},
                      Order2Case{"compared as text",
                                 {{"nine.EVT", Msh("9")}, {"ten.evt", Msh("10")}},
                                 {Line("ten.evt", "10"), Line("nine.EVT", "9")}},
                      Order2Case{"a to z folded",
                                 {{"upper.EVT", Msh("ABD")}, {"lower.EVT", Msh("abc")}},
                                 {Line("lower.EVT", "abc"), Line("upper.EVT", "ABD")}},
                      Order2Case{"empty identifier sorts first",
                                 {{"some.EVT", Msh("0")}, {"empty.EVT", Msh("")}},
                                 {Line("empty.EVT", ""), Line("some.EVT", "0")}},
                      Order2Case{"unreadable files left out",
                                 {{"good.EVT", Msh("G1")},
                                  {"bad-number.EVT", "MSH|^~\\&|||||||ADT^A08|X|P|2.3|abc\r"}},
                                 {Line("good.EVT", "G1")}}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// Entries that are not regular files are left out; a named pipe must not make
// the action wait for a writer.
TEST(Order2, OnlyRegularFilesAreRead) {
    TempFolder folder;
    folder.Write("one.EVT", Msh("1"));
    std::filesystem::create_directory(folder / "dir.EVT");
    // Asserted, because without the pipe the test would pass without having tried the case that
    // could block.
    ASSERT_EQ(::mkfifo((folder / "pipe.EVT").c_str(), 0600), 0);
    // The target is relative to the link's own folder. This link leads to a regular file and is
    // listed under its own name; the next one leads nowhere and is left out.
    std::filesystem::create_symlink("one.EVT", folder / "link.EVT");
    std::filesystem::create_symlink("gone", folder / "dangling.EVT");
    TDMHL7 module;
    // Both lines carry the identifier "1", so their order is that of the directory listing and has
    // to be sorted away.
    EXPECT_EQ(Sorted(actions::Order2(folder.Folder(), module)),
              Sorted({Line("link.EVT", "1"), Line("one.EVT", "1")}));
}

// The stamp starts with "20", which as text falls after "1" and before "3", and digits come before
// 'A'. That fixes the four positions although the stamp itself is not known in advance.
TEST(Order2, FileWithoutIdentifierGetsTheTimeAndSortsByItsDigits) {
    TempFolder folder;
    folder.Write("one.EVT", Msh("1"));
    folder.Write("three.EVT", Msh("3"));
    folder.Write("letter.EVT", Msh("A"));
    folder.Write("none.EVT", "EVN|A08\r");
    TDMHL7 module;
    // Taken on either side of the call to bracket the stamp. All three strings are digits of one
    // length, so comparing them as text compares the times.
    const std::string before = actions::TimestampNow();
    const std::vector<std::string> lines = actions::Order2(folder.Folder(), module);
    const std::string after = actions::TimestampNow();
    // Asserted, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], Line("one.EVT", "1"));
    // The line up to where the identifier starts. The assertion that follows must hold before the
    // rest can be cut off as the stamp.
    const std::string prefix = Line("none.EVT", "");
    ASSERT_EQ(lines[1].substr(0, prefix.size()), prefix);
    const std::string stamp = lines[1].substr(prefix.size());
    EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{17}"))) << stamp;
    // Equality is allowed on both sides, because the clock may not have advanced between the
    // calls.
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(lines[2], Line("three.EVT", "3"));
    EXPECT_EQ(lines[3], Line("letter.EVT", "A"));
}

TEST(Order2, EqualIdentifiersKeepTheOrderFound) {
    TempFolder folder;
    // Many ties are needed: common std::sort implementations handle short ranges by insertion,
    // which keeps equal items in place, so a sort that is not stable could pass with a few files.
    for (int i = 0; i < 40; ++i) folder.Write("f" + std::to_string(i) + ".EVT", Msh("SAME"));
    // The one smaller identifier shows that sorting took place; with ties alone, an unsorted
    // listing would pass as well.
    folder.Write("first.EVT", Msh("AAA"));
    std::vector<std::string> expected{Line("first.EVT", "AAA")};
    // Order gives the sequence in which the files are found, which is what ties must preserve.
    for (const std::string& name : actions::Order(folder.Folder())) {
        if (name != "first.EVT") expected.push_back(Line(name, "SAME"));
    }
    TDMHL7 module;
    EXPECT_EQ(actions::Order2(folder.Folder(), module), expected);
}

TEST(Order2, Timestamp) {
    // Two digits and fifteen more make the 17 that Order2 puts in place of a missing identifier.
    // The leading "20" holds for the years 2000 to 2099.
    EXPECT_TRUE(std::regex_match(actions::TimestampNow(), std::regex("20[0-9]{15}")));
}

// The comparison must be a strict ordering for sorting to work, so "abc" and "ABC" are tried both
// ways and neither is less. A prefix comes first, as "1" before "12". The emoji rows tell UTF-16
// order from UTF-8 byte order, where U+FFFD (0xEF...) would precede the emoji (0xF0...).
TEST(MessageControlLess, Table) {
    struct Row {
        std::string a, b;
        bool less;
    };
    const Row rows[] = {
        {"10", "9", true},      {"9", "10", false},    {"abc", "ABD", true},
        {"ABD", "abc", false},  {"abc", "ABC", false},  // equal once folded
        {"ABC", "abc", false},  {"", "0", true},       {"1", "12", true},
        {"a", "_", true},       // 'a' counts as 'A' (0x41), before '_' (0x5F)
        {"z", "é", true},       // only a to z fold; é stays above Z
        {"É", "é", true},       // É and é are not folded
        {"😀", "\uFFFD", true},  // UTF-16: surrogate 0xD83D before 0xFFFD
        {"\uFFFD", "😀", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(actions::MessageControlLess(row.a, row.b), row.less) << row.a << " < " << row.b;
    }
}

// ---------------------------------------------------------------- Classer

struct ClasserCase {
    const char* what;
    std::vector<std::string> before;
    Files after;  // path -> original path
};

void PrintTo(const ClasserCase& c, std::ostream* os) {
    *os << c.what;
}

// The fixture holds no state; it ties the cases to the test, and each run makes its own temporary
// folder.
class ClasserTest : public ::testing::TestWithParam<ClasserCase> {};

TEST_P(ClasserTest, FilesIntoGroupsAndLosesNothing) {
    const ClasserCase& c = GetParam();
    TempFolder folder;
    WriteOwnNames(folder, c.before);
    // The folder check is passed in as a function. Here it is the real one, so a group is created
    // or reused according to what is on disk.
    const std::vector<actions::Move> moves =
        actions::Classer(folder.Folder(), &fs::DirectoryExists);
    EXPECT_EQ(folder.Snapshot(), WithFolders(c.after));
    for (const actions::Move& move : moves) {
        const std::string to = move.To.substr(folder.Folder().size());
        EXPECT_EQ(c.after.at(to), move.From.substr(folder.Folder().size()));
    }
}

// The group is the first nine characters of the name, extension counted: "ABCDEFGHIJK.EVT" goes to
// "ABCDEFGHI". "ABCDE.EVT" has exactly nine, so its group would bear the file's own name, and it
// stays. Where the group cannot be made because a file has that name, or "Lu" is itself a file,
// nothing moves and nothing is thrown.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClasserTest,
    ::testing::Values(ClasserCase{"group created",
                                  {"Lu/ABCDEFGHIJK.EVT", "Lu/xyzxyzxyz-2.evt"},
                                  {{"Lu/ABCDEFGHI/ABCDEFGHIJK.EVT", "Lu/ABCDEFGHIJK.EVT"},
                                   {"Lu/xyzxyzxyz/xyzxyzxyz-2.evt", "Lu/xyzxyzxyz-2.evt"}}},
                      ClasserCase{"two files, one group",
                                  {"Lu/ABCDEFGHI-1.EVT", "Lu/ABCDEFGHI-2.EVT"},
                                  {{"Lu/ABCDEFGHI/ABCDEFGHI-1.EVT", "Lu/ABCDEFGHI-1.EVT"},
                                   {"Lu/ABCDEFGHI/ABCDEFGHI-2.EVT", "Lu/ABCDEFGHI-2.EVT"}}},
                      ClasserCase{"existing group",
                                  {"Lu/ABCDEFGHIJK.EVT", "Lu/ABCDEFGHI/other.txt"},
                                  {{"Lu/ABCDEFGHI/ABCDEFGHIJK.EVT", "Lu/ABCDEFGHIJK.EVT"},
                                   {"Lu/ABCDEFGHI/other.txt", "Lu/ABCDEFGHI/other.txt"}}},
                      ClasserCase{
                          "same name in the group stays in Lu",
                          {"Lu/ABCDEFGHIJK.EVT", "Lu/ABCDEFGHI/ABCDEFGHIJK.EVT"},
                          {{"Lu/ABCDEFGHIJK.EVT", "Lu/ABCDEFGHIJK.EVT"},
                           {"Lu/ABCDEFGHI/ABCDEFGHIJK.EVT", "Lu/ABCDEFGHI/ABCDEFGHIJK.EVT"}}},
                      ClasserCase{"nine characters or fewer stay",
                                  {"Lu/ABCDE.EVT", "Lu/A.evt"},
                                  {{"Lu/ABCDE.EVT", "Lu/ABCDE.EVT"}, {"Lu/A.evt", "Lu/A.evt"}}},
                      ClasserCase{"group name taken by a file",
                                  {"Lu/ABCDEFGHI", "Lu/ABCDEFGHIJK.EVT"},
                                  {{"Lu/ABCDEFGHI", "Lu/ABCDEFGHI"},
                                   {"Lu/ABCDEFGHIJK.EVT", "Lu/ABCDEFGHIJK.EVT"}}},
                      ClasserCase{"nine characters, not bytes",
                                  {"Lu/ÀÉÎÕÜàéîõü.EVT"},
                                  {{"Lu/ÀÉÎÕÜàéîõ/ÀÉÎÕÜàéîõü.EVT", "Lu/ÀÉÎÕÜàéîõü.EVT"}}},
                      ClasserCase{"working folder untouched",
                                  {"ABCDEFGHIJK.EVT"},
                                  {{"ABCDEFGHIJK.EVT", "ABCDEFGHIJK.EVT"}}},
                      ClasserCase{"Lu is a file", {"Lu"}, {{"Lu", "Lu"}}}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST(Classer, FolderTestDecidesWhetherTheGroupIsCreated) {
    TempFolder folder;
    WriteOwnNames(folder, {"Lu/ABCDEFGHIJK.EVT"});
    // A test that always answers "exists": nothing is created, the move fails.
    EXPECT_TRUE(actions::Classer(folder.Folder(), [](const std::string&) { return true; }).empty());
    // The snapshot would show a "Lu/ABCDEFGHI" entry had the group been created, and the file must
    // still be in its place after the failed move.
    EXPECT_EQ(folder.Snapshot(), WithFolders({{"Lu/ABCDEFGHIJK.EVT", "Lu/ABCDEFGHIJK.EVT"}}));
}

// ---------------------------------------------------------------- Moves

using MoveFunction = int (*)(const std::string&, const std::string&);

// The parameter is the function under test, so both ways of moving must meet the same table of
// results.
class MoveTest : public ::testing::TestWithParam<MoveFunction> {};

TEST_P(MoveTest, NeverReplacesAnything) {
    const MoveFunction move = GetParam();
    struct Row {
        const char* what;
        std::vector<std::string> before;
        std::string from, to;
        int result;
        Files after;
    };
    // The results are errno values, with 0 for success. "d/x" is there so that folder "d" exists,
    // as only files are written. In the last row "f" is a file, so the path through it gives
    // ENOTDIR and not ENOENT.
    const Row rows[] = {
        {"free target", {"a"}, "a", "b", 0, {{"b", "a"}}},
        {"into a folder", {"a", "d/x"}, "a", "d/a", 0, {{"d/a", "a"}, {"d/x", "d/x"}}},
        {"taken target", {"a", "b"}, "a", "b", EEXIST, {{"a", "a"}, {"b", "b"}}},
        {"missing source", {"b"}, "a", "b", ENOENT, {{"b", "b"}}},
        {"missing folder", {"a"}, "a", "d/a", ENOENT, {{"a", "a"}}},
        {"target under a file", {"a", "f"}, "a", "f/a", ENOTDIR, {{"a", "a"}, {"f", "f"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder for each row, so that no row sees the files of the one before.
        TempFolder folder;
        WriteOwnNames(folder, row.before);
        EXPECT_EQ(move(folder.Folder() + row.from, folder.Folder() + row.to), row.result);
        // Checked after failures too: a refused move must leave source and target as they were.
        EXPECT_EQ(folder.Snapshot(), WithFolders(row.after));
    }
}

// A check that follows links would report "b" as absent and take the name for free. The move has
// to treat the link itself as something in the way.
TEST_P(MoveTest, DanglingLinkAtTheTargetIsKept) {
    TempFolder folder;
    WriteOwnNames(folder, {"a"});
    std::filesystem::create_symlink("nowhere", folder / "b");
    EXPECT_EQ(GetParam()(folder.Folder() + "a", folder.Folder() + "b"), EEXIST);
    // is_symlink looks at the link and not at its missing target, so it tells whether the name was
    // replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "b"));
    EXPECT_EQ(folder.Snapshot().at("a"), "a");
}

INSTANTIATE_TEST_SUITE_P(Strategies, MoveTest,
                         ::testing::Values(&fs::MoveNoReplace, &fs::LinkThenUnlink),
                         [](const auto& info) {
                             // A function pointer has no readable name to print, so the two
                             // strategies are told apart by address.
                             return info.param == &fs::MoveNoReplace ? std::string("Rename")
                                                                     : std::string("Link");
                         });

TEST(MoveNoReplace, AcrossFileSystemsTheFileStays) {
    TempFolder here;
    struct stat a, b;
    // Files are on one file system when their st_dev agree. The test needs two, so it is skipped
    // where /dev/shm is absent or shares the device of the temporary folder.
    if (::stat(here.Folder().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 ||
        a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system at hand";
    }
    here.Write("a.EVT", "content");
    // The process id keeps runs going on at the same time from using one name in this shared
    // folder.
    const std::string target = "/dev/shm/qaxhl7-move-" + std::to_string(::getpid());
    // Neither a rename nor a hard link can cross file systems. The error is passed on with no
    // fallback to copying, so the source stays whole and no target appears.
    EXPECT_EQ(fs::MoveNoReplace(here.Folder() + "a.EVT", target), EXDEV);
    EXPECT_EQ(here.Snapshot(), (Files{{"a.EVT", "content"}}));
    EXPECT_FALSE(std::filesystem::exists(target));
}

// Lengths are in characters, not bytes: thirteen accented letters and ".EVT" make 17 characters in
// 30 bytes. The "\xFF" literals are split before "cd" because c and d are hexadecimal digits and
// would be read as part of the escape.
TEST(Characters, FirstAndLast) {
    EXPECT_EQ(fs::CharacterCount("ÉÉÉÉÉÉÉÉÉÉÉÉÉ.EVT"), 17u);
    EXPECT_EQ(fs::LastCharacters("ÀÉÎ.EVT", 5), "Î.EVT");
    EXPECT_EQ(fs::FirstCharacters("ÀÉÎ.EVT", 2), "ÀÉ");
    // Asking for more characters than there are gives the whole string.
    EXPECT_EQ(fs::FirstCharacters("ABC", 9), "ABC");
    // A byte that starts no well-formed sequence is one character of its own.
    EXPECT_EQ(fs::LastCharacters("ab\xFF"
                                 "cd",
                                 3),
              "\xFF"
              "cd");
}

}  // namespace
}  // namespace qax
