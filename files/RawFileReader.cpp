/*
 * Reads HL7 messages one at a time from a file, a byte range of a file, or a stream such as
 * standard input. Construction opens the input, judges its head and refuses what does not begin
 * like HL7 text; the bytes read for that stay in the buffer for the first lines. Next then pulls
 * lines through ReadLine, which refills the buffer through Fill, and joins them into a message
 * until the following MSH line, which is held for the next call. A message belongs to the range in
 * which its MSH line begins, so neighbouring ranges of one file deliver it once.
 */
#include <qaxhl7/RawFileReader.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <qaxhl7/LineBreaks.h>
#include <qaxhl7/SegmentLine.h>

namespace qax {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;

void RemoveFraming(std::string& text) {
    text.erase(std::remove_if(text.begin(), text.end(), IsFramingByte), text.end());
}

// Control bytes that have no place in HL7 text; TAB, line ends, the framing
// bytes, form feed and escape are allowed.
bool IsStrayControl(unsigned char c) noexcept {
    return c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x0B && c != 0x1C && c != 0x0C &&
           c != 0x1B;
}

// Reads up to `size` bytes at `offset` (or from the current position when
// offset is negative); fewer only at the end of the file.
std::size_t ReadFully(int fd, char* data, std::size_t size, long long offset,
                      const std::string& path) {
    std::size_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's position where it was, which is why CheckHead has to seek
        // before Fill goes on with plain reads.
        const ssize_t got =
            offset < 0 ? ::read(fd, data + done, size - done)
                       : ::pread(fd, data + done, size - done,
                                 static_cast<off_t>(offset + static_cast<long long>(done)));
        if (got < 0) {
            // A signal that arrives before any byte was read is no failure; the same read is tried
            // again.
            if (errno == EINTR) continue;
            throw ESystemError("Cannot read file \"" + path + "\"", errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        if (offset < 0) break;  // a pipe gives what it has
    }
    return done;
}

std::optional<std::uint64_t> ParseOffset(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is not a digit, so "12x" is caught by the
    // pointer and a number beyond 64 bits by the error code.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

// ---------------------------------------------------------------- ByteRange

ByteRange ByteRange::Parse(std::string_view text) {
    const std::size_t colon = text.find(':');
    auto bad = [&](std::string_view why) {
        std::string what = "\"";
        what.append(text);
        what.append("\" is not a byte range: ");
        what.append(why);
        what.append(" (START:END, START: or :END, in bytes)");
        return std::invalid_argument(what);
    };
    if (colon == std::string_view::npos) throw bad("no ':'");
    ByteRange range;
    const std::string_view start = text.substr(0, colon);
    const std::string_view end = text.substr(colon + 1);
    if (!start.empty()) {
        const std::optional<std::uint64_t> value = ParseOffset(start);
        if (!value) throw bad("START is not a whole number");
        range.start = *value;
    }
    if (!end.empty()) {
        const std::optional<std::uint64_t> value = ParseOffset(end);
        if (!value) throw bad("END is not a whole number");
        range.end = *value;
    }
    // An equal START and END pass: 5:5 is an empty range.
    if (range.start > range.end) throw bad("START is after END");
    return range;
}

std::string ByteRange::ToString() const {
    std::string out = std::to_string(start) + ":";
    // An open end is held as the largest 64-bit value and written as nothing, so the text can be
    // parsed back.
    if (end != UINT64_MAX) out += std::to_string(end);
    return out;
}

std::vector<ByteRange> ByteRange::Split(std::uint64_t size, unsigned parts) {
    std::uint64_t n = std::max(1u, parts);
    // No more ranges than bytes, but at least one: an empty file gives the single range 0:0.
    if (size < n) n = std::max<std::uint64_t>(size, 1);
    std::vector<ByteRange> ranges;
    ranges.reserve(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        // size * k / n without overflow for any file size.
        auto cut = [&](std::uint64_t i) { return size / n * i + size % n * i / n; };
        // Each range ends at the cut where the next begins, so none overlap and no byte is left
        // out: 10 bytes in 3 parts give 0:3, 3:6 and 6:10.
        ranges.push_back({cut(k), cut(k + 1)});
    }
    return ranges;
}

// ---------------------------------------------------------------- refusal

std::optional<std::string> RawFileReader::RefusalReason(std::string_view head, bool whole) {
    return JudgeHead(head, whole).refusal;
}

// Gives a refusal, an acceptance or, with no reason and `final` unset, no decision yet. `final` is
// set only once the first kept line has decided, since more bytes cannot change that. The refusals
// for zeros and control bytes rest on shares of the head and stay open to change while a stream is
// still being read.
RawFileReader::HeadJudgment RawFileReader::JudgeHead(std::string_view head, bool whole) {
    const auto refused = [](const char* reason, bool final = false) {
        return HeadJudgment{reason, final};
    };
    std::size_t bom_length = 0;
    const encoding::FileEncoding encoding = encoding::DetectBom(head, bom_length);
    std::string text;
    if (encoding == encoding::FileEncoding::Utf16LE ||
        encoding == encoding::FileEncoding::Utf16BE) {
        encoding::Decoder decoder(encoding);
        decoder.Feed(head.substr(bom_length), text);
        // A head that is not the whole file may end inside a character, so the decoder is finished
        // only when nothing follows.
        if (whole) decoder.Finish(text);
        // `head` now views `text`, which is declared outside this branch so that it lives as long
        // as the view.
        head = text;
    } else {
        head.remove_prefix(bom_length);
        if (head.empty() && whole) return refused(ENoMessage::kEmpty);
        std::size_t zeros_even = 0;
        std::size_t zeros_odd = 0;
        std::size_t controls = 0;
        for (std::size_t i = 0; i < head.size(); ++i) {
            const auto c = static_cast<unsigned char>(head[i]);
            if (c == 0) {
                ++(i % 2 == 0 ? zeros_even : zeros_odd);
            } else if (IsStrayControl(c)) {
                ++controls;
            }
        }
        // "MSH|" in UTF-16LE without a mark is 8 bytes, or 4 pairs, with 4 zeros at odd offsets
        // and none at even ones: 40 >= 36 and 0 < 4, so it is reported as UTF-16 rather than as
        // binary.
        const std::size_t pairs = head.size() / 2;
        // Text of ASCII characters in UTF-16 has a zero in every pair, on the
        // same side.
        if (pairs > 0 && std::max(zeros_even, zeros_odd) * 10 >= pairs * 9 &&
            std::min(zeros_even, zeros_odd) * 10 < pairs) {
            return refused(ENoMessage::kUtf16WithoutMark);
        }
        // One zero byte is enough to refuse, while stray controls must exceed one byte in twenty:
        // 1 in 19 is refused, 1 in 20 passes.
        if (zeros_even + zeros_odd > 0 || controls * 20 > head.size()) {
            return refused(ENoMessage::kBinary);
        }
    }
    // Checked again for UTF-16, where a file of nothing but its byte order mark decodes to no
    // text.
    if (head.empty() && whole) return refused(ENoMessage::kEmpty);
    // The first kept line must be an MSH line.
    std::size_t begin = 0;
    std::string line;
    while (begin < head.size()) {
        std::size_t end = head.find_first_of("\r\n", begin);
        const bool complete = end != std::string_view::npos;
        if (!complete) end = head.size();
        line.assign(head.substr(begin, end - begin));
        RemoveFraming(line);
        begin = end + 1;
        if (!complete && !whole) {
            // A line cut by the end of the head: judged when its start says enough.
            if (line.size() < 4) return {};
        }
        if (!IsKeptLine(line)) continue;
        if (IsMessageStart(line)) return {std::nullopt, true};
        return refused(ENoMessage::kFirstLineNotHeader, true);
    }
    // Only skipped lines so far: undecided while more may follow, a refusal when this was
    // everything.
    if (!whole) return {};
    return refused(head.empty() ? ENoMessage::kEmpty : ENoMessage::kNoHeader);
}

// ---------------------------------------------------------------- reader

RawFileReader::RawFileReader(const std::string& path) : RawFileReader(path, ByteRange{}) {}

RawFileReader::RawFileReader(const std::string& path, ByteRange range)
    : path_(path), range_(range) {
    Open(path);
    // The destructor does not run for an object whose constructor body throws, so the descriptor
    // is closed here.
    try {
        // Open sets this flag for a FIFO or a device too, so a range is refused for those as well;
        // a stream cannot seek to its start.
        if (standard_input_ && (range.start != 0 || range.end != UINT64_MAX)) {
            throw std::invalid_argument("standard input cannot be read by byte range");
        }
        CheckHead();
    } catch (...) {
        CloseDescriptor();
        throw;
    }
}

RawFileReader::~RawFileReader() {
    CloseDescriptor();
}

// A FIFO or a device named as a file is read as a stream too, but its
// descriptor is the reader's own: only standard input's stays open.
void RawFileReader::CloseDescriptor() noexcept {
    if (fd_ >= 0 && path_ != "-") ::close(fd_);
    fd_ = -1;
}

void RawFileReader::Open(const std::string& path) {
    if (path == "-") {
        standard_input_ = true;
        fd_ = STDIN_FILENO;
        return;
    }
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw ESystemError("Cannot open file \"" + path + "\"", errno);
    struct stat info {};
    int error = 0;
    if (::fstat(fd_, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        // Opening a directory for reading succeeds and only reading it would fail, so it is turned
        // down here with a clear error.
        error = EISDIR;
    }
    // The error was put aside in a local because close may overwrite errno.
    if (error != 0) {
        ::close(fd_);
        fd_ = -1;
        throw ESystemError("Cannot open file \"" + path + "\"", error);
    }
    if (S_ISREG(info.st_mode)) {
        file_size_ = static_cast<std::uint64_t>(info.st_size);
    } else {
        // A pipe or a device is read as a stream, as standard input is.
        standard_input_ = true;
    }
}

void RawFileReader::CheckHead() {
    // The head is read into the buffer: a stream cannot read it twice.
    std::string head(kHeadSize, '\0');
    std::size_t size = 0;
    if (standard_input_) {
        // A stream is read until its head is judged: kHeadSize bytes, its end,
        // or a first kept line that says whether a message begins.
        while (size < head.size()) {
            const std::size_t got =
                ReadFully(fd_, head.data() + size, head.size() - size, -1, path_);
            if (got == 0) {
                end_of_file_ = true;
                break;
            }
            size += got;
            // The whole head so far is judged anew after each read. Stopping at a final judgment
            // means a sender that pauses after its first message is not waited on to fill the
            // head.
            if (JudgeHead(std::string_view(head).substr(0, size), false).final) break;
        }
    } else {
        size = ReadFully(fd_, head.data(), head.size(), 0, path_);
    }
    head.resize(size);
    // A stream counts as whole only when its end was seen; a regular file when the head reached
    // its size.
    const bool whole = standard_input_ ? end_of_file_ : size >= file_size_;
    if (std::optional<std::string> reason = RefusalReason(head, whole)) {
        throw ENoMessage(*reason);
    }
    encoding_ = encoding::DetectBom(head, bom_length_);
    unit_ =
        encoding_ == encoding::FileEncoding::Utf16LE || encoding_ == encoding::FileEncoding::Utf16BE
            ? 2
            : 1;
    if (standard_input_) {
        buffer_ = std::move(head);
        buffer_offset_ = 0;
        pos_ = bom_length_;
        from_file_start_ = true;
        return;
    }
    std::uint64_t start = std::max<std::uint64_t>(range_.start, bom_length_);
    // A range may cut a two-byte unit in half. With a 2-byte mark, START 7 moves to 8, where a
    // unit begins; otherwise the bytes would be paired wrongly from there on.
    if ((start - bom_length_) % unit_ != 0) ++start;
    from_file_start_ = start == bom_length_;
    // Reading starts one unit early: the line cut by the start is passed over,
    // and a start right after a line end loses nothing (an empty line).
    const std::uint64_t read_from = from_file_start_ ? start : start - unit_;
    skip_partial_ = !from_file_start_;
    // If reading starts within the head, its bytes serve as the buffer; otherwise they are dropped
    // and the buffer starts empty at `read_from`. A start beyond the file's end leaves nothing to
    // read.
    if (read_from < size) {
        buffer_ = std::move(head);
        pos_ = static_cast<std::size_t>(read_from);
        end_of_file_ = size >= file_size_;
    } else {
        end_of_file_ = read_from >= file_size_;
        buffer_offset_ = read_from;
    }
    // Fill reads from the descriptor's position, which the head's pread did not move, so it is set
    // to just after the buffered bytes.
    if (!end_of_file_ &&
        ::lseek(fd_, static_cast<off_t>(buffer_offset_ + buffer_.size()), SEEK_SET) < 0) {
        throw ESystemError("Cannot read file \"" + path_ + "\"", errno);
    }
}

// Asks without waiting. poll also reports a hang-up or an error, so true means that a read would
// not block, not that bytes will come, and lines already buffered are not counted.
bool RawFileReader::InputReady() const noexcept {
    pollfd input{fd_, POLLIN, 0};
    return ::poll(&input, 1, 0) == 1;
}

// Moves the unread bytes to the front of the buffer, so positions and views taken earlier no
// longer hold, while `buffer_offset_ + pos_` still names the same place in the file. A short read
// is not the end; only a read of nothing is.
bool RawFileReader::Fill() {
    if (end_of_file_) return false;
    // Drop the lines already read before growing the buffer.
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        buffer_offset_ += pos_;
        pos_ = 0;
    }
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + kBlockSize);
    const std::size_t got = ReadFully(fd_, buffer_.data() + old_size, kBlockSize, -1, path_);
    buffer_.resize(old_size + got);
    if (got == 0) end_of_file_ = true;
    return got > 0;
}

// Both bytes of a UTF-16 unit are compared together, so U+010D, which contains the byte 0x0D, is
// not taken for a CR. The caller makes sure that a full unit lies at `at`.
unsigned RawFileReader::Unit(std::size_t at) const noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(buffer_[i]); };
    switch (encoding_) {
        case encoding::FileEncoding::Utf16LE:
            return byte(at) | (byte(at + 1) << 8);
        case encoding::FileEncoding::Utf16BE:
            return (byte(at) << 8) | byte(at + 1);
        default:
            return byte(at);
    }
}

