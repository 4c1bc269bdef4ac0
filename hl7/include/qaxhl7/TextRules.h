// The text rules every field follows: escaping, the trailing clean-up, the
// split of a text into slots, and the slots a split fills.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qax {

inline constexpr std::size_t MaxComponents = 15;    // slots of Tableau
inline constexpr std::size_t MaxFields = 60;        // slots of TableauSeg
inline constexpr std::size_t MaxRepetitions = 127;  // slots of TableauMulti

// Escapes \ | ^ ~ & (in that order, as \E\ \F\ \S\ \R\ \T\) and removes trailing
// characters of code 32 or less. Nothing else changes.
std::string EchapperTexte(std::string_view value);
// Appends EchapperTexte(value) to `out`.
void AppendEscaped(std::string& out, std::string_view value);

// Removes trailing blanks, '^', '|' and '~'.
std::string NettoyerFin(std::string_view text);
// The same in place, never below `from`: what comes before it stays.
void NettoyerFinInPlace(std::string& text, std::size_t from = 0);

// Splits `text` on `separator` into at most `parts.size()` parts; parts beyond
// that are ignored. Returns the number of parts stored: an empty text stores
// none, and a trailing empty part (text ending in the separator) is not counted.
std::size_t SplitSlots(std::string_view text, char separator, std::span<std::string_view> parts);

// A dynamic array of text slots, allocated only once something is stored in it.
class SlotArray {
public:
    SlotArray() = default;
    SlotArray(const SlotArray& other);
    SlotArray& operator=(const SlotArray& other);
    SlotArray(SlotArray&&) noexcept = default;
    SlotArray& operator=(SlotArray&&) noexcept = default;

    std::size_t size() const noexcept { return slots_ ? slots_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const std::string& operator[](std::size_t i) const { return (*slots_)[i]; }
    std::vector<std::string>::const_iterator begin() const;
    std::vector<std::string>::const_iterator end() const;

    // Replaces the content with `parts`, padded with empty slots up to `min_size`.
    void Assign(std::span<const std::string_view> parts, std::size_t min_size);

private:
    std::unique_ptr<std::vector<std::string>> slots_;
};

}  // namespace qax
