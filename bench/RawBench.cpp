// The message as written on the generated export of 20,000 messages: three
// places taken from every message (what `get` does) against a plain split of the
// same bytes into messages, lines, fields and components, and the pieces of the
// layer on their own (the raw file reader, a walk of every value).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/RawFileReader.h>
#include <qaxhl7/RawMessage.h>

#include "Baseline.h"
#include "ExportGenerator.h"

namespace {

using qax::bench::ReadWhole;
using qax::bench::SetRates;

constexpr int kMessages = 20000;

struct ExportFile {
    ExportFile() {
        char name[] = "/tmp/qaxhl7-rawbench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
        size = qax::bench::WriteExportFile(path, kMessages);
    }
    ~ExportFile() { std::remove(path.c_str()); }
    std::string path;
    std::uint64_t size = 0;
};

const ExportFile& Export() {
    static const ExportFile file;
    return file;
}

// The baseline: the file read whole, cut into lines, every line into '|' fields
// and every field into '^' components, as views; a message counted at each MSH.
void BM_RawPlainSplit(benchmark::State& state) {
    const ExportFile& file = Export();
    for (auto _ : state) {
        const std::string bytes = ReadWhole(file.path, file.size);
        std::string_view text = bytes;
        int messages = 0;
        std::size_t components = 0;
        while (!text.empty()) {
            const auto stop = std::find_if(text.begin(), text.end(),
                                           [](char c) { return c == '\r' || c == '\n'; });
            const auto end = static_cast<std::size_t>(stop - text.begin());
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == text.size() ? end : end + 1);
            if (line.starts_with("MSH|")) ++messages;
            while (true) {
                const std::size_t bar = line.find('|');
                std::string_view field = line.substr(0, bar);
                while (true) {
                    const std::size_t caret = field.find('^');
                    benchmark::DoNotOptimize(field.substr(0, caret));
                    ++components;
                    if (caret == std::string_view::npos) break;
                    field.remove_prefix(caret + 1);
                }
                if (bar == std::string_view::npos) break;
                line.remove_prefix(bar + 1);
            }
        }
        benchmark::DoNotOptimize(components);
        if (messages != kMessages) state.SkipWithError("wrong message count");
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_RawPlainSplit)->Unit(benchmark::kMillisecond);

// What `get FILE --field MSH-10 --field PID-3.1 --field PID-5` does for each
// message: the raw file reader, the message as written, three decoded places.
void BM_RawGetThreePlaces(benchmark::State& state) {
    const ExportFile& file = Export();
    const qax::Place places[] = {qax::Place::Parse("MSH-10"), qax::Place::Parse("PID-3.1"),
                                 qax::Place::Parse("PID-5")};
    for (auto _ : state) {
        qax::RawFileReader reader(file.path);
        qax::RawFileMessage message;
        int messages = 0;
        std::string value;
        while (reader.Next(message)) {
            ++messages;
            const qax::RawMessage raw{std::string(message.bytes)};
            for (const qax::Place& place : places) {
                value = raw.Decoded(place);
                benchmark::DoNotOptimize(value.data());
            }
        }
        if (messages != kMessages) state.SkipWithError("wrong message count");
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_RawGetThreePlaces)->Unit(benchmark::kMillisecond);

// The raw file reader alone: every message's bytes, number and offset.
void BM_RawFileReader(benchmark::State& state) {
    const ExportFile& file = Export();
    for (auto _ : state) {
        qax::RawFileReader reader(file.path);
        qax::RawFileMessage message;
        int messages = 0;
        while (reader.Next(message)) {
            ++messages;
            benchmark::DoNotOptimize(message.bytes.data());
        }
        if (messages != kMessages) state.SkipWithError("wrong message count");
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_RawFileReader)->Unit(benchmark::kMillisecond);

// Every non-empty value of every message with its place (what `show` lists).
void BM_RawWalkEveryValue(benchmark::State& state) {
    const ExportFile& file = Export();
    for (auto _ : state) {
        qax::RawFileReader reader(file.path);
        qax::RawFileMessage message;
        std::size_t values = 0;
        while (reader.Next(message)) {
            const qax::RawMessage raw{std::string(message.bytes)};
            raw.Walk([&](const qax::RawItem& item) {
                benchmark::DoNotOptimize(item.raw.data());
                ++values;
            });
        }
        benchmark::DoNotOptimize(values);
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_RawWalkEveryValue)->Unit(benchmark::kMillisecond);

}  // namespace
