// What the processor's vector units can run, asked once per process.  The
// inference runtime and the matcher choose their kernels from it at run
// time, so one build serves every x86-64 machine.
#pragma once

namespace Quillane {
namespace Util {

struct CpuFeatures {
    bool avx2Fma = false;  // AVX2 with fused multiply-add
    bool avx512f = false;
    bool avx512bw = false;  // 16-bit integer arithmetic on 512-bit vectors
};

inline const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = [] {
        CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        f.avx2Fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        f.avx512f = f.avx2Fma && __builtin_cpu_supports("avx512f");
        f.avx512bw = f.avx512f && __builtin_cpu_supports("avx512bw");
#endif
        return f;
    }();
    return features;
}

}  // namespace Util
}  // namespace Quillane