bool RawFileReader::ReadLine(Line& line) {
    std::size_t search = pos_;
    bool framing = false;
    std::size_t at = 0;
    bool found = false;
    while (true) {
        at = search;
        if (unit_ == 1) {
            at = FindLineBreak(buffer_.data(), at, buffer_.size(), framing);
        } else {
            while (at + unit_ <= buffer_.size() && Unit(at) != '\r' && Unit(at) != '\n') {
                at += unit_;
            }
        }
        found = at + unit_ <= buffer_.size();
        // A CR at the end of the buffer may be the first half of CR LF.
        const bool need_more = !found || (Unit(at) == '\r' && at + 2 * unit_ > buffer_.size());
        // At the end of the file a final CR is a complete line end, and text without a line end is
        // still a line.
        if (!need_more || end_of_file_) break;
        // Kept relative to `pos_`, as Fill shifts the buffer. The search then resumes where it
        // stopped instead of scanning a long line again with each block.
        const std::size_t looked_at = at - pos_;
        // Without this limit, input with no line end would make the buffer grow until memory runs
        // out.
        if (looked_at > MaxMessageLength) {
            throw Error("A line of file \"" + path_ + "\" is longer than " +
                        std::to_string(MaxMessageLength) + " bytes");
        }
        Fill();  // moves the line to the buffer's start
        search = pos_ + looked_at;
    }
    if (pos_ >= buffer_.size()) return false;
    line.offset = buffer_offset_ + pos_;
    line.begin = pos_;
    line.framing = framing;
    if (found) {
        line.end = at;
        std::size_t next = at + unit_;
        // CR LF is one line end; taken as two, it would yield an extra empty line.
        if (Unit(at) == '\r' && next + unit_ <= buffer_.size() && Unit(next) == '\n') {
            next += unit_;
        }
        line.next = next;
    } else {
        // No line end was found, so the line takes all that is left, including an odd last byte in
        // UTF-16.
        line.end = line.next = buffer_.size();
    }
    pos_ = line.next;
    return true;
}

