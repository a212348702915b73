// CppMatcher: the process-wide instance, the collection lifecycle, enrolment
// and removal.  The searches are in cpp_matcher_search.cpp, the changes of
// other processes in cpp_matcher_remote.cpp.
#include "cpp_matcher.h"

#include <algorithm>

#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "faceprint_checks.h"
#include "fork_guard.h"
#include "util/encoding/log_text.h"

namespace Quillane {

namespace {

const char kNotConnectedCreate[] =
    "Database has not been initialized. Be sure to call createDatabaseConnection before creating a collection.";
const char kNotConnectedLoad[] =
    "Database has not been initialized. Be sure to call createDatabaseConnection before calling loadCollection.";
const char kNotConnectedDelete[] =
    "Database has not been initialized. Be sure to call createDatabaseConnection before calling deleteCollection.";
const char kNotLoadedEnroll[] = "Error: createLoadCollection must be called before enrolling identity into collection";
const char kNotLoadedRemove[] = "Error: createLoadCollection must be called before removing faceprint from collection";

}  // namespace

Matcher* CppMatcher::getInstance(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger) {
    // A function-local static: its first construction is thread-safe, and
    // when it throws the next call tries again with that call's arguments.
    static CppMatcher instance(options, std::move(logger));
    return &instance;
}

CppMatcher::CppMatcher(const ConfigurationOptions& options_, std::shared_ptr<spdlog::logger> logger_)
    : Matcher(options_, std::move(logger_)),
      cppOptions(options_),
      cutValues{-0.049f, 0.0249f, 0.1f, 0.2f} {
    ForkGuard::addStoreLock(&journalMutex);
}

// The store goes first, so a listener it runs stops before the records it
// updates are released.
CppMatcher::~CppMatcher() {
    dbManager.reset();
    ForkGuard::removeStoreLock(&journalMutex);
}

void CppMatcher::requireConnection(const char* message) {
    if (dbManager->isInitialized()) return;
    logger->error(message);
    throw std::runtime_error(message);
}

void CppMatcher::requireLoadedCollection(const char* message) {
    if (dbManager->isCollectionInitialized()) return;
    logger->error(message);
    throw std::runtime_error(message);
}

void CppMatcher::requireLoadedForChange(const char* message) {
    requireLoadedCollection(message);
    // A store may keep the name of a collection whose load then failed (a
    // wrong key, another encryption setting).  Memory holds nothing of it
    // then, so a change would report what memory does not show, or write
    // rows the load refused to read.  Without a database memory is all.
    if (cppOptions.dbms == DatabaseManagementSystem::NONE || !loadedCollectionName.empty()) return;
    logger->error(message);
    throw std::runtime_error(message);
}

bool CppMatcher::isLoadedName(const std::string& collectionName) {
    return dbManager->sameCollectionName(collectionName, loadedCollectionName);
}

ErrorCode CppMatcher::createDatabaseConnection(const std::string& connectionString) {
    ExclusiveLock lock(collectionLock);
    records.clear();
    loadedCollectionName.clear();
    collectionMetadata = DbManager::CollectionMetadataInternal{};
    return dbManager->createConnection(connectionString) ? ErrorCode::NO_ERROR : ErrorCode::DATABASE_CONNECTION_ERROR;
}

ErrorCode CppMatcher::createCollection(const std::string& collectionName) {
    requireConnection(kNotConnectedCreate);
    ExclusiveLock lock(collectionLock);
    // The store resets the metadata it is given when it creates the tables.
    // That metadata describes the new collection, not the loaded one, whose
    // records still follow the loaded metadata: resetting it would let the
    // next enrolment into the loaded collection define a new kind.
    DbManager::CollectionMetadataInternal created = collectionMetadata;
    return dbManager->createCollection(created, collectionName) ? ErrorCode::NO_ERROR
                                                                : ErrorCode::COLLECTION_CREATION_ERROR;
}

ErrorCode CppMatcher::loadCollection(const std::string& collectionName) {
    requireConnection(kNotConnectedLoad);
    ExclusiveLock lock(collectionLock);
    records.clear();
    loadedCollectionName.clear();
    // A load that fails or throws half-way leaves nothing loaded.
    std::vector<DbManager::Record> loaded;
    if (!dbManager->loadCollection(loaded, collectionMetadata, collectionName)) return ErrorCode::NO_COLLECTION_FOUND;
    records.reserve(loaded.size(), loaded.empty() ? 0 : loaded.front().feature_vector.size());
    for (auto& record : loaded) {
        records.append(std::move(record));
        std::vector<float>().swap(record.feature_vector);  // keep the peak near one copy
    }
    loadedCollectionName = collectionName;
    return ErrorCode::NO_ERROR;
}

ErrorCode CppMatcher::deleteCollection(const std::string& collectionName) {
    requireConnection(kNotConnectedDelete);
    // Held across the store call, so that no load or change of the same
    // collection falls between dropping the tables and clearing memory.
    ExclusiveLock lock(collectionLock);
    if (!dbManager->deleteCollection(collectionName)) return ErrorCode::COLLECTION_DELETION_ERROR;
    if (isLoadedName(collectionName)) {
        records.clear();
        loadedCollectionName.clear();
    }
    return ErrorCode::NO_ERROR;
}

ErrorCode CppMatcher::getCollectionNames(std::vector<std::string>& names) {
    return dbManager->getCollectionNames(names) ? ErrorCode::NO_ERROR : ErrorCode::FAILED;
}

ErrorCode CppMatcher::getCollectionMetadata(const std::string& collectionName, CollectionMetadata& metadata) {
    if (!dbManager->getCollectionMetadata(collectionName, metadata)) return ErrorCode::NO_COLLECTION_FOUND;
    if (cppOptions.dbms != DatabaseManagementSystem::NONE) return ErrorCode::NO_ERROR;

    // Without a database the records in memory are the collection.
    SharedLock lock(collectionLock);
    if (collectionMetadata.template_size == 0) {
        lock.unlock();
        logger->warn("No templates have been enrolled into collection, therefore collection has no metadata");
        return ErrorCode::NO_ERROR;
    }
    std::unordered_set<std::string> identities;
    for (size_t i = 0; i < records.size(); ++i) identities.insert(records.identity(i));
    metadata.collection_name = collectionName;
    metadata.num_identities = identities.size();
    metadata.num_faceprints = records.size();
    metadata.model_name = collectionMetadata.model_name;
    metadata.model_options = collectionMetadata.model_options;
    metadata.feature_vector_size_bytes = static_cast<uint16_t>(collectionMetadata.template_size);
    return ErrorCode::NO_ERROR;
}

ErrorCode CppMatcher::getCollectionIdentities(const std::string& collectionName,
                                              std::unordered_multimap<std::string, std::string>& identities) {
    identities.clear();
    {
        SharedLock lock(collectionLock);
        if (isLoadedName(collectionName)) {
            for (size_t i = 0; i < records.size(); ++i) identities.emplace(records.identity(i), records.UUID(i));
            return ErrorCode::NO_ERROR;
        }
    }
    if (cppOptions.dbms == DatabaseManagementSystem::NONE) {
        logger->warn("Can only get identities for current collection when using DatabaseManagementSystem::NONE");
        return ErrorCode::NO_COLLECTION_FOUND;
    }
    return dbManager->getCollectionIdentities(collectionName, identities) ? ErrorCode::NO_ERROR
                                                                          : ErrorCode::NO_COLLECTION_FOUND;
}

ErrorCode CppMatcher::enrollIdentity(const Faceprint& faceprint, const std::string& identity, std::string& UUID) {
    // One step under the exclusive lock: the guard, the kind check, the row
    // and the record.  A load in between would put the row into one
    // collection and the record into another's memory.
    ExclusiveLock lock(collectionLock);
    requireLoadedForChange(kNotLoadedEnroll);
    checkTemplateHomogeneityLocked(faceprint);
    if (!dbManager->enrollIdentity(faceprint, identity, UUID)) return ErrorCode::ENROLLMENT_ERROR;
    // The row keeps the vector as given; memory holds the form it is
    // compared in, as a load of the row would.
    std::vector<float> direction;
    records.append(FaceprintChecks::comparedForm(faceprint.feature_vector,
                                                 faceprint.model_options.fr_vector_compression, direction),
                   identity, UUID);
    return ErrorCode::NO_ERROR;
}

// A removal reports what it did to the collection, which is the table:
// the rows it deleted count even when memory did not hold their records
// (rows a load left out, or a peer's insertion not yet applied).  The
// owner who removes a row that the load named as left out wants it gone,
// and is told it is.
size_t CppMatcher::removedCount(size_t erased, uint64_t rows, const std::string& what) {
    if (erased == 0 && rows != 0)
        logger->info("Removed {} row(s) for {} that were not in memory (left out at load, or not yet applied)",
                     rows, what);
    return std::max<size_t>(erased, static_cast<size_t>(rows));
}

ErrorCode CppMatcher::removeByUUIDLocked(const std::string& UUID, size_t& removed) {
    removed = 0;
    uint64_t rows = 0;
    if (!dbManager->removeByUUIDCounted(UUID, rows)) return ErrorCode::FAILED;
    journalRemoval(&UUID, nullptr);
    removed = removedCount(records.eraseByUUID(UUID), rows, "UUID " + Util::logText(UUID));
    return ErrorCode::NO_ERROR;
}

ErrorCode CppMatcher::removeByUUID(const std::string& UUID) {
    size_t removed = 0;
    {
        ExclusiveLock lock(collectionLock);
        requireLoadedForChange(kNotLoadedRemove);
        if (removeByUUIDLocked(UUID, removed) != ErrorCode::NO_ERROR) return ErrorCode::FAILED;
    }
    if (removed == 0) {
        logger->warn("Unable to remove Faceprint by UUID, no Faceprint found for UUID: {}", Util::logText(UUID));
        return ErrorCode::NO_RECORD_FOUND;
    }
    return ErrorCode::NO_ERROR;
}

ErrorCode CppMatcher::removeByIdentity(const std::string& identity, unsigned int& numRemoved) {
    numRemoved = 0;
    const bool encryption = cppOptions.encrypt_database.enable_encryption;
    {
        ExclusiveLock lock(collectionLock);
        requireLoadedForChange(kNotLoadedRemove);
        if (encryption) {
            // Encrypted identities differ byte for byte (each has its own IV),
            // so the store cannot find them by value: remove UUID by UUID.
            std::vector<std::string> uuids;
            for (size_t i = 0; i < records.size(); ++i)
                if (records.identity(i) == identity) uuids.push_back(records.UUID(i));
            numRemoved = static_cast<unsigned int>(uuids.size());
            for (const auto& uuid : uuids) {
                size_t removed = 0;
                if (removeByUUIDLocked(uuid, removed) != ErrorCode::NO_ERROR) return ErrorCode::FAILED;
            }
        } else {
            uint64_t rows = 0;
            if (!dbManager->removeByIdentityCounted(identity, rows)) return ErrorCode::FAILED;
            journalRemoval(nullptr, &identity);
            numRemoved = static_cast<unsigned int>(
                removedCount(records.eraseByIdentity(identity), rows, "identity " + Util::logText(identity)));
        }
    }
    if (numRemoved == 0) {
        // Encrypted identities are stored so that the database cannot read
        // them; the log must not either.
        if (encryption)
            logger->warn("Unable to remove Faceprint by identity, no Faceprint found for the identity given");
        else
            logger->warn("Unable to remove Faceprint by identity, no Faceprint found for identity: {}",
                         Util::logText(identity));
        return ErrorCode::NO_RECORD_FOUND;
    }
    return ErrorCode::NO_ERROR;
}

}  // namespace Quillane
