/*
 * Reads and writes the two date composites, taking only the first component of the text and
 * leaving the stored date as it was when that cannot be read.
 */
#include <qaxhl7/DateTypes.h>

#include <qaxhl7/DateTime.h>

namespace qax {

namespace {

std::string_view FirstComponent(std::string_view text) {
    return text.substr(0, text.find('^'));
}

}  // namespace

std::string TCompositeTS::GenererComposite() const {
    return DateComposite != 0 ? FormatTimestamp14(DateComposite) : std::string();
}

void TCompositeTS::LireComposite(std::string_view text) {
    ParseTimestampDigits(FirstComponent(text), DateComposite);
}

std::string TCompositeDT::GenererComposite() const {
    if (DateComposite == -1) return {};
    // A stored 0 is written as two quotation marks, the HL7 null value, while -1 means absent and
    // writes nothing.
    if (DateComposite == 0) return "\"\"";
    return FormatDate8(DateComposite);
}

void TCompositeDT::LireComposite(std::string_view text) {
    ParseDateDigits(FirstComponent(text), DateComposite);
}

}  // namespace qax
