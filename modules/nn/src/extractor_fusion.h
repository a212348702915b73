// What a convolution runs fused with, planned by the Extractor before each
// layer: the layers after it that its kernels apply (see fuse_consumers in
// net.cpp), and the convolutions after those run with it by bands of rows
// (row_bands.h).
#ifndef QL_NN_EXTRACTOR_FUSION_H
#define QL_NN_EXTRACTOR_FUSION_H

#include <vector>

#include "layer.h"
#include "ncnn/net.h"

namespace ncnn {

struct Extractor::FusionPlan {
    Layer::Fusion fusion;
    std::vector<int> steps;  // the layers fused, in order; the sum last when there is one
    int other = -1;          // the sum's other input
    int top = -1;            // the blob the fused run produces
};

}  // namespace ncnn

#endif  // QL_NN_EXTRACTOR_FUSION_H
