// The one way the data module reads an HL7 file: event files and batch export
// files alike, handed out one message at a time so that memory stays flat
// however large the file.
#pragma once

#include <string>
#include <vector>

#include <qaxhl7/Encoding.h>

namespace qax {

// Reads a file as text (a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects
// that encoding, otherwise Windows-1252), cuts it into lines at CR, LF or CR LF
// and removes every MLLP framing byte (0x0B, 0x1C) wherever it stands. Empty
// lines and batch lines (BHS, BTS) are skipped; a message runs from an MSH line
// to the next MSH line or the end of the file. Lines before the first MSH line
// make the whole file yield no message.
class HL7FileScan {
public:
    // Opens the file; throws ESystemError when it cannot be opened.
    explicit HL7FileScan(const std::string& path);
    ~HL7FileScan();
    HL7FileScan(const HL7FileScan&) = delete;
    HL7FileScan& operator=(const HL7FileScan&) = delete;

    // Replaces `message` with the next message's lines (the first is its MSH
    // line). False, with `message` empty, when the file has no more messages.
    // Throws ESystemError when the file cannot be read.
    bool Next(std::vector<std::string>& message);

    // Whether a line is kept: not empty, and not a BHS or BTS line.
    static bool IsKeptLine(std::string_view line) noexcept;

private:
    bool NextLine(std::string& line);
    bool Fill();  // decodes one more block; false at the end of the file

    std::string path_;
    int fd_ = -1;
    bool end_of_file_ = false;
    bool finished_ = false;  // no further message can come
    encoding::Decoder decoder_{encoding::FileEncoding::Cp1252};
    bool encoding_known_ = false;
    std::string raw_;   // bytes read before the encoding is known
    std::string text_;  // decoded text not yet cut into lines
    std::size_t text_pos_ = 0;
    std::string next_msh_;  // the MSH line that starts the next message
};

}  // namespace qax
