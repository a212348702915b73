// The process-wide matcher: holds the one loaded collection of the process in
// memory and answers every collection request of every SDK object.
//
// The collection lock guards the in-memory records and the collection
// metadata: searches and the homogeneity comparison take it shared;
// connecting, creating, loading, the definition of the metadata by a
// collection's first Faceprint, and enrolment, removal and deletion take it
// exclusively.  A change holds it across its store call and its in-memory
// update, so that no load, deletion or other change falls between the two:
// what a change reports as done has happened in the store, and memory always
// equals the loaded table.  The lock lets a waiting writer in ahead of
// readers that arrive after it (writer_first_shared_mutex.h), so searches
// that follow one another without pause cannot keep a change out.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/logger.h>

#include "db_manager.h"
#include "ql_types.h"
#include "writer_first_shared_mutex.h"

namespace Quillane {

class Matcher {
public:
    // Builds the store chosen by options.dbms; an unknown value throws
    // std::invalid_argument "Unsupported database management system".
    Matcher(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger);
    virtual ~Matcher();

    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    virtual ErrorCode createDatabaseConnection(const std::string& connectionString) = 0;
    virtual ErrorCode createCollection(const std::string& collectionName) = 0;
    virtual ErrorCode loadCollection(const std::string& collectionName) = 0;
    virtual ErrorCode deleteCollection(const std::string& collectionName) = 0;
    virtual ErrorCode removeByIdentity(const std::string& identity, unsigned int& numRemoved) = 0;
    virtual ErrorCode removeByUUID(const std::string& UUID) = 0;
    virtual ErrorCode enrollIdentity(const Faceprint& faceprint, const std::string& identity, std::string& UUID) = 0;
    virtual ErrorCode identifyTopCandidate(const Faceprint& probe, Candidate& candidate, bool& found,
                                           float threshold) = 0;
    virtual ErrorCode identifyTopCandidates(const Faceprint& probe, std::vector<Candidate>& candidates, bool& found,
                                            unsigned int numCandidates, float threshold) = 0;
    virtual ErrorCode getCollectionNames(std::vector<std::string>& names) = 0;
    virtual ErrorCode getCollectionMetadata(const std::string& collectionName, CollectionMetadata& metadata) = 0;
    virtual ErrorCode getCollectionIdentities(const std::string& collectionName,
                                              std::unordered_multimap<std::string, std::string>& identities) = 0;

    // Keeps every Faceprint of the collection of one kind (vector length,
    // model name, model options, database encryption setting).  The first
    // Faceprint seen after a reset defines the collection metadata; later
    // ones that differ throw std::runtime_error.  A Faceprint without a
    // feature vector fits no collection and defines nothing: it throws too,
    // as does one holding NaN or infinity, or packed values longer than unit
    // length.  A float vector longer than unit passes: it is compared as its
    // direction.
    void checkTemplateHomogeneity(const Faceprint& faceprint);

    // The options of the SDK whose request built this matcher.
    const ConfigurationOptions& builtWith() const { return options; }
    const std::shared_ptr<spdlog::logger>& builtWithLogger() const { return logger; }

    // Dot product of two feature vectors, read as packed 16-bit values when
    // `quantised`, else as floats; a float vector longer than unit counts as
    // the unit vector of its direction.  FAILED, the similarity untouched,
    // when their sizes differ or either vector holds NaN or infinity, or
    // packed values longer than unit length (such a pair cannot be
    // compared).
    static ErrorCode getSimilarity(const std::vector<float>& a, const std::vector<float>& b, float& similarity,
                                   bool quantised);

    // Throws std::runtime_error kThresholdNotANumber for a NaN threshold:
    // every comparison with NaN is false, so a search with it would answer
    // "no match" for every probe, and a threshold setting gone wrong would
    // look like a collection of strangers.  The searches refuse it before
    // anything else.
    static void requireThreshold(float threshold);
    static const char kThresholdNotANumber[];

protected:
    using CollectionMutex = WriterFirstSharedMutex;
    using ExclusiveLock = std::unique_lock<CollectionMutex>;
    using SharedLock = std::shared_lock<CollectionMutex>;

    // checkTemplateHomogeneity for an enrolment, whose caller holds the
    // collection lock exclusively.  It also refuses a vector that a load
    // would leave out as random bits, whose row would never load.
    void checkTemplateHomogeneityLocked(const Faceprint& faceprint);
    // Empty when the Faceprint fits the defined metadata, else the message
    // of the mismatch error; the caller holds the collection lock.
    std::string mismatch(const Faceprint& faceprint) const;

    std::unique_ptr<DbManager> dbManager;
    ConfigurationOptions options;
    DbManager::CollectionMetadataInternal collectionMetadata;
    CollectionMutex collectionLock;
    std::shared_ptr<spdlog::logger> logger;

private:
    // The metadata defined by the Faceprint, written to the store and
    // adopted; the caller holds the collection lock exclusively and has seen
    // template_size 0.
    void defineMetadata(const Faceprint& faceprint);
};

}  // namespace Quillane
