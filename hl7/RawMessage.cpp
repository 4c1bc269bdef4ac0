#include <qaxhl7/RawMessage.h>

namespace qax {

std::optional<Delimiters> Delimiters::FromHeader(std::string_view) noexcept {
    return {};
}
bool Delimiters::Distinct() const noexcept {
    return false;
}
std::string Delimiters::EncodingCharacters() const {
    return {};
}
std::string DecodeEscapes(std::string_view raw, const Delimiters&) {
    return std::string(raw);
}
std::string EncodeEscapes(std::string_view text, const Delimiters&) {
    return std::string(text);
}
Place Place::Parse(std::string_view) {
    throw PlaceError("not yet");
}
std::optional<Place> Place::TryParse(std::string_view, std::string*) {
    return {};
}
std::string Place::ToString() const {
    return {};
}
RawMessage::RawMessage(std::string text) : text_(std::move(text)) {}
std::string RawMessage::Text(std::string_view) const {
    return text_;
}
void RawMessage::AppendText(std::string& out, std::string_view) const {
    out += text_;
}
std::string_view RawMessage::SegmentName(std::size_t) const {
    return {};
}
std::string_view RawMessage::SegmentLine(std::size_t) const {
    return {};
}
std::optional<std::size_t> RawMessage::FindSegment(std::string_view, int) const {
    return {};
}
int RawMessage::FieldCount(std::size_t) const {
    return 0;
}
std::string_view RawMessage::FieldRaw(std::size_t, int) const {
    return {};
}
int RawMessage::RepetitionCount(std::size_t, int) const {
    return 0;
}
std::optional<std::string_view> RawMessage::Find(const Place&) const {
    return {};
}
std::string RawMessage::Decoded(const Place&) const {
    return {};
}
void RawMessage::Set(const Place&, std::string_view) {}
void RawMessage::Walk(const std::function<void(const RawItem&)>&) const {}
void RawMessage::Index() {}
RawMessage RawMessage::Translated(const Delimiters&) const { return *this; }
bool StandardizeDelimiters(std::vector<std::string>&) { return false; }

}  // namespace qax
