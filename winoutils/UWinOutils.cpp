/*
 * Registers the font files beside the running executable with Qt and later takes them out again.
 * Both passes list the folder afresh and meet in one process-wide map, from a file's full path to
 * the ids Qt gave it, so the path must be built the same way in each.
 */
#include "UWinOutils.h"

#include <QFontDatabase>
#include <exception>
#include <filesystem>

#include "FileSystem.h"

namespace qax {

TWinOutils* WinOutils = nullptr;

namespace {

constexpr const char* kFontSuffix = ".ttf";

}  // namespace

TWinOutils::TWinOutils(QObject* parent) : QObject(parent) {}

bool TWinOutils::DirectoryExistsXE(const std::string& Directory) const {
    return fs::DirectoryExists(Directory);
}

std::map<std::string, std::vector<int>>& TWinOutils::AddedFonts() {
    static std::map<std::string, std::vector<int>> fonts;
    return fonts;
}

std::string TWinOutils::ExecutableFolder() {
    std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // A root folder already ends in '/', so "/" stays as it is while "/opt/app" becomes
    // "/opt/app/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

void TWinOutils::ChargeFonts() {
    const std::string folder = ExecutableFolder();
    for (const std::string& name : fs::FindEntries(folder, kFontSuffix)) {
        const std::string path = folder + name;
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
        // Qt answers -1 for a file it cannot load; no id is recorded then, but the notice still
        // goes out.
        if (id >= 0) AddedFonts()[path].push_back(id);
        emit FontChange(QString::fromStdString(path));
    }
}

void TWinOutils::DechargeFonts() {
    const std::string folder = ExecutableFolder();
    std::vector<std::string> names;
    try {
        names = fs::FindEntries(folder, kFontSuffix);
    } catch (const std::exception&) {
        return;
    }
    for (const std::string& name : names) {
        const std::string path = folder + name;
        try {
            auto added = AddedFonts().find(path);
            if (added != AddedFonts().end()) {
                // back() needs a non-empty list, which holds because an emptied entry is erased
                // below. With ids {3, 7}, this call removes 7 and leaves 3 for the next.
                QFontDatabase::removeApplicationFont(added->second.back());
                added->second.pop_back();
                if (added->second.empty()) AddedFonts().erase(added);
            }
            emit FontChange(QString::fromStdString(path));
        } catch (const std::exception&) {
            // One font that cannot be removed does not stop the others.
        }
    }
}

}  // namespace qax
