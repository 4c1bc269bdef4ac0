// TWinOutils: the program's small utility module. One instance, WinOutils, is
// created at start after the main window and the data module.
#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace qax {

class TWinOutils : public QObject {
    Q_OBJECT

public:
    explicit TWinOutils(QObject* parent = nullptr);

    // Whether `Directory` is a folder that exists and can be reached (symbolic
    // links followed). Missing paths, missing or non-folder parents, names too
    // long, unreachable network hosts or stale handles answer false; a path
    // that stat() refuses for other reasons, such as lack of rights, answers
    // true.
    bool DirectoryExistsXE(const std::string& Directory) const;

    // Adds the TrueType fonts (*.TTF in any letter case) that lie beside the
    // executable to the application's font database, in the order the folder
    // returns them, with one FontChange notice per file. A file that the
    // database refuses is passed over. Throws std::system_error when the folder
    // cannot be read.
    void ChargeFonts();
    // Removes from the application's font database the fonts of the *.TTF
    // files that lie beside the executable now, one FontChange notice per file.
    // Errors of one file are passed over.
    void DechargeFonts();

    // The folder of the running executable, ending in '/'.
    static std::string ExecutableFolder();

signals:
    // Sent once per font file after it was added or removed.
    void FontChange(const QString& FontFile);

private:
    // Qt removes an application font by the id it gave when adding it; a file
    // added twice has two ids and is removed one at a time, last added first.
    static std::map<std::string, std::vector<int>>& AddedFonts();
};

// The program-wide utility module; set by the program that creates it.
extern TWinOutils* WinOutils;

}  // namespace qax
