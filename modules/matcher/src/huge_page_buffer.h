// Growable storage of floats for the record table's rows, on huge pages
// where the kernel grants them.
//
// A scan streams through every row once, so each 4 KB page costs a TLB miss
// and a page walk that a 2 MB page spreads over 512 times as many bytes.
// Transparent huge pages are often enabled only for memory that asks for
// them, so a buffer of 2 MB or more is mapped on its own, 2 MB aligned and
// sized in whole 2 MB units, and marked with MADV_HUGEPAGE.  When the
// mapping or the advice is refused the buffer still works on ordinary pages;
// a smaller buffer lives on the heap.  Growth is geometric and copies the
// contents once, so appending a row costs no allocation of its own.
#pragma once

#include <cstddef>

namespace Quillane {

class HugePageBuffer {
public:
    // The size from which a buffer is mapped on its own with the advice.
    static constexpr size_t kHugePageBytes = size_t(2) << 20;

    HugePageBuffer() = default;
    ~HugePageBuffer();
    HugePageBuffer(const HugePageBuffer&) = delete;
    HugePageBuffer& operator=(const HugePageBuffer&) = delete;
    HugePageBuffer(HugePageBuffer&& other) noexcept;
    HugePageBuffer& operator=(HugePageBuffer&& other) noexcept;

    float* data() { return values; }
    const float* data() const { return values; }
    size_t size() const { return count; }
    size_t capacity() const { return room; }

    // Room for `n` floats in all, without changing the size.
    void reserve(size_t n);
    // New floats are zero; shrinking keeps the memory.
    void resize(size_t n);
    // Frees the memory; the buffer is then empty.
    void release();
    // Whether the current memory is a mapping that the kernel accepted the
    // huge-page advice for (false for heap memory and for an empty buffer).
    bool hugePagesAdvised() const { return advised; }

private:
    void swap(HugePageBuffer& other) noexcept;

    float* values = nullptr;
    size_t count = 0;
    size_t room = 0;           // floats
    size_t mappedBytes = 0;    // 0: heap memory (or none)
    bool advised = false;
};

}  // namespace Quillane
