#include "matcher_factory.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "cpp_matcher.h"

namespace Quillane {

namespace {

// The options that decide how collections are stored and matched and that
// differ; encryption among them when it was not refused (an SDK that asks
// for none, or a memory-only matcher).
std::string otherSettings(const ConfigurationOptions& asked, const ConfigurationOptions& built) {
    std::string names;
    auto note = [&](bool differs, const char* name) {
        if (!differs) return;
        if (!names.empty()) names += ", ";
        names += name;
    };
    note(asked.dbms != built.dbms, "dbms");
    note(asked.fr_model != built.fr_model, "fr_model");
    note(asked.fr_vector_compression != built.fr_vector_compression, "fr_vector_compression");
    note(asked.encrypt_database.enable_encryption != built.encrypt_database.enable_encryption ||
             (asked.encrypt_database.enable_encryption && asked.encrypt_database.key != built.encrypt_database.key),
         "encrypt_database");
    return names;
}

}  // namespace

Matcher* MatcherFactory::getMatcher(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger) {
    Matcher* matcher = CppMatcher::getInstance(options, logger);
    const ConfigurationOptions& built = matcher->builtWith();
    const EncryptDatabase& asked = options.encrypt_database;
    const EncryptDatabase& has = built.encrypt_database;
    // Storing in clear, or under a key the caller did not give, what the
    // caller asked to store under its own key would be a silent breach.  A
    // memory-only matcher stores nothing.
    const bool stores = built.dbms != DatabaseManagementSystem::NONE;
    if (stores && asked.enable_encryption && (!has.enable_encryption || asked.key != has.key)) {
        const std::string message =
            std::string("Error, the process's matcher was built by another SDK with other settings: it ") +
            (has.enable_encryption ? "encrypts with another key" : "does not encrypt the database") +
            ", so this SDK's encrypt_database cannot be honoured.  The matcher and its loaded collection are "
            "shared by every SDK of the process: give them all the same encrypt_database";
        (logger ? logger : matcher->builtWithLogger())->error(message);
        throw std::runtime_error(message);
    }
    // Other differences keep the first SDK's matcher; each is said once.
    static std::mutex warnedMutex;
    static std::string warned;
    const std::string differing = otherSettings(options, built);
    if (!differing.empty()) {
        std::lock_guard<std::mutex> lock(warnedMutex);
        const std::string entry = "|" + differing + "|";
        if (warned.find(entry) == std::string::npos) {
            warned += entry;
            (logger ? logger : matcher->builtWithLogger())
                ->warn("The process's matcher was built by another SDK with other settings ({}); this SDK's are "
                       "not used for collections",
                       differing);
        }
    }
    return matcher;
}

}  // namespace Quillane
