#include <qaxhl7/GroupMessage.h>

#include <array>
#include <span>
#include <string_view>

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

namespace {

// The trigger event code (MSH-9.2) as reading `header_line` into a header would
// store it, without reading the rest of the line.
std::string TriggerEventOf(std::string_view header_line) {
    std::array<std::string_view, TSegment_MSH::Capacity> fields;
    const std::size_t field_count = SplitSlots(header_line, '|', fields);
    const std::size_t type = TSegment_MSH::SlotOf(9);
    decltype(TCompositeMSH::Trigger_Event) trigger;
    if (type < field_count) {
        std::array<std::string_view, TCompositeMSH::Capacity> components;
        const std::size_t count = SplitSlots(fields[type], '^', components);
        const std::size_t at = TCompositeMSH::SlotOf(2);
        if (at < count) trigger = components[at];
    }
    return std::string(trigger.Bytes());
}

// A bare message with the header of `header_line`, read as far as it goes: the
// message an error of the header or of the survey leaves, once that error is
// raised already.
std::unique_ptr<TMessage> HeaderOnly(std::string_view header_line) {
    auto message = std::make_unique<TMessage>();
    try {
        message->Header.LireSegment(header_line);
    } catch (const EConvertError&) {
    }
    return message;
}

}  // namespace

bool MessageReader::Next(std::unique_ptr<TMessage>& message) {
    message.reset();
    if (!scan_.Next(lines_)) return false;
    observations_.clear();
    const std::string& header_line = lines_.front();
    const std::string_view trimmed = TrimControls(header_line);
    const MessageClassEntry* row = FindMessageClass(TriggerEventOf(header_line));

    // The header is read as the line stands into a bare message, which stays
    // when the trigger has no class. A class reads it trimmed into its own
    // header: when that is the same text, its reading stands for the bare one
    // and the line is read once.
    std::unique_ptr<TMessage> bare;
    if (row == nullptr || trimmed.size() != header_line.size()) {
        message = std::make_unique<TMessage>();
        message->Header.LireSegment(header_line);
        if (row == nullptr) {
            if (survey_ != nullptr) message->TrouverMaxLongeur(lines_, *survey_);
            return true;
        }
        bare = std::move(message);
    }
    std::unique_ptr<TMessage> typed = row->Create();
    try {
        typed->Header.LireSegment(trimmed);
        // The survey keeps the OBX lines it reads for the class's reading.
        if (survey_ != nullptr) SurveyLines(lines_, *survey_, &observations_);
    } catch (...) {
        // An error of the header or of the survey leaves the bare message.
        message = bare ? std::move(bare) : HeaderOnly(header_line);
        throw;
    }
    message = std::move(typed);
    ObservationsRead observations(observations_);
    row->ReadLines(*message, std::span<const std::string>(lines_).subspan(1),
                   survey_ != nullptr ? &observations : nullptr);
    return true;
}

}  // namespace qax
