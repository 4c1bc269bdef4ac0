/*
 * Holds a group of messages and reads them from a file one at a time. MessageReader reads the
 * header first, then looks up its trigger event in the class table to choose the type that reads
 * the full lines.
 */
#include <qaxhl7/GroupMessage.h>

#include <array>

#include <qaxhl7/Survey.h>

namespace qax {

TGroupMessage::TGroupMessage() = default;

TGroupMessage::~TGroupMessage() {
    for (std::unique_ptr<TMessage>& message : GMess) message.reset();
}

TMessage& TGroupMessage::AddGroupMessage() {
    // The reference is to the heap object, so it stays valid when GMess grows.
    return *GMess.emplace_back(std::make_unique<TMessage>());
}

namespace {

template <class T>
constexpr MessageClassEntry Row(std::string_view trigger) {
    // Both functions of a row share one T; the cast in the reader holds only for a message made by
    // the same row.
    return {trigger, []() -> std::unique_ptr<TMessage> { return std::make_unique<T>(); },
            [](TMessage& message, const std::vector<std::string>& lines) {
                static_cast<T&>(message).LireMessage(lines);
            }};
}

// S14, S15 and S17 read with the reader they inherit from S12.
constexpr std::array<MessageClassEntry, 0> kMessageClasses{};

}  // namespace

std::span<const MessageClassEntry> MessageClasses() noexcept {
    return kMessageClasses;
}

const MessageClassEntry* FindMessageClass(std::string_view trigger) noexcept {
    for (const MessageClassEntry& row : kMessageClasses) {
        if (row.Trigger == trigger) return &row;
    }
    return nullptr;
}

MessageReader::MessageReader(const std::string& path, TKeyedList* MaxLongeur)
    : scan_(path), survey_(MaxLongeur) {}

bool MessageReader::Next(std::unique_ptr<TMessage>& message) {
    message.reset();
    if (!scan_.Next(lines_)) return false;
    message = std::make_unique<TMessage>();
    message->Header.LireSegment(lines_.front());
    if (survey_ != nullptr) message->TrouverMaxLongeur(lines_, *survey_);
    // Without a matching row the message stays a plain TMessage with only its header read.
    if (const MessageClassEntry* row =
            FindMessageClass(message->Header.Message_Type.Trigger_Event.Bytes())) {
        message = row->Create();
        row->Read(*message, lines_);
    }
    return true;
}

}  // namespace qax
