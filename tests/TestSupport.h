// Helpers shared by the library tests.
#pragma once

#include <qaxhl7/Regional.h>
#include "TempDir.h"

namespace qax::test {

// Sets the regional decimal separator for the scope of a test.
class DecimalSeparator {
public:
    explicit DecimalSeparator(char separator) : saved_(Regional()) {
        Regional().DecimalSeparator = separator;
    }
    ~DecimalSeparator() { Regional() = saved_; }

private:
    RegionalSettings saved_;
};

}  // namespace qax::test
