// Times whole-network inference with the project's runtime.
//
//   nn_bench PARAM BIN INPUT_BLOB W H C DATA.f32 OUT1[,OUT2...] THREADS RUNS [DUMP_DIR]
//
// H = C = 0 makes a 1-D input of W values.  Each run creates an extractor,
// binds a fresh copy of the input (made outside the timed span), and
// extracts every listed output.  Prints "median_ms <value>", "times_ms"
// with every run's time, and the first run's status, nothing else, so the
// driving script can parse it.  With DUMP_DIR, the first run's outputs are
// written there as out<i>.f32 (float32, c, h, w order without channel
// padding), and a line "output <i> <dims> <w> <h> <c>" is printed for each,
// so that the script can check another runtime's results against them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ncnn/mat.h"
#include "ncnn/net.h"
#include "read_file.h"

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

// Writes one output blob densely (no channel padding) and names its shape.
void dump(const char* dir, long index, const ncnn::Mat& m) {
    const std::string path = std::string(dir) + "/out" + std::to_string(index) + ".f32";
    std::ofstream f(path, std::ios::binary);
    const int channels = m.dims == 3 ? m.c : 1;
    const size_t plane = (size_t)m.w * (m.dims >= 2 ? m.h : 1);
    for (int q = 0; q < channels; ++q)
        f.write(reinterpret_cast<const char*>(static_cast<const float*>(m.data) + q * m.cstep),
                plane * sizeof(float));
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    std::printf("output %ld %d %d %d %d\n", index, m.dims, m.w, m.h, m.c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 11 && argc != 12) {
        std::fprintf(stderr, "usage: nn_bench PARAM BIN INPUT W H C DATA OUTPUTS THREADS RUNS [DUMP_DIR]\n");
        return 2;
    }
    std::vector<char> param = read_file(argv[1]);
    param.push_back('\0');
    std::vector<char> weights = read_file(argv[2]);
    weights.push_back('\0');  // a zero-byte weight file still needs a valid pointer
    const char* input_name = argv[3];
    const int w = std::atoi(argv[4]), h = std::atoi(argv[5]), c = std::atoi(argv[6]);
    std::vector<char> data = read_file(argv[7]);
    const std::vector<std::string> outputs = split(argv[8], ',');
    const int threads = std::atoi(argv[9]), runs = std::max(1, std::atoi(argv[10]));
    const char* dump_dir = argc == 12 ? argv[11] : nullptr;

    ncnn::Net net;
    if (net.load_param_mem(param.data()) != 0) {
        std::fprintf(stderr, "load_param_mem failed: %s\n", net.last_error().c_str());
        return 1;
    }
    net.load_model(reinterpret_cast<const unsigned char*>(weights.data()));

    ncnn::Mat src = h > 0 ? ncnn::Mat(w, h, c) : ncnn::Mat(w);
    const size_t plane = (size_t)w * std::max(h, 1);
    const int channels = h > 0 ? c : 1;
    if (data.size() != plane * channels * sizeof(float)) {
        std::fprintf(stderr, "input file has %zu bytes, expected %zu\n", data.size(), plane * channels * 4);
        return 2;
    }
    for (int q = 0; q < channels; ++q)
        std::memcpy(static_cast<float*>(src.data) + q * src.cstep, data.data() + q * plane * sizeof(float),
                    plane * sizeof(float));

    std::vector<double> times;
    int status = 0;
    const int warmup = 3;
    for (int r = 0; r < runs + warmup; ++r) {
        ncnn::Mat in = src.clone();
        const auto t0 = std::chrono::steady_clock::now();
        {
            ncnn::Extractor ex = net.create_extractor();
            ex.set_num_threads(threads);
            ex.input(input_name, in);
            for (const std::string& o : outputs) {
                ncnn::Mat out;
                const int rc = ex.extract(o.c_str(), out);
                if (r == 0 && rc != 0) status = rc;
                if (r == 0 && dump_dir && rc == 0) dump(dump_dir, &o - outputs.data(), out);
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (r >= warmup) times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("times_ms");
    for (double t : times) std::printf(" %.4f", t);
    std::sort(times.begin(), times.end());
    std::printf("\nmedian_ms %.4f\nstatus %d\n", times[times.size() / 2], status);
    return 0;
}
