// Helpers of the runtime tests: shared data paths, file reading, and the
// kernels' vector code paths.
#ifndef QL_TESTS_NN_TEST_UTIL_H
#define QL_TESTS_NN_TEST_UTIL_H

#include <string>
#include <vector>

#include "kernels/scratch.h"

namespace nn_test {

// The shared data folder: $QL_SHARED_DIR, else the build's default.
std::string shared_dir();
std::string models_dir();

// Whole file; empty when unreadable.
std::vector<unsigned char> read_file(const std::string& path);
// Whole file as text (for param texts), with a terminating zero byte.
std::string read_text(const std::string& path);

// The networks of the models folder with the weight file each one loads.
struct NetworkFiles {
    const char* param;
    const char* weights;
};
extern const NetworkFiles kNetworks[11];

// The vector code paths of the kernels that this CPU runs, each with the
// instruction-set cap that selects it: AVX-512 where the CPU has it, then
// AVX2.  A test of what every path promises runs under each cap, so that a
// CPU with AVX-512 checks the AVX2 code as well.
struct IsaPath {
    ncnn::kernels::IsaLimit limit;
    const char* name;
};
std::vector<IsaPath> vector_isa_paths();

// Caps the kernels' instruction set while it lives.
class IsaCap {
public:
    explicit IsaCap(ncnn::kernels::IsaLimit limit) { ncnn::kernels::set_isa_limit(limit); }
    ~IsaCap() { ncnn::kernels::set_isa_limit(ncnn::kernels::kIsaAvx512); }
    IsaCap(const IsaCap&) = delete;
    IsaCap& operator=(const IsaCap&) = delete;
};

}  // namespace nn_test

#endif  // QL_TESTS_NN_TEST_UTIL_H
