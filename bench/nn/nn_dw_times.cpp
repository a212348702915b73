// Times every depthwise convolution of one network, layer by layer.
//
//   nn_dw_times PARAM BIN INPUT_BLOB W H C THREADS RUNS
//
// Runs the network on uniform noise up to each ConvolutionDepthWise
// layer's input blob, then times the compute kernel alone on that blob (the
// layer's shape, border and stride; weights and bias of that shape drawn at
// random) with the activation the runtime would fuse: the layer's own, or
// per-channel slopes when a PReLU follows within the next two layers (the
// BatchNorm between them folds into the weights).  Prints one line per
// layer, "layer NAME kKxK sS CxWxH median_us min_us", and "total_us" with
// the sums of both at the end; the median and the minimum are over RUNS
// calls after three warm-up calls (on a busy machine the minimum is the
// steadier of the two).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "layer/layer_util.h"
#include "ncnn/mat.h"
#include "ncnn/net.h"
#include "read_file.h"

namespace {

struct DwLayer {
    std::string name, bottom;
    std::map<int, std::string> p;
    bool prelu = false;
    int get(int k, int d) const {
        auto it = p.find(k);
        return it == p.end() ? d : std::atoi(it->second.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: nn_dw_times PARAM BIN INPUT W H C THREADS RUNS\n");
        return 2;
    }
    std::vector<char> param = read_file(argv[1]);
    param.push_back('\0');
    std::vector<char> weights = read_file(argv[2]);
    weights.push_back('\0');
    const int w = std::atoi(argv[4]), h = std::atoi(argv[5]), c = std::atoi(argv[6]);
    const int threads = std::atoi(argv[7]), runs = std::max(1, std::atoi(argv[8]));

    // The depthwise layers of the param text, in order.
    std::vector<DwLayer> layers;
    std::vector<std::string> lines;
    {
        std::istringstream text(param.data());
        std::string line;
        while (std::getline(text, line)) lines.push_back(line);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream ls(lines[i]);
        std::string type, name;
        int nb = 0, nt = 0;
        if (!(ls >> type >> name >> nb >> nt) || type != "ConvolutionDepthWise" || nb != 1) continue;
        DwLayer l;
        l.name = name;
        ls >> l.bottom;
        for (int t = 0; t < nt; ++t) {
            std::string top;
            ls >> top;
        }
        std::string kv;
        while (ls >> kv) {
            const size_t eq = kv.find('=');
            if (eq != std::string::npos) l.p[std::atoi(kv.substr(0, eq).c_str())] = kv.substr(eq + 1);
        }
        for (size_t j = i + 1; j < lines.size() && j <= i + 2; ++j)
            if (lines[j].compare(0, 5, "PReLU") == 0) l.prelu = true;
        layers.push_back(l);
    }

    ncnn::Net net;
    if (net.load_param_mem(param.data()) != 0 ||
        net.load_model(reinterpret_cast<const unsigned char*>(weights.data())) != (int)weights.size() - 1) {
        std::fprintf(stderr, "cannot load the network\n");
        return 1;
    }
    ncnn::Mat input(w, h, c);
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    for (int q = 0; q < c; ++q) {
        float* p = input.channel(q);
        for (int i = 0; i < w * h; ++i) p[i] = noise(rng);
    }

    double total = 0, total_min = 0;
    std::vector<float> slopes;
    for (const DwLayer& l : layers) {
        ncnn::Extractor ex = net.create_extractor();
        ex.set_num_threads(threads);
        ex.input(argv[3], input);
        ncnn::Mat in;
        if (ex.extract(l.bottom.c_str(), in) != 0 || in.dims != 3) {
            std::fprintf(stderr, "cannot extract %s\n", l.bottom.c_str());
            return 1;
        }
        const int ch = l.get(0, 0), kw = l.get(1, 0), kh = l.get(11, kw);
        const int dw = l.get(2, 1), dh = l.get(12, dw), sw = l.get(3, 1), sh = l.get(13, sw);
        ncnn::kernels::Padding pad;
        pad.left = l.get(4, 0);
        pad.right = l.get(15, pad.left);
        pad.top = l.get(14, pad.left);
        pad.bottom = l.get(16, pad.top);
        if (pad.left < 0) {
            // SAME padding as the layer computes it: -233 puts the odd pixel at the end.
            const bool odd_at_end = pad.left == -233;
            int64_t lo = 0, hi = 0;
            ncnn::split_padding(ncnn::same_padding_total(in.w, ncnn::kernel_extent(kw, dw), sw), odd_at_end, lo, hi);
            pad.left = static_cast<int>(lo);
            pad.right = static_cast<int>(hi);
            ncnn::split_padding(ncnn::same_padding_total(in.h, ncnn::kernel_extent(kh, dh), sh), odd_at_end, lo, hi);
            pad.top = static_cast<int>(lo);
            pad.bottom = static_cast<int>(hi);
        }
        const int ow = (in.w + pad.left + pad.right - dw * (kw - 1) - 1) / sw + 1;
        const int oh = (in.h + pad.top + pad.bottom - dh * (kh - 1) - 1) / sh + 1;
        std::vector<float> wt((size_t)ch * kw * kh), bias(ch);
        for (float& v : wt) v = noise(rng) * 0.5f;
        for (float& v : bias) v = noise(rng) * 0.1f;
        ncnn::kernels::Activation act;
        const std::vector<float> aparams = {0.1f, 6.f};
        act.type = l.get(9, 0);
        act.p = aparams.data();
        if (l.prelu) {
            slopes.assign(ch, 0.25f);
            act.type = 0;
            act.slopes = slopes.data();
        }
        ncnn::Mat out(ow, oh, ch);
        const ncnn::kernels::PackedWeights packed =
            ncnn::kernels::pack_convolution_weights(wt.data(), ch, ch, kw, kh, sw, sh, dw, dh, ch);
        std::vector<double> times;
        for (int r = 0; r < runs + 3; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            ncnn::kernels::convolution(in, in.w, in.h, in.c, in.cstep, pad, out, ow, oh, ch, out.cstep, wt.data(),
                                 bias.data(), kw, kh, sw, sh, dw, dh, ch, act, threads, &packed);
            const auto t1 = std::chrono::steady_clock::now();
            if (r >= 3) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        std::sort(times.begin(), times.end());
        const double med = times[times.size() / 2];
        total += med;
        total_min += times[0];
        std::printf("layer %s k%dx%d s%d %dx%dx%d %.2f %.2f\n", l.name.c_str(), kw, kh, sw, ch, in.w, in.h, med,
                    times[0]);
    }
    std::printf("total_us %.2f %.2f\n", total, total_min);
    return 0;
}
