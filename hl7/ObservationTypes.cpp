/*
 * Defines the base composite's text output and input methods, each of which throws EAbstractError
 * instead of doing work.
 */
#include <qaxhl7/ObservationTypes.h>

#include <qaxhl7/Errors.h>

namespace qax {

TCompositeOBX::~TCompositeOBX() = default;

std::string TCompositeOBX::GenererComposite() const {
    throw EAbstractError("Abstract error: TCompositeOBX.GenererComposite");
}

void TCompositeOBX::LireComposite(std::string_view) {
    throw EAbstractError("Abstract error: TCompositeOBX.LireComposite");
}

}  // namespace qax
