#include <qaxhl7/GroupMessage.h>

#include <array>

#include <qaxhl7/Messages_Admin.h>
#include <qaxhl7/Messages_Scheduling.h>
#include <qaxhl7/Survey.h>

namespace qax {

TGroupMessage::TGroupMessage() = default;

TGroupMessage::~TGroupMessage() {
    for (std::unique_ptr<TMessage>& message : GMess) message.reset();
}

TMessage& TGroupMessage::AddGroupMessage() {
    return *GMess.emplace_back(std::make_unique<TMessage>());
}

namespace {

template <class T>
constexpr MessageClassEntry Row(std::string_view trigger) {
    return {trigger, []() -> std::unique_ptr<TMessage> { return std::make_unique<T>(); },
            [](TMessage& message, const std::vector<std::string>& lines) {
                static_cast<T&>(message).LireMessage(lines);
            }};
}

// S14, S15 and S17 read with the reader they inherit from S12.
constexpr std::array kMessageClasses{
    Row<TMessage_A01_QAX>("A01"),
    Row<TMessage_A02_QAX>("A02"),
    Row<TMessage_A03_QAX>("A03"),
    Row<TMessage_A04_QAX>("A04"),
    Row<TMessage_A05_QAX>("A05"),
    Row<TMessage_A08_QAX>("A08"),
    Row<TMessage_A12_QAX>("A12"),
    Row<TMessage_A13_QAX>("A13"),
    Row<TMessage_A21_QAX>("A21"),
    Row<TMessage_A22_QAX>("A22"),
    Row<TMessage_A23_QAX>("A23"),
    Row<TMessage_A28_QAX>("A28"),
    Row<TMessage_A29_QAX>("A29"),
    Row<TMessage_A30_QAX>("A30"),
    Row<TMessage_A31_QAX>("A31"),
    Row<TMessage_A38_QAX>("A38"),
    Row<TMessage_A45_QAX>("A45"),
    Row<TMessage_A47_QAX>("A47"),
    Row<TMessage_A48_QAX>("A48"),
    Row<TMessage_S12_QAX>("S12"),
    Row<TMessage_S14_QAX>("S14"),
    Row<TMessage_S15_QAX>("S15"),
    Row<TMessage_S17_QAX>("S17"),
    Row<TMessage_ZAI_QAX>("ZAI"),
};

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
    if (const MessageClassEntry* row =
            FindMessageClass(message->Header.Message_Type.Trigger_Event.Bytes())) {
        message = row->Create();
        row->Read(*message, lines_);
    }
    return true;
}

}  // namespace qax