// Returns a view into the buffer when the line can be used as it stands, otherwise into `text_`,
// with the decoded line end left in `ending_`. The view holds only until the next call that reads
// or converts a line.
std::string_view RawFileReader::LineView(const Line& line) {
    if (unit_ == 1 && !line.framing) {
        return std::string_view(buffer_).substr(line.begin, line.end - line.begin);
    }
    const std::string_view bytes(buffer_);
    if (unit_ == 1) {
        text_.assign(bytes.substr(line.begin, line.end - line.begin));
        ending_.assign(bytes.substr(line.end, line.next - line.end));
    } else {
        text_.clear();
        ending_.clear();
        encoding::Decoder decoder(encoding_);
        decoder.Feed(bytes.substr(line.begin, line.end - line.begin), text_);
        decoder.Finish(text_);
        encoding::Decoder end_decoder(encoding_);
        end_decoder.Feed(bytes.substr(line.end, line.next - line.end), ending_);
    }
    // For UTF-16 the framing bytes can be looked for only here, after decoding, since ReadLine
    // does not note them for such files.
    if (text_.find_first_of("\x0B\x1C") != std::string::npos) RemoveFraming(text_);
    return text_;
}

// `text` must come from the latest LineView call for this same line, because `ending_` is taken
// from that call.
void RawFileReader::AppendLine(std::string& out, const Line& line, std::string_view text) const {
    if (unit_ == 1 && !line.framing) {
        // The line and its line end as they stand in the file.
        out.append(buffer_, line.begin, line.next - line.begin);
        return;
    }
    out += text;
    out += ending_;
}

