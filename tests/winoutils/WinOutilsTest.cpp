// TWinOutils: the folder test as a table, and the fonts beside the executable.
// This test program is built into a folder of its own, next to copies of three
// DejaVu fonts (named *.TTF, *.ttf and *.Ttf), a file that is no font but is
// named like one, and a text file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSignalSpy>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "UWinOutils.h"

namespace qax {
namespace {

using TempFolder = test::TempDir;

TEST(DirectoryExistsXE, Table) {
    TempFolder temp;
    std::filesystem::create_directories(temp / "folder/sub");
    std::ofstream(temp / "file") << "x";
    std::filesystem::create_directory_symlink(temp / "folder", temp / "link-to-folder");
    std::filesystem::create_symlink(temp / "file", temp / "link-to-file");
    std::filesystem::create_directory_symlink(temp / "gone", temp / "dangling");
    std::filesystem::create_symlink(temp / "loop-b", temp / "loop-a");
    std::filesystem::create_symlink(temp / "loop-a", temp / "loop-b");
    std::filesystem::create_directories(temp / "locked/inside");
    std::filesystem::permissions(temp / "locked", std::filesystem::perms::none);

    struct Row {
        std::string path;
        bool exists;
    };
    std::vector<Row> rows = {
        {temp / "folder", true},
        {temp / "folder/", true},
        {temp / "folder/sub", true},
        {temp / "folder/../folder", true},
        {temp / "missing", false},
        {temp / "missing/sub", false},    // parent missing
        {temp / "file", false},           // a plain file
        {temp / "file/sub", false},       // parent is a file
        {temp / "link-to-folder", true},  // followed
        {temp / "link-to-file", false},
        {temp / "dangling", false},             // target gone
        {temp / "loop-a", false},               // cannot be followed to its end
        {temp / std::string(300, 'n'), false},  // name too long
        {"", false},
        {"/", true},
    };
    // Rights do not hold back the super-user.
    if (::geteuid() != 0) rows.push_back({temp / "locked/inside", true});

    TWinOutils outils;
    for (const Row& row : rows) {
        EXPECT_EQ(outils.DirectoryExistsXE(row.path), row.exists) << row.path;
    }
}

// Families of the application fonts Qt holds now. Qt numbers the fonts it adds
// from 0 and keeps a number unused once its font is removed.
QStringList ApplicationFamilies() {
    QStringList families;
    for (int id = 0; id < 64; ++id) families << QFontDatabase::applicationFontFamilies(id);
    families.sort();
    return families;
}

TEST(Fonts, ChargeAndDechargeWithOneNoticePerFile) {
    TWinOutils outils;
    QSignalSpy notices(&outils, &TWinOutils::FontChange);
    ASSERT_TRUE(ApplicationFamilies().isEmpty());

    outils.ChargeFonts();
    // Three fonts and the file that only looks like one: four notices.
    QStringList files;
    for (const QList<QVariant>& notice : notices) {
        files << QString::fromStdString(
            std::filesystem::path(notice.at(0).toString().toStdString()).filename().string());
    }
    files.sort();
    EXPECT_EQ(files, QStringList({"DejaVuSans.TTF", "DejaVuSansMono.Ttf", "DejaVuSerif.ttf",
                                  "not-a-font.TTF"}));
    EXPECT_EQ(ApplicationFamilies(),
              QStringList({"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}));

    notices.clear();
    outils.DechargeFonts();
    EXPECT_EQ(notices.count(), 4);
    EXPECT_TRUE(ApplicationFamilies().isEmpty());

    // Nothing left to remove: the notices still go out, and nothing fails.
    notices.clear();
    outils.DechargeFonts();
    EXPECT_EQ(notices.count(), 4);
}

}  // namespace
}  // namespace qax

int main(int argc, char** argv) {
    // Headless, also when the test runner lists the tests at build time.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
