// The character set of one message, and its text in and out of it.
//
// One rule says which set a message is in (ChooseCharset): a byte-order mark;
// else the set its MSH-18 declares; else its bytes: valid UTF-8 holding a
// character beyond ASCII is UTF-8, anything else Windows-1252. A reader that is
// told the set (an --encoding option) passes it as the override. Text in memory
// is UTF-8: ToUtf8 decodes a message's bytes, FromUtf8 encodes text into a set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <qaxhl7/Encoding.h>

namespace qax {

enum class Charset {
    Ascii,
    Utf8,
    Cp1252,  // Windows-1252
    Iso8859_1,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_9,
    Iso8859_15,
    Utf16LE,
    Utf16BE,
};

// A set chosen for a message, and what chose it.
struct CharsetChoice {
    enum class Source {
        ByteOrderMark,  // the message starts with one
        Declared,       // its MSH-18
        Bytes,          // undeclared, and its bytes are UTF-8 beyond ASCII
        Default,        // nothing told: Windows-1252
        Override,       // the caller's
    };
    Charset charset;
    Source source;
    bool operator==(const CharsetChoice&) const = default;
};

// The set of a message, from its bytes (those of the whole message, or at least
// from its first byte through its MSH line). MSH-18 is read from the first line
// that starts a message, with the delimiters that line declares: its first
// repetition, escape sequences decoded, blanks around it left out. A declaration
// CharsetFromDeclaration does not know counts as none.
CharsetChoice ChooseCharset(std::string_view message_bytes);
// The same, unless `override` is given: it is then the set, whatever the bytes say.
CharsetChoice ChooseCharset(std::string_view message_bytes, std::optional<Charset> override);

// The set of a message a file reader hands out, `file` being the encoding of
// the file's byte-order mark (which the reader leaves out of the message): a
// UTF-16 file's messages come decoded to UTF-8 already; else the override; else
// a UTF-8 mark; else the message's own bytes, as above.
CharsetChoice ChooseCharset(std::string_view message_bytes, encoding::FileEncoding file,
                            std::optional<Charset> override);

// The set an MSH-18 value names, case and surrounding blanks aside: "ASCII",
// "8859/1" to "8859/9", "8859/15", "UNICODE UTF-8", and the spellings engines
// write: "UTF-8", "UTF8", "ISO-8859-N", "ISO8859-N", "ISO_8859-N", "LATIN1",
// "WINDOWS-1252", "CP1252", ... nullopt for any other value.
std::optional<Charset> CharsetFromDeclaration(std::string_view msh18);

// The set an option names ("--encoding NAME"): every declaration spelling, and
// the names NameOf gives (ascii, utf8, cp1252, latin1, iso8859-2, ..., utf16le,
// utf16be), case aside.
std::optional<Charset> CharsetFromOption(std::string_view name);

// The set's name for an option or a message to a person: "utf8", "cp1252",
// "latin1", "iso8859-2", ...; CharsetFromOption reads it back.
std::string_view NameOf(Charset charset);

// The MSH-18 value a message in this set declares: "ASCII", "UNICODE UTF-8",
// "8859/1", ...; "" for the sets that have none (Windows-1252, UTF-16).
std::string_view DeclarationOf(Charset charset);

// Decodes bytes of the set into UTF-8. A byte-order mark of the set at the start
// is left out. A byte or sequence the set does not define becomes U+FFFD. Bytes
// beyond ASCII in a message declared ASCII, and the bytes 0x80 to 0x9F in one
// declared ISO 8859-1, are read as Windows-1252, as the engines that write them
// mean them: no byte is lost.
std::string ToUtf8(std::string_view bytes, Charset charset);
// The same, appended to `out`.
void AppendAsUtf8(std::string& out, std::string_view bytes, Charset charset);

// Encodes UTF-8 text into the set, without a byte-order mark. A character the set
// lacks, and each ill-formed UTF-8 byte, becomes '?'. ASCII is 7-bit; ISO 8859-1
// also takes the characters Windows-1252 has at 0x80 to 0x9F.
std::string FromUtf8(std::string_view utf8, Charset charset);

// Whether bytes are well-formed UTF-8 (U+FFFD written as such included).
bool IsUtf8(std::string_view bytes) noexcept;

}  // namespace qax
