// A text field of at most N characters of the Windows-1252 repertoire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include <qaxhl7/Encoding.h>

namespace qax {

namespace detail {

// Whether every byte is below 0x80: ASCII text is its own UTF-8 and
// Windows-1252 form.
inline bool IsAscii(std::string_view bytes) noexcept {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Fields up to this capacity keep their bytes inline; wider ones use a
// std::string, which keeps short values inline as well.
inline constexpr std::size_t kInlineTextCapacity = 22;

template <std::size_t N, bool Inline = (N <= kInlineTextCapacity)>
class TextStorage {
public:
    std::string_view View() const noexcept { return {bytes_.data(), size_}; }
    void Assign(std::string_view cp1252) noexcept {
        size_ = static_cast<std::uint8_t>(cp1252.size() < N ? cp1252.size() : N);
        std::char_traits<char>::copy(bytes_.data(), cp1252.data(), size_);
    }

private:
    std::array<char, N> bytes_{};
    std::uint8_t size_ = 0;
};

template <std::size_t N>
class TextStorage<N, false> {
public:
    std::string_view View() const noexcept { return bytes_; }
    void Assign(std::string_view cp1252) { bytes_.assign(cp1252.substr(0, N)); }

private:
    std::string bytes_;
};

}  // namespace detail

// Assigning any UTF-8 text keeps its first N characters; characters that
// Windows-1252 lacks become '?'. Reading gives UTF-8 back. Empty means no value.
template <std::size_t N>
class BoundedText {
    static_assert(N > 0 && N < 65536, "capacity out of range");

public:
    static constexpr std::size_t Capacity = N;

    BoundedText() = default;
    BoundedText(std::string_view utf8) { Assign(utf8); }
    BoundedText(const char* utf8) { Assign(utf8); }
    BoundedText(const std::string& utf8) { Assign(utf8); }
    template <std::size_t M>
    BoundedText(const BoundedText<M>& other) {
        storage_.Assign(other.Bytes());
    }

    BoundedText& operator=(std::string_view utf8) {
        Assign(utf8);
        return *this;
    }
    BoundedText& operator=(const char* utf8) { return *this = std::string_view(utf8); }
    BoundedText& operator=(const std::string& utf8) { return *this = std::string_view(utf8); }
    template <std::size_t M>
    BoundedText& operator=(const BoundedText<M>& other) {
        storage_.Assign(other.Bytes());
        return *this;
    }

    // The value as UTF-8.
    std::string str() const {
        const std::string_view bytes = Bytes();
        if (detail::IsAscii(bytes)) return std::string(bytes);
        return encoding::Cp1252ToUtf8(bytes);
    }
    operator std::string() const { return str(); }

    // The stored Windows-1252 bytes, one per character.
    std::string_view Bytes() const noexcept { return storage_.View(); }
    std::size_t size() const noexcept { return Bytes().size(); }
    bool empty() const noexcept { return Bytes().empty(); }
    void clear() { storage_.Assign({}); }

    friend bool operator==(const BoundedText& a, std::string_view b) { return a.str() == b; }
    template <std::size_t M>
    friend bool operator==(const BoundedText& a, const BoundedText<M>& b) {
        return a.Bytes() == b.Bytes();
    }
    friend std::ostream& operator<<(std::ostream& os, const BoundedText& t) {
        return os << t.str();
    }

private:
    void Assign(std::string_view utf8) {
        // ASCII text, nearly all of it, is its own Windows-1252 form.
        const std::string_view head = utf8.substr(0, N);
        if (detail::IsAscii(head)) {
            storage_.Assign(head);
            return;
        }
        std::array<char, (N <= detail::kInlineTextCapacity ? N : 1)> small;
        std::string large;
        char* out = nullptr;
        if constexpr (N <= detail::kInlineTextCapacity) {
            out = small.data();
        } else {
            large.resize(utf8.size() < N ? utf8.size() : N);
            out = large.data();
        }
        std::size_t count = 0;
        std::size_t pos = 0;
        while (pos < utf8.size() && count < N) {
            const auto byte = static_cast<unsigned char>(utf8[pos]);
            if (byte < 0x80) {
                out[count++] = static_cast<char>(byte);
                ++pos;
            } else {
                out[count++] =
                    static_cast<char>(encoding::CodePointToCp1252(encoding::NextUtf8(utf8, pos)));
            }
        }
        storage_.Assign(std::string_view(out, count));
    }

    detail::TextStorage<N> storage_;
};

}  // namespace qax
