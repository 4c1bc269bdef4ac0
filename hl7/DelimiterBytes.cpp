#include <qaxhl7/DelimiterBytes.h>

#include <utility>

namespace qax {

DelimiterBytes::DelimiterBytes(const Delimiters& delims) : field_(delims.field) {
    // The later one wins where two delimiters are one character.
    for (const auto& [c, kind] :
         {std::pair{delims.subcomponent, Subcomponent}, std::pair{delims.component, Component},
          std::pair{delims.repetition, Repetition}, std::pair{delims.field, Field}}) {
        // A delimiter the header leaves out is '\0': a NUL byte is never one.
        if (c != '\0') kinds_[static_cast<unsigned char>(c)] = kind;
    }
#if defined(__SSE2__)
    // A missing delimiter is looked for as another one: a NUL byte is never one.
    char chars[] = {delims.field, delims.repetition, delims.component, delims.subcomponent};
    char present = '\0';
    for (const char c : chars) present = c != '\0' ? c : present;
    for (char& c : chars) c = c != '\0' ? c : present;
    exact_ = present != '\0';
    for (std::size_t i = 0; i < 4; ++i) chars_[i] = _mm_set1_epi8(chars[i]);
#endif
}

}  // namespace qax
