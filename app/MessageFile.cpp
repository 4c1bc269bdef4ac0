#include "MessageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace qax::viewer {

using encoding::FileEncoding;

namespace {

constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::size_t kChunkBytes = 64 * 1024;

bool IsFraming(char32_t c) {
    return c == 0x0B || c == 0x1C;
}

bool IsLineEnd(char32_t c) {
    return c == '\r' || c == '\n';
}

// The character after a segment name: a field separator, not part of a longer name.
bool IsSeparator(char32_t c) {
    return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
}

bool HeadIs(const char32_t* head, const char* name) {
    return head[0] == static_cast<unsigned char>(name[0]) &&
           head[1] == static_cast<unsigned char>(name[1]) &&
           head[2] == static_cast<unsigned char>(name[2]);
}

bool IsBatchLine(std::string_view line) {
    if (line.size() < 3) return false;
    const std::string_view name = line.substr(0, 3);
    if (name != "BHS" && name != "BTS" && name != "FHS" && name != "FTS") return false;
    return line.size() == 3 ? false : IsSeparator(static_cast<unsigned char>(line[3]));
}

bool IsUtf16(FileEncoding e) {
    return e == FileEncoding::Utf16LE || e == FileEncoding::Utf16BE;
}

}  // namespace

FileHead InspectHead(std::string_view head, std::uint64_t file_size) {
    FileHead result;
    result.encoding = encoding::DetectBom(head, result.bom_length);
    if (file_size <= result.bom_length) {
        result.refusal = "the file is empty";
        return result;
    }
    if (result.bom_length > 0) return result;
    const std::size_t zeros = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0'));
    if (zeros == 0) return result;
    // UTF-16 text of ASCII characters has a zero in every other byte.
    std::size_t even = 0;
    std::size_t odd = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\0') ++(i % 2 == 0 ? even : odd);
    }
    const std::size_t half = head.size() / 2;
    if (half > 0 && (even * 10 >= half * 9 || odd * 10 >= half * 9)) {
        result.refusal = "UTF-16 text without a byte-order mark";
    } else {
        result.refusal = "binary data (zero bytes), not HL7 text";
    }
    return result;
}

MessageScanner::MessageScanner(FileEncoding encoding, std::uint64_t offset)
    : encoding_(encoding), offset_(offset), line_start_(offset) {}

void MessageScanner::Decide(bool line_ended, std::vector<std::uint64_t>& starts) {
    decided_ = true;
    if (head_length_ == 0 && line_ended) return;  // an empty line
    if (head_length_ == 4 && IsSeparator(head_[3])) {
        if (HeadIs(head_, "MSH")) {
            starts.push_back(line_start_);
            started_ = true;
            return;
        }
        if (HeadIs(head_, "BHS") || HeadIs(head_, "BTS") || HeadIs(head_, "FHS") ||
            HeadIs(head_, "FTS")) {
            return;
        }
    }
    // Any other line belongs to the message before it; before the first message
    // it spoils the file.
    if (!started_) refusal_ = "the first line is not an MSH segment";
}

void MessageScanner::Unit(char32_t unit, std::uint64_t at, std::vector<std::uint64_t>& starts) {
    if (IsLineEnd(unit)) {
        if (!decided_) Decide(true, starts);
        decided_ = false;
        head_length_ = 0;
        return;
    }
    if (decided_ || IsFraming(unit)) return;
    if (head_length_ == 0) line_start_ = at;
    head_[head_length_++] = unit;
    if (head_length_ == 4) Decide(false, starts);
}

void MessageScanner::Feed(std::string_view bytes, std::vector<std::uint64_t>& starts) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    if (!IsUtf16(encoding_)) {
        const char* data = bytes.data();
        while (i < n && refusal_.empty()) {
            if (decided_) {
                // Nothing in the rest of a line matters: go to its end.
                while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
                if (i == n) break;
            }
            Unit(static_cast<unsigned char>(data[i]), offset_ + i, starts);
            ++i;
        }
        offset_ += n;
        return;
    }
    const bool little = encoding_ == FileEncoding::Utf16LE;
    std::uint64_t at = offset_;
    if (pending_byte_ >= 0 && n > 0) {
        const auto first = static_cast<unsigned>(pending_byte_);
        const auto second = static_cast<unsigned char>(bytes[0]);
        Unit(little ? (first | second << 8) : (first << 8 | second), at - 1, starts);
        pending_byte_ = -1;
        i = 1;
    }
    for (; i + 1 < n && refusal_.empty(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        Unit(little ? (a | b << 8) : (a << 8 | b), at + i, starts);
    }
    if (i < n && refusal_.empty()) pending_byte_ = static_cast<unsigned char>(bytes[i]);
    offset_ += n;
}

