// The param text: parsed, given zero weights of whatever sizes it declares
// and run once on a small image, so that geometry from the text meets the
// layers at inference too.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "net_runner.h"

QL_FUZZ_TARGET(param_text) {
    ncnn::Net net;
    if (net.load_param_mem(reinterpret_cast<const char*>(data), size) != 0) return 0;
    // Storage flag 0 and float zeros for every array, up to 16 MB in all.
    static const std::vector<unsigned char> weights(16u << 20, 0);
    if (net.load_model(weights.data(), weights.size()) < 0) return 0;
    const ql_fuzz::ParamOutline shape = ql_fuzz::outline(std::string(reinterpret_cast<const char*>(data), size));
    ql_fuzz::runOnce(net, shape, 19, 14);
    return 0;
}
