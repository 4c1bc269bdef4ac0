#include <qaxhl7/Errors.h>

#include <cstring>

namespace qax {

ESystemError::ESystemError(const std::string& what, int error_number)
    : Error(what + ": " + std::strerror(error_number)), error_number_(error_number) {}

}  // namespace qax
