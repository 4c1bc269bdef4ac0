// The profile check of one message whose observations grow: 1,000 to 8,000 OBX
// lines of three kinds, each with a value the class cuts. The time per OBX
// stays flat when the check is linear in the message's segments.
#include <benchmark/benchmark.h>

#include <string>

#include <qaxhl7/ProfileCheck.h>
#include <qaxhl7/RawMessage.h>

namespace {

std::string ManyObservations(int count) {
    std::string text =
        "MSH|^~\\&|APP|FAC|REC|RFAC|20240101120000||ADT^A31|M1|P|2.3\r"
        "EVN|A31|20240101120000\rPID|1||123456^^^HOSP^MR||DOE^JOHN\r";
    const char* kinds[] = {"ARO^Alerte organisme^L", "AR2^Alerte organisme episode^L",
                           "OAC^Antecedent^L"};
    for (int i = 0; i < count; ++i) {
        text += "OBX|" + std::to_string(i + 1) + "|CE|" + kinds[i % 3] +
                "||SARM^Staphylococcus aureus resistant numero " + std::to_string(i) +
                " a la methicilline, isolement requis^O^N^N^20241231||||||F|20240101120000\r";
    }
    return text;
}

void BM_CheckManyObservations(benchmark::State& state) {
    const qax::RawMessage message(ManyObservations(static_cast<int>(state.range(0))));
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
