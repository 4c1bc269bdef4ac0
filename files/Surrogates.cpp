/*
 * Turns values into repeatable replacements: the same key and value give the same result, by way
 * of HMAC-SHA-256. The constructor sets up one context with the key, Keyed restarts it for a
 * purpose and a value, and SameShape, Name and DayShift draw characters, a list index or a number
 * of days from the digest. ShiftDate stands apart: it needs no key and moves a date string by a
 * number of days, such as DayShift returns.
 */
#include <qaxhl7/Surrogates.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qax {

namespace {

// Surnames and given names that read as names in French and in English.
constexpr std::string_view kNames[] = {
    "Abernathy",    "Ashby",        "Baldwin",    "Barlow",    "Beaumont",  "Bellamy",
    "Blackwood",    "Brennan",      "Calloway",   "Carrick",   "Chambord",  "Corwin",
    "Crowther",     "Dalloway",     "Delacroix",  "Devereux",  "Dunmore",   "Ellery",
    "Falconer",     "Fairbanks",    "Garrow",     "Glenville", "Hadley",    "Halloran",
    "Harcourt",     "Hawthorne",    "Ingram",     "Jessop",    "Kendrick",  "Kingsley",
    "Lachance",     "Langford",     "Larochelle", "Lindqvist", "Lyle",      "Marchetti",
    "Merriweather", "Montague",     "Norwood",    "Oakley",    "Ormond",    "Pendleton",
    "Quimby",       "Radcliffe",    "Ravenel",    "Redfern",   "Rochefort", "Rowntree",
    "Salisbury",    "Sherwood",     "Southby",    "Stanhope",  "Thackeray", "Thornbury",
    "Underhill",    "Vaillancourt", "Vantassel",  "Wakefield", "Whitcombe", "Winslow",
    "Wolcott",      "Yardley",      "Yelverton",  "Zabriskie"};

bool IsLower(char c) noexcept {
    return c >= 'a' && c <= 'z';
}
bool IsUpper(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Takes the first four bytes high byte first, so the number does not depend on the machine's byte
// order.
std::uint32_t FirstWord(const Surrogates::Digest& digest) {
    return (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
           (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
}

// The number of the digits of `text` from `at`, at most `count`; -1 when
// fewer than `count` digits stand there.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Pads with zeros on the left up to `width`: 7 at width 2 gives "07". A longer number is written
// in full.
void AppendNumber(std::string& out, int value, int width) {
    char digits[16];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<int>(end - digits);
    if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

// Owned through a raw pointer by one Surrogates object. Keyed is const yet restarts this context,
// so calls on one object must not overlap between threads.
struct Surrogates::Mac {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;  // set up with the key, started again for each value
};

Surrogates::Surrogates(std::string_view key) : mac_(new Mac) {
    if (key.empty()) {
        // The destructor does not run when the constructor throws, so each failing path frees what
        // it holds first.
        delete mac_;
        throw std::invalid_argument("the key is empty");
    }
    mac_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    mac_->context = mac_->mac ? EVP_MAC_CTX_new(mac_->mac) : nullptr;
    // An array, not a literal, because the OpenSSL call takes a non-const char pointer; the size 0
    // there makes it measure the string itself.
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end()};
    // A failed fetch also leaves the context null, so this one test covers all the steps, and the
    // free functions accept null.
    if (mac_->context == nullptr ||
        EVP_MAC_init(mac_->context, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                     params) != 1) {
        EVP_MAC_CTX_free(mac_->context);
        EVP_MAC_free(mac_->mac);
        delete mac_;
        throw std::runtime_error("cannot set up HMAC-SHA-256");
    }
}

Surrogates::~Surrogates() {
    EVP_MAC_CTX_free(mac_->context);
    EVP_MAC_free(mac_->mac);
    delete mac_;
}

std::string Surrogates::RandomKey() {
    // The key is 32 raw bytes, not text: it may hold zero bytes, so its size must travel with it.
    std::string key(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) !=
        1) {
        throw std::runtime_error("cannot make a random key");
    }
    return key;
}

// Hashes the purpose, a zero byte, then the value. The purpose gives one value unrelated digests
// for a name and for a date shift; the zero byte keeps "ab" with "c" apart from "a" with "bc".
Surrogates::Digest Surrogates::Keyed(std::string_view purpose, std::string_view value) const {
    Digest digest{};
    std::size_t length = 0;
    const unsigned char separator = 0;
    // Without a key, init starts the context again with the key it holds.
    EVP_MAC_CTX* context = mac_->context;
    const bool ok = EVP_MAC_init(context, nullptr, 0, nullptr) == 1 &&
                    EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(purpose.data()),
                                   purpose.size()) == 1 &&
                    EVP_MAC_update(context, &separator, 1) == 1 &&
                    EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(value.data()),
                                   value.size()) == 1 &&
                    EVP_MAC_final(context, digest.data(), &length, digest.size()) == 1;
    if (!ok || length != digest.size()) throw std::runtime_error("HMAC-SHA-256 failed");
    return digest;
}

// Replaces digits by digits and ASCII letters by letters of the same case, and keeps other ASCII:
// "AB-12" gives two capitals, a hyphen and two digits. The digest covers the whole value, so the
// same character in another value may be replaced differently.
std::string Surrogates::SameShape(std::string_view value, bool utf8) const {
    std::string out;
    out.reserve(value.size());
    Digest digest{};
    // Starting as if a block were used up makes the first replaced character fetch one; a value
    // with nothing to replace is not hashed.
    std::size_t used = digest.size();
    unsigned block = 0;
    // One byte of keyed hash for each character replaced, a new block of 32
    // after every 32.
    auto next = [&]() -> unsigned {
        if (used == digest.size()) {
            // The block number is part of the purpose: the 33rd replaced character takes the first
            // byte of "shape1".
            digest = Keyed("shape" + std::to_string(block++), value);
            used = 0;
        }
        return digest[used++];
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto byte = static_cast<unsigned char>(c);
        if (IsDigit(c)) {
            // A digest byte of 137 gives 137 % 10 = 7, hence '7'.
            out += static_cast<char>('0' + next() % 10);
        } else if (IsUpper(c)) {
            out += static_cast<char>('A' + next() % 26);
        } else if (IsLower(c)) {
            out += static_cast<char>('a' + next() % 26);
        } else if (byte >= 0x80) {
            // A character beyond ASCII becomes one lower-case letter whatever its case, so a
            // two-byte UTF-8 character shortens the result by a byte.
            out += static_cast<char>('a' + next() % 26);
            // The continuation bytes of a UTF-8 character go with it.
            while (utf8 && i + 1 < value.size() &&
                   (static_cast<unsigned char>(value[i + 1]) & 0xC0) == 0x80) {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string Surrogates::Name(std::string_view value) const {
    constexpr std::size_t count = sizeof(kNames) / sizeof(kNames[0]);
    // The value is hashed as given, so "Smith" and "SMITH" may get different names, and two values
    // may share one.
    std::string name(kNames[FirstWord(Keyed("name", value)) % count]);
    bool lower = false;
    bool upper = false;
    for (const char c : value) {
        lower = lower || IsLower(c);
        upper = upper || IsUpper(c);
    }
    // Capitals are used only for a value with capital letters and no lower-case ones; a value
    // without ASCII letters keeps the list's spelling.
    if (upper && !lower) {
        for (char& c : name) {
            if (IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return name;
}

int Surrogates::DayShift(std::string_view patient) const {
    const std::uint32_t word = FirstWord(Keyed("days", patient));
    // The low bit is kept for the sign and the others give the size, from 31 to 365 days, so the
    // shift is not zero. A word of 7 gives 31 + 3 = 34 days forward; a word of 6 gives 34 days
    // back.
    const int days = 31 + static_cast<int>((word >> 1) % 335);
    return (word & 1) != 0 ? days : -days;
}

std::optional<std::string> ShiftDate(std::string_view value, int days) {
    std::size_t digits = 0;
    while (digits < value.size() && IsDigit(value[digits])) ++digits;
    // A year alone, with or without a zone offset, has no day to move and is returned unchanged.
    if (digits == 4 && (value.size() == 4 || value[4] == '+' || value[4] == '-')) {
        return std::string(value);
    }
    if (digits != 6 && digits < 8) return std::nullopt;
    using namespace std::chrono;
    const int month = Digits(value, 4, 2);
    // A date without a day counts from the 1st: "202401" moved by 40 days reaches 10 February and
    // is written "202402".
    const int day = digits >= 8 ? Digits(value, 6, 2) : 1;
    const year_month_day date{year{Digits(value, 0, 4)}, std::chrono::month(month),
                              std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    // Going through a count of days carries over months and leap years: "20240228" moved by 2
    // gives "20240301".
    const year_month_day moved{sys_days{date} + std::chrono::days{days}};
    std::string out;
    AppendNumber(out, static_cast<int>(moved.year()), 4);
    AppendNumber(out, static_cast<int>(static_cast<unsigned>(moved.month())), 2);
    if (digits >= 8) {
        AppendNumber(out, static_cast<int>(static_cast<unsigned>(moved.day())), 2);
        // What follows the day, such as the time and the zone offset, is copied unchanged.
        out += value.substr(8);
    } else {
        out += value.substr(6);
    }
    return out;
}

}  // namespace qax
