// The input as a file: the scan (every message, and every header alone, which
// must be the same headers), then the data module's three file operations.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/UDMHL7.h>
#include "FuzzSupport.h"

namespace qax::fuzz {
namespace {

// One temporary file per process, rewritten for each input and removed at exit.
class InputFile {
public:
    InputFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/qaxhl7-fuzz-XXXXXX";
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) {
            std::perror("mkstemp");
            std::abort();
        }
    }
    ~InputFile() {
        close(fd_);
        unlink(path_.c_str());
    }
    const std::string& Write(std::string_view bytes) {
        if (ftruncate(fd_, 0) != 0 ||
            pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            std::perror(path_.c_str());
            std::abort();
        }
        return path_;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The headers that Next hands out must be those NextHeader hands out.
void Scan(const std::string& path) {
    std::vector<std::string> by_message;
    std::vector<std::string> by_header;
    try {
        HL7FileScan scan(path);
        std::vector<std::string> lines;
        while (scan.Next(lines)) by_message.push_back(lines.front());
    } catch (const Error&) {
        return;
    }
    try {
        HL7FileScan scan(path);
        std::string header;
        while (scan.NextHeader(header)) by_header.push_back(header);
    } catch (const Error& e) {
        Fail("the header scan fails where the message scan does not", path, e.what());
    }
    ExpectEqual("the header scan differs from the message scan", JoinLines(by_message),
                JoinLines(by_header));
}

// A small line limit, so that lines over it are met.
void ScanWithLimit(const std::string& path) {
    try {
        HL7FileScan scan(path);
        scan.MaxLineLength = 64;
        std::vector<std::string> lines;
        while (scan.Next(lines)) {
        }
    } catch (const Error&) {
    }
}

void FileOperations(const std::string& path) {
    static TDMHL7 module;
    std::string control;
    (void)module.ExtractMessage_Control_Tarvexdale_File(path, control);
    TGroupMessage group;
    TKeyedList survey;
    (void)module.LireFichier_Tarvexdale(path, group, &survey);
    ListeCompositeCX patients;
    (void)module.Extract_Patient_Tarvexdale_File(path, "0001", patients);
}

}  // namespace
}  // namespace qax::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qax::fuzz;
    static InputFile file;
    const std::string& path = file.Write(AsText(data, size));
    Scan(path);
    ScanWithLimit(path);
    FileOperations(path);
    return 0;
}
