// HL7 time stamp (TS) and date (DT). Both hold one date-time value (days from
// 30 December 1899) and read only the first '^' component of what they receive.
#pragma once

#include <string>
#include <string_view>

#include <qaxhl7/CompositeBase.h>

namespace qax {

// Written as "YYYYMMDDHHmmSS"; 0 means no value and is written empty.
class TCompositeTS : public TComposite {
public:
    double DateComposite = 0;

    std::string GenererComposite() const;
    // Changes the value only when the text converts; never raises.
    void LireComposite(std::string_view text);
};

// Written as "YYYYMMDD"; -1 means no value (written empty) and 0 is the HL7
// explicit null, written "" (two double quotes). A fresh object writes "".
class TCompositeDT : public TComposite {
public:
    double DateComposite = 0;

    std::string GenererComposite() const;
    // Changes the value only when the text converts; never raises.
    void LireComposite(std::string_view text);
};

}  // namespace qax
