#include "similarity_kernels.h"

#include <atomic>
#include <cstring>

#include "similarity_kernels_x86.h"
#include "util/cpu_features.h"

namespace Quillane {
namespace Kernels {
namespace {

// Packed values live in float storage; reading them through memcpy keeps the
// compiler's type-based aliasing rules out of it (the vector loads of the
// other forms are exempt by definition).
inline int32_t load16(const int16_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float dotFloatPortable(const float* a, const float* b, size_t n) {
    // Four partial sums let the compiler keep several multiply-adds in
    // flight even without vector instructions.
    float s0 = 0.f, s1 = 0.f, s2 = 0.f, s3 = 0.f;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

int32_t dotInt16Portable(const int16_t* a, const int16_t* b, size_t n) {
    // Unsigned arithmetic wraps like the vector lanes do; signed overflow
    // would be undefined.
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += static_cast<uint32_t>(load16(a + i) * load16(b + i));
    return static_cast<int32_t>(s);
}

void dotFloatRowsPortable(const float* probe, const float* rows, size_t n, size_t count, float* scores) {
    for (size_t r = 0; r < count; ++r) scores[r] = dotFloatPortable(probe, rows + r * n, n);
}

void dotInt16RowsPortable(const int16_t* probe, const int16_t* rows, size_t n, size_t count, int32_t* sums) {
    for (size_t r = 0; r < count; ++r) sums[r] = dotInt16Portable(probe, rows + r * n, n);
}

void dotInt16BlocksPortable(const int16_t* probe, const int16_t* rows, const size_t* ends, size_t blocks,
                            size_t count, int32_t* sums) {
    const size_t n = ends[blocks - 1];
    for (size_t r = 0; r < count; ++r, sums += blocks)
        for (size_t k = 0, begin = 0; k < blocks; begin = ends[k++])
            sums[k] = dotInt16Portable(probe + begin, rows + r * n + begin, ends[k] - begin);
}

const DotKernels kPortable{dotFloatPortable,     dotInt16Portable,       dotFloatRowsPortable,
                           dotInt16RowsPortable, dotInt16BlocksPortable, "portable"};

}  // namespace

std::vector<const DotKernels*> supportedDotKernels() {
    std::vector<const DotKernels*> sets;
#if QL_KERNELS_X86
    const Util::CpuFeatures& cpu = Util::cpuFeatures();
    if (cpu.avx512bw) sets.push_back(&avx512DotKernels());
    if (cpu.avx2Fma) sets.push_back(&avx2DotKernels());
#endif
    sets.push_back(&kPortable);
    return sets;
}

namespace {

std::atomic<const DotKernels*>& chosenKernels() {
    static std::atomic<const DotKernels*> chosen{supportedDotKernels().front()};
    return chosen;
}

}  // namespace

const DotKernels& dotKernels() { return *chosenKernels().load(std::memory_order_relaxed); }

void chooseDotKernels(const DotKernels& kernels) { chosenKernels().store(&kernels); }

const DotKernels& portableDotKernels() { return kPortable; }

}  // namespace Kernels
}  // namespace Quillane
