// Keyed surrogates for identifying values: whoever holds the key gets the same
// surrogate for the same value, every time; without it a surrogate says nothing
// of the value it stands for. The key drives HMAC-SHA-256.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qax {

class Surrogates {
public:
    // Throws std::invalid_argument for an empty key, std::runtime_error when the
    // keyed hash cannot be set up.
    explicit Surrogates(std::string_view key);
    ~Surrogates();
    Surrogates(const Surrogates&) = delete;
    Surrogates& operator=(const Surrogates&) = delete;

    // 32 random bytes from the system's generator, for a key of one run.
    static std::string RandomKey();

    using Digest = std::array<unsigned char, 32>;
    // HMAC-SHA-256 over `purpose`, a NUL and `value`. One object is not to be
    // used by several threads at once.
    Digest Keyed(std::string_view purpose, std::string_view value) const;

    // A value of the same shape: each ASCII digit a digit, each ASCII letter a
    // letter of the same case, each other character kept; a byte beyond ASCII
    // (with `utf8`, each character beyond ASCII) becomes a lowercase letter.
    std::string SameShape(std::string_view value, bool utf8) const;
    // A name from a built-in list, in capitals when the value is.
    std::string Name(std::string_view value) const;
    // Days by which a patient's dates move, from the patient's identifier:
    // between 31 and 365 days, earlier or later.
    int DayShift(std::string_view patient) const;

private:
    struct Mac;
    Mac* mac_;
};

// A date or date-time (YYYY[MM[DD[HHMM[SS[.S...]]]]][+/-ZZZZ]) moved by `days`,
// written with the same precision: a month alone moves from its first day, the
// time of day and the zone are kept. A year alone is returned as it is; nullopt
// for a value that is not such a date.
std::optional<std::string> ShiftDate(std::string_view value, int days);

}  // namespace qax
