/*
 * Registers the `survey` command, which gathers the greatest length of each piece over all
 * messages into one keyed list and prints it once the loop has ended. Each message's lines are
 * converted to UTF-8 and added to that shared list, so the result is cumulative and nothing can be
 * printed per message. The list then goes out either as a table or as its nested form.
 */
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/Message.h>
#include <qaxhl7/MessageLines.h>
#include <qaxhl7/Survey.h>
#include "Commands.h"
#include "FileLoop.h"

namespace qax::cli {

namespace {

// Lengths are held as text so that the column titles can be a row of the same type and go through
// the same printing.
struct SurveyRow {
    std::string segment;  // the survey's segment key ("PID", "OBX(ARO)")
    std::string piece;    // "PID-5.1", "PID-11[2].3"
    std::string length;
};

std::vector<SurveyRow> SurveyRows(const TKeyedList& survey) {
    std::vector<SurveyRow> rows;
    for (const SurveyPlace& place : SurveyPlaces(survey)) {
        rows.push_back({place.Segment, place.Text(), std::to_string(place.Length)});
    }
    return rows;
}

void PrintTable(const std::vector<SurveyRow>& rows) {
    // The titles set the smallest widths, so an empty survey still prints a well-formed header
    // line.
    SurveyRow header{"SEGMENT", "PIECE", "LENGTH"};
    std::size_t segment_width = header.segment.size();
    std::size_t piece_width = header.piece.size();
    for (const SurveyRow& row : rows) {
        segment_width = std::max(segment_width, row.segment.size());
        piece_width = std::max(piece_width, row.piece.size());
    }
    // The widths cover every row, so the resizes only pad and never cut. With `OBX(ARO)` and
    // `PID-11[2].3` as the longest entries, pieces start at 8 + 2 = 10 and lengths at 10 + 11 + 2
    // = 23.
    auto print = [&](const SurveyRow& row) {
        std::string line = row.segment;
        line.resize(segment_width + 2, ' ');
        line += row.piece;
        line.resize(segment_width + 2 + piece_width + 2, ' ');
        line += row.length;
        std::cout << line << '\n';
    };
    print(header);
    for (const SurveyRow& row : rows) print(row);
}

// Surveys one message; false when it could not be surveyed whole. Its lines
// are held in one buffer: a message of millions of short lines costs its size.
bool SurveyMessage(const LoopMessage& at, TKeyedList& survey, Output& output) {
    // Kept between calls, one per thread, so that later messages can reuse the buffer. `survey`
    // has no such separation and no lock, so calls that share it must not overlap.
    thread_local MessageLines lines;
    lines.Assign(at.Bytes(), [&](std::string_view line) { return at.Utf8(line); });
    // Only conversion errors are turned into a false result here; any other exception leaves the
    // function.
    try {
        SurveyLines(lines, survey);
    } catch (const EConvertError& e) {
        // The survey keeps what the message gave before the error.
        output.err += at.Where() + ": " + e.what() + '\n';
        return false;
    }
    return true;
}

}  // namespace

void AddSurveyCommand(CLI::App& app, int& status) {
    auto* command = AddCommand(
        app, "survey", "Print the greatest length of every piece of every segment over all files",
        "Survey the greatest length of every piece of every segment over all the\n"
        "messages of all the FILEs, and print it as a table, one row per piece\n"
        "measured: the segment key (OBX(ARO), OBX(AR2), OBX(OAC) for observations of\n"
        "those value types), the piece's place (PID-5 a field, PID-5.1 a component,\n"
        "PID-11[2].3 a component of a repetition) and its greatest length in\n"
        "characters of the raw text. A place cut in some messages and whole in others\n"
        "has rows at both levels. A message that cannot be surveyed is named on\n"
        "stderr and the others are surveyed; exit status 1 then, else 0.\n\n"
        "Example:\n"
        "  qaxhl7 survey export.hl7\n"
        "  SEGMENT  PIECE    LENGTH\n"
        "  PID      PID-1    1\n"
        "  PID      PID-3.1  3");
    auto options = std::make_shared<LoopOptions>();
    auto tree = std::make_shared<bool>(false);
    AddLoopOptions(*command, *options, false);
    command->add_flag("--tree", *tree,
                      "print the survey's nested keyed lists instead, one entry per line,\n"
                      "indented by two blanks per level");
    command->callback([options, tree, &status] {
        // Declared outside the handler, which takes it by reference, so that every message of
        // every file adds to the same list.
        TKeyedList survey;
        FileLoop loop(*options);
        // Nothing is printed before the table.
        loop.ProgressOverOutput = true;
        if (!loop.Run([&survey](const LoopMessage& at, Output& output) {
                return SurveyMessage(at, survey, output);
            })) {
            status = 1;
        }
        // Reached after a failed run too: the status is already 1, and what could be surveyed is
        // still printed.
        if (*tree) {
            const std::string text = FormatKeyedList(survey);
            std::cout << text;
            // Ends the output with exactly one added newline where the text lacks it; an empty
            // survey prints nothing in this form, not even a blank line.
            if (!text.empty() && !text.ends_with('\n')) std::cout << '\n';
        } else {
            PrintTable(SurveyRows(survey));
        }
    });
}

}  // namespace qax::cli
