#include <qaxhl7/Acknowledgment.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/SegmentLine.h>

namespace qax {
namespace {

// The value without the blanks around it, in upper case.
std::string Keyword(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    std::string out(value);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The first line of the text that starts a message (leading blanks and controls
// of a line passed over); empty when there is none.
std::string_view HeaderLine(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') {
            line.remove_prefix(1);
        }
        if (IsMessageStart(line)) return line;
        start = end + 1;
    }
    return {};
}

// A control id of 20 characters: the time, then a count.
std::string NextControl() {
    static std::atomic<unsigned> counter{0};
    char count[8];
    std::snprintf(count, sizeof count, "%06u", counter++ % 1000000);
    return FormatTimestamp14(Now()) + count;
}

// The bytes that would end a segment or the frame, written as escape sequences.
std::string EscapeLineBreakers(std::string value, char escape) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\x0B' || c == '\x1C') {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
            out += escape;
            out += 'X';
            out += hex;
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// How the acknowledgment writes values: with the message's delimiters and its
// raw bytes when the delimiters are sound, else with the standard ones.
class ReplyWriter {
public:
    explicit ReplyWriter(const ReceivedHeader& header)
        : header_(header),
          verbatim_(header.found && header.delims.Sound()),
          delims_(verbatim_ ? header.delims : Delimiters::Standard()) {}

    const Delimiters& Delims() const { return delims_; }

    // A value of the message's header, as the reply writes it.
    std::string Echo(std::string_view raw) const {
        if (!verbatim_) return Text(header_.Decoded(raw));
        return EscapeLineBreakers(std::string(raw), delims_.escape);
    }
    // A text of the receiver's (UTF-8), in the message's set, escaped.
    std::string Text(std::string_view utf8) const {
        return EscapeLineBreakers(EncodeEscapes(FromUtf8(utf8, header_.charset), delims_),
                                  delims_.escape);
    }
    // A segment line: its name and fields (from the first), trailing empty ones left out.
    std::string Line(std::string_view name, std::vector<std::string> fields) const {
        while (!fields.empty() && fields.back().empty()) fields.pop_back();
        std::string line(name);
        for (const std::string& field : fields) {
            line += delims_.field;
            line += field;
        }
        return line + '\r';
    }

private:
    const ReceivedHeader& header_;
    bool verbatim_;
    Delimiters delims_;
};

}  // namespace

ReceivedHeader ReceivedHeader::Read(std::string_view message_bytes) {
    ReceivedHeader header;
    header.charset = ChooseCharset(message_bytes).charset;
    std::string decoded;
    std::string_view text = message_bytes;
    if (header.charset == Charset::Utf16LE || header.charset == Charset::Utf16BE) {
        // Its delimiters are read, and its reply written, in UTF-8.
        decoded = ToUtf8(message_bytes, header.charset);
        header.charset = Charset::Utf8;
        text = decoded;
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::string_view line = HeaderLine(text);
    if (line.empty()) return header;
    const RawMessage msh{std::string(line)};
    const auto field = [&msh](int number, int component = 0) {
        return std::string(msh.Raw(Place{"MSH", 1, number, 1, component}));
    };
    header.found = true;
    header.delims = msh.Delims();
    header.sending_application = field(3);
    header.sending_facility = field(4);
    header.message_type = field(9);
    header.trigger_event = field(9, 2);
    header.control_id = field(10);
    header.processing_id = field(11);
    header.version_id = field(12);
    header.accept_ack_type = field(15);
    header.application_ack_type = field(16);
    header.character_set = field(18);
    return header;
}

std::string ReceivedHeader::Decoded(std::string_view raw) const {
    return ToUtf8(DecodeEscapes(raw, delims), charset);
}

std::optional<std::string> ReceivedHeader::LogName() const {
    if (!found) return std::nullopt;
    const std::string control = Control();
    std::string shown;
    for (std::size_t i = 0; i < control.size(); ++i) {
        const auto byte = static_cast<unsigned char>(control[i]);
        // C0 controls and DEL, and the C1 controls (U+0080 to U+009F).
        const bool c1 = byte == 0xC2 && i + 1 < control.size() &&
                        static_cast<unsigned char>(control[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X",
                          c1 ? static_cast<unsigned char>(control[++i]) : byte);
            shown += hex;
        } else {
            shown += control[i];
        }
    }
    return "message \"" + shown + "\"";
}

std::string AcknowledgmentOf(const ReceivedHeader& header, std::string_view code,
                             std::string_view text) {
    const ReplyWriter writer(header);
    std::string type = "ACK";
    if (!header.trigger_event.empty()) {
        type += writer.Delims().component;
        type += writer.Echo(header.trigger_event);
    }
    const std::string msh = writer.Line(
        "MSH",
        {writer.Delims().EncodingCharacters(), "QAXHL7", "",
         writer.Echo(header.sending_application), writer.Echo(header.sending_facility),
         FormatTimestamp14(Now()), "", type, NextControl(), writer.Echo(header.processing_id),
         writer.Echo(header.version_id), "", "", "", "", "", writer.Echo(header.character_set)});
    return msh + writer.Line(
                     "MSA", {writer.Text(code), writer.Echo(header.control_id), writer.Text(text)});
}

std::optional<AckMode> AckModeFromName(std::string_view name) {
    if (name == "original") return AckMode::Original;
    if (name == "enhanced") return AckMode::Enhanced;
    if (name == "auto") return AckMode::Auto;
    return std::nullopt;
}

std::optional<std::string> AnswerCode(AckMode mode, const ReceivedHeader& header, Outcome outcome,
                                      std::string_view kept_code) {
    const std::string accept = Keyword(header.Decoded(header.accept_ack_type));
    const bool asks = !accept.empty() || !Keyword(header.application_ack_type).empty();
    const bool kept = outcome == Outcome::Kept;
    if (mode == AckMode::Original || (mode == AckMode::Auto && !asks)) {
        return kept ? std::string(kept_code) : std::string("AE");
    }
    // Enhanced: MSH-15 says when a commit acknowledgment goes; AL, empty or an
    // unknown value always.
    if (accept == "NE" || (accept == "ER" && kept) || (accept == "SU" && !kept)) {
        return std::nullopt;
    }
    switch (outcome) {
        case Outcome::Kept:
            return "CA";
        case Outcome::NotKept:
            return "CE";
        case Outcome::Refused:
            return "CR";
    }
    return std::nullopt;
}

}  // namespace qax
