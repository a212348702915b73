// The matcher's side of the one-to-many scan benchmark, loaded by
// faiss_peer.py (through ctypes) into the process that also holds the
// IndexFlatIP peer, so the two scan the same vectors in turn, in one run.
//
// A handle is a memory-only matcher filled with the driver's rows, plus a
// copy of the same bytes in a huge-page buffer for the plain streaming read
// that gives the memory's pace.  Times are seconds of one call.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <immintrin.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "cpp_matcher.h"
#include "huge_page_buffer.h"
#include "scan_split.h"
#include "similarity_kernels.h"
#include "util/thread_pool.h"

using namespace Quillane;

namespace {

// The matcher with its search thread count in the bench's hands.
class BenchMatcher : public CppMatcher {
public:
    using CppMatcher::CppMatcher;
    void setScanThreads(int threads) { scanThreads = threads; }
};

struct Bench {
    size_t slots = 0;
    bool quantised = false;
    const char* model = "zed5";
    size_t records = 0;
    std::unique_ptr<BenchMatcher> matcher;
    Faceprint probe;
    HugePageBuffer stream;
    std::unordered_map<std::string, int64_t> recordOfUUID;  // to name the winner by its row
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A plain read of every byte, summed so the compiler cannot drop the loads:
// with the widest loads the CPU has, so the floor is the lowest a plain
// read reaches.
__attribute__((target("avx512f"))) float streamAvx512(const float* data, size_t n) {
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        a0 = _mm512_add_ps(a0, _mm512_loadu_ps(data + i));
        a1 = _mm512_add_ps(a1, _mm512_loadu_ps(data + i + 16));
        a2 = _mm512_add_ps(a2, _mm512_loadu_ps(data + i + 32));
        a3 = _mm512_add_ps(a3, _mm512_loadu_ps(data + i + 48));
    }
    float lanes[16];
    _mm512_storeu_ps(lanes, _mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)));
    float total = 0.f;
    for (float v : lanes) total += v;
    for (; i < n; ++i) total += data[i];
    return total;
}

__attribute__((target("avx2"))) float streamAvx2(const float* data, size_t n) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        a0 = _mm256_add_ps(a0, _mm256_loadu_ps(data + i));
        a1 = _mm256_add_ps(a1, _mm256_loadu_ps(data + i + 8));
        a2 = _mm256_add_ps(a2, _mm256_loadu_ps(data + i + 16));
        a3 = _mm256_add_ps(a3, _mm256_loadu_ps(data + i + 24));
    }
    __m256 s = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
    float lanes[8];
    _mm256_storeu_ps(lanes, s);
    float total = 0.f;
    for (float v : lanes) total += v;
    for (; i < n; ++i) total += data[i];
    return total;
}

float streamPortable(const float* data, size_t n) {
    float s0 = 0.f, s1 = 0.f, s2 = 0.f, s3 = 0.f;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += data[i];
        s1 += data[i + 1];
        s2 += data[i + 2];
        s3 += data[i + 3];
    }
    for (; i < n; ++i) s0 += data[i];
    return s0 + s1 + s2 + s3;
}

using StreamFn = float (*)(const float*, size_t);

struct StreamRead {
    StreamFn read;
    const char* name;
};

StreamRead streamRead() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return {streamAvx512, "avx512"};
    if (__builtin_cpu_supports("avx2")) return {streamAvx2, "avx2"};
    return {streamPortable, "portable"};
}

}  // namespace

