// Scan, MSH and escaping, each beside a plain baseline that only splits the same
// bytes into lines and '|' fields as string_views.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/UDMHL7.h>

#include "Baseline.h"

namespace {

using qax::bench::ReadWhole;
using qax::bench::SplitLinesAndFields;

// Also the count the scan must find: the BHS and BTS lines around the messages must not add to it.
constexpr int kMessages = 20000;

// Five lines a message plus BHS and BTS, 100,002 lines, each ended by CR alone. Ids run from
// 100000 to 119999, always six digits, so every message has the same length.
std::string MakeExport() {
    std::string text = "BHS|^~\\&|TARVEX|FAC|||20111027143005\r";
    for (int i = 0; i < kMessages; ++i) {
        const std::string id = std::to_string(100000 + i);
        text += "MSH|^~\\&|TARVEX|FAC|PLOMEX|RWB|20111027143005||ADT^A08|MSG" + id +
                "|P|2.3|||||CA|ASCII\r";
        text += "EVN|A08|20111027143005|||OP123^Tremblay^Marie\r";
        // The literal is broken after \xE9 because the b, e and c of "bec" are hex digits and
        // would be read as part of the escape.
        text += "PID|0001||" + id +
                "^^^HOSP^MR||Gagn\xE9^Fran\xE7ois^J||19560412|M|||"
                "12 rue Principale^App 3^Qu\xE9"
                "bec^QC^G1R 2B5^CA||(418)555-0123^PRN^PH^^1^418^5550123\r";
        text += "PV1|0001|I|MED^204^B^HOSP||||1234^Roy^Paul|||MED||||||||||V" + id + "\r";
        text += "ZI1|0001|ABC|DEF\r";
    }
    text += "BTS|" + std::to_string(kMessages) + "\r";
    return text;
}

// The export written once to a temporary file, removed at exit.
struct ExportFile {
    // The size is taken from the text in memory, and binary mode keeps the file the same length.
    // The unnamed ofstream is destroyed at the end of its statement, which flushes and closes the
    // file before any benchmark opens it.
    ExportFile() {
        char name[] = "/tmp/qaxhl7-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
        const std::string text = MakeExport();
        size = text.size();
        std::ofstream(path, std::ios::binary) << text;
    }
    ~ExportFile() { std::remove(path.c_str()); }
    std::string path;
    std::size_t size = 0;
};

// Built on the first call, which each benchmark makes before its loop, so that writing the file is
// not timed.
const ExportFile& Export() {
    static const ExportFile file;
    return file;
}

void BM_ExportScan(benchmark::State& state) {
    const ExportFile& file = Export();
    for (auto _ : state) {
        qax::HL7FileScan scan(file.path);
        std::vector<std::string> message;
        int count = 0;
        while (scan.Next(message)) ++count;
        // Turns a scan that loses or splits messages into an error instead of a misleading rate.
        if (count != kMessages) state.SkipWithError("wrong message count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size));
}
BENCHMARK(BM_ExportScan)->Unit(benchmark::kMillisecond);

// Covers the same file and reports the same byte count as BM_ExportScan, so the two rates compare
// directly. Reading the file is inside the loop for both.
void BM_ExportScanBaseline(benchmark::State& state) {
    const ExportFile& file = Export();
    for (auto _ : state) {
        const std::string text = ReadWhole(file.path, file.size);
        benchmark::DoNotOptimize(SplitLinesAndFields(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size));
}
BENCHMARK(BM_ExportScanBaseline)->Unit(benchmark::kMillisecond);

const std::string kMshLine =
    "MSH|^~\\&|TARVEX|FAC|PLOMEX|RWB|20111027143005||ADT^A08|MSG100042|P|2.3|||||CA|ASCII";

void BM_MshParse(benchmark::State& state) {
    for (auto _ : state) {
        // A new segment in each pass, so its construction is timed and no field is left over from
        // the pass before.
        qax::TSegment_MSH msh;
        msh.LireSegment(kMshLine);
        benchmark::DoNotOptimize(msh);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MshParse);

void BM_MshGenerate(benchmark::State& state) {
    qax::TSegment_MSH msh;
    // Parsed once outside the loop; only the generation is measured.
    msh.LireSegment(kMshLine);
    for (auto _ : state) benchmark::DoNotOptimize(msh.GenererSegment());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MshGenerate);

void BM_MshBaseline(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SplitLinesAndFields(kMshLine));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MshBaseline);

// Nineteen values split by '|', so none can contain that character. Three hold other HL7
// delimiters: one has '^', one '&' and '~', one a backslash. The other sixteen are ordinary text.
const std::string kFieldValues =
    "Tremblay|Marie-Eve|12 rue Principale|App 3|Quebec|G1R 2B5|(418)555-0123|MED|204|B|"
    "Diabete type 2 ^ suivi|A&B~C|C:\\dossier|HOSP|MR|19560412|1234|Roy|Paul";

void BM_EchapperTexte(benchmark::State& state) {
    std::vector<std::string_view> values;
    std::string_view rest = kFieldValues;
    // Each turn takes the text before the next bar. Paul, after the last bar, is not reached by
    // the loop and is added below it. The views point into kFieldValues and copy nothing, and the
    // splitting is finished before timing starts.
    for (std::size_t bar; (bar = rest.find('|')) != std::string_view::npos;) {
        values.push_back(rest.substr(0, bar));
        rest.remove_prefix(bar + 1);
    }
    values.push_back(rest);
    for (auto _ : state) {
        for (const std::string_view value : values) {
            benchmark::DoNotOptimize(qax::EchapperTexte(value));
        }
    }
    // One pass counts as 19 items. The bytes are those of the whole text, its 18 bars included, to
    // match the baseline's figure.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFieldValues.size()));
}
BENCHMARK(BM_EchapperTexte);

void BM_EchapperTexteBaseline(benchmark::State& state) {
    // Splits the same text in each pass but escapes nothing, while the benchmark above splits once
    // and times only the escaping.
    for (auto _ : state) benchmark::DoNotOptimize(SplitLinesAndFields(kFieldValues));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFieldValues.size()));
}
BENCHMARK(BM_EchapperTexteBaseline);

}  // namespace
