// The profile check of one message whose observations grow: 1,000 to 8,000 OBX
// lines of three kinds, each with a value the class cuts. The time per OBX
// stays flat when the check is linear in the message's segments.
#include <benchmark/benchmark.h>

#include <qaxhl7/ProfileCheck.h>
#include <qaxhl7/RawMessage.h>
#include "ExportGenerator.h"

namespace {

void BM_CheckManyObservations(benchmark::State& state) {
    const qax::RawMessage message(
        qax::bench::ManyObservationsMessage(static_cast<int>(state.range(0))));
    std::size_t findings = 0;
    for (auto _ : state) {
        findings = qax::CheckProfile(message).size();
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckManyObservations)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
