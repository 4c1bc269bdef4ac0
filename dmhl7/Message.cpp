/*
 * GetLigne and ExtraireMessage both run GenererMessage before handing out Ligne, so on a bare
 * TMessage they end in its EAbstractError; the two text helpers below work on views of a line and
 * copy nothing.
 */
#include <qaxhl7/Message.h>

namespace qax {

TMessage::TMessage() = default;
TMessage::~TMessage() = default;

void TMessage::GenererMessage() {
    throw EAbstractError("Abstract error: a bare TMessage has no segments to generate");
}

std::vector<std::string>& TMessage::GetLigne() {
    GenererMessage();
    return Ligne;
}

std::vector<std::string>& TMessage::ExtraireMessage() {
    return GetLigne();
}

std::string_view TMessage::ClassName() const {
    return "TMessage";
}

std::string_view TrimControls(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

// Without a '|', find gives npos and the whole line comes back.
std::string_view SegmentName(std::string_view line) noexcept {
    return line.substr(0, line.find('|'));
}

}  // namespace qax
