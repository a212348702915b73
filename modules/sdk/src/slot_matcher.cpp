// Slot of the process-wide matcher.  Unlike the analysis modules it belongs
// to the process, not to this SDK: every call asks the factory, which builds
// it on the first request of any SDK and hands out that one afterwards.
#include <stdexcept>

#include "matcher_factory.h"
#include "sdk_impl.h"

namespace Quillane {

Matcher* SDK::Impl::getMatcher(bool stores) const {
    // The store refuses options that ask for encryption without a key, but
    // only when they build the matcher; an SDK that comes later gets the
    // matcher of the first one and would store its Faceprints in clear.  So
    // every SDK checks its own options on every collection request.
    if (m_config.encrypt_database.enable_encryption && m_config.encrypt_database.key.empty())
        throw std::runtime_error("Must provide encryption key if encryption is enabled");
    return stores ? MatcherFactory::getMatcherToStore(m_config, m_logger)
                  : MatcherFactory::getMatcher(m_config, m_logger);
}

}  // namespace Quillane
