#include <qaxhl7/ProfileCheck.h>

namespace qax {

std::string_view KindName(Finding::Kind kind) noexcept {
    switch (kind) {
        case Finding::Kind::Cut:
            return "cut";
        case Finding::Kind::Dropped:
            return "dropped";
        case Finding::Kind::Unreadable:
            return "unreadable";
        case Finding::Kind::Added:
            return "added";
        case Finding::Kind::Changed:
            return "changed";
    }
    return "";
}

std::vector<Finding> CheckProfile(const RawMessage&) {
    return {};
}

}  // namespace qax
