#include "ObservationTypes.h"

#include "Errors.h"

namespace qax {

TCompositeOBX::~TCompositeOBX() = default;

std::string TCompositeOBX::GenererComposite() const {
    throw EAbstractError("Abstract error: TCompositeOBX.GenererComposite");
}

void TCompositeOBX::LireComposite(std::string_view) {
    throw EAbstractError("Abstract error: TCompositeOBX.LireComposite");
}

}  // namespace qax
