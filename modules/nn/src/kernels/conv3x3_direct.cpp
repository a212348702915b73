// The task split of the direct 3x3 convolution, shared by its AVX2 and
// AVX-512 builds: only the blocks differ between them, so the split is
// compiled once, without any vector extension.
#include <algorithm>

#include "conv_args.h"
#include "parallel.h"

namespace ncnn {
namespace kernels {

void conv3x3_direct_tasks(const ConvArgs& a, Conv3x3Block block8, Conv3x3Block block4, Conv3x3Block block1) {
    // Tasks are (group, block of eight output channels, chunk of rows); rows
    // are split only as far as needed to give every thread about two tasks.
    const int outch_g = a.outch / a.group;
    const int oc_blocks = (outch_g + 7) / 8;
    const int nt = a.num_threads;
    const int units = a.group * oc_blocks;
    int row_chunks = nt > 1 ? std::min(a.out_h, (2 * nt + units - 1) / units) : 1;
    const int rows = (a.out_h + row_chunks - 1) / row_chunks;
    row_chunks = (a.out_h + rows - 1) / rows;
    const int tasks = units * row_chunks;
    parallel_for(tasks, nt, [&](int t) {
        const int u = t / row_chunks, rc = t % row_chunks;
        const int g = u / oc_blocks, b = u % oc_blocks;
        const int y0 = rc * rows, y1 = std::min(a.out_h, y0 + rows);
        const int p_begin = g * outch_g + b * 8, p_end = g * outch_g + std::min(outch_g, b * 8 + 8);
        if (p_end - p_begin == 8) {
            block8(a, g, p_begin, y0, y1);
        } else {
            int p = p_begin;
            for (; p + 4 <= p_end; p += 4) block4(a, g, p, y0, y1);
            for (; p < p_end; ++p) block1(a, g, p, y0, y1);
        }
    });
}

}  // namespace kernels
}  // namespace ncnn
