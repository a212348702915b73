// One fuzz target: a function that takes any bytes and must return without
// crashing, leaking or touching memory outside its buffers.
//
// Every target is built twice.  With QL_FUZZ_LIBFUZZER it is the
// LLVMFuzzerTestOneInput of its own libFuzzer executable (clang, with the
// sanitizers).  Otherwise it registers under its name with the regression
// driver, which replays the saved inputs (regression_cases.cpp and
// regressions/<name>/) in ctest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ql_fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

// Registers a target with the regression driver; returns true.
bool registerTarget(const char* name, TargetFunction function);

// A private, empty folder for the files a target writes (created once per
// process, removed at exit).
const std::string& scratchDir();

// The shared data folder (networks, photos).
inline std::string sharedDir() {
    const char* env = std::getenv("QL_SHARED_DIR");
    return env != nullptr && *env != '\0' ? env : QL_SHARED_DIR;
}

// Ends the process with a message: a fault the sanitizers cannot see (a
// file left behind, an answer that contradicts itself).
[[noreturn]] void fault(const std::string& message);

}  // namespace ql_fuzz

#ifdef QL_FUZZ_LIBFUZZER
#define QL_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define QL_FUZZ_TARGET(name)                                                                 \
    static int ql_fuzz_target_##name(const uint8_t* data, size_t size);                      \
    static const bool ql_fuzz_registered_##name =                                            \
        ql_fuzz::registerTarget(#name, ql_fuzz_target_##name);                               \
    static int ql_fuzz_target_##name(const uint8_t* data, size_t size)
#endif
