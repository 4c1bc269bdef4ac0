/*
 * Draws one line on stderr, rewritten in place after a carriage return, and formats the byte
 * counts it shows. Update ignores calls within 100 ms of construction or of the last draw; the
 * others pass through ProgressText to Draw. drawn_ holds the widest text so far, which Draw pads
 * to and the destructor blanks out.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qax::cli {

namespace {

constexpr std::chrono::milliseconds kInterval{100};

void WriteStderr(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n <= 0) return;  // a progress line is not worth an error
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string FormatBytes(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded to three digits, 999.95 kB reads as 1.00 MB.
    while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    // The limits sit where rounding would add a digit: 9.996 with two decimals would read 10.00,
    // so it gets one and reads 10.0. A count of 12345678 arrives as 12.345678 MB and prints as
    // 12.3 MB.
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kUnits[unit]);
    return text;
}

std::string ProgressText(std::uint64_t done, std::uint64_t total) {
    std::string text = FormatBytes(done);
    if (total == 0) return text;
    // Multiplied as double, since done * 100 could overflow 64 bits. The fraction is cut, so 999
    // of 1000 gives 99, and a `done` beyond `total` stays at 100.
    const std::uint64_t percent =
        done >= total ? 100
                      : static_cast<std::uint64_t>(static_cast<double>(done) * 100.0 /
                                                   static_cast<double>(total));
    text += " of ";
    text += FormatBytes(total);
    text += " (";
    text += std::to_string(percent);
    text += "%)";
    return text;
}

Progress::Progress(std::uint64_t total)
    : total_(total),
      active_(::isatty(STDERR_FILENO) == 1),
      last_(std::chrono::steady_clock::now()) {}

void Progress::Update(std::uint64_t done) {
    if (!active_) return;
    // A short run ends before the first interval and draws nothing.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return;
    last_ = now;
    Draw(ProgressText(done, total_));
}

void Progress::Draw(const std::string& text) {
    std::string line(1, '\r');
    line += text;
    // Blanks over what is left of a longer previous line.
    if (text.size() < drawn_) line.append(drawn_ - text.size(), ' ');
    drawn_ = std::max(drawn_, text.size());
    WriteStderr(line);
}

Progress::~Progress() {
    if (drawn_ == 0) return;
    // A carriage return, drawn_ blanks and another return: the line is wiped and the cursor is
    // back at its start for whatever is printed next.
    std::string blank(drawn_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    WriteStderr(blank);
}

}  // namespace qax::cli
