#include "matcher_factory.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "cpp_matcher.h"

namespace Quillane {

namespace {

// The options that decide how collections are stored and matched, one bit
// each.
constexpr unsigned kDbms = 1, kModel = 2, kCompression = 4, kEncryption = 8;

// The options that differ.
unsigned otherSettings(const ConfigurationOptions& asked, const ConfigurationOptions& built) {
    const EncryptDatabase& a = asked.encrypt_database;
    const EncryptDatabase& b = built.encrypt_database;
    return (asked.dbms != built.dbms ? kDbms : 0) | (asked.fr_model != built.fr_model ? kModel : 0) |
           (asked.fr_vector_compression != built.fr_vector_compression ? kCompression : 0) |
           (a.enable_encryption != b.enable_encryption || (a.enable_encryption && a.key != b.key) ? kEncryption : 0);
}

std::string settingNames(unsigned settings) {
    std::string names;
    for (const auto& [bit, name] : {std::pair<unsigned, const char*>{kDbms, "dbms"},
                                    {kModel, "fr_model"},
                                    {kCompression, "fr_vector_compression"},
                                    {kEncryption, "encrypt_database"}}) {
        if ((settings & bit) == 0) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

}  // namespace

Matcher* MatcherFactory::getMatcher(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger) {
    Matcher* matcher = CppMatcher::getInstance(options, logger);
    // Differing options keep the first SDK's matcher; each is said once.
    // Every collection call passes here, so the common case takes no lock.
    static std::atomic<unsigned> warned{0};
    const unsigned differing = otherSettings(options, matcher->builtWith());
    if ((differing & ~warned.load(std::memory_order_relaxed)) != 0 && (differing & ~warned.fetch_or(differing)) != 0)
        (logger ? logger : matcher->builtWithLogger())
            ->warn("The process's matcher was built by another SDK with other settings ({}); this SDK's are "
                   "not used for collections",
                   settingNames(differing));
    return matcher;
}

Matcher* MatcherFactory::getMatcherToStore(const ConfigurationOptions& options,
                                           std::shared_ptr<spdlog::logger> logger) {
    Matcher* matcher = getMatcher(options, logger);
    const ConfigurationOptions& built = matcher->builtWith();
    const EncryptDatabase& asked = options.encrypt_database;
    const EncryptDatabase& has = built.encrypt_database;
    // Storing in clear, or under a key the caller did not give, what the
    // caller asked to store under its own key would be a silent breach.
    // Reading, searching and removing store nothing of the caller's, and a
    // memory-only matcher stores nothing at all.
    const bool stores = built.dbms != DatabaseManagementSystem::NONE;
    if (stores && asked.enable_encryption && (!has.enable_encryption || asked.key != has.key)) {
        const std::string message =
            std::string("Error, the process's matcher was built by another SDK with other settings: it ") +
            (has.enable_encryption ? "encrypts with another key" : "does not encrypt the database") +
            ", so this SDK's encrypt_database cannot be honoured for what it stores.  The matcher and its loaded "
            "collection are shared by every SDK of the process: give them all the same encrypt_database";
        (logger ? logger : matcher->builtWithLogger())->error(message);
        throw std::runtime_error(message);
    }
    return matcher;
}

}  // namespace Quillane
