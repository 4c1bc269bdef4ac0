// SubjectTemplate, the NATS subject a received message is published on, made from
// a template such as "hl7.in.{MSH-3}.{MSH-9.1}.{MSH-9.2}". A placeholder takes the
// message's value with every character outside [A-Za-z0-9_-] replaced by '_' (so a
// value can never add a token or a wildcard to the subject); an empty value gives
// "_". Placeholders: {MSH-3}, {MSH-9}, {MSH-9.1}, {MSH-9.2}, {MSH-10}.
#pragma once

#include <string>
#include <vector>

#include <qaxhl7/ReceivedMessage.h>

namespace qax {

class SubjectTemplate {
public:
    static constexpr const char* Default = "hl7.in.{MSH-3}.{MSH-9.1}.{MSH-9.2}";

    // Raises ENatsError for an unknown or unclosed placeholder, an empty token, or
    // text that a published subject may not hold (white space, '*', '>').
    explicit SubjectTemplate(const std::string& text = Default);

    std::string SubjectOf(const ReceivedMessage& message) const;
    // The subjects a stream takes to hold every subject this template makes: the
    // tokens before the first placeholder followed by ">" ("hl7.in.>").
    std::string StreamSubjects() const;

    // `value` as a subject token: see above.
    static std::string Token(const std::string& value);

private:
    enum class Value { Literal, SendingApp, MessageType, Event, Trigger, ControlId };
    struct Part {
        Value Kind;
        std::string Text;  // of a literal
    };
    static const std::string& ValueOf(Value kind, const ReceivedMessage& message);

    std::string text_;
    std::vector<Part> parts_;
};

}  // namespace qax
