// One message's lines held in one buffer, each line followed by CR, and read
// back as views: memory follows the size of the message, not the number of its
// lines (a string of its own costs a line 32 bytes and more, however short).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qax {

class MessageLines {
public:
    // The lines in order, each a view into the buffer without its CR.
    class Iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(std::string_view text, std::size_t at) noexcept : text_(text), at_(at) {}
        std::string_view operator*() const noexcept {
            return text_.substr(at_, text_.find('\r', at_) - at_);
        }
        Iterator& operator++() noexcept {
            at_ = text_.find('\r', at_) + 1;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const noexcept { return at_ == other.at_; }

    private:
        std::string_view text_;
        std::size_t at_ = 0;
    };

    void Clear() noexcept { text_.clear(); }
    // Appends one line, given without its line end.
    void Append(std::string_view line) {
        text_ += line;
        text_ += '\r';
    }
    // Replaces the lines with those of `text`, cut at CR, LF or CR LF, each
    // non-empty one as convert(line) gives it, then standardized.
    template <class Convert>
    void Assign(std::string_view text, Convert&& convert) {
        Clear();
        // One allocation of about the size of the text, not a doubling.
        text_.reserve(text.size() + 1);
        std::size_t begin = 0;
        while (begin < text.size()) {
            std::size_t end = text.find_first_of("\r\n", begin);
            if (end == std::string_view::npos) end = text.size();
            if (end > begin) Append(convert(text.substr(begin, end - begin)));
            begin = end + 1;
        }
        StandardizeDelimiters();
    }

    bool Empty() const noexcept { return text_.empty(); }
    // The first line (the MSH line of a message read from a file).
    std::string_view Header() const noexcept { return *begin(); }
    // The lines one after the other, each followed by CR.
    const std::string& Text() const noexcept { return text_; }
    Iterator begin() const noexcept { return Iterator(text_, 0); }
    Iterator end() const noexcept { return Iterator(text_, text_.size()); }

    // Rewrites the lines with the standard delimiters when the header declares
    // others, as StandardizeDelimiters (RawMessage.h) does for a vector.
    void StandardizeDelimiters();
    // The lines as strings, reusing those `lines` holds.
    void CopyTo(std::vector<std::string>& lines) const;

private:
    std::string text_;
};

static_assert(std::forward_iterator<MessageLines::Iterator>);

}  // namespace qax
