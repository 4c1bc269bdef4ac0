/*
 * Rewrites message text for display behind one mutex, so threads sharing a Deidentification take
 * turns on its single deidentifier; given a null pointer, the text passes through unchanged.
 */
#include "ShownText.h"

#include <qaxhl7/Surrogates.h>

namespace qax::viewer {

Deidentification::Deidentification()
    : deidentifier_(DeidRules::Defaults(), Surrogates::RandomKey(), true) {}

std::string Deidentification::Rewrite(std::string_view message) {
    const std::lock_guard lock(mutex_);
    return deidentifier_.Rewrite(message);
}

std::string ShownText(std::string text, Deidentification* deidentification) {
    return deidentification ? deidentification->Rewrite(text) : text;
}

}  // namespace qax::viewer
