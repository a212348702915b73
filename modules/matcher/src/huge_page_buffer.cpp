#include "huge_page_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace Quillane {

namespace {

constexpr size_t kHeapAlignment = 64;  // one cache line, for the vector loads

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

struct Memory {
    float* values = nullptr;
    size_t mappedBytes = 0;
    bool advised = false;
};

// `bytes` is a multiple of kHugePageBytes.  Maps one huge page more than
// asked and trims both ends, which leaves a 2 MB aligned range: the kernel
// only backs whole aligned 2 MB ranges with huge pages.  Null when the
// kernel refuses the mapping.
Memory mapAligned(size_t bytes) {
    const size_t unit = HugePageBuffer::kHugePageBytes;
    void* raw = ::mmap(nullptr, bytes + unit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return {};
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = roundUp(start, unit);
    if (aligned != start) ::munmap(raw, aligned - start);
    const size_t tail = start + unit - aligned;
    if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    Memory memory;
    memory.values = reinterpret_cast<float*>(aligned);
    memory.mappedBytes = bytes;
    // Refused when the kernel has no transparent huge pages: ordinary pages
    // then, and the buffer works all the same.
    memory.advised = ::madvise(memory.values, bytes, MADV_HUGEPAGE) == 0;
    return memory;
}

Memory allocate(size_t floats) {
    const size_t bytes = floats * sizeof(float);
    if (bytes >= HugePageBuffer::kHugePageBytes) {
        Memory memory = mapAligned(roundUp(bytes, HugePageBuffer::kHugePageBytes));
        if (memory.values) return memory;
    }
    Memory memory;
    memory.values = static_cast<float*>(::operator new(bytes, std::align_val_t(kHeapAlignment)));
    return memory;
}

void releaseMemory(float* values, size_t mappedBytes) {
    if (!values) return;
    if (mappedBytes != 0)
        ::munmap(values, mappedBytes);
    else
        ::operator delete(values, std::align_val_t(kHeapAlignment));
}

}  // namespace

HugePageBuffer::~HugePageBuffer() { releaseMemory(values, mappedBytes); }

HugePageBuffer::HugePageBuffer(HugePageBuffer&& other) noexcept { swap(other); }

HugePageBuffer& HugePageBuffer::operator=(HugePageBuffer&& other) noexcept {
    HugePageBuffer(std::move(other)).swap(*this);
    return *this;
}

void HugePageBuffer::swap(HugePageBuffer& other) noexcept {
    std::swap(values, other.values);
    std::swap(count, other.count);
    std::swap(room, other.room);
    std::swap(mappedBytes, other.mappedBytes);
    std::swap(advised, other.advised);
}

void HugePageBuffer::reserve(size_t n) {
    if (n <= room) return;
    Memory memory = allocate(n);  // throws std::bad_alloc with nothing changed
    if (count != 0) std::memcpy(memory.values, values, count * sizeof(float));
    releaseMemory(values, mappedBytes);
    values = memory.values;
    mappedBytes = memory.mappedBytes;
    advised = memory.advised;
    // A mapping is whole 2 MB units; the rest of the last one is usable.
    room = mappedBytes != 0 ? mappedBytes / sizeof(float) : n;
}

void HugePageBuffer::resize(size_t n) {
    if (n > room) reserve(std::max(n, 2 * room));
    if (n > count) std::memset(values + count, 0, (n - count) * sizeof(float));
    count = n;
}

void HugePageBuffer::release() { HugePageBuffer().swap(*this); }

}  // namespace Quillane
