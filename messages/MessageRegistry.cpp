/*
 * Builds a constant table with one row per message class and finds the row for a trigger, through
 * whose functions a caller creates and reads the message without knowing its type.
 */
#include <qaxhl7/MessageRegistry.h>

#include <type_traits>

namespace qax {

namespace {

constexpr auto kDispatch = MapRows(kMessageClasses, [](const auto& row) {
    using T = typename std::remove_cvref_t<decltype(row)>::Type;
    return MessageClassEntry{
        row.Trigger,
        row.ClassName,
        []() -> std::unique_ptr<TMessage> { return std::make_unique<T>(); },
        [](TMessage& message, const std::vector<std::string>& lines) {
            // The cast is unchecked: the message must come from the creating function of this same
            // row.
            static_cast<T&>(message).LireMessage(lines);
        },
        [](TMessage& message, std::span<const std::string> lines, ObservationsRead* observations) {
            static_cast<T&>(message).ReadLines(lines, observations);
        },
        [](TMessage& message, const MessageLines& lines) {
            static_cast<T&>(message).ReadLineViews(lines);
        }};
});

}  // namespace

std::span<const MessageClassEntry> MessageClasses() noexcept {
    return kDispatch;
}

const MessageClassEntry* FindMessageClass(std::string_view trigger) noexcept {
    for (const MessageClassEntry& row : kDispatch) {
        if (row.Trigger == trigger) return &row;
    }
    // Matching is exact, so callers must handle null for an unlisted trigger.
    return nullptr;
}

}  // namespace qax
