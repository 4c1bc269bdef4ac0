/*
 * Reads an HL7 file block by block and hands out its messages, or just their headers, one per
 * call. Fill collects bytes in raw_ until the head settles the encoding or a refusal, then decodes
 * them into text_; NextLine cuts lines from text_, NextKeptLine drops those not kept, and Next and
 * NextHeader find the messages by their MSH lines. Both share one forward position, so calls to
 * them can be mixed. Refused content ends the scan with a reason in refusal_, while a system error
 * or an overlong line throws.
 */
#include <qaxhl7/HL7FileScan.h>

#include <qaxhl7/LineBreaks.h>
#include <qaxhl7/RawFileReader.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/SegmentLine.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qax {

namespace {

constexpr std::size_t kBlockSize = 128 * 1024;

}  // namespace

ELineTooLong::ELineTooLong(const std::string& path, std::uint64_t line_number, std::size_t limit)
    : Error("Line " + std::to_string(line_number) + " of file \"" + path + "\" is longer than " +
            std::to_string(limit) + " bytes"),
      line_number_(line_number) {}

HL7FileScan::HL7FileScan(const std::string& path) : path_(path) {
    // Non-blocking, so that opening a named pipe cannot wait for a writer.
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw ESystemError("Cannot open file \"" + path + "\"", errno);
    struct stat info {};
    // Held apart from errno, which the close below may overwrite. The descriptor is closed by hand
    // because the destructor does not run when a constructor throws.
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
    file_size_ = static_cast<std::uint64_t>(info.st_size);
}

HL7FileScan::~HL7FileScan() {
    if (fd_ >= 0) ::close(fd_);
}

bool HL7FileScan::IsKeptLine(std::string_view line) noexcept {
    // Without the qualifier the name would find this member, which would call itself.
    return qax::IsKeptLine(line);
}

bool HL7FileScan::IsHeaderLine(std::string_view line) noexcept {
    return IsMessageStart(line);
}

