// The viewer's reading of a message decodes it by the one character-set rule,
// message by message: its text (what the tree shows) and its MSH line (what
// the message's row shows).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <qaxhl7/RawMessage.h>
#include "MessageFile.h"
#include "TempDir.h"

namespace qax {
namespace {

// A message whose MSH-10 and PID-5.1 hold the same bytes.
std::string Message(const std::string& declared, const std::string& written) {
    return "MSH|^~\\&|APP|FAC|||20240315143005||ADT^A08|" + written + "|P|2.3||||||" + declared +
           "\rEVN|A08\rPID|1||1||" + written + "^Jo\r";
}

struct Case {
    const char* name;
    std::string bytes;  // the whole file
    const char* shown;  // PID-5.1 and MSH-10 in UTF-8
};

TEST(ViewerCharset, EachMessageInItsOwnSet) {
    const std::string utf8 = "M\xC3\xBCller";
    const std::string latin1 = "M\xFCller";
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + Message("", utf8), "Müller"},
        {"UNICODE UTF-8", Message("UNICODE UTF-8", utf8), "Müller"},
        {"UTF-8", Message("UTF-8", utf8), "Müller"},
        {"UTF8", Message("UTF8", utf8), "Müller"},
        {"lower case", Message("unicode utf-8", utf8), "Müller"},
        {"ASCII", Message("ASCII", latin1), "Müller"},
        {"8859/1", Message("8859/1", latin1), "Müller"},
        {"ISO-8859-1", Message("ISO-8859-1", latin1), "Müller"},
        {"8859/5", Message("8859/5", "\xB4\xD6\xDE\xDD"), "Джон"},
        {"8859/15", Message("8859/15", "\xA4"), "€"},
        {"undeclared UTF-8", Message("", "\xD0\x94\xD0\xB6\xD0\xBE\xD0\xBD"), "Джон"},
        {"Windows-1252", Message("", latin1 + "\x80"), "Müller€"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.Path() / "charset.hl7").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        std::string error;
        auto file = viewer::MessageFile::Open(path, error);
        ASSERT_TRUE(file) << error;
        const std::uint64_t begin = c.bytes.find("MSH");
        const RawMessage text(file->ReadMessage(begin, file->Size()));
        EXPECT_EQ(text.Decoded(Place::Parse("PID-5.1")), c.shown);
        const RawMessage header(file->ReadHeaderLine(begin));
        EXPECT_EQ(header.Decoded(Place::Parse("MSH-10")), c.shown);
    }
}

// One file, two sets: the second message is not read in the first one's.
TEST(ViewerCharset, SetIsPerMessage) {
    const std::string first = Message("UNICODE UTF-8", "M\xC3\xBCller");
    const std::string bytes = first + Message("", "M\xFCller");
    test::TempDir dir;
    const std::string path = (dir.Path() / "two.hl7").string();
    std::ofstream(path, std::ios::binary) << bytes;
    std::string error;
    auto file = viewer::MessageFile::Open(path, error);
    ASSERT_TRUE(file) << error;
    for (const std::uint64_t begin : {std::uint64_t{0}, std::uint64_t{first.size()}}) {
        const RawMessage text(file->ReadMessage(begin, file->FindMessageEnd(begin)));
        EXPECT_EQ(text.Decoded(Place::Parse("PID-5.1")), "Müller") << begin;
    }
}

}  // namespace
}  // namespace qax
