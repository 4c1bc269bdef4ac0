// A file written as a new one under its name, never in place of one: its bytes
// go to a temporary file of the same folder, and the name is given to it only
// when all of them are on disk, and only when no file holds that name.
#pragma once

#include <string>
#include <string_view>

namespace qax::cli {

class NewFile {
public:
    // Creates the temporary file in `folder`; raises ESystemError.
    NewFile(const std::string& folder, const std::string& name);
    // Removes the temporary file unless Keep succeeded.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Appends bytes; raises ESystemError.
    void Write(std::string_view bytes);
    // Gives the file its name. False, and nothing written under the name, when
    // a file of that name exists; raises ESystemError on any other failure.
    bool Keep();

    const std::string& Path() const noexcept { return path_; }

private:
    void Flush();

    std::string folder_;
    std::string path_;  // folder/name
    std::string temp_;
    int fd_ = -1;
    std::string buffer_;
    bool kept_ = false;
};

}  // namespace qax::cli