// Returns false once no message is left for this range. With ranges 0:100 and 100:200, a message
// from byte 90 to 150 is delivered whole by the first reader, which reads past its end, and the
// second passes over the lines up to 150.
bool RawFileReader::Next(RawFileMessage& message) {
    message = RawFileMessage{};
    if (finished_) return false;
    message_.clear();
    std::uint64_t offset = 0;
    Line line{};
    if (held_) {
        held_ = false;
        offset = held_offset_;
        message_.swap(held_text_);
    } else {
        while (true) {
            if (!ReadLine(line)) {
                finished_ = true;
                return false;
            }
            const std::string_view text = LineView(line);
            // The first line of a range that starts inside the file is dropped whatever it holds,
            // even an MSH line, as its beginning may lie in the range before.
            if (skip_partial_) {
                skip_partial_ = false;
                continue;
            }
            if (!IsKeptLine(text)) continue;
            if (!IsMessageStart(text)) {
                // Before the first MSH line of the file, or the end of a message
                // that an earlier range owns.
                if (from_file_start_) {
                    finished_ = true;
                    throw ENoMessage(ENoMessage::kFirstLineNotHeader);
                }
                continue;
            }
            if (line.offset >= range_.end) {
                finished_ = true;
                return false;
            }
            offset = line.offset;
            AppendLine(message_, line, text);
            break;
        }
    }
    from_file_start_ = false;
    while (ReadLine(line)) {
        const std::string_view text = LineView(line);
        if (!IsKeptLine(text)) continue;
        if (IsMessageStart(text)) {
            // An MSH line at or after the range's end closes the current message but belongs to
            // the next range, so it is not held.
            if (line.offset >= range_.end) {
                finished_ = true;
            } else {
                held_ = true;
                held_offset_ = line.offset;
                held_text_.clear();
                AppendLine(held_text_, line, text);
            }
            break;
        }
        AppendLine(message_, line, text);
        // Checked after each added line, so a file with no further MSH line cannot collect without
        // bound.
        if (message_.size() > MaxMessageLength) {
            finished_ = true;
            throw Error("A message of file \"" + path_ + "\" is longer than " +
                        std::to_string(MaxMessageLength) + " bytes");
        }
    }
    // With no next message held, the current one is the last; it is still returned, and the call
    // after it gives false.
    if (!held_) finished_ = true;
    // Counts the messages of this reader, not of the file, when a range is read.
    message.number = ++number_;
    // The offset counts bytes of the file, before any decoding, and points at the start of the MSH
    // line, including framing bytes in front of it.
    message.offset = offset;
    message.bytes = message_;
    return true;
}

}  // namespace qax
