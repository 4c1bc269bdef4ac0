// The library's exception types. Data-module operations catch every one of them
// and hand back its message text; nothing else swallows them.
#pragma once

#include <stdexcept>
#include <string>

namespace qax {

// Base of every error the library raises on its own.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that should hold a number does not. `Location()` says where it stood,
// from the outside in ("PID-25", "PID-13.6", "" when not known); the message is
// "PID-25: "abc" is not a number", or the bare detail without a location.
class EConvertError : public Error {
public:
    explicit EConvertError(const std::string& detail);
    EConvertError(const std::string& location, const std::string& detail);
    const std::string& Location() const noexcept { return location_; }
    const std::string& Detail() const noexcept { return detail_; }

private:
    std::string location_;
    std::string detail_;
};

// An operation that only concrete classes implement was called on a base class.
class EAbstractError : public Error {
public:
    using Error::Error;
};

// A call into the operating system failed; the message carries the system's text.
class ESystemError : public Error {
public:
    ESystemError(const std::string& what, int error_number);
    int ErrorNumber() const noexcept { return error_number_; }

private:
    int error_number_;
};

// A TCP connection could not be made, or failed during an exchange. The message is
// the transport's own text; ErrorNumber is the system's error number behind it, or
// 0 for the transport's own conditions (already connected, reply too long, ...).
class ESocketError : public Error {
public:
    explicit ESocketError(const std::string& what, int error_number = 0)
        : Error(what), error_number_(error_number) {}
    int ErrorNumber() const noexcept { return error_number_; }

private:
    int error_number_;
};

// The message text of the error being handled: what() of a standard exception,
// "Unknown error" for anything else. Call it only inside a catch block; it is the
// one place where an error of any kind becomes a text.
std::string CurrentErrorText();

}  // namespace qax
