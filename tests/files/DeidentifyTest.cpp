/*
 * Rewrites HL7 messages with a keyed Deidentifier and checks that structure survives while
 * identifying values do not. Input comes from a generated export and from two handwritten messages
 * of one patient that use different delimiters. Most checks parse the output again as a RawMessage
 * and compare decoded places, so they do not depend on how a value is escaped. The later tests
 * exercise the parts separately: the choice of rule, the shifting of dates and the making of
 * surrogates.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <qaxhl7/Deidentify.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/SegmentLine.h>

#include "ExportGenerator.h"

namespace qax {
namespace {

// The messages of a generated export, each with its CR LF line ends.
std::vector<std::string> ExportMessages(std::uint64_t count) {
    std::ostringstream out;
    bench::WriteExport(out, count);
    const std::string text = out.str();
    std::vector<std::string> messages;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        // The line end stays with its line. A last line without one runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string_view line = std::string_view(text).substr(at, end - at);
        if (IsMessageStart(line)) messages.emplace_back();
        // Batch lines are left out, and so is anything before the first message start, as there is
        // no message to add it to.
        if (!IsBatchLine(line) && !messages.empty()) messages.back() += line;
        at = end;
    }
    return messages;
}

// Real-shaped messages of one patient, written with other delimiters than the
// standard ones for the second: escapes, repetitions, the patient's name and
// identifier in free text, a next of kin, dates at several precisions.
const std::vector<std::string> kPatientMessages = {
    "MSH|^~\\&|LAB|H1|||202403151430||ADT^A01|M1|P|2.3\r"
    "EVN|A01|202403151430\r"
    "PID|1||884120^^^H1^MR~RAMQ778^^^Q^NAM||O\\T\\BRIEN^Mary Ann^Q||19561231|F|||"
    "12 Elm St^^Springfield^QC^H2X 1Y4||(514)555-0199^PRN^PH^mary@example.org\r"
    "NK1|1|O\\T\\BRIEN^Patrick|SPO|12 Elm St^^Springfield^QC^H2X 1Y4\r"
    "PV1|1|I|W3^12^A||||||||||||||||V77120||||||||||||||||||||||||||20240315143000-0500\r"
    "NTE|1||Mary Ann O\\T\\Brien (MRN 884120) called; MARY ANN asked for a visit\r",
    "MSH#*!\\@#LAB#H1#####202404021000##ADT*A03#M2#P#2.3\n"
    "PID#1##884120***H1*MR##O&BRIEN*Mary Ann##1956\n"
    "PV1#1#I#################V77120#########################2024031514#2024040210\n",
};

// The structure of a message: per line its segment name and the field,
// repetition, component and subcomponent separators in order.
std::string Shape(const std::string& text) {
    const RawMessage message(text);
    // Each message declares its own delimiters, so the output is measured by those it carries
    // itself.
    const Delimiters& d = message.Delims();
    std::string shape;
    for (std::size_t i = 0; i < message.SegmentCount(); ++i) {
        shape += message.SegmentName(i);
        const std::string_view line = message.SegmentLine(i);
        // MSH-2 is the encoding characters themselves.
        const std::size_t from = i == 0 && message.HasHeader() ? line.find(d.field, 4) : 3;
        for (std::size_t k = from; k < line.size(); ++k) {
            const char c = line[k];
            if (c == d.field || c == d.component || c == d.repetition || c == d.subcomponent) {
                shape += c;
            }
        }
        shape += '\n';
    }
    return shape;
}

std::vector<std::string> Rewritten(const std::vector<std::string>& messages, std::string_view key) {
    // One Deidentifier handles the whole list, and each call makes a new one, so two calls can be
    // compared as independent runs.
    Deidentifier deid(DeidRules::Defaults(), key);
    std::vector<std::string> out;
    for (const std::string& message : messages) out.push_back(deid.Rewrite(message));
    return out;
}

// Takes the first eight characters as year, month and day and ignores what follows: 2024040210
// gives 2 April 2024. Text that is too short or has no digits there throws.
std::chrono::sys_days Day(std::string_view date) {
    using namespace std::chrono;
    const auto number = [&](std::size_t at, std::size_t n) {
        return std::stoi(std::string(date.substr(at, n)));
    };
    return sys_days{year{number(0, 4)} / month(static_cast<unsigned>(number(4, 2))) /
                    day(static_cast<unsigned>(number(6, 2)))};
}

TEST(Deidentify, KeepsStructureAndLeavesNoIdentifyingValue) {
    std::vector<std::string> messages = ExportMessages(200);
    messages.insert(messages.end(), kPatientMessages.begin(), kPatientMessages.end());
    const DeidRules defaults = DeidRules::Defaults();
    const std::vector<std::string> out = Rewritten(messages, "key one");
    // The loop below indexes both lists, so a difference in size has to stop the test.
    ASSERT_EQ(out.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i + 1));
        EXPECT_EQ(Shape(out[i]), Shape(messages[i]));
        EXPECT_NE(out[i], messages[i]);
        const RawMessage input(messages[i]);
        const std::vector<IdentifyingValue> values = IdentifyingValues(input, defaults);
        // With no values to look for, the search below would pass without proving anything.
        EXPECT_FALSE(values.empty());
        const IdentifyingValue* left = FindIdentifyingValue(values, RawMessage(out[i]), defaults);
        // The streamed text is evaluated only on failure, when left is not null.
        EXPECT_EQ(left, nullptr) << left->place.ToString() << " " << left->value;
    }
}

TEST(Deidentify, OnePatientGetsOneSurrogateAndKeepsIntervals) {
    const std::vector<std::string> out = Rewritten(kPatientMessages, "key one");
    const RawMessage first(out[0]);
    const RawMessage second(out[1]);
    const auto at = [](const RawMessage& m, const char* place) {
        return m.Decoded(Place::Parse(place));
    };
    // The identifier, in both messages and in the free text of the first.
    const std::string id = at(first, "PID-3.1");
    EXPECT_NE(id, "884120");
    EXPECT_EQ(id.size(), 6u);
    EXPECT_EQ(at(second, "PID-3.1"), id);
    EXPECT_NE(at(first, "NTE-3").find(id), std::string::npos) << at(first, "NTE-3");
    // The name, whatever the delimiters and the case it is written in.
    EXPECT_EQ(at(second, "PID-5.1"), at(first, "PID-5.1"));
    // The next of kin shares the patient's family name and must get the same surrogate.
    EXPECT_EQ(at(first, "NK1-2.1"), at(first, "PID-5.1"));
    for (const char* name : {"O&BRIEN", "Mary Ann", "MARY ANN", "O&Brien"}) {
        EXPECT_EQ(at(first, "NTE-3").find(name), std::string::npos) << name;
    }
    // Dates move by one number of days, each keeping its precision.
    const std::string admitted = at(first, "MSH-7");
    const std::string discharged = at(second, "PV1-45");
    // Twelve digits reach the minute and ten the hour. The lengths are asserted first because Day
    // and substr need the characters to be there.
    ASSERT_EQ(admitted.size(), 12u);
    ASSERT_EQ(discharged.size(), 10u);
    // Admission on 15 March and discharge on 2 April are 18 days apart, and must still be after
    // both have moved.
    EXPECT_EQ(Day(discharged) - Day(admitted), Day("20240402") - Day("20240315"));
    EXPECT_NE(Day(admitted), Day("20240315"));
    // Only the day moves; the time and the offset from UTC stay as they were.
    EXPECT_EQ(at(first, "PV1-45").substr(8), "143000-0500");
    EXPECT_EQ(at(second, "PID-7"), "1956");  // the year alone is kept
}

// A name or identifier is scrubbed from free text wherever the text stands in
// the message, before the value it comes from too.
TEST(Deidentify, ScrubsFreeTextBeforeTheValueItNames) {
    // The note precedes the PID segment and spells the name in another case, so a single pass from
    // top to bottom would not yet know what to scrub.
    const std::string message =
        "MSH|^~\\&|LAB|H1|||202403151430||ADT^A08|M1|P|2.3\r"
        "NTE|1||zelda QUIXOTE (884120) asked\r"
        "PID|1||884120^^^H1^MR||Quixote^Zelda\r";
    Deidentifier deid(DeidRules::Defaults(), "key");
    const std::string out = deid.Rewrite(message);
    std::string lowered = out;
    // Lower case lets one search catch every spelling. The parameter is unsigned because tolower
    // is undefined for negative values, which a plain char may hold.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* value : {"zelda", "quixote", "884120"}) {
        EXPECT_EQ(lowered.find(value), std::string::npos) << value << " in " << out;
    }
    const RawMessage written(out);
    const std::string note = written.Decoded(Place::Parse("NTE-3"));
    // The note must hold the very surrogates written in PID, so the text still refers to the same
    // patient.
    EXPECT_NE(note.find(written.Decoded(Place::Parse("PID-3.1"))), std::string::npos) << note;
    EXPECT_NE(note.find(written.Decoded(Place::Parse("PID-5.2"))), std::string::npos) << note;
}

TEST(Deidentify, TheSameKeyGivesTheSameOutput) {
    const std::vector<std::string> messages = ExportMessages(20);
    // Equal output has to come from the key alone, since each call starts with a new Deidentifier.
    EXPECT_EQ(Rewritten(messages, "key one"), Rewritten(messages, "key one"));
    EXPECT_NE(Rewritten(messages, "key one"), Rewritten(messages, "key two"));
}

TEST(Deidentify, RulesDecideByOriginThenByPrecision) {
    DeidRules rules = DeidRules::Defaults();
    std::istringstream file("# the site's own\nPID-5 keep\nPID-5[*].7 clear\nZPI[*]-2[*] hash\n");
    // Reading adds the file's rules to the defaults already there; the cases below need both.
    rules.Read(file, "rules");
    struct Case {
        const char* place;
        DeidAction action;
    };
    for (const Case& c : std::vector<Case>{
             {"PID-5.1", DeidAction::Keep},        // the file's rule over the default one
             {"PID-5[2].1", DeidAction::Name},     // the file names the first repetition only
             {"PID-5[2].7", DeidAction::Clear},    // [*]: every repetition
             {"PID-3[3].1", DeidAction::Hash},     // defaults
             {"PID-3[3].4", DeidAction::Scrub},    // "*" below every other rule
             {"ZPI[2]-2[4].3", DeidAction::Hash},  // a segment of the site
             {"MSH-7", DeidAction::Shift},
         }) {
        const int rule = rules.Find(Place::Parse(c.place));
        // Find gives an index, negative when no rule applies, so it is checked before it is used
        // as a subscript.
        ASSERT_GE(rule, 0) << c.place;
        EXPECT_EQ(rules.Rules()[static_cast<std::size_t>(rule)].action, c.action) << c.place;
    }
    // In turn: an unknown action, no action at all, a field number of 0 and a repetition that is
    // not a number.
    for (const char* bad : {"PID-5 blur\n", "PID-5\n", "PID-0 keep\n", "PID-5[x] keep\n"}) {
        std::istringstream in(bad);
        EXPECT_THROW(rules.Read(in, "rules"), std::invalid_argument) << bad;
    }
}

TEST(Deidentify, ShiftDateKeepsPrecision) {
    struct Case {
        const char* value;
        int days;
        std::optional<std::string> moved;
    };
    // 15 March plus 17 days is 1 April, and minus 74 is 1 January, 2024 being a leap year. 202403
    // counts as 1 March, and 40 days later is 10 April, so 202404. A value that is not a valid
    // date, such as one with seven digits or a month 13, gives no result.
    for (const Case& c : std::vector<Case>{
             {"20240315", 17, "20240401"},
             {"202403151430", -74, "202401011430"},
             {"20240315143005.123+0100", 365, "20250315143005.123+0100"},
             {"202403", 40, "202404"},  // a month moves from its first day
             {"1956", 200, "1956"},
             {"1956-0500", 200, "1956-0500"},
             {"2024031", 1, std::nullopt},
             {"20241340", 1, std::nullopt},
             {"unknown", 1, std::nullopt},
         }) {
        EXPECT_EQ(ShiftDate(c.value, c.days), c.moved) << c.value;
    }
}

TEST(Deidentify, SurrogatesKeepShape) {
    const Surrogates surrogates("key");
    // HMAC-SHA-256 over "name", NUL, "DOE", whatever was hashed before.
    surrogates.Keyed("shape0", "something else");
    unsigned char expected[32];
    unsigned int length = 0;
    // The length is given as 8, four for name, one for the NUL and three for DOE, because the NUL
    // would end the text early if it were measured.
    HMAC(EVP_sha256(), "key", 3, reinterpret_cast<const unsigned char*>("name\0DOE"), 8, expected,
         &length);
    const Surrogates::Digest digest = surrogates.Keyed("name", "DOE");
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), expected));
    const std::string hashed = surrogates.SameShape("AB-12 cd/\xE9", false);
    // Ten input bytes give ten characters: with false as second argument the lone byte 0xE9, which
    // is not valid UTF-8, counts as one. Letters stay letters, digits stay digits and punctuation
    // keeps its place.
    ASSERT_EQ(hashed.size(), 10u);
    for (std::size_t i : {0u, 1u}) EXPECT_TRUE(hashed[i] >= 'A' && hashed[i] <= 'Z') << hashed;
    for (std::size_t i : {3u, 4u}) EXPECT_TRUE(hashed[i] >= '0' && hashed[i] <= '9') << hashed;
    // substr yields a string, so the characters are appended to it; adding plain chars would sum
    // their codes.
    EXPECT_EQ(hashed.substr(5, 1) + hashed[2] + hashed[8], " -/");
    EXPECT_EQ(surrogates.SameShape("Ren\xC3\xA9", true).size(), 4u);  // one letter for é
    // Repeated after another call, to show that the result does not depend on what was asked in
    // between.
    EXPECT_EQ(surrogates.SameShape("AB-12 cd/\xE9", false), hashed);
    const std::string name = surrogates.Name("DOE");
    EXPECT_EQ(name, surrogates.Name("DOE"));
    // A name in capitals must get a surrogate without lower-case letters.
    for (const char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
}

}  // namespace
}  // namespace qax
