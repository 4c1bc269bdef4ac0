/*
 * Replaces the global operator new and delete, so C++ allocations throughout the program pass
 * through Allocate and Release. Between StartHeapCount and StopHeapCount these add and subtract
 * block sizes in one shared total; outside that span they only allocate and free. Direct calls to
 * malloc are not counted.
 */
#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace qax::bench {

namespace {

// Atomic because any thread may allocate. Both have constant initial values, so they are ready
// even for allocations made before main.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> held{0};

void* Allocate(std::size_t size, std::size_t alignment) {
    // malloc(0) may return null, which operator new would take for a failure.
    if (size == 0) size = 1;
    // An alignment of 0 means none was asked for and goes to malloc. Otherwise the size is rounded
    // up to a multiple of the alignment: 100 bytes aligned to 64 become 128.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr) return nullptr;
    // Usable sizes on both sides, so that a block counts the same when released.
    if (counting.load(std::memory_order_relaxed)) {
        held.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) return;
    if (counting.load(std::memory_order_relaxed)) {
        // The size must be read before free, while the block still exists. A block allocated
        // before counting began is subtracted too, so the total can fall below zero; hence the
        // signed type.
        held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    std::free(p);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = Allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void StartHeapCount() {
    // Reset before switching on, so that an allocation by another thread is not wiped out.
    held = 0;
    counting = true;
}

std::int64_t StopHeapCount() {
    counting = false;
    return held.load();
}

}  // namespace qax::bench

using qax::bench::Allocate;
using qax::bench::AllocateOrThrow;
using qax::bench::Release;

void* operator new(std::size_t size) {
    return AllocateOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
// The nothrow forms call Allocate directly and return null on failure; an exception leaving a
// noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0);
}
// All forms of delete end in the same Release: free accepts blocks from both malloc and
// aligned_alloc, so the size and alignment arguments are not needed.
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
