// Parsing and generating filled patient (PID) and visit (PV1) segments, beside a
// plain baseline that only splits the same line on '|' into string_views; and
// the size of every segment class, in the benchmark's context lines.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include <qaxhl7/UHL7.h>

namespace {

constexpr std::string_view kPid =
    "PID|0001||7654321^^^HOSP^MR^0001|A11^^^RAMQ^NI^0001~B22^^^HOSP^PI^0002|Gagnon^Francois^J"
    "||19560412|M|Gagnon^Frank|W^Blanc|12 rue Principale^App 3^Quebec^QC^G1R 2B5^CA^H"
    "|CA|(418)555-0123^PRN^PH^^1^418^5550123|(418)555-9876^WPN^PH^^1^418^5559876^22"
    "|FR^Francais|M^Marie|CAT^Catholique|V123456^^^HOSP^AN|123-456-789|GAGF56041299"
    "|M987^^^HOSP^MR|N^Non|Quebec|N|1|CA^Canada|N^Non|CA^Canada||N";
constexpr std::string_view kPv1 =
    "PV1|0001|I|MED^204^B^HOSP^^^PAV-A^2^Medecine||||1234^Roy^Paul^^^DR~5678^Lavoie^Anne^^^DR"
    "|2345^Cote^Luc^^^DR|3456^Morin^Eve^^^DR|MED|||||R|7|N|4567^Girard^Jean^^^DR|I|V123456^^^HOSP"
    "|PUB||||||||||||||||||HOSP|||||20240131142530|20240205103000|1250.5|800|450.5|0|V2^^^HOSP";

// Splits on '|' into at most 60 parts, as a reader that stores nothing would.
void BM_Baseline_SplitFields(benchmark::State& state, std::string_view line) {
    for (auto _ : state) {
        std::array<std::string_view, qax::MaxFields> parts;
        const std::size_t count = qax::SplitSlots(line, '|', parts);
        benchmark::DoNotOptimize(parts);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

// Splits the fields, then each field into repetitions and components, storing
// nothing: the least any typed reading of the line has to do.
void BM_Baseline_SplitComponents(benchmark::State& state, std::string_view line) {
    for (auto _ : state) {
        std::array<std::string_view, qax::MaxFields> fields;
        const std::size_t count = qax::SplitSlots(line, '|', fields);
        std::size_t parts_seen = 0;
        for (std::size_t f = 0; f < count; ++f) {
            std::array<std::string_view, qax::MaxRepetitions> repetitions;
            const std::size_t reps = qax::SplitSlots(fields[f], '~', repetitions);
            for (std::size_t r = 0; r < reps; ++r) {
                std::array<std::string_view, qax::MaxComponents> components;
                parts_seen += qax::SplitSlots(repetitions[r], '^', components);
                benchmark::DoNotOptimize(components);
            }
        }
        benchmark::DoNotOptimize(parts_seen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

// Reads the line into one segment object, again and again.
template <class T>
void BM_Parse(benchmark::State& state, std::string_view line) {
    T segment;
    for (auto _ : state) {
        segment.LireSegment(line);
        benchmark::DoNotOptimize(segment);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

// A fresh segment per line, as a message reading a file makes them.
template <class T>
void BM_ConstructAndParse(benchmark::State& state, std::string_view line) {
    for (auto _ : state) {
        T segment(1);
        segment.LireSegment(line);
        benchmark::DoNotOptimize(segment);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

template <class T>
void BM_Generate(benchmark::State& state, std::string_view line) {
    T segment;
    segment.LireSegment(line);
    for (auto _ : state) benchmark::DoNotOptimize(segment.GenererSegment());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void BM_Parse_PID(benchmark::State& s) {
    BM_Parse<qax::TSegment_PID>(s, kPid);
}
void BM_ConstructAndParse_PID(benchmark::State& s) {
    BM_ConstructAndParse<qax::TSegment_PID>(s, kPid);
}
void BM_Generate_PID(benchmark::State& s) {
    BM_Generate<qax::TSegment_PID>(s, kPid);
}
void BM_Parse_PV1(benchmark::State& s) {
    BM_Parse<qax::TSegment_PV1_QAX>(s, kPv1);
}
void BM_ConstructAndParse_PV1(benchmark::State& s) {
    BM_ConstructAndParse<qax::TSegment_PV1_QAX>(s, kPv1);
}
void BM_Generate_PV1(benchmark::State& s) {
    BM_Generate<qax::TSegment_PV1_QAX>(s, kPv1);
}

BENCHMARK_CAPTURE(BM_Baseline_SplitFields, PID, kPid);
BENCHMARK_CAPTURE(BM_Baseline_SplitComponents, PID, kPid);
BENCHMARK(BM_Parse_PID);
BENCHMARK(BM_ConstructAndParse_PID);
BENCHMARK(BM_Generate_PID);
BENCHMARK_CAPTURE(BM_Baseline_SplitFields, PV1, kPv1);
BENCHMARK_CAPTURE(BM_Baseline_SplitComponents, PV1, kPv1);
BENCHMARK(BM_Parse_PV1);
BENCHMARK(BM_ConstructAndParse_PV1);
BENCHMARK(BM_Generate_PV1);

// sizeof of each segment class, printed with the benchmark's context.
const bool kSizesAdded = [] {
#define QAX_SIZE(type) \
    benchmark::AddCustomContext("sizeof(" #type ")", std::to_string(sizeof(qax::type)))
    QAX_SIZE(TSegment_MSH);
    QAX_SIZE(TSegment_EVN);
    QAX_SIZE(TSegment_PID);
    QAX_SIZE(TSegment_NK1);
    QAX_SIZE(TSegment_PV1_QAX);
    QAX_SIZE(TSegment_PV2);
    QAX_SIZE(TSegment_ZV1_QAX);
    QAX_SIZE(TSegment_ZV2_QAX);
    QAX_SIZE(TSegment_ZI1);
    QAX_SIZE(TSegment_ZI3);
    QAX_SIZE(TSegment_MRG);
    QAX_SIZE(TSegment_DG1);
    QAX_SIZE(TSegment_OBX);
    QAX_SIZE(TSegment_SCH);
    QAX_SIZE(TSegment_NTE);
    QAX_SIZE(TSegment_RGS);
    QAX_SIZE(TSegment_AIS);
    QAX_SIZE(TSegment_AIG);
    QAX_SIZE(TSegment_AIL);
    QAX_SIZE(TSegment_AIP);
    QAX_SIZE(TSegment_ZS1);
    QAX_SIZE(TSegment_ZV5);
    QAX_SIZE(TSegment_ZS3);
    QAX_SIZE(TSegment_MSA);
    QAX_SIZE(TSegment_ERR);
    QAX_SIZE(TSegment_QPD);
    QAX_SIZE(TSegment_QRI);
#undef QAX_SIZE
    return true;
}();

}  // namespace
