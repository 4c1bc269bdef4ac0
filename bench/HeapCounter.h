// Counts the heap bytes held by the benchmark program: every operator new and
// delete of the program goes through the counter while counting is on.
#pragma once

#include <cstdint>

namespace qax::bench {

// Starts counting from zero.
void StartHeapCount();
// Bytes allocated and not yet released since StartHeapCount; stops counting.
std::int64_t StopHeapCount();

}  // namespace qax::bench
