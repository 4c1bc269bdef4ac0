/*
 * Splits a template once into literal and placeholder parts, then builds a subject from them for
 * each message. The constructor checks the whole text and raises ENatsError, so a bad template is
 * found before the first message. Message values pass through Token on their way in, so the
 * template alone fixes the number of tokens. StreamSubjects works from the kept text instead of
 * the parts.
 */
#include <qaxhl7/SubjectTemplate.h>

#include <utility>

#include <qaxhl7/NatsConnection.h>

namespace qax {

namespace {

bool IsTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A literal character a published subject may hold; '.' separates tokens.
bool IsSubjectCharacter(char c) {
    // The unsigned comparison lets bytes from 0x80 up through, as in UTF-8 text.
    return static_cast<unsigned char>(c) > ' ' && c != '*' && c != '>' && c != 0x7f;
}

}  // namespace

SubjectTemplate::SubjectTemplate(const std::string& text) : text_(text) {
    static const std::pair<const char*, Value> kPlaceholders[] = {{"MSH-3", Value::SendingApp},
                                                                  {"MSH-9", Value::MessageType},
                                                                  {"MSH-9.1", Value::Event},
                                                                  {"MSH-9.2", Value::Trigger},
                                                                  {"MSH-10", Value::ControlId}};
    auto fail = [&](const std::string& why) {
        throw ENatsError("subject template \"" + text + "\": " + why);
    };
    std::size_t at = 0;
    // "in.{MSH-3}.x" becomes the literal "in.", a SendingApp part and the literal ".x".
    while (at < text.size()) {
        if (text[at] == '{') {
            const std::size_t close = text.find('}', at);
            // `fail` throws, so `close` is a real position from here on.
            if (close == std::string::npos) fail("a '{' is not closed");
            const std::string name = text.substr(at + 1, close - at - 1);
            bool known = false;
            for (const auto& [placeholder, kind] : kPlaceholders) {
                if (name == placeholder) {
                    parts_.push_back({kind, ""});
                    known = true;
                }
            }
            if (!known) fail("unknown placeholder {" + name + "}");
            at = close + 1;
            continue;
        }
        if (!IsSubjectCharacter(text[at]) || text[at] == '}') {
            fail("character '" + std::string(1, text[at]) + "' cannot stand in a subject");
        }
        if (parts_.empty() || parts_.back().Kind != Value::Literal) {
            parts_.push_back({Value::Literal, ""});
        }
        parts_.back().Text += text[at++];
    }
    // An empty message turns each placeholder into "_". Real values are likewise never empty and
    // hold no dot after Token, so this one sample settles it for every message: "a..b" and
    // "{MSH-3}." are refused.
    const std::string sample = SubjectOf(ReceivedMessage{});
    if (sample.empty() || sample.front() == '.' || sample.back() == '.' ||
        sample.find("..") != std::string::npos) {
        fail("a token is empty");
    }
}

const std::string& SubjectTemplate::ValueOf(Value kind, const ReceivedMessage& message) {
    switch (kind) {
        case Value::SendingApp:
            return message.SendingApp;
        case Value::MessageType:
            return message.MessageType;
        case Value::Event:
            return message.Event;
        case Value::Trigger:
            return message.Trigger;
        case Value::ControlId:
            return message.ControlId;
        case Value::Literal:
            break;
    }
    // Static, so that the reference returned stays valid after the call.
    static const std::string kNone;
    return kNone;
}

std::string SubjectTemplate::Token(const std::string& value) {
    if (value.empty()) return "_";
    // Works byte by byte: "ADT^A01" gives "ADT_A01", and a two-byte UTF-8 letter gives "__".
    // Different values can therefore share a token.
    std::string token = value;
    for (char& c : token) {
        if (!IsTokenCharacter(c)) c = '_';
    }
    return token;
}

std::string SubjectTemplate::SubjectOf(const ReceivedMessage& message) const {
    std::string subject;
    for (const Part& part : parts_) {
        subject += part.Kind == Value::Literal ? part.Text : Token(ValueOf(part.Kind, message));
    }
    return subject;
}

std::string SubjectTemplate::StreamSubjects() const {
    const std::size_t brace = text_.find('{');
    if (brace == std::string::npos) return text_;
    // A '>' must be a whole token, so literal text joined to the placeholder is dropped too:
    // "hl7.x{MSH-3}" gives "hl7.>", and "{MSH-3}.in" gives ">".
    const std::size_t token_start = text_.rfind('.', brace);
    return (token_start == std::string::npos ? std::string() : text_.substr(0, token_start + 1)) +
           ">";
}

}  // namespace qax
