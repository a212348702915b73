// The matcher's only implementation: records kept in a vector in collection
// order, scanned with wide vector arithmetic.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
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
    // stop and join it): each call below waits at most `patience` and
    // answers false, with nothing done, when the lock was not free by then.
    //
    // A batch of changes costs one scan of memory under the shared lock
    // (scanRemote) and one compaction under the exclusive lock
    // (applyRemote); the rows are read between the two, without any lock.

    // What one scan found: every record whose UUID is named or whose
    // identity is selected, with its position, valid while the table's
    // layout is `layout`.
    struct RemoteScan {
        struct Hit {
            size_t position;
            std::string UUID;
            bool byIdentity;  // selected by its identity
        };
        uint64_t layout = 0;
        size_t count = 0;  // records in memory at the scan
        std::vector<Hit> hits;
    };
    bool tryScanRemote(const std::unordered_set<std::string>& UUIDs,
                       const std::function<bool(const std::string&)>& selectIdentity, RemoteScan& scan,
                       std::chrono::milliseconds patience);

    struct RemoteInsert {
        const std::vector<float>* featureVector = nullptr;  // the caller keeps it alive
        std::string identity;
        std::string UUID;
    };
    // Erases the scanned records of `eraseHits` (indices into scan.hits) and
    // appends `inserts` in order, under one hold of the exclusive lock and
    // with one compaction.  An insertion is skipped when memory holds its
    // UUID, and when this process has removed its UUID or identity since
    // `journal` was opened (its row, read before, is gone).  `applied`: the
    // records erased and appended.
    bool tryApplyRemote(const RemoteScan& scan, const std::vector<size_t>& eraseHits,
                        const std::vector<RemoteInsert>& inserts, uint64_t journal, size_t& applied,
                        std::chrono::milliseconds patience);

    // The removals this process makes between reading rows and applying
    // them.  Opened before the listener reads rows; every removal this
    // process makes from then on is recorded (its UUIDs, and its identity
    // when the table was asked by identity) until the next opening, so that
    // tryApplyRemote can tell a row that was read from one that still
    // exists.  Returns the ticket that tryApplyRemote checks.
    uint64_t openRemovalJournal();
    void closeRemovalJournal();
    // Whether the journal records removals now (tests).
    bool removalJournalOpen();

    // The journal opened for the guard's lifetime and closed on every way
    // out, a failing row read included: left open, it would record every
    // later removal of this process until some batch reopened it.
    class RemovalJournal {
    public:
        explicit RemovalJournal(CppMatcher& matcher) : matcher(matcher), ticket(matcher.openRemovalJournal()) {}
        ~RemovalJournal() { matcher.closeRemovalJournal(); }
        RemovalJournal(const RemovalJournal&) = delete;
        RemovalJournal& operator=(const RemovalJournal&) = delete;

        CppMatcher& matcher;
        const uint64_t ticket;
    };

    // The UUIDs and their positions of every record in memory, in one copy
    // made under the shared lock, for a resynchronisation with the table.
    struct UUIDSnapshot {
        uint64_t layout = 0;
        std::string text;             // the UUIDs back to back
        std::vector<size_t> offsets;  // UUID i is text[offsets[i], offsets[i + 1])
        std::string_view UUID(size_t i) const {
            return std::string_view(text).substr(offsets[i], offsets[i + 1] - offsets[i]);
        }
        size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
    };
    bool trySnapshotUUIDs(UUIDSnapshot& snapshot, std::chrono::milliseconds patience);

protected:
    // The most threads one search may use, the caller included; 0 (the
    // default) for the pool's size.  Benchmarks and tests compare counts.
    int scanThreads = 0;

private:
    // The searches score `values`, the probe's feature vector in the form
    // it is compared in; each checks under its lock that `probe` still fits
    // the loaded collection.
    template <typename T>
    ErrorCode searchCollection(const Faceprint& probe, const std::vector<float>& values, Candidate& candidate,
                               bool& found, float threshold);
    template <typename T>
    ErrorCode searchCollectionEarlyStopping(const Faceprint& probe, const std::vector<float>& values,
                                           Candidate& candidate, bool& found, float threshold);
    template <typename T>
    ErrorCode identifyTopCandidatesImpl(const Faceprint& probe, const std::vector<float>& values,
                                        std::vector<Candidate>& candidates, bool& found, unsigned int numCandidates,
                                        float threshold);
    // Throws the mismatch error when the collection's defined metadata no
    // longer fits the probe (a load of another collection came between the
    // homogeneity check and the scan); the caller holds the collection lock.
    void requireFitsLoaded(const Faceprint& probe) const;

    // The guards: log the message at ERROR and throw it.
    void requireConnection(const char* message);
    void requireLoadedCollection(const char* message);
    // The guard of enrolment and removals, which also needs the collection
    // in memory; the caller holds the collection lock.
    void requireLoadedForChange(const char* message);
    // Removal by UUID for a caller that holds the collection lock
    // exclusively: the store first, then memory.  FAILED when the store
    // refused; else `removed` as removedCount gives it.
    ErrorCode removeByUUIDLocked(const std::string& UUID, size_t& removed);
    // How many Faceprints a removal removed: the records erased from memory
    // or the rows deleted, whichever is more (rows not in memory are said
    // in an INFO line naming `what`).
    size_t removedCount(size_t erased, uint64_t rows, const std::string& what);
    // Records a removal this process made in the open journal, if any.
    void journalRemoval(const std::string* UUID, const std::string* identity);
    // Takes the collection lock shared within `patience`.
    bool trySharedFor(SharedLock& lock, std::chrono::milliseconds patience);
    // The loaded name, compared the way the store's database compares
    // names; the caller holds the collection lock.
    bool isLoadedName(const std::string& collectionName);

    // The loaded collection: identity, UUID and template per record, in
    // collection order (store order at load, then appended changes).
    RecordTable records;
    std::string loadedCollectionName;
    ConfigurationOptions cppOptions;
    float cutValues[4];

    // The removal journal (openRemovalJournal); a leaf lock, taken under the
    // collection lock or alone.  Registered with the fork guard, as the
    // listener may hold it when another thread forks.
    std::recursive_mutex journalMutex;
    uint64_t journalTicket = 0;
    bool journalOpen = false;
    std::unordered_set<std::string> journalUUIDs;
    std::unordered_set<std::string> journalIdentities;
};

}  // namespace Quillane