void MessageScanner::Finish(std::vector<std::uint64_t>& starts) {
    if (!decided_ && head_length_ > 0 && refusal_.empty()) Decide(true, starts);
    if (!started_ && refusal_.empty()) refusal_ = "the file holds no MSH segment";
}

MessageFile::MessageFile(int fd, std::string path, std::uint64_t size, FileHead head)
    : fd_(fd), path_(std::move(path)), size_(size), head_(std::move(head)) {}

MessageFile::MessageFile(MessageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_),
      head_(std::move(other.head_)) {}

MessageFile& MessageFile::operator=(MessageFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
        head_ = std::move(other.head_);
    }
    return *this;
}

MessageFile::~MessageFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<MessageFile> MessageFile::Open(const std::string& path, std::string& error) {
    // Read-only: the viewer has no way to change the file it shows.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    MessageFile file(fd, path, static_cast<std::uint64_t>(info.st_size), {});
    try {
        file.head_ = InspectHead(file.ReadBytes(0, kHeadBytes), file.size_);
    } catch (const std::system_error& e) {
        error = e.code().message();
        return std::nullopt;
    }
    return file;
}

std::string MessageFile::ReadBytes(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(fd_, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "Cannot read " + path_);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::uint64_t MessageFile::FindMessageEnd(std::uint64_t begin) const {
    MessageScanner scanner(head_.encoding, begin);
    std::vector<std::uint64_t> starts;
    std::uint64_t at = begin;
    while (at < size_) {
        const std::string chunk = ReadBytes(at, kChunkBytes);
        if (chunk.empty()) break;
        scanner.Feed(chunk, starts);
        if (starts.size() >= 2) return starts[1];
        at += chunk.size();
        // A longer message is not read anyway: no need to find its end.
        if (at - begin > kMaxMessageBytes) return at;
    }
    return size_;
}

std::string MessageFile::Decode(std::string_view bytes) const {
    switch (head_.encoding) {
        case FileEncoding::Cp1252:
            return encoding::Cp1252ToUtf8(bytes);
        case FileEncoding::Utf8:
            return std::string(bytes);
        case FileEncoding::Utf16LE:
        case FileEncoding::Utf16BE:
            break;
    }
    encoding::Decoder decoder(head_.encoding);
    std::string text;
    decoder.Feed(bytes, text);
    decoder.Finish(text);
    return text;
}

std::string MessageFile::ReadMessage(std::uint64_t begin, std::uint64_t end) const {
    if (end < begin) end = begin;
    if (end - begin > kMaxMessageBytes) {
        throw std::length_error("The message is larger than " +
                                std::to_string(kMaxMessageBytes >> 20) + " MiB: not shown");
    }
    return KeptLines(Decode(ReadBytes(begin, static_cast<std::size_t>(end - begin))));
}

std::string MessageFile::ReadHeaderLine(std::uint64_t begin) const {
    std::size_t length = IsUtf16(head_.encoding) ? 1024 : 512;
    while (true) {
        const std::string bytes = ReadBytes(begin, length);
        std::string text = Decode(bytes);
        const std::size_t end = text.find_first_of("\r\n");
        if (end != std::string::npos || bytes.size() < length || length >= (1u << 20)) {
            text.resize(std::min(end, text.size()));
            std::erase_if(text, [](char c) { return IsFraming(static_cast<unsigned char>(c)); });
            return text;
        }
        length *= 4;
    }
}

std::string KeptLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        line.assign(text.substr(pos, end - pos));
        std::erase_if(line, [](char c) { return IsFraming(static_cast<unsigned char>(c)); });
        if (!line.empty() && !IsBatchLine(line)) {
            out += line;
            out += '\r';
        }
        pos = end;
        if (pos < text.size()) {
            ++pos;
            if (text[pos - 1] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        }
    }
    return out;
}

}  // namespace qax::viewer
