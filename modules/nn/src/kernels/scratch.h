// Per-thread scratch memory for the kernels.
//
// im2col columns and deconvolution accumulators are needed on every call;
// allocating them each time would dominate small layers.  Each thread keeps
// a few growing buffers (one per slot) that live until the thread ends.
#ifndef QL_NN_KERNELS_SCRATCH_H
#define QL_NN_KERNELS_SCRATCH_H

#include <cstddef>

namespace ncnn {
namespace kernels {

// kScratchColumns, kScratchWeights, kScratchPanel and kScratchPackedA (the
// GEMM kernels' packed operands) are used by the thread that asks; the
// kScratchShared* and kScratchBordered buffers are filled by the calling
// thread (or by all threads, each its own part) and read by every thread
// of one parallel region, so a worker asks for them only for a kernel it
// calls itself, single-threaded (the bands of rows below).
// kScratchBands holds the rows that one band of a chain of layers passes
// from each layer to the next (row_bands.h), in the thread that runs it.
enum ScratchSlot {
    kScratchColumns = 0,
    kScratchWeights,
    kScratchPanel,
    kScratchPackedA,
    kScratchShared,
    kScratchBordered,
    kScratchShared2,
    kScratchShared3,
    kScratchBands,
    kScratchSlots
};

// A buffer of at least n floats, 64-byte aligned, owned by the calling
// thread.  Contents are unspecified; valid until the same thread asks for
// the same slot again.
float* scratch(ScratchSlot slot, size_t n);

// OpenBLAS runs single-threaded inside our own parallel split; this switches
// it once per process (cheap after the first call).
void blas_single_thread();

// True when the CPU supports AVX2 and FMA (checked once) and the ISA limit
// allows it.
bool cpu_has_avx2_fma();

// True when the CPU supports AVX-512 F (checked once) and the limit allows.
bool cpu_has_avx512();

// Caps the instruction sets the kernels may choose, so tests reach the
// AVX2 and portable code paths on a CPU that has more.  Default: no cap.
enum IsaLimit { kIsaBaseline = 0, kIsaAvx2 = 1, kIsaAvx512 = 2 };
void set_isa_limit(IsaLimit limit);

}  // namespace kernels
}  // namespace ncnn

#endif  // QL_NN_KERNELS_SCRATCH_H
