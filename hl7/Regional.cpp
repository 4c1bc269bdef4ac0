/*
 * Takes the decimal separator from the environment's numeric locale and shares one settings object
 * across the process.
 */
#include <qaxhl7/Regional.h>

#include <langinfo.h>
#include <locale.h>

#include <string_view>

#include <qaxhl7/Encoding.h>

namespace qax {

RegionalSettings RegionalSettings::FromEnvironment() {
    RegionalSettings settings;
    locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return settings;
    // The radix string belongs to the locale object, so it is read and converted before
    // freelocale.
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    if (radix != nullptr && *radix != '\0') {
        // The separator is kept only when it is one Windows-1252 character.
        const std::string single = encoding::Utf8ToCp1252(radix);
        if (single.size() == 1 && single != "?") settings.DecimalSeparator = single[0];
    }
    freelocale(locale);
    return settings;
}

RegionalSettings& Regional() {
    // Built on the first call; later environment changes are not picked up.
    static RegionalSettings settings = RegionalSettings::FromEnvironment();
    return settings;
}

}  // namespace qax
