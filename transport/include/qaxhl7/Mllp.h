// MLLP framing of HL7 text on a TCP stream, without any socket: the sending side
// (FrameMessage) and an incremental reader of received bytes (MllpFrameReader).
//
// A frame is the byte 0x0B, the message text, then 0x1C 0x0D; nothing else. Text
// sent is 7-bit ASCII unless a character set is asked for: every character outside
// it goes out as one '?'. A reply is read as 7-bit ASCII (every byte of 0x80 or
// more as '?'); a receiver keeps the bytes of a message as they came.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qax {

inline constexpr char kMllpStart = '\x0B';
inline constexpr char kMllpEnd = '\x1C';
inline constexpr char kMllpEndCr = '\x0D';

// Default bound of a received frame's text, in characters.
inline constexpr std::size_t kMllpMaxLength = 16384;

// UTF-8 text as it goes on the wire: each character outside ASCII becomes one '?'
// (an ill-formed UTF-8 byte counts as one character).
std::string ToWireAscii(std::string_view utf8);

// Character sets of text sent.
enum class WireCharset {
    Ascii,   // 7-bit ASCII
    Latin1,  // ISO 8859-1, one byte per character
    Utf8,    // UTF-8 as it is
    Bytes,   // the bytes as they are, already in the message's own set
};
// UTF-8 text in a character set: each character the set lacks becomes one '?'
// (an ill-formed UTF-8 byte counts as one character, in UTF-8 too).
std::string ToWire(std::string_view utf8, WireCharset charset);
// Received bytes as text: each byte of 0x80 or more becomes '?'.
std::string FromWireAscii(std::string_view bytes);
// The frame of a message: 0x0B, ToWireAscii(text), 0x1C 0x0D. The text is sent as
// given: its segments are separated by CR by the caller, and no byte is escaped.
std::string FrameMessage(std::string_view utf8);
// The frame of a message in a character set: 0x0B, ToWire(text, charset), 0x1C 0x0D.
std::string FrameMessage(std::string_view utf8, WireCharset charset);

// Reads one frame from bytes fed in pieces of any size. The frame's text is every
// byte up to, not including, the first 0x1C 0x0D pair; a 0x0B at its very start is
// removed, and only there. Bytes before a late 0x0B therefore stay in the text
// (with that 0x0B): the lenient message reader skips what it cannot route.
//
// A reader works in one of two modes:
// - Reply (a client reading its reply): bytes of 0x80 or more are read as '?',
//   and a text longer than the bound makes the reader TooLong, whatever follows.
// - Receive (a receiver reading messages): every byte is kept as it came, and a
//   frame longer than the bound is read on to its end, keeping only its first
//   bytes up to the bound: the reader is then Overflowed, Length() telling the
//   frame's whole length, so that the sender can be answered.
class MllpFrameReader {
public:
    enum class State { Reading, Complete, TooLong, Overflowed };
    enum class Mode { Reply, Receive };

    explicit MllpFrameReader(std::size_t max_length = kMllpMaxLength, Mode mode = Mode::Reply)
        : max_(max_length), mode_(mode) {}

    // Feeds received bytes; returns how many were taken. Bytes after a complete
    // (or overflowed) frame's 0x1C 0x0D are not taken; once TooLong, the reader
    // takes nothing more.
    std::size_t Feed(std::string_view bytes);

    State GetState() const noexcept { return state_; }
    bool Complete() const noexcept { return state_ == State::Complete; }
    bool TooLong() const noexcept { return state_ == State::TooLong; }
    bool Overflowed() const noexcept { return state_ == State::Overflowed; }
    // The text read so far (all of it once Complete; its first bytes up to the
    // bound once Overflowed).
    const std::string& Text() const noexcept { return text_; }
    // Bytes of text this frame has had so far, those past the bound included.
    std::size_t Length() const noexcept { return length_; }
    // Hands the text out and starts a new frame.
    std::string TakeText();

    // Starts a new frame, with a new bound.
    void Reset(std::size_t max_length);
    void Reset() { Reset(max_); }

private:
    bool Append(std::string_view bytes);

    std::size_t max_;
    Mode mode_;
    std::string text_;
    std::size_t length_ = 0;
    State state_ = State::Reading;
    bool started_ = false;      // a byte of this frame has been taken
    bool pending_end_ = false;  // the last byte taken was a 0x1C
};

}  // namespace qax
