// The regional settings that number conversion follows.
#pragma once

namespace qax {

struct RegionalSettings {
    // Decimal separator used when numbers are written and read.
    char DecimalSeparator = '.';

    // Settings of the process environment's LC_NUMERIC (LC_ALL and LANG taken
    // into account as usual); '.' when that locale is not available.
    static RegionalSettings FromEnvironment();
};

// The settings in force for the whole process: read from the environment on first
// use, then changed only by callers (and tests) assigning to it.
RegionalSettings& Regional();

}  // namespace qax
