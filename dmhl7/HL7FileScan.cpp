#include <qaxhl7/HL7FileScan.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <qaxhl7/Errors.h>
#include <qaxhl7/Message.h>

namespace qax {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

bool IsFraming(char c) {
    return c == '\x0B' || c == '\x1C';
}

}  // namespace

HL7FileScan::HL7FileScan(const std::string& path) : path_(path) {
    // Non-blocking, so that opening a named pipe cannot wait for a writer.
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw ESystemError("Cannot open file \"" + path + "\"", errno);
    struct stat info {};
    int error = 0;
    if (::fstat(fd_, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        // Pipes, sockets and devices are not HL7 files.
        ::close(fd_);
        fd_ = -1;
        throw Error("Cannot open file \"" + path + "\": not a regular file");
    } else if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd_);
        fd_ = -1;
        throw ESystemError("Cannot open file \"" + path + "\"", error);
    }
}

HL7FileScan::~HL7FileScan() {
    if (fd_ >= 0) ::close(fd_);
}

bool HL7FileScan::IsKeptLine(std::string_view line) noexcept {
    if (line.empty()) return false;
    const std::string_view name = SegmentName(line);
    // A line without '|' has no segment name at all.
    if (name.size() == line.size()) return true;
    return name != "BHS" && name != "BTS";
}

bool HL7FileScan::Fill() {
    if (end_of_file_) return false;
    std::string block(kBlockSize, '\0');
    ssize_t got;
    do {
        got = ::read(fd_, block.data(), block.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw ESystemError("Cannot read file \"" + path_ + "\"", errno);
    block.resize(static_cast<std::size_t>(got));
    if (got == 0) end_of_file_ = true;

    if (!encoding_known_) {
        raw_ += block;
        // The longest byte-order mark has three bytes.
        if (raw_.size() < 3 && !end_of_file_) return true;
        std::size_t bom_length = 0;
        decoder_ = encoding::Decoder(encoding::DetectBom(raw_, bom_length));
        encoding_known_ = true;
        block = raw_.substr(bom_length);
        raw_.clear();
    }
    // Drop what was already cut into lines before appending.
    text_.erase(0, text_pos_);
    text_pos_ = 0;
    decoder_.Feed(block, text_);
    if (end_of_file_) decoder_.Finish(text_);
    return true;
}

bool HL7FileScan::NextLine(std::string& line) {
    while (true) {
        const std::size_t at = text_.find_first_of("\r\n", text_pos_);
        // A CR at the end of the text may be the first half of CR LF.
        const bool need_more =
            at == std::string::npos || (text_[at] == '\r' && at + 1 == text_.size());
        if (need_more && !end_of_file_) {
            Fill();
            continue;
        }
        if (at == std::string::npos) {
            // The last line, without a line break after it.
            if (text_pos_ >= text_.size()) return false;
            line.assign(text_, text_pos_);
            text_pos_ = text_.size();
        } else {
            line.assign(text_, text_pos_, at - text_pos_);
            text_pos_ = at + 1;
            if (text_[at] == '\r' && text_pos_ < text_.size() && text_[text_pos_] == '\n') {
                ++text_pos_;
            }
        }
        line.erase(std::remove_if(line.begin(), line.end(), IsFraming), line.end());
        return true;
    }
}

bool HL7FileScan::Next(std::vector<std::string>& message) {
    message.clear();
    if (finished_) return false;
    if (!next_msh_.empty()) message.push_back(std::move(next_msh_));
    next_msh_.clear();
    std::string line;
    while (NextLine(line)) {
        if (!IsKeptLine(line)) continue;
        const bool is_msh = SegmentName(line) == "MSH" && line.find('|') != std::string::npos;
        if (message.empty()) {
            if (!is_msh) {
                // A message must start with MSH; lines before it spoil the file.
                finished_ = true;
                return false;
            }
            message.push_back(std::move(line));
        } else if (is_msh) {
            next_msh_ = std::move(line);
            return true;
        } else {
            message.push_back(std::move(line));
        }
        line = std::string();
    }
    finished_ = true;
    return !message.empty();
}

}  // namespace qax
