/*
 * Converts text between UTF-8 and the character set of the wire, wraps it in an MLLP frame, and
 * reads frames back from chunks of any size. The reader carries its state from one Feed to the
 * next, so a frame may be cut anywhere, even between its two end bytes. Once its state leaves
 * Reading it takes no more bytes until TakeText or Reset starts the next frame. Its mode decides
 * what happens to text over the bound: a reply stops there, a received message is read to its end
 * and flagged.
 */
#include <qaxhl7/Mllp.h>

#include <algorithm>
#include <cstring>

#include <qaxhl7/Encoding.h>

namespace qax {

std::string ToWireAscii(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Works by character, not by byte: the two bytes of "é" become a single '?'.
        const char32_t cp = encoding::NextUtf8(utf8, pos);
        out += cp < 0x80 ? static_cast<char>(cp) : '?';
    }
    return out;
}

std::string ToWire(std::string_view utf8, WireCharset charset) {
    if (charset == WireCharset::Ascii) return ToWireAscii(utf8);
    if (charset == WireCharset::Bytes) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t from = pos;
        const char32_t cp = encoding::NextUtf8(utf8, pos);
        // A malformed sequence is read as U+FFFD, but the text may also hold that character
        // itself; its three bytes tell the two apart.
        const bool well_formed = cp != 0xFFFD || utf8.substr(from, pos - from) == "\xEF\xBF\xBD";
        if (charset == WireCharset::Utf8) {
            if (well_formed) {
                out.append(utf8.substr(from, pos - from));
            } else {
                out += '?';
            }
        } else {
            // One byte per character: U+00E9 becomes 0xE9, while U+20AC does not fit and becomes
            // '?'.
            out += cp <= 0xFF && well_formed ? static_cast<char>(cp) : '?';
        }
    }
    return out;
}

std::string FromWireAscii(std::string_view bytes) {
    std::string out(bytes);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
    return out;
}

std::string FrameMessage(std::string_view utf8) {
    return FrameMessage(utf8, WireCharset::Ascii);
}

std::string FrameMessage(std::string_view utf8, WireCharset charset) {
    std::string frame(1, kMllpStart);
    frame += ToWire(utf8, charset);
    frame += kMllpEnd;
    frame += kMllpEndCr;
    return frame;
}

bool MllpFrameReader::Append(std::string_view bytes) {
    // Counts the bytes that are dropped too: with a bound of 10, a text of 12 leaves 10 in text_
    // and 12 here, which Feed later reads as Overflowed.
    length_ += bytes.size();
    // The test for empty matters when the text fills the bound exactly: the end byte then brings
    // an empty piece, which must not make the reply too long.
    if (text_.size() >= max_ && !bytes.empty()) {
        // Over the bound: only the frame's end is looked for from now on.
        if (mode_ == Mode::Reply) state_ = State::TooLong;
        return mode_ == Mode::Receive;
    }
    const std::size_t room = max_ - text_.size();
    const std::size_t from = text_.size();
    text_.append(bytes.substr(0, room));
    if (mode_ == Mode::Reply) {
        std::replace_if(
            text_.begin() + static_cast<std::ptrdiff_t>(from), text_.end(),
            [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
    }
    if (bytes.size() > room && mode_ == Mode::Reply) {
        state_ = State::TooLong;
        return false;
    }
    return true;
}

std::size_t MllpFrameReader::Feed(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size() && state_ == State::Reading) {
        // Only the first byte of a frame is tested for the start byte; any other first byte is
        // kept as text.
        if (!started_) {
            started_ = true;
            if (bytes[pos] == kMllpStart) {
                ++pos;
                continue;
            }
        }
        // The end byte may have been the last of the previous chunk, so this is settled before
        // anything else. For "A", 0x1C, 0x1C, CR, the first 0x1C goes to the text and the second
        // ends the frame.
        if (pending_end_) {
            pending_end_ = false;
            if (bytes[pos] == kMllpEndCr) {
                state_ = length_ > max_ ? State::Overflowed : State::Complete;
                // The bytes after the CR are left to the caller, as they belong to the next frame.
                return pos + 1;
            }
            // A lone 0x1C belongs to the text; the byte after it is looked at again.
            if (!Append(std::string_view(&kMllpEnd, 1))) return pos;
            continue;
        }
        const auto* end =
            static_cast<const char*>(std::memchr(bytes.data() + pos, kMllpEnd, bytes.size() - pos));
        const std::size_t stop = end ? static_cast<std::size_t>(end - bytes.data()) : bytes.size();
        if (!Append(bytes.substr(pos, stop - pos))) return bytes.size();
        pos = stop;
        if (end) {
            pending_end_ = true;
            ++pos;
        }
    }
    return pos;
}

std::string MllpFrameReader::TakeText() {
    std::string text = std::move(text_);
    Reset();
    return text;
}

void MllpFrameReader::Reset(std::size_t max_length) {
    max_ = max_length;
    text_.clear();
    length_ = 0;
    state_ = State::Reading;
    started_ = false;
    pending_end_ = false;
}

}  // namespace qax
