// An HL7 file as the viewer reads it: never written, never held whole. The
// library's reader (RawFileReader) finds the byte offset of each message (the
// first byte of its MSH line) and gives one message at a time back from its
// offset, decoded to UTF-8: where a message starts and ends, which lines belong
// to none and why a file holds no message are the library's answers, the same
// as the command line's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <qaxhl7/Charset.h>
#include <qaxhl7/Encoding.h>
#include <qaxhl7/RawFileReader.h>

namespace qax::viewer {

// A file's messages found one at a time by the library's reader
// (RawFileReader), which alone decides where a message starts and why a file
// holds none: the viewer lists what the command line reads.
class MessageStarts {
public:
    // Opens the file and checks its head. Refusal() says why it holds no
    // message; throws ESystemError when it cannot be read.
    explicit MessageStarts(const std::string& path);
    ~MessageStarts();
    MessageStarts(const MessageStarts&) = delete;
    MessageStarts& operator=(const MessageStarts&) = delete;

    // The file offset of the next message's MSH line; false at the end.
    bool Next(std::uint64_t& offset);

    // Why the file holds no message; empty when it may hold some.
    const std::string& Refusal() const noexcept { return refusal_; }

private:
    std::unique_ptr<RawFileReader> reader_;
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
    // The encoding its byte-order mark declares (Cp1252 when it has none).
    encoding::FileEncoding Encoding() const noexcept { return encoding_; }

    // Reads up to `length` bytes at `offset`; fewer at the end of the file.
    // Throws std::system_error when the file cannot be read.
    std::string ReadBytes(std::uint64_t offset, std::size_t length) const;

    // The end of the message that starts at `begin`: the next message start
    // after it, or the end of the file. Reads forward from `begin` only.
    // Throws ENoMessage when the file holds no message.
    std::uint64_t FindMessageEnd(std::uint64_t begin) const;

    // The text of the message that starts at `begin` and ends before `end`:
    // decoded to UTF-8 by its own character set (ChooseCharset), its lines each
    // followed by CR; `charset`, when given, gets the set its bytes were in
    // (the set of the bytes its \X..\ escapes give). Throws std::length_error
    // above kMaxMessageBytes, ENoMessage when the file holds no message.
    std::string ReadMessage(std::uint64_t begin, std::uint64_t end,
                            Charset* charset = nullptr) const;

    // The first line of the message at `begin` (its MSH line), decoded to UTF-8.
    std::string ReadHeaderLine(std::uint64_t begin) const;

private:
    MessageFile(int fd, std::string path, std::uint64_t size);
    // Bytes of the file, a message's or its MSH line's, as UTF-8: by the
    // file's byte-order mark, else by the one rule over those bytes.
    std::string Decode(std::string_view bytes) const;
    // The set of those bytes by the one rule.
    Charset CharsetOf(std::string_view bytes) const;

    int fd_ = -1;
    std::string path_;
    std::uint64_t size_ = 0;
    encoding::FileEncoding encoding_ = encoding::FileEncoding::Cp1252;
};

}  // namespace qax::viewer
