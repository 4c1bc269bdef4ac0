// Helpers shared by the library tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Regional.h"

namespace qax::test {

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qaxhl7-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes `bytes` exactly as given into a file of this folder; returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const auto file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out << bytes;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

// Sets the regional decimal separator for the scope of a test.
class DecimalSeparator {
public:
    explicit DecimalSeparator(char separator) : saved_(Regional()) {
        Regional().DecimalSeparator = separator;
    }
    ~DecimalSeparator() { Regional() = saved_; }

private:
    RegionalSettings saved_;
};

}  // namespace qax::test
