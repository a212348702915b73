// Crash inputs kept in the source rather than as files: the text of the
// param cases reads better here than in a folder of look-alike networks, and
// the binary ones are a few bytes of a known shape each.  The regression
// driver replays them beside the files of regressions/<target>/.
#pragma once

#include <string>
#include <vector>

namespace ql_fuzz {

struct RegressionCase {
    const char* target;
    const char* name;
    std::string bytes;
};

const std::vector<RegressionCase>& regressionCases();

}  // namespace ql_fuzz
