/*
 * Reads messages out of a file on disk by byte offset, without loading the file as a whole.
 * MessageStarts yields the offsets one after another; MessageFile turns an offset into a message's
 * end, its full text or just its first line, as UTF-8. Open comes first: it takes the descriptor
 * and detects the encoding that the later decoding depends on. ReadBytes uses that descriptor,
 * while message bounds and whole messages come from a RawFileReader opened anew on the path for
 * each call.
 */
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

#include <qaxhl7/Charset.h>
#include <qaxhl7/LineBreaks.h>

namespace qax::viewer {

using encoding::FileEncoding;

namespace {

bool IsUtf16(FileEncoding e) {
    return e == FileEncoding::Utf16LE || e == FileEncoding::Utf16BE;
}

}  // namespace

// A file without messages is not an error here: the reason is kept and reader_ stays null, which
// makes Next return false. Other exceptions pass to the caller.
MessageStarts::MessageStarts(const std::string& path) {
    try {
        reader_ = std::make_unique<RawFileReader>(path);
    } catch (const ENoMessage& e) {
        refusal_ = e.what();
    }
}

MessageStarts::~MessageStarts() = default;

bool MessageStarts::Next(std::uint64_t& offset) {
    RawFileMessage message;
    try {
        if (!reader_ || !reader_->Next(message)) return false;
    } catch (const ENoMessage& e) {
        // A file refused past its head (its first MSH line comes later).
        refusal_ = e.what();
        // Dropping the reader makes every later call return false too, instead of reading on after
        // the refusal.
        reader_.reset();
        return false;
    }
    offset = message.offset;
    return true;
}

MessageFile::MessageFile(int fd, std::string path, std::uint64_t size)
    : fd_(fd), path_(std::move(path)), size_(size) {}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
MessageFile::MessageFile(MessageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_),
      encoding_(other.encoding_) {}

// The descriptor held so far is closed before the new one is taken. Without the self-assignment
// test, that would close the very descriptor being kept.
MessageFile& MessageFile::operator=(MessageFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
        encoding_ = other.encoding_;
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
        // `info` starts zeroed, so when fstat itself fails this reads as "not a regular file".
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    // From here on `file` owns the descriptor: the failing return below closes it through the
    // destructor.
    MessageFile file(fd, path, static_cast<std::uint64_t>(info.st_size));
    try {
        std::size_t bom_length = 0;
        file.encoding_ = encoding::DetectBom(file.ReadBytes(0, 4), bom_length);
    } catch (const std::system_error& e) {
        error = e.code().message();
        return std::nullopt;
    }
    return file;
}

// pread may give less than asked for, so it is repeated until the length is reached, the file ends
// (0) or an error comes; a call interrupted by a signal is tried again. With 100 bytes left, a
// request for 512 returns 100. The offset is passed each time, so calls share no file position.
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
    // The first message the reader finds after `begin` starts the next one.
    RawFileReader reader(path_, ByteRange{begin + 1, UINT64_MAX});
    RawFileMessage next;
    return reader.Next(next) ? next.offset : size_;
}

Charset MessageFile::CharsetOf(std::string_view bytes) const {
    return ChooseCharset(bytes, encoding_, std::nullopt).charset;
}

// Without UTF-16 the charset is chosen from the very bytes given, so a lone header line is judged
// by less evidence than its whole message.
std::string MessageFile::Decode(std::string_view bytes) const {
    if (!IsUtf16(encoding_)) return ToUtf8(bytes, CharsetOf(bytes));
    encoding::Decoder decoder(encoding_);
    std::string text;
    decoder.Feed(bytes, text);
    decoder.Finish(text);
    return text;
}

std::string MessageFile::ReadMessage(std::uint64_t begin, std::uint64_t end,
                                     Charset* charset) const {
    // `end` serves the size limit alone; the reader finds for itself where the message stops. A
    // message of exactly 64 MiB is still read.
    if (end < begin) end = begin;
    if (end - begin > kMaxMessageBytes) {
        throw std::length_error("The message is larger than " +
                                std::to_string(kMaxMessageBytes >> 20) + " MiB: not shown");
    }
    // The one message whose MSH line starts at `begin`.
    RawFileReader reader(path_, ByteRange{begin, begin + 1});
    RawFileMessage message;
    // Also catches a `begin` that is not the first byte of a message.
    if (!reader.Next(message) || message.offset != begin) {
        throw std::runtime_error("No message starts at byte " + std::to_string(begin));
    }
    if (charset) *charset = CharsetOf(message.bytes);
    // A UTF-16 file's messages come decoded already.
    const std::string text =
        IsUtf16(encoding_) ? std::string(message.bytes) : Decode(message.bytes);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Turns CR, LF and CR LF alike into one CR and ends the last line with one too: "A\r\nB\nC"
    // becomes "A\rB\rC\r". Empty lines are kept as a lone CR.
    while (pos < text.size()) {
        const std::size_t line_end = std::min(text.find_first_of("\r\n", pos), text.size());
        out.append(text, pos, line_end - pos);
        out += '\r';
        pos = line_end + 1;
        if (pos < text.size() && text[pos - 1] == '\r' && text[pos] == '\n') ++pos;
    }
    return out;
}

// Starts small and reads again with four times the length until the line is complete: 512, 2048,
// 8192 bytes and so on. A longer line is cut off once a read of at least 1 MiB has not found its
// end.
std::string MessageFile::ReadHeaderLine(std::uint64_t begin) const {
    std::size_t length = IsUtf16(encoding_) ? 1024 : 512;
    while (true) {
        std::string bytes = ReadBytes(begin, length);
        // One line of bytes is decoded by the rule over that line alone.
        if (!IsUtf16(encoding_)) bytes.resize(std::min(bytes.find_first_of("\r\n"), bytes.size()));
        std::string text = Decode(bytes);
        const std::size_t end = text.find_first_of("\r\n");
        // Fewer bytes than asked for means that the line was cut at its break above or that the
        // file ended; either way there is no more to read.
        if (end != std::string::npos || bytes.size() < length || length >= (1u << 20)) {
            text.resize(std::min(end, text.size()));
            std::erase_if(text, IsFramingByte);
            return text;
        }
        length *= 4;
    }
}

}  // namespace qax::viewer
