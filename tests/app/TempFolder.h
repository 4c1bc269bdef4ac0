// A temporary folder for the file-action tests, removed with all it holds.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qax::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qaxhl7-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder as the actions take it: absolute, ending in '/'.
    std::string Folder() const { return path_.string() + "/"; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

    // Writes a file (folders on the way are created) holding `content`.
    void Write(const std::string& relative, const std::string& content) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    // Every file below the folder, by path relative to it, with its content;
    // folders appear with the content "<dir>".
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
            const std::string relative = std::filesystem::relative(entry.path(), path_).string();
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

private:
    std::filesystem::path path_;
};

}  // namespace qax::testing
