// The matcher's only implementation: records kept in a vector in collection
// order, scanned with wide vector arithmetic.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "matcher.h"
#include "record_table.h"

namespace Quillane {

class CppMatcher : public Matcher {
public:
    // The process-wide matcher, built from the first caller's arguments; later
    // arguments are ignored.  Valid until the process exits.
    static Matcher* getInstance(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger);

    CppMatcher(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger);
    ~CppMatcher() override;

    ErrorCode createDatabaseConnection(const std::string& connectionString) override;
    ErrorCode createCollection(const std::string& collectionName) override;
    ErrorCode loadCollection(const std::string& collectionName) override;
    ErrorCode deleteCollection(const std::string& collectionName) override;
    ErrorCode removeByIdentity(const std::string& identity, unsigned int& numRemoved) override;
    ErrorCode removeByUUID(const std::string& UUID) override;
    ErrorCode enrollIdentity(const Faceprint& faceprint, const std::string& identity, std::string& UUID) override;
    ErrorCode identifyTopCandidate(const Faceprint& probe, Candidate& candidate, bool& found,
                                   float threshold) override;
    ErrorCode identifyTopCandidates(const Faceprint& probe, std::vector<Candidate>& candidates, bool& found,
                                    unsigned int numCandidates, float threshold) override;
    ErrorCode getCollectionNames(std::vector<std::string>& names) override;
    ErrorCode getCollectionMetadata(const std::string& collectionName, CollectionMetadata& metadata) override;
    ErrorCode getCollectionIdentities(const std::string& collectionName,
                                      std::unordered_multimap<std::string, std::string>& identities) override;

    // Changes applied on behalf of other processes sharing the collection.
    // Each takes the collection lock exclusively and changes only the
    // in-memory records: no guard, no metadata check, no store call, no log.
    // An insertion whose UUID memory holds already (a load read its row
    // before its notification arrived) changes nothing.
    void enrollIdentityImplLock(const std::vector<float>& featureVector, const std::string& identity,
                                const std::string& UUID);
    void removeByUUIDImplLock(const std::string& UUID);
    void removeByIdentityImplLock(const std::string& identity);

    // The same changes for the notification listener, which must never wait
    // for the collection lock without a bound (threads that hold the lock
    // stop and join it).  Each call waits at most `patience`; false, with
    // nothing done, when the lock was not free by then.
    struct RemoteChange {
        enum class Kind { Insert, Remove };
        Kind kind = Kind::Insert;
        const std::vector<float>* featureVector = nullptr;  // Insert: the caller keeps it alive
        std::string identity;                               // Insert
        std::string UUID;
    };
    // Applies the changes in order under one hold of the lock; insertions
    // of UUIDs that memory holds already are skipped.
    bool tryApplyRemoteChanges(const std::vector<RemoteChange>& changes, std::chrono::milliseconds patience);
    // The UUIDs of the records whose identity `select` accepts, in record
    // order.
    bool tryCollectUUIDs(const std::function<bool(const std::string&)>& select, std::vector<std::string>& UUIDs,
                         std::chrono::milliseconds patience);

protected:
    // The most threads one search may use, the caller included; 0 (the
    // default) for the pool's size.  Benchmarks and tests compare counts.
    int scanThreads = 0;

private:
    template <typename T>
    ErrorCode searchCollection(const std::vector<float>& probe, Candidate& candidate, bool& found, float threshold);
    template <typename T>
    ErrorCode searchCollectionEarlyStopping(const std::vector<float>& probe, Candidate& candidate, bool& found,
                                           float threshold);
    template <typename T>
    ErrorCode identifyTopCandidatesImpl(const Faceprint& probe, std::vector<Candidate>& candidates, bool& found,
                                        unsigned int numCandidates, float threshold);

    // The guards: log the message at ERROR and throw it.
    void requireConnection(const char* message);
    void requireLoadedCollection(const char* message);
    // The guard of enrolment and removals, which also needs the collection
    // in memory; the caller holds the collection lock.
    void requireLoadedForChange(const char* message);
    // Removal by UUID for a caller that holds the collection lock
    // exclusively: the store first, then memory.  FAILED when the store
    // refused; else the number of records erased from memory.
    ErrorCode removeByUUIDLocked(const std::string& UUID, size_t& erased);
    // The loaded name, compared the way the store's database compares
    // names; the caller holds the collection lock.
    bool isLoadedName(const std::string& collectionName);

    // The loaded collection: identity, UUID and template per record, in
    // collection order (store order at load, then appended changes).
    RecordTable records;
    std::string loadedCollectionName;
    ConfigurationOptions cppOptions;
    bool projectionFlag;  // compressed FULL Faceprints: early-stopping top-1 scan
    bool quantiseFlag;    // compressed Faceprints: packed 16-bit values
    float cutValues[4];
};

}  // namespace Quillane
