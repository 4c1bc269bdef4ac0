// The one way the data module reads an HL7 file: event files and batch export
// files alike, handed out one message at a time so that memory stays flat
// however large the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/MessageLines.h>

namespace qax {

// A line of a file is longer than the scan accepts.
class ELineTooLong : public Error {
public:
    ELineTooLong(const std::string& path, std::uint64_t line_number, std::size_t limit);
    // Number of the line in the file, from 1, every line counted.
    std::uint64_t LineNumber() const noexcept { return line_number_; }

private:
    std::uint64_t line_number_;
};

// Reads a file as text (a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects
// that encoding, otherwise Windows-1252), cuts it into lines at CR, LF or CR LF
// and removes every MLLP framing byte (0x0B, 0x1C) wherever it stands. Empty
// lines and batch and file lines (BHS, BTS, FHS, FTS) are skipped; a message
// runs from an MSH line to the next MSH line or the end of the file
// (SegmentLine.h). A file RawFileReader refuses yields no message, and
// Refusal() gives the same reason (ENoMessage): lines before the first MSH
// line, binary data, UTF-16 without a byte-order mark, no MSH line. A message
// whose header declares other delimiters than "|^~\&" is handed out rewritten
// with those (StandardizeDelimiters), so that the typed classes read it.
//
// Time is linear in the size of the file whatever its line lengths; memory is
// bounded by the longest line, which may not exceed MaxLineLength.
class HL7FileScan {
public:
    static constexpr std::size_t kDefaultMaxLineLength = std::size_t{64} << 20;

    // Opens the file; throws ESystemError when it cannot be opened.
    explicit HL7FileScan(const std::string& path);
    ~HL7FileScan();
    HL7FileScan(const HL7FileScan&) = delete;
    HL7FileScan& operator=(const HL7FileScan&) = delete;

    // Longest line accepted, in bytes of UTF-8 text; a longer one raises
    // ELineTooLong naming its line number.
    std::size_t MaxLineLength = kDefaultMaxLineLength;

    // Replaces `message` with the next message's lines (the first is its MSH
    // line); the strings of `message` are reused. False, with `message` empty,
    // when the file has no more messages. Throws ESystemError when the file
    // cannot be read, ELineTooLong on a line over the limit.
    bool Next(std::vector<std::string>& message);
    // The same, the message held in one buffer: memory follows its size, not
    // the number of its lines.
    bool Next(MessageLines& message);

    // Replaces `header` with the next message's MSH line, without keeping the
    // message's other lines; they are passed over by the next call. False when
    // the file has no more messages. Returns as soon as the line is read.
    bool NextHeader(std::string& header);

    // Why the file holds no message (an ENoMessage reason), once Next or
    // NextHeader found none; empty when the file gave a message.
    const std::string& Refusal() const noexcept { return refusal_; }

    // Size of the file when it was opened, and bytes read from it so far.
    std::uint64_t FileSize() const noexcept { return file_size_; }
    std::uint64_t BytesRead() const noexcept { return bytes_read_; }

    // Whether a line is kept: not empty, and not a BHS, BTS, FHS or FTS line.
    static bool IsKeptLine(std::string_view line) noexcept;
    // Whether a line starts a message: "MSH", exactly, then a field separator
    // (any printable ASCII character but a letter, a digit or a space).
    static bool IsHeaderLine(std::string_view line) noexcept;

private:
    // The next kept line; the view lasts until the next call.
    bool NextKeptLine(std::string_view& line);
    bool NextLine(std::string_view& line);
    bool Fill();  // decodes one more block; false at the end of the file
    // Reads the file's head, learns its encoding and whether it is refused.
    void ReadHead(std::string_view block);
    void Finish(const char* reason_when_no_message);
    [[noreturn]] void LineTooLong() const;

    std::string path_;
    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    std::uint64_t bytes_read_ = 0;
    bool end_of_file_ = false;
    bool started_ = false;   // the first kept line was an MSH line
    bool finished_ = false;  // no further message can come
    std::string refusal_;
    encoding::Decoder decoder_{encoding::FileEncoding::Cp1252};
    bool encoding_known_ = false;
    std::string raw_;             // bytes read before the encoding is known
    std::string block_;           // read buffer
    std::string text_;            // decoded text not yet cut into lines
    std::size_t text_pos_ = 0;    // start of the line being cut
    std::size_t search_pos_ = 0;  // where the search for its end goes on
    bool line_has_framing_ = false;
    std::uint64_t line_number_ = 0;  // lines cut so far
    MessageLines lines_;             // the message Next(vector) hands out
    std::string cleaned_;            // a line with its framing bytes removed
    bool held_ = false;              // held_line_ comes again on the next call
    std::string_view held_line_;     // the MSH line that starts the next message
};

}  // namespace qax
