// One reference case folder (manifest.json plus tensor files) and how to
// run it through the runtime.
#ifndef QL_TOOLS_NN_CHECK_REFERENCE_CASE_H
#define QL_TOOLS_NN_CHECK_REFERENCE_CASE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nn_check {

struct CaseResult {
    std::string name;
    bool pass = false;
    double max_abs = 0.0;   // largest absolute difference over all compared tensors
    double max_rel = 0.0;   // largest difference relative to the tensor's largest magnitude
    std::string message;    // why it failed
    // Per configuration and output ("t4 light fc1"): a hash of the produced
    // bytes, to tell bit-identical runs from merely close ones.
    std::vector<std::pair<std::string, uint64_t>> digests;
};

// Runs the case in `dir`.  Networks that model cases name are read from
// `models_dir`.  Layer and model cases run with each of `threads`, light
// mode on and off; pixel cases once.
CaseResult run_case(const std::string& dir, const std::string& models_dir, const std::vector<int>& threads = {1, 4});

}  // namespace nn_check

#endif  // QL_TOOLS_NN_CHECK_REFERENCE_CASE_H
