// Reading and writing a person (XCN) and a telephone number (XTN), beside a
// plain baseline that only splits the same bytes on '^' into string_views.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include <qaxhl7/UHL7.h>

namespace {

// Fifteen components, exactly as many as the baseline's array holds, so the split ends on the
// missing '^' after NR and no component is dropped.
constexpr std::string_view kXcn = "OP12345^Tremblay&d^Marie^J^JR^DR^MD^ST^AA^L^CD^CI^IT^AF^NR";
// Nine components, so the baseline leaves the last six views of its array empty.
constexpr std::string_view kXtn = "(418)555-0123^PRN^P^X^1^418^5550123^12^Bureau";

// Splits on '^' into at most 15 parts, as a reader that stores nothing would.
void BM_Baseline_SplitComponents(benchmark::State& state, std::string_view text) {
    for (auto _ : state) {
        std::array<std::string_view, 15> parts;
        std::string_view rest = text;
        std::size_t count = 0;
        // When no '^' is left, find gives npos and substr(0, npos) takes the whole rest, so the
        // last component is stored before the break. A text ending in '^' gives one more, empty
        // part.
        while (count < parts.size()) {
            const std::size_t at = rest.find('^');
            parts[count++] = rest.substr(0, at);
            if (at == std::string_view::npos) break;
            rest.remove_prefix(at + 1);
        }
        benchmark::DoNotOptimize(parts);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The value is built anew in each pass, so its construction and destruction are timed along with
// LireComposite, and nothing read in one pass is left for the next.
template <class T>
void BM_Parse(benchmark::State& state, std::string_view text) {
    for (auto _ : state) {
        T value;
        value.LireComposite(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <class T>
void BM_Generate(benchmark::State& state, std::string_view text) {
    // Read once before the loop, so that only GenererComposite and the release of its string are
    // timed. The byte rate counts the text read, not the string produced.
    T value;
    value.LireComposite(text);
    for (auto _ : state) {
        std::string out = value.GenererComposite();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_XCN_Parse(benchmark::State& state) {
    BM_Parse<qax::TCompositeXCN>(state, kXcn);
}
void BM_XCN_Generate(benchmark::State& state) {
    BM_Generate<qax::TCompositeXCN>(state, kXcn);
}
void BM_XTN_Parse(benchmark::State& state) {
    BM_Parse<qax::TCompositeXTN>(state, kXtn);
}
void BM_XTN_Generate(benchmark::State& state) {
    BM_Generate<qax::TCompositeXTN>(state, kXtn);
}

BENCHMARK_CAPTURE(BM_Baseline_SplitComponents, XCN, kXcn);
BENCHMARK(BM_XCN_Parse);
BENCHMARK(BM_XCN_Generate);
BENCHMARK_CAPTURE(BM_Baseline_SplitComponents, XTN, kXtn);
BENCHMARK(BM_XTN_Parse);
BENCHMARK(BM_XTN_Generate);

}  // namespace