bool HL7FileScan::Fill() {
    if (end_of_file_) return false;
    // Set on each call, since the swap below can leave block_ with the size of the collected head.
    block_.resize(kBlockSize);
    ssize_t got;
    do {
        got = ::read(fd_, block_.data(), block_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw ESystemError("Cannot read file \"" + path_ + "\"", errno);
    std::string_view block(block_.data(), static_cast<std::size_t>(got));
    bytes_read_ += block.size();
    if (got == 0) end_of_file_ = true;

    // Until the head is judged, a call may return true with text_ unchanged; NextLine then simply
    // asks again.
    if (!encoding_known_) {
        raw_ += block;
        // The head is judged as RawFileReader judges it: whole, or once its
        // judgment is final.
        if (raw_.size() < RawFileReader::kHeadSize && !end_of_file_ &&
            !RawFileReader::JudgeHead(raw_, false).final) {
            return true;
        }
        ReadHead(raw_);
        block_.swap(raw_);
        std::string().swap(raw_);
        if (!refusal_.empty()) {
            // Nothing of a refused file is cut into lines.
            end_of_file_ = true;
            return false;
        }
        block = block_;
    }
    // Drop what was already cut into lines before appending.
    text_.erase(0, text_pos_);
    // Both positions move with the erased text: a line start of 100 and a search position of 130
    // become 0 and 30. Views into text_ from earlier calls no longer hold.
    search_pos_ -= text_pos_;
    text_pos_ = 0;
    decoder_.Feed(block, text_);
    if (end_of_file_) decoder_.Finish(text_);
    return true;
}

void HL7FileScan::ReadHead(std::string_view head) {
    if (std::optional<std::string> reason = RawFileReader::RefusalReason(head, end_of_file_)) {
        refusal_ = std::move(*reason);
        finished_ = true;
        return;
    }
    std::size_t bom_length = 0;
    decoder_ = encoding::Decoder(encoding::DetectBom(head, bom_length));
    encoding_known_ = true;
    // The caller decodes raw_ next, so the byte order mark must be gone by then.
    raw_.erase(0, bom_length);
}

void HL7FileScan::Finish(const char* reason_when_no_message) {
    finished_ = true;
    // A reason already set by ReadHead is kept, and a file that gave a message or header gets
    // none.
    if (!started_ && refusal_.empty()) refusal_ = reason_when_no_message;
}

void HL7FileScan::LineTooLong() const {
    // The line in hand is not counted yet, hence the plus one.
    throw ELineTooLong(path_, line_number_ + 1, MaxLineLength);
}

bool HL7FileScan::NextLine(std::string_view& line) {
    std::size_t at;
    while (true) {
        at = FindLineBreak(text_.data(), search_pos_, text_.size(), line_has_framing_);
        // Checked before more is read, so a line without a break cannot grow text_ without limit.
        // A line of exactly MaxLineLength passes.
        if (at - text_pos_ > MaxLineLength) LineTooLong();
        // A CR at the end of the text may be the first half of CR LF.
        const bool need_more = at == text_.size() || (text_[at] == '\r' && at + 1 == text_.size());
        if (!need_more || end_of_file_) break;
        // The search goes on from where it stopped: every byte is looked at once.
        search_pos_ = at;
        Fill();
    }
    // Text after the last break still counts as a line, but a break at the very end adds no empty
    // one.
    if (at == text_.size() && text_pos_ >= text_.size()) return false;
    line = std::string_view(text_).substr(text_pos_, at - text_pos_);
    ++line_number_;
    if (at < text_.size()) {
        ++at;
        // CR LF is one break: in "A\r\nB" the CR is at 1 and the next line starts at 3.
        if (text_[at - 1] == '\r' && at < text_.size() && text_[at] == '\n') ++at;
    }
    text_pos_ = search_pos_ = at;
    if (line_has_framing_) {
        line_has_framing_ = false;
        cleaned_.assign(line);
        cleaned_.erase(std::remove_if(cleaned_.begin(), cleaned_.end(), IsFramingByte),
                       cleaned_.end());
        line = cleaned_;
    }
    return true;
}

bool HL7FileScan::NextKeptLine(std::string_view& line) {
    if (held_) {
        held_ = false;
        line = held_line_;
        return true;
    }
    while (NextLine(line)) {
        if (IsKeptLine(line)) return true;
    }
    return false;
}

bool HL7FileScan::Next(std::vector<std::string>& message) {
    const bool found = Next(lines_);
    lines_.CopyTo(message);
    return found;
}

bool HL7FileScan::Next(MessageLines& message) {
    message.Clear();
    bool empty = true;
    std::string_view line;
    while (!finished_ && NextKeptLine(line)) {
        const bool header = IsHeaderLine(line);
        if (!started_) {
            // A message must start with MSH; lines before it spoil the file.
            if (!header) {
                Finish(ENoMessage::kFirstLineNotHeader);
                break;
            }
            started_ = true;
        } else if (header && !empty) {
            // This header opens the next message; NextKeptLine returns it first, whether Next or
            // NextHeader asks.
            held_ = true;
            held_line_ = line;
            message.StandardizeDelimiters();
            return true;
        } else if (!header && empty) {
            continue;  // the rest of a message whose header alone was taken
        }
        message.Append(line);
        empty = false;
    }
    // The last message has no header after it, so the end of the file completes it; the next call
    // returns false.
    Finish(ENoMessage::kNoHeader);
    message.StandardizeDelimiters();
    return !empty;
}

bool HL7FileScan::NextHeader(std::string& header) {
    std::string_view line;
    while (!finished_ && NextKeptLine(line)) {
        const bool is_header = IsHeaderLine(line);
        if (!started_) {
            if (!is_header) {
                Finish(ENoMessage::kFirstLineNotHeader);
                break;
            }
            started_ = true;
        }
        // Other lines are passed over, so a header is found even when the previous message was not
        // read through.
        if (is_header) {
            std::vector<std::string> lines{std::string(line)};
            StandardizeDelimiters(lines);
            header = std::move(lines.front());
            return true;
        }
    }
    Finish(ENoMessage::kNoHeader);
    return false;
}

}  // namespace qax
