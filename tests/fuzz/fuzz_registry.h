// The targets registered in a regression driver, by name.
#pragma once

#include <map>
#include <string>

#include "fuzz_target.h"

namespace ql_fuzz {

std::map<std::string, TargetFunction>& targets();

}  // namespace ql_fuzz
