// An HL7 file as the viewer reads it: never written, never held whole. A scan
// finds the byte offset of each message (the start of each MSH line), and one
// message at a time is read back from its offsets and decoded to UTF-8.
//
// Boundaries follow the library's file reader: lines end at CR, LF or CR LF;
// the MLLP framing bytes 0x0B and 0x1C count for nothing wherever they stand;
// empty lines and batch lines (BHS, BTS, FHS, FTS) belong to no message; a
// message runs from an MSH line to the next MSH line or the end of the file. A
// header line is "MSH" followed by its field separator, whatever character that
// is. A file whose first kept line is not an MSH line holds no message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/Encoding.h>

namespace qax::viewer {

// What the first bytes of a file say about it: its encoding and byte-order mark,
// or why it cannot hold a message.
struct FileHead {
    encoding::FileEncoding encoding = encoding::FileEncoding::Cp1252;
    std::size_t bom_length = 0;
    std::string refusal;  // empty when the file may hold messages
};

// Looks at the first bytes of a file (up to 64 KiB). A zero byte in a file
// without a byte-order mark is refused: as UTF-16 without a byte-order mark
// when the zeros fill every other byte, as binary data otherwise.
FileHead InspectHead(std::string_view head, std::uint64_t file_size);

// Finds message starts in a file's bytes fed in order, in pieces of any size.
class MessageScanner {
public:
    // `offset` is the file offset of the first byte that will be fed (the end of
    // the byte-order mark).
    MessageScanner(encoding::FileEncoding encoding, std::uint64_t offset);

    // Scans `bytes`; appends the offset of each message start found to `starts`.
    // Stops at the first kept line before any message: Refusal() says why.
    void Feed(std::string_view bytes, std::vector<std::uint64_t>& starts);
    // Ends the scan at the end of the file.
    void Finish(std::vector<std::uint64_t>& starts);

    // Why the file holds no message; empty while it may hold some.
    const std::string& Refusal() const noexcept { return refusal_; }
    bool Started() const noexcept { return started_; }
    std::uint64_t Offset() const noexcept { return offset_; }

private:
    void Unit(char32_t unit, std::uint64_t at, std::vector<std::uint64_t>& starts);
    void Decide(bool line_ended, std::vector<std::uint64_t>& starts);

    encoding::FileEncoding encoding_;
    std::uint64_t offset_;   // file offset of the next byte fed
    int pending_byte_ = -1;  // first byte of a UTF-16 unit split across pieces
    // The head of the current line: its first four characters, framing bytes left out.
    char32_t head_[4] = {};
    int head_length_ = 0;
    std::uint64_t line_start_ = 0;
    bool decided_ = false;  // the current line's kind is known
    bool started_ = false;  // a message was found
    std::string refusal_;
};

// A file opened for reading only.
class MessageFile {
public:
    // Bytes of one message's text above which it is not read.
    static constexpr std::uint64_t kMaxMessageBytes = std::uint64_t{64} << 20;

    // Opens the file read-only; on failure, nullopt with `error` set.
    static std::optional<MessageFile> Open(const std::string& path, std::string& error);
    MessageFile(MessageFile&& other) noexcept;
    MessageFile& operator=(MessageFile&& other) noexcept;
    MessageFile(const MessageFile&) = delete;
    MessageFile& operator=(const MessageFile&) = delete;
    ~MessageFile();

    const std::string& Path() const noexcept { return path_; }
    std::uint64_t Size() const noexcept { return size_; }
    const FileHead& Head() const noexcept { return head_; }

    // Reads up to `length` bytes at `offset`; fewer at the end of the file.
    // Throws std::system_error when the file cannot be read.
    std::string ReadBytes(std::uint64_t offset, std::size_t length) const;

    // The end of the message that starts at `begin`: the next message start
    // after it, or the end of the file. Reads forward from `begin` only.
    std::uint64_t FindMessageEnd(std::uint64_t begin) const;

    // The text of the message in [begin, end): decoded to UTF-8, its kept lines
    // each followed by CR. Throws std::length_error above kMaxMessageBytes.
    std::string ReadMessage(std::uint64_t begin, std::uint64_t end) const;

    // The first line of the message at `begin` (its MSH line), decoded to UTF-8.
    std::string ReadHeaderLine(std::uint64_t begin) const;

private:
    MessageFile(int fd, std::string path, std::uint64_t size, FileHead head);
    std::string Decode(std::string_view bytes) const;

    int fd_ = -1;
    std::string path_;
    std::uint64_t size_ = 0;
    FileHead head_;
};

// Cuts decoded text into lines at CR, LF or CR LF, removes the framing bytes,
// leaves out empty and batch lines, and ends each kept line with CR.
std::string KeptLines(std::string_view text);

}  // namespace qax::viewer
