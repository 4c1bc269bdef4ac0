// The vocabulary of a declaration of fields: the name-and-member pair
// (QAX_FIELD), the rules written after a member, and List, the repeating field
// or group. Composite.h says how a declaration reads.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qax {

namespace detail {
// "s.Family_Name" -> "Family_Name": the member's own name.
consteval std::string_view MemberName(std::string_view expression) {
    const std::size_t at = expression.find_last_of(".>");
    return at == std::string_view::npos ? expression : expression.substr(at + 1);
}
}  // namespace detail

// Name and member of one declared field: v(1, QAX_FIELD(s.ID)).
#define QAX_FIELD(member) ::qax::detail::MemberName(#member), member

// Rules written after the member.
struct PlainRule {};
// A text field written without escaping.
struct UnescapedRule {};
inline constexpr UnescapedRule Unescaped{};
// A number whose conversion error is swallowed: a text that is not a number reads as -1.
struct LenientRule {};
inline constexpr LenientRule Lenient{};
// A number written with a fixed pattern of at least `digits` digits ("000").
struct DigitsRule {
    int digits;
};
constexpr DigitsRule Digits(int digits) {
    return {digits};
}
// A polymorphic value (a std::unique_ptr member) whose class another field
// chooses: when a non-empty text is read, `make()` gives the new value object
// (or nullptr when the choosing field names no class, which keeps the object
// held, if any). Written empty while the member holds nothing. Declare the
// choosing field at a lower position: fields are read in ascending order.
template <class Make>
struct ChosenRule {
    Make make;
};
template <class Make>
ChosenRule<Make> Chosen(Make make) {
    return {std::move(make)};
}

// A list written in the user-parameter form of a query: each entry as "~", its
// text, "^" ("~P1^~P2^"). Never read: a parse leaves the list as it was.
struct UserParameterFormRule {};
inline constexpr UserParameterFormRule UserParameterForm{};

class TSegment;

// A repeating field or group: an ordered list of owned entries, `Start` of them
// created with the list. Add() appends a new entry and returns it; a segment
// whose constructor takes a number gets its place in the list (size() + 1), as
// its set identifier. Entries are never removed or reordered.
template <class T, std::size_t Start = 0>
class List {
public:
    using value_type = T;
    static constexpr std::size_t StartSize = Start;

    List() {
        for (std::size_t i = 0; i < Start; ++i) Add();
    }
    List(const List& other) {
        items_.reserve(other.items_.size());
        for (const auto& entry : other.items_) items_.push_back(std::make_unique<T>(*entry));
    }
    List& operator=(const List& other) {
        if (this != &other) {
            List copy(other);
            items_.swap(copy.items_);
        }
        return *this;
    }
    List(List&&) noexcept = default;
    List& operator=(List&&) noexcept = default;
    ~List() = default;

    // The entry returned stays where it is whatever is added after it: each entry
    // is allocated on its own, so a reference kept across a later Add is never left
    // dangling.
    T& Add() {
        if constexpr (std::is_base_of_v<TSegment, T> && std::is_constructible_v<T, int>) {
            return *items_.emplace_back(std::make_unique<T>(static_cast<int>(items_.size() + 1)));
        } else {
            return *items_.emplace_back(std::make_unique<T>());
        }
    }

    // Appends an entry made elsewhere; the list owns it from then on.
    T& Append(T&& entry) { return *items_.emplace_back(std::make_unique<T>(std::move(entry))); }

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    T& operator[](std::size_t i) { return *items_[i]; }
    const T& operator[](std::size_t i) const { return *items_[i]; }
    T& at(std::size_t i) { return *items_.at(i); }
    const T& at(std::size_t i) const { return *items_.at(i); }
    T& back() { return *items_.back(); }
    const T& back() const { return *items_.back(); }

    // Iterates over the entries themselves, not over their owners.
    template <class Value, class Base>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::remove_const_t<Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Iterator() = default;
        explicit Iterator(Base base) : base_(base) {}
        reference operator*() const { return **base_; }
        pointer operator->() const { return base_->get(); }
        Iterator& operator++() {
            ++base_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++base_;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        Base base_{};
    };
    using iterator = Iterator<T, typename std::vector<std::unique_ptr<T>>::iterator>;
    using const_iterator =
        Iterator<const T, typename std::vector<std::unique_ptr<T>>::const_iterator>;

    iterator begin() noexcept { return iterator(items_.begin()); }
    iterator end() noexcept { return iterator(items_.end()); }
    const_iterator begin() const noexcept { return const_iterator(items_.begin()); }
    const_iterator end() const noexcept { return const_iterator(items_.end()); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

template <class T>
struct IsList : std::false_type {};
template <class T, std::size_t Start>
struct IsList<List<T, Start>> : std::true_type {};

}  // namespace qax
