// What the benchmarks of a whole export share: the plain baseline the library
// is set beside (a file read whole at once, text split into lines and '|'
// fields as string_views, nothing decoded, converted or kept) and the rates a
// benchmark of an export reports.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qax::bench {

// The first `size` bytes of the file, "" when it cannot be opened.
inline std::string ReadWhole(const std::string& path, std::uint64_t size) {
    std::string bytes(size, '\0');
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, size, f));
    std::fclose(f);
    return bytes;
}

// Splits into lines and '|' fields; returns the number of fields.
inline std::size_t SplitLinesAndFields(std::string_view text) {
    std::size_t fields = 0;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (true) {
            const std::size_t bar = line.find('|');
            benchmark::DoNotOptimize(line.substr(0, bar));
            ++fields;
            if (bar == std::string_view::npos) break;
            line.remove_prefix(bar + 1);
        }
    }
    return fields;
}

// Bytes per second over `bytes` a run, and messages per second over `messages`.
inline void SetRates(benchmark::State& state, std::uint64_t bytes, int messages) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["messages"] =
        benchmark::Counter(messages, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace qax::bench
