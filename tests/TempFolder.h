// A temporary folder for the file-action tests, with a view of all it holds.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "TempDir.h"

namespace qax::testing {

class TempFolder : public test::TempDir {
public:
    // The folder as the actions take it: absolute, ending in '/'.
    std::string Folder() const { return Path().string() + "/"; }
    // Every file below the folder, by path relative to it, with its content;
    // folders appear with the content "<dir>".
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path())) {
            const std::string relative = std::filesystem::relative(entry.path(), Path()).string();
            if (entry.is_directory()) {
                files[relative] = "<dir>";
            } else {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                files[relative] = content.str();
            }
        }
        return files;
    }
};

}  // namespace qax::testing