extern "C" {

// A matcher for records of `slots` 4-byte elements, packed 16-bit values
// when `quantised`; with `projected` as well, of the projected templates
// of the full model, which its search scans with early stopping.
void* qlb_create(int slots, int quantised, int projected) {
    static auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    auto* bench = new Bench;
    bench->slots = static_cast<size_t>(slots);
    bench->quantised = quantised != 0;
    ConfigurationOptions options;
    options.dbms = DatabaseManagementSystem::NONE;
    options.fr_vector_compression = bench->quantised;
    if (bench->quantised && projected) {
        options.fr_model = FacialRecognitionModel::FULL;
        bench->model = "vav4";
    }
    bench->matcher = std::make_unique<BenchMatcher>(options, logger);
    return bench;
}

void qlb_destroy(void* handle) { delete static_cast<Bench*>(handle); }

// Appends `count` rows (row after row) through the public enrolment;
// identities repeat every 100,000 records, as in a collection of several
// templates per person.
void qlb_add(void* handle, const float* rows, int64_t count) {
    auto* bench = static_cast<Bench*>(handle);
    Faceprint faceprint;
    faceprint.model_name = bench->model;
    faceprint.model_options.fr_vector_compression = bench->quantised;
    const size_t first = bench->records;
    bench->stream.resize((first + count) * bench->slots);
    std::memcpy(bench->stream.data() + first * bench->slots, rows, count * bench->slots * sizeof(float));
    std::string UUID;
    for (int64_t i = 0; i < count; ++i) {
        faceprint.feature_vector.assign(rows + i * bench->slots, rows + (i + 1) * bench->slots);
        const size_t index = first + static_cast<size_t>(i);
        bench->matcher->enrollIdentity(faceprint, "person-" + std::to_string(index % 100000), UUID);
        bench->recordOfUUID.emplace(UUID, static_cast<int64_t>(index));
    }
    bench->records += count;
}

int qlb_stream_on_huge_pages(void* handle) { return static_cast<Bench*>(handle)->stream.hugePagesAdvised(); }

int qlb_default_threads() { return ScanSplit::defaultThreads(); }

// The vector extensions of this CPU, as the compiler's run-time check sees
// them, separated by blanks.
const char* qlb_cpu_extensions() {
    static const std::string names = [] {
        __builtin_cpu_init();
        std::string s;
        const auto add = [&](bool has, const char* name) {
            if (!has) return;
            if (!s.empty()) s += ' ';
            s += name;
        };
        add(__builtin_cpu_supports("sse4.2"), "sse4.2");
        add(__builtin_cpu_supports("avx"), "avx");
        add(__builtin_cpu_supports("avx2"), "avx2");
        add(__builtin_cpu_supports("fma"), "fma");
        add(__builtin_cpu_supports("f16c"), "f16c");
        add(__builtin_cpu_supports("avxvnni"), "avxvnni");
        add(__builtin_cpu_supports("avx512f"), "avx512f");
        add(__builtin_cpu_supports("avx512dq"), "avx512dq");
        add(__builtin_cpu_supports("avx512cd"), "avx512cd");
        add(__builtin_cpu_supports("avx512bw"), "avx512bw");
        add(__builtin_cpu_supports("avx512vl"), "avx512vl");
        add(__builtin_cpu_supports("avx512ifma"), "avx512ifma");
        add(__builtin_cpu_supports("avx512vbmi"), "avx512vbmi");
        add(__builtin_cpu_supports("avx512vbmi2"), "avx512vbmi2");
        add(__builtin_cpu_supports("avx512vnni"), "avx512vnni");
        add(__builtin_cpu_supports("avx512bitalg"), "avx512bitalg");
        add(__builtin_cpu_supports("avx512vpopcntdq"), "avx512vpopcntdq");
        add(__builtin_cpu_supports("avx512bf16"), "avx512bf16");
        add(__builtin_cpu_supports("avx512fp16"), "avx512fp16");
        add(__builtin_cpu_supports("amx-tile"), "amx-tile");
        add(__builtin_cpu_supports("amx-int8"), "amx-int8");
        add(__builtin_cpu_supports("amx-bf16"), "amx-bf16");
        return s.empty() ? std::string("none") : s;
    }();
    return names.c_str();
}

// The loads of the streaming read: "avx512", "avx2" or "portable".
const char* qlb_stream_loads() { return streamRead().name; }

const char* qlb_kernels() { return Kernels::dotKernels().name; }

// Makes the kernel set of that name the matcher's; 0 when the CPU has no
// such set.
int qlb_use_kernels(const char* name) {
    for (const Kernels::DotKernels* kernels : Kernels::supportedDotKernels())
        if (std::strcmp(kernels->name, name) == 0) {
            Kernels::chooseDotKernels(*kernels);
            return 1;
        }
    return 0;
}

// One search for `probe` (slots floats): top-1 when top is 1, else top-N,
// on at most `threads` threads (0: the default count).  Writes the best
// score and the index of its record; returns the seconds the call took.
double qlb_search(void* handle, const float* probe, int top, int threads, float threshold, float* bestScore,
                  int64_t* bestRecord) {
    auto* bench = static_cast<Bench*>(handle);
    Faceprint& faceprint = bench->probe;
    faceprint.feature_vector.assign(probe, probe + bench->slots);
    faceprint.model_name = bench->model;
    faceprint.model_options.fr_vector_compression = bench->quantised;
    bench->matcher->setScanThreads(threads);
    bool found = false;
    std::string UUID;
    float score = 0.f;
    auto t0 = std::chrono::steady_clock::now();
    if (top == 1) {
        Candidate candidate;
        bench->matcher->identifyTopCandidate(faceprint, candidate, found, threshold);
        score = candidate.similarity_measure;
        UUID = std::move(candidate.UUID);
    } else {
        std::vector<Candidate> candidates;
        bench->matcher->identifyTopCandidates(faceprint, candidates, found, static_cast<unsigned>(top), threshold);
        if (found) {
            score = candidates[0].similarity_measure;
            UUID = std::move(candidates[0].UUID);
        }
    }
    const double elapsed = seconds(t0, std::chrono::steady_clock::now());
    *bestScore = found ? score : 0.f;
    *bestRecord = found ? bench->recordOfUUID.at(UUID) : -1;
    return elapsed;
}

// One streaming read of the same bytes: by the calling thread when
// `threads` is 1, else in slices on the pool at its default count (the
// memory bandwidth that a split scan can at best reach).
double qlb_stream(void* handle, int threads) {
    auto* bench = static_cast<Bench*>(handle);
    static volatile float sink = 0.f;
    static const StreamFn read = streamRead().read;
    const float* data = bench->stream.data();
    const size_t n = bench->stream.size();
    auto t0 = std::chrono::steady_clock::now();
    if (threads == 1) {
        sink = sink + read(data, n);
    } else {
        constexpr int64_t kSlices = 64;
        float sums[kSlices];
        Util::ThreadPool::instance().parallelFor(kSlices, ScanSplit::defaultThreads(), [&](int64_t k) {
            const size_t begin = n * k / kSlices, end = n * (k + 1) / kSlices;
            sums[k] = read(data + begin, end - begin);
        });
        sink = sink + sums[0];
    }
    return seconds(t0, std::chrono::steady_clock::now());
}

}  // extern "C"
