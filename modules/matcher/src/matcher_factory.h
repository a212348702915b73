// Hands out the process-wide matcher.
#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "matcher.h"
#include "ql_types.h"

namespace Quillane {

class MatcherFactory {
public:
    MatcherFactory() = delete;
    // The first call builds the matcher with these options and logger; every
    // later call, from any SDK, returns the same object.  Differing options
    // are named in one WARN line the first time they are seen.
    static Matcher* getMatcher(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger);
    // The same, for a call that stores a template, an identity or a
    // collection (enrolment, creation): a caller that asks for encryption
    // the matcher does not give (none, or another key) is refused with
    // std::runtime_error.
    static Matcher* getMatcherToStore(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger);
};

}  // namespace Quillane
