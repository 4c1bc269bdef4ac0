// A progress line on stderr for long runs over files: "12.3 MB of 1.08 GB (11%)".
// It is drawn only when stderr is a terminal, at most about ten times a second,
// and cleared when the run ends; with stderr redirected it writes nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qax::cli {

class Progress {
public:
    // `total`: the number of bytes the run will go through.
    explicit Progress(std::uint64_t total);
    // `done`: bytes gone through so far.
    void Update(std::uint64_t done);
    // Clears the line when one was drawn.
    ~Progress();

    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    void Draw(const std::string& text);

    std::uint64_t total_;
    bool active_;
    std::chrono::steady_clock::time_point last_;
    std::size_t drawn_ = 0;  // characters of the line on the terminal
};

// A byte count with three significant digits and a decimal unit: "512 B",
// "12.3 MB", "1.08 GB".
std::string FormatBytes(std::uint64_t bytes);

// The progress text: "12.3 MB of 1.08 GB (11%)"; with no total, the count alone.
std::string ProgressText(std::uint64_t done, std::uint64_t total);

}  // namespace qax::cli
