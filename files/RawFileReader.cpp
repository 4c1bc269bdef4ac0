#include <qaxhl7/RawFileReader.h>

#include <stdexcept>

namespace qax {

ByteRange ByteRange::Parse(std::string_view) {
    throw std::invalid_argument("not yet");
}
std::string ByteRange::ToString() const {
    return {};
}
std::vector<ByteRange> ByteRange::Split(std::uint64_t, unsigned) {
    return {};
}
RawFileReader::RawFileReader(const std::string& path) : path_(path) {}
RawFileReader::RawFileReader(const std::string& path, ByteRange range)
    : path_(path), range_(range) {}
RawFileReader::~RawFileReader() = default;
bool RawFileReader::Next(RawFileMessage&) {
    return false;
}
std::optional<std::string> RawFileReader::RefusalReason(std::string_view, bool) {
    return {};
}

}  // namespace qax
