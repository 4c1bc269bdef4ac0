/*
 * Builds exception messages, putting a location before the detail, and gives handlers the text of
 * the exception they caught.
 */
#include <qaxhl7/Errors.h>

#include <cstring>
#include <exception>

namespace qax {

namespace {

std::string Located(const std::string& location, const std::string& detail) {
    if (location.empty()) return detail;
    // A place inside a composite read on its own starts with its separator.
    return (location.front() == '.' ? location.substr(1) : location) + ": " + detail;
}

}  // namespace

EConvertError::EConvertError(const std::string& detail) : EConvertError(std::string(), detail) {}

EConvertError::EConvertError(const std::string& location, const std::string& detail)
    : Error(Located(location, detail)), location_(location), detail_(detail) {}

ESystemError::ESystemError(const std::string& what, int error_number)
    : Error(what + ": " + std::strerror(error_number)), error_number_(error_number) {}

// Rethrows the exception being handled to learn its type, so it must run inside a catch block;
// with none active, `throw;` ends in std::terminate.
std::string CurrentErrorText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace qax
