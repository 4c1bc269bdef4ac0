// Reading an HL7 file as raw messages: each message's bytes exactly as the file
// holds them, with its number and byte offset, one message at a time so that
// memory stays flat whatever the size of the file; a file, or one byte range of
// it, or standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>

namespace qax {

// A file holds no message; what() is the reason, one of the texts below. Every
// reader of files (RawFileReader, HL7FileScan, the viewer) gives these.
class ENoMessage : public Error {
public:
    using Error::Error;

    static constexpr const char* kEmpty = "empty file";
    static constexpr const char* kBinary = "binary data";
    static constexpr const char* kUtf16WithoutMark = "UTF-16 without a byte-order mark";
    static constexpr const char* kFirstLineNotHeader = "first line is not an MSH segment";
    static constexpr const char* kNoHeader = "no MSH segment";
};

// A part of a file by byte offsets, [start, end). `end` past the file's size
// means up to its end.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = UINT64_MAX;

    // Reads "START:END", "START:" (to the end of the file) or ":END", in bytes,
    // decimal; throws std::invalid_argument with a clear text for anything else
    // or for START > END.
    static ByteRange Parse(std::string_view text);
    std::string ToString() const;  // "START:END", or "START:" to the end

    // Cuts [0, size) into `parts` ranges of nearly equal length, in file order,
    // that together cover it (fewer when size is smaller than parts). The cuts
    // need not fall on message boundaries: the ownership rule below gives every
    // message to exactly one range.
    static std::vector<ByteRange> Split(std::uint64_t size, unsigned parts);

    bool operator==(const ByteRange&) const = default;
};

// One message of the file. The view lasts until the next call of Next.
struct RawFileMessage {
    // Number of the message in what this reader reads, from 1: in the file for
    // a whole file, within the range for a range.
    std::uint64_t number = 0;
    // Offset in the file of the first byte of its MSH line (the byte after the
    // line end before it; framing bytes at the line's start belong to it).
    std::uint64_t offset = 0;
    // The message from its MSH line to the line end of its last line, line ends
    // as in the file, framing bytes (0x0B, 0x1C) and passed-over lines removed.
    // In the file's own bytes for 8-bit files and UTF-8; in UTF-8 for a UTF-16
    // file (decoded); a byte-order mark is never part of it.
    std::string_view bytes;
};

// Reads raw messages from a file, or from standard input when the path is "-".
//
// Lines end at CR, LF or CR LF; every MLLP framing byte (0x0B, 0x1C) is removed
// wherever it stands. Empty lines and batch and file lines (BHS, BTS, FHS, FTS)
// are passed over. A message runs from a line whose segment name is "MSH" to the
// next such line or the end of the file.
//
// A file that holds no message is refused with ENoMessage (naming the reason)
// when the reader is built: an empty file (or one of a byte-order mark alone),
// binary data (NUL bytes or control bytes in its first block), UTF-16 without a
// byte-order mark (recognised by zero bytes at every other position), and a file
// whose first kept line is not an MSH line. A UTF-8 byte-order mark is skipped;
// with a UTF-16 one the file is decoded.
//
// Ranges. A range [START, END) of a file owns exactly the messages whose MSH
// line starts at an offset O with START <= O < END (O as in RawFileMessage::
// offset). A message owned may run past END; the lines before the first MSH line
// starting in the range belong to the message of an earlier range. So any cuts
// 0 = C0 < C1 < ... < Cn = size give ranges [Ci, Ci+1) that together read every
// message of the file once, in file order when printed range after range: a
// file can be read on several threads, or by several processes each given its
// own --range. The same refusal applies to every range of a refused file.
class RawFileReader {
public:
    // The largest message accepted, in bytes; a longer one raises Error.
    static constexpr std::size_t kDefaultMaxMessageLength = std::size_t{256} << 20;

