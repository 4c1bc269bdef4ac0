/*
 * Rewrites a message's lines to the standard HL7 delimiters when its header declares others,
 * working on a copy so that the stored lines are replaced only after the rewrite reports success.
 */
#include <qaxhl7/MessageLines.h>

#include <qaxhl7/RawMessage.h>

namespace qax {

void MessageLines::StandardizeDelimiters() {
    if (Empty()) return;
    const std::optional<Delimiters> declared = Delimiters::FromHeader(Header());
    if (!declared || *declared == Delimiters::Standard()) return;
    // A message with other delimiters is rare: rewritten line by line.
    std::vector<std::string> lines;
    CopyTo(lines);
    if (!qax::StandardizeDelimiters(lines)) return;
    Clear();
    for (const std::string& line : lines) Append(line);
}

// Strings already in `lines` are assigned over before new ones are added, and leftovers are cut
// off at the end.
void MessageLines::CopyTo(std::vector<std::string>& lines) const {
    std::size_t count = 0;
    for (const std::string_view line : *this) {
        if (count < lines.size()) {
            lines[count].assign(line);
        } else {
            lines.emplace_back(line);
        }
        ++count;
    }
    lines.resize(count);
}

}  // namespace qax
