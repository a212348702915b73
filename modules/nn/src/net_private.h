// What a loaded Net holds, shared by the loader and the Extractor.
#ifndef QL_NN_NET_PRIVATE_H
#define QL_NN_NET_PRIVATE_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "layer.h"

namespace ncnn {

struct BlobInfo {
    std::string name;
    int producer = -1;           // layer index, -1 when only an input binds it
    std::vector<int> consumers;  // layer indices
};

struct NetPrivate {
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<BlobInfo> blobs;
    std::unordered_map<std::string, int> blob_index;  // name -> index into blobs
    bool weights_loaded = false;
    // The layers convolution l can run fused (see fuse_consumers in net.cpp):
    // the per-channel affine layers (BatchNorm, Scale) folded into its
    // weights, in the order they follow each other, and the PReLU applied
    // to what comes out of them (-1 when there is none), then the plain sum
    // that alone consumes the result (-1 when there is none).
    struct Fused {
        std::vector<int> affine;
        int prelu = -1;
        int sum = -1;
    };
    std::vector<Fused> fused;
    std::string last_error;

    int find_blob(const char* name) const;
};

}  // namespace ncnn

#endif  // QL_NN_NET_PRIVATE_H
