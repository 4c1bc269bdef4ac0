#include <qaxhl7/GroupMessage.h>

#include <qaxhl7/Survey.h>

namespace qax {

TGroupMessage::TGroupMessage() = default;

TGroupMessage::~TGroupMessage() {
    for (std::unique_ptr<TMessage>& message : GMess) message.reset();
}

TMessage& TGroupMessage::AddGroupMessage() {
    return *GMess.emplace_back(std::make_unique<TMessage>());
}

MessageReader::MessageReader(const std::string& path, TKeyedList* MaxLongeur)
    : scan_(path), survey_(MaxLongeur) {}

bool MessageReader::Next(std::unique_ptr<TMessage>& message) {
    message.reset();
    if (!scan_.Next(lines_)) return false;
    message = std::make_unique<TMessage>();
    message->Header.LireSegment(lines_.front());
    if (survey_ != nullptr) message->TrouverMaxLongeur(lines_, *survey_);
    if (const MessageClassEntry* row =
            FindMessageClass(message->Header.Message_Type.Trigger_Event.Bytes())) {
        message = row->Create();
        row->Read(*message, lines_);
    }
    return true;
}

}  // namespace qax
