#include "FileActions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <qaxhl7/DMHL7.h>
#include <qaxhl7/DateTime.h>
#include <qaxhl7/Encoding.h>
#include "FileSystem.h"

namespace qax::actions {

namespace {

// The event files of `folder`, one record each, in the order found.
std::vector<TFichierHL7> FindEventFiles(const std::string& folder) {
    std::vector<TFichierHL7> files;
    for (std::string& name : fs::FindEntries(folder, kEventSuffix)) {
        files.push_back({folder + name, folder, {}});
    }
    return files;
}

std::string FileName(const TFichierHL7& file) {
    return file.Lien.substr(file.Path.size());
}

// The UTF-16 code units of `text` (UTF-8), with a to z counted as A to Z.
std::u16string FoldedUtf16(const std::string& text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = encoding::NextUtf8(text, pos);
        if (cp >= U'a' && cp <= U'z') cp -= U'a' - U'A';
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    return units;
}

}  // namespace

std::string WorkingFolder() {
    return fs::CurrentFolder();
}

std::string LuFolder(const std::string& working_folder) {
    return working_folder + "Lu/";
}

std::vector<Move> Rename(const std::string& working_folder, std::vector<Unmoved>* left) {
    std::vector<TFichierHL7> files;
    for (TFichierHL7& file : FindEventFiles(working_folder)) {
        if (fs::CharacterCount(FileName(file)) > kShortNameLength) files.push_back(std::move(file));
    }
    std::vector<Move> moves;
    for (const TFichierHL7& file : files) {
        Move move{file.Lien, file.Path + fs::LastCharacters(FileName(file), kShortNameLength)};
        const int error = fs::MoveNoReplace(move.From, move.To);
        if (error == 0) {
            moves.push_back(std::move(move));
        } else if (left != nullptr) {
            left->push_back({std::move(move), error});
        }
    }
    return moves;
}

std::vector<std::string> Order(const std::string& working_folder) {
    std::vector<std::string> lines;
    for (const TFichierHL7& file : FindEventFiles(working_folder)) lines.push_back(FileName(file));
    return lines;
}

bool MessageControlLess(const std::string& a, const std::string& b) {
    return FoldedUtf16(a) < FoldedUtf16(b);
}

std::string TimestampNow() {
    DateTimeParts now;
    DecodeDateTime(Now(), now);
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", now.Year, now.Month, now.Day,
                  now.Hour, now.Minute, now.Second, now.Millisecond);
    return text;
}

std::vector<std::string> Order2(const std::string& working_folder, TDMHL7& module) {
    std::vector<TFichierHL7> files;
    for (TFichierHL7& file : FindEventFiles(working_folder)) {
        // A pipe, device or folder named *.EVT fails to read and is left out.
        std::string control = TimestampNow();
        if (!module.ExtractMessage_Control_Tarvexdale_File(file.Lien, control).empty()) continue;
        file.MessageControl = std::move(control);
        files.push_back(std::move(file));
    }
    // Stable: files with equal identifiers keep the order in which they were found.
    std::stable_sort(files.begin(), files.end(), [](const TFichierHL7& a, const TFichierHL7& b) {
        return MessageControlLess(a.MessageControl, b.MessageControl);
    });
    std::vector<std::string> lines;
    lines.reserve(files.size());
    for (const TFichierHL7& file : files) {
        lines.push_back(FileName(file) + kOrder2Separator + file.MessageControl);
    }
    return lines;
}

std::vector<Move> Classer(const std::string& working_folder, DirectoryTest directory_exists,
                          std::vector<Unmoved>* left) {
    const std::string lu = LuFolder(working_folder);
    std::vector<TFichierHL7> files;
    try {
        files = FindEventFiles(lu);
    } catch (const std::system_error& e) {
        // No Lu folder: nothing to file, and nothing is created.
        if (e.code().value() == ENOENT || e.code().value() == ENOTDIR) return {};
        throw;
    }
    std::vector<Move> moves;
    for (const TFichierHL7& file : files) {
        const std::string name = FileName(file);
        const std::string group = lu + fs::FirstCharacters(name, kGroupNameLength);
        // A folder that cannot be created makes the move below fail: passed over,
        // the creation's failure being the cause given.
        int made = 0;
        if (!directory_exists(group)) made = fs::MakeDirectory(group);
        if (made == EEXIST && group == file.Lien) {
            // The name is its own group's (nine characters or fewer): the group's
            // name is taken, by the file itself, which stays where it is.
            if (left != nullptr) left->push_back({Move{file.Lien, group}, EEXIST});
            continue;
        }
        Move move{file.Lien, group + "/" + name};
        const int error = fs::MoveNoReplace(move.From, move.To);
        if (error == 0) {
            moves.push_back(std::move(move));
        } else if (left != nullptr) {
            left->push_back({std::move(move), made != 0 && made != EEXIST ? made : error});
        }
    }
    return moves;
}

}  // namespace qax::actions