    // Opens the file ("-": standard input) and checks its head. Throws
    // ESystemError when it cannot be opened or read, ENoMessage when it holds
    // no message.
    explicit RawFileReader(const std::string& path);
    // Reads only the messages a range owns. Standard input takes no range
    // (std::invalid_argument).
    RawFileReader(const std::string& path, ByteRange range);
    ~RawFileReader();
    RawFileReader(const RawFileReader&) = delete;
    RawFileReader& operator=(const RawFileReader&) = delete;

    std::size_t MaxMessageLength = kDefaultMaxMessageLength;

    // The next message; false at the end of the file or of the range. Throws
    // ESystemError on a read error, Error on a message over MaxMessageLength.
    bool Next(RawFileMessage& message);

    // The encoding the byte-order mark declares (Cp1252 when there is none: the
    // bytes are then given as they are, in whatever 8-bit charset they are).
    encoding::FileEncoding Encoding() const noexcept { return encoding_; }
    // Size of the file (0 for standard input, whose size is not known).
    std::uint64_t FileSize() const noexcept { return file_size_; }
    // Whether the reader reads a stream: standard input, or a pipe or a device
    // named as a file.
    bool IsStandardInput() const noexcept { return standard_input_; }
    // Whether the file has bytes ready (or its end), so that reading on would
    // not wait: a reader of a live feed shows what it printed when not.
    bool InputReady() const noexcept;

    // Bytes of a file's start that RefusalReason needs to judge it.
    static constexpr std::size_t kHeadSize = 64 * 1024;

    // The reason a file's first bytes hold no message, nullopt when they may:
    // `head` is the start of the file (kHeadSize bytes, or all of a smaller
    // file), `whole` says whether it is all of the file.
    static std::optional<std::string> RefusalReason(std::string_view head, bool whole);
    // What a head says: a refusal (as RefusalReason), and whether more bytes
    // could change it. It is final once the first kept line has shown whether
    // it starts a message, so a stream need not wait for kHeadSize bytes to be
    // judged: a live feed's first message is read as soon as it comes.
    struct HeadJudgment {
        std::optional<std::string> refusal;
        bool final = false;
    };
    static HeadJudgment JudgeHead(std::string_view head, bool whole);

private:
    struct Line {
        std::uint64_t offset;  // in the file
        std::size_t begin;     // of its text in buffer_
        std::size_t end;       // of its text, before the line end
        std::size_t next;      // after the line end
        bool framing;          // a framing byte stands in it (8-bit files)
    };

    void Open(const std::string& path);
    void CloseDescriptor() noexcept;
    void CheckHead();
    void Start(std::uint64_t start);
    bool Fill();  // appends one more block to buffer_; false at the end
    bool ReadLine(Line& line);
    unsigned Unit(std::size_t at) const noexcept;
    // The line's text (UTF-8 for a UTF-16 file), framing removed; the view
    // lasts until the next line is read.
    std::string_view LineView(const Line& line);
    // Appends the line and its line end as LineView gave it.
    void AppendLine(std::string& out, const Line& line, std::string_view text) const;

    std::string path_;
    int fd_ = -1;
    bool standard_input_ = false;
    std::uint64_t file_size_ = 0;
    encoding::FileEncoding encoding_ = encoding::FileEncoding::Cp1252;
    std::size_t unit_ = 1;  // bytes per code unit: 1, or 2 for UTF-16
    std::size_t bom_length_ = 0;
    ByteRange range_;

    std::string buffer_;               // bytes of the file from buffer_offset_
    std::uint64_t buffer_offset_ = 0;  // offset in the file of buffer_[0]
    std::size_t pos_ = 0;              // start of the next line in buffer_
    bool end_of_file_ = false;
    bool skip_partial_ = false;  // the first line read may be the end of a line

    bool from_file_start_ = false;  // lines before the first MSH spoil the file
    bool finished_ = false;
    std::uint64_t number_ = 0;
    std::string message_;  // the message handed out
    std::string text_;     // the line being read
    std::string ending_;
    // The next message's MSH line, met at the end of the previous message.
    bool held_ = false;
    std::uint64_t held_offset_ = 0;
    std::string held_text_;
};

}  // namespace qax
