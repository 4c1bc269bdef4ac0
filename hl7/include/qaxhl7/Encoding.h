// Conversions at the edges: Windows-1252 (the single-byte code page of stored
// fields and written files), UTF-8 (all text in memory) and UTF-16 (files with a
// byte-order mark). Nothing else in the library converts text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qax::encoding {

// Code point of a Windows-1252 byte. The five bytes that the code page leaves
// undefined map to the C1 controls of the same value, so every byte round-trips.
char32_t Cp1252ToCodePoint(unsigned char byte) noexcept;

// Windows-1252 byte of a code point, or '?' when the code page lacks it.
unsigned char CodePointToCp1252(char32_t cp) noexcept;

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

// Decodes one code point of UTF-8 text starting at `pos`, advancing `pos`.
// An ill-formed sequence yields U+FFFD and consumes one byte.
char32_t NextUtf8(std::string_view text, std::size_t& pos) noexcept;

// Number of bytes below 0x80 at the start of `bytes`.
std::size_t AsciiPrefixLength(std::string_view bytes) noexcept;

std::string Cp1252ToUtf8(std::string_view bytes);
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);
// Characters outside Windows-1252 become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// Number of characters (code points) of UTF-8 text.
std::size_t CountCharacters(std::string_view utf8) noexcept;

enum class FileEncoding { Cp1252, Utf8, Utf16LE, Utf16BE };

// Detects a byte-order mark at the start of `head`; returns its length in
// `bom_length` (0 when there is none, and the encoding is then Windows-1252).
FileEncoding DetectBom(std::string_view head, std::size_t& bom_length) noexcept;

// Incremental decoder of one file's bytes into UTF-8: bytes may be fed in blocks
// of any size, a character split across two blocks is joined.
class Decoder {
public:
    explicit Decoder(FileEncoding encoding) : encoding_(encoding) {}
    // Decodes `bytes`, appending UTF-8 to `out`.
    void Feed(std::string_view bytes, std::string& out);
    // Flushes an incomplete character left at the end of the input as U+FFFD.
    void Finish(std::string& out);

private:
    void FeedUtf16(std::string_view bytes, std::string& out);
    void FeedUtf8(std::string_view bytes, std::string& out);

    FileEncoding encoding_;
    std::string pending_;  // bytes of an incomplete character
    char32_t high_surrogate_ = 0;
};

}  // namespace qax::encoding
