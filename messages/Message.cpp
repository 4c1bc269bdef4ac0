/*
 * Gives the base message its line generation, where ExtraireMessage goes through GetLigne to
 * GenererMessage, and supplies a cursor over read observations and helpers that trim, name and cut
 * lines.
 */
#include <qaxhl7/Message.h>

#include <algorithm>

#include <qaxhl7/Segments_Clinical.h>

namespace qax {

TMessage::TMessage() = default;
TMessage::~TMessage() = default;

void TMessage::GenererMessage() {
    throw EAbstractError("Abstract error: a bare TMessage has no segments to generate");
}

std::vector<std::string>& TMessage::GetLigne() {
    // Generation runs again at each call; on a bare TMessage it throws, so Ligne is never
    // returned.
    GenererMessage();
    return Ligne;
}

std::vector<std::string>& TMessage::ExtraireMessage() {
    return GetLigne();
}

std::string_view TMessage::ClassName() const {
    return "TMessage";
}

TSegment_OBX* ObservationsRead::Next() noexcept {
    return next_ < read_.size() ? &read_[next_++] : nullptr;
}

std::string_view TrimControls(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

std::string_view SegmentName(std::string_view line) noexcept {
    return line.substr(0, line.find('|'));
}

std::vector<std::string> CutLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // CR LF counts as one break: A CR LF B gives two lines, while A CR CR B gives an empty one
        // between them.
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
    }
    return lines;
}

}  // namespace qax
