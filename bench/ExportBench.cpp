// Reading a realistic export file of 20,000 messages (ExportGenerator.h): a plain
// baseline that splits the bytes into lines and '|' fields as string_views, the
// file scan, the streaming typed reader, LireFichier_Tarvexdale into a group with
// the heap the group keeps, and the length survey.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/DMHL7.h>
#include <qaxhl7/GroupMessage.h>
#include <qaxhl7/HL7FileScan.h>
#include <qaxhl7/Survey.h>

#include "Baseline.h"
#include "ExportGenerator.h"
#include "HeapCounter.h"

namespace {

using qax::bench::ReadWhole;
using qax::bench::SetRates;
using qax::bench::SplitLinesAndFields;

constexpr int kMessages = 20000;

// mkstemp writes the chosen name over the X's, so the name must be a writable array. It also
// creates the file, which reserves the name. The descriptor is closed because callers open the
// file again by its path.
std::string TempPath() {
    char name[] = "/tmp/qaxhl7-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return name;
}

// The export written once to a temporary file, removed at exit.
struct ProfileFile {
    // Members are initialised in the order they are declared: path must stay before size, since
    // WriteExportFile needs the finished path to write the file and return its size.
    ProfileFile() : path(TempPath()), size(qax::bench::WriteExportFile(path, kMessages)) {}
    ~ProfileFile() { std::remove(path.c_str()); }
    std::string path;
    std::uint64_t size;
};

// The file is written on the first call. Each benchmark calls this before its timed loop, so
// generating the export is not measured, and later benchmarks share the same file.
const ProfileFile& Profile() {
    static const ProfileFile file;
    return file;
}

void BM_ProfileBaseline(benchmark::State& state) {
    const ProfileFile& file = Profile();
    for (auto _ : state) {
        // The file is read again in each pass, so the baseline pays for file access as the scan
        // and the readers do.
        const std::string text = ReadWhole(file.path, file.size);
        benchmark::DoNotOptimize(SplitLinesAndFields(text));
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_ProfileBaseline)->Unit(benchmark::kMillisecond);

void BM_ProfileScan(benchmark::State& state) {
    const ProfileFile& file = Profile();
    for (auto _ : state) {
        // A scan runs through the file once, so each pass opens a new one. The vector is reused
        // from message to message.
        qax::HL7FileScan scan(file.path);
        std::vector<std::string> message;
        int count = 0;
        while (scan.Next(message)) ++count;
        // Without this check, a scan that ended early would show up as a faster one.
        if (count != kMessages) state.SkipWithError("wrong message count");
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_ProfileScan)->Unit(benchmark::kMillisecond);

void BM_ProfileStreamingRead(benchmark::State& state) {
    const ProfileFile& file = Profile();
    for (auto _ : state) {
        qax::MessageReader reader(file.path);
        std::unique_ptr<qax::TMessage> message;
        int count = 0;
        while (reader.Next(message)) ++count;
        if (count != kMessages) state.SkipWithError("wrong message count");
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_ProfileStreamingRead)->Unit(benchmark::kMillisecond);

void BM_ProfileLireFichier(benchmark::State& state) {
    const ProfileFile& file = Profile();
    qax::TDMHL7 module;
    for (auto _ : state) {
        // The group is new in each pass, so GMess holds the messages of one reading and its size
        // can be compared with kMessages. The module is kept across passes.
        auto group = std::make_unique<qax::TGroupMessage>();
        const std::string error = module.LireFichier_Tarvexdale(file.path, *group, nullptr);
        if (!error.empty() || group->GMess.size() != kMessages) {
            state.SkipWithError(error.empty() ? "wrong message count" : error.c_str());
        }
        // Releasing 20,000 messages takes time of its own; the pause keeps it out of the reading
        // time.
        state.PauseTiming();
        group.reset();
        state.ResumeTiming();
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_ProfileLireFichier)->Unit(benchmark::kMillisecond);

// Heap kept by the group once the file is read, per message.
void BM_ProfileRetainedHeap(benchmark::State& state) {
    // Called before StartHeapCount, so that strings used to generate the export are not counted.
    const ProfileFile& file = Profile();
    qax::TDMHL7 module;
    std::int64_t retained = 0;
    for (auto _ : state) {
        // The group object itself is allocated before counting starts; only what the reading adds
        // and still holds is counted.
        auto group = std::make_unique<qax::TGroupMessage>();
        qax::bench::StartHeapCount();
        module.LireFichier_Tarvexdale(file.path, *group, nullptr);
        // The count must stop before group.reset(), or the releases would be taken off the total.
        // Each pass overwrites the figure, so the last one is reported: 40,000,000 bytes held
        // would give 2,000 per message.
        retained = qax::bench::StopHeapCount();
        state.PauseTiming();
        group.reset();
        state.ResumeTiming();
    }
    state.counters["retained_bytes_per_message"] =
        static_cast<double>(retained) / static_cast<double>(kMessages);
}
// A single pass is enough, as the result is a byte count and not a time.
BENCHMARK(BM_ProfileRetainedHeap)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ProfileSurvey(benchmark::State& state) {
    const ProfileFile& file = Profile();
    // TrouverMaxLongeur is called on this one constant message for the whole run; what it gathers
    // goes to the survey, which starts empty in each pass.
    const qax::TMessage any;
    for (auto _ : state) {
        qax::TKeyedList survey;
        qax::HL7FileScan scan(file.path);
        std::vector<std::string> message;
        while (scan.Next(message)) any.TrouverMaxLongeur(message, survey);
        benchmark::DoNotOptimize(survey.size());
    }
    SetRates(state, file.size, kMessages);
}
BENCHMARK(BM_ProfileSurvey)->Unit(benchmark::kMillisecond);

// One line of the given size: the scan's throughput must not fall as lines grow.
void BM_ScanOneLongLine(benchmark::State& state) {
    const std::string path = TempPath();
    const auto size = static_cast<std::size_t>(state.range(0));
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // "MSH|" takes 4 bytes of the size, so the line is exactly size bytes long, with no line
        // break at its end. The size must be at least 4, or the subtraction would wrap around.
        const std::string line = "MSH|" + std::string(size - 4, 'x');
        std::fwrite(line.data(), 1, line.size(), f);
        // Closing flushes the line to disk before the first scan opens the file.
        std::fclose(f);
    }
    for (auto _ : state) {
        qax::HL7FileScan scan(path);
        std::vector<std::string> message;
        while (scan.Next(message)) benchmark::DoNotOptimize(message.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    std::remove(path.c_str());
}
// Lines of 1,048,576 and 16,777,216 bytes. A scan whose cost grows linearly shows about the same
// bytes per second for both; one that goes over the line again as it grows shows a lower rate for
// the second.
BENCHMARK(BM_ScanOneLongLine)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
