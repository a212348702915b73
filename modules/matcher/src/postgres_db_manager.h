// The collection store kept in a PostgreSQL database that several processes
// may share.
//
// Each collection N is a table N (id, uuid, identity, sdk_version, template)
// and a metadata table N_metadata that gains one row per metadata write.
// Tables created here use the new schema (identity bytea, metadata with an
// encryption column); tables of the older format (identity TEXT, no
// encryption column) are read and written too, without encryption.  The
// uuid column has an index, "N-uuid" (a name no collection can take): it is
// created with the table, and added when a table made without it is loaded.
//
// Every enrolment and removal is committed together with a NOTIFY on the
// collection's channel.  Each process runs one listener thread per store
// that every 30 seconds drains the notifications of the loaded collection
// and applies other processes' changes to the matcher's in-memory records
// (postgres_listener.cpp); a process recognises and skips its own
// notifications by the sender identifier in front of each payload.
//
// Names: only lower-case plain identifiers (postgres_names.h) reach a
// statement, always double-quoted; every value is bound or quoted by the
// connection.  A name ending in "_metadata" is a metadata table, never a
// collection.  Creating and deleting a collection change both of its tables
// in one transaction.  Passwords in connection strings never reach a log
// line or an error message.
//
// Payloads carry the template and the identity in plain form, whatever the
// encryption setting, as every process sharing the collection expects.  Any
// role that can connect may NOTIFY, so a payload is only a hint: the
// listener applies an insertion as its row reads (template and identity
// from the table, decrypted as at load) and only when the row exists, and a
// removal, by UUID or by identity, only to records whose rows are gone.
//
// A load listens on the collection's channel before it reads the rows, so
// a change committed during the read is both in the rows and announced;
// the listener drains at once, and goes on draining and applying until it
// has taken the token that the load sent on a channel of its own at the
// end of its read (PostgresLoadMarker): the backlog of the load is then
// applied, however heavily others write.  It skips what memory holds.
//
// Notifications arrive on a session of their own (listenConnection), which
// the listener reads whenever the server sends something, so they never
// pile up in the database library; it applies what it has queued once per
// period.  The queue is bounded (see postgres_change_queue.h); past the
// bound the hints are dropped and the listener resynchronises memory with
// the table by an incremental read (postgres_resync.cpp).  When the
// listening session is lost the listener opens a new one by itself and
// resynchronises the same way; a session that no listener will read is
// closed (postgres_listening_session.cpp).
//
// A forked child has the parent's session socket but none of its threads:
// the child forgets the parent's connection, receiver and listener at the
// fork (never closing or using them, which would end or garble the
// parent's session), and is unconnected until it connects itself.
//
// Locks, outermost first: the matcher's collection lock, then
// listenerMutex (starting and stopping the listener), then connectionMutex
// (every use of the connection), then the leaf locks (namesMutex and the
// change queue's own).  No thread waits for the collection lock while it
// holds connectionMutex: the notification receiver only queues, and the
// listener applies the queue with bounded waits for the collection lock
// after releasing connectionMutex, checking between waits whether it has
// been stopped.  A thread that holds the collection lock can therefore
// always stop and join the listener.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include <pqxx/connection>
#include <pqxx/row>
#include <spdlog/logger.h>

#include "db_manager.h"
#include "postgres_change_queue.h"
#include "ql_types.h"
#include "quillane_notification_receiver.h"
#include "util/timer_killer.h"

namespace Quillane {

class Matcher;

class PostgresDbManager : public DbManager {
public:
    PostgresDbManager(std::shared_ptr<spdlog::logger> logger, const ConfigurationOptions& options);
    ~PostgresDbManager() override;

    bool getCollectionIdentities(const std::string& collectionName,
                                 std::unordered_multimap<std::string, std::string>& identities) override;
    bool getCollectionMetadata(const std::string& collectionName, CollectionMetadata& metadata) override;
    bool getCollectionNames(std::vector<std::string>& names) override;
    bool createConnection(const std::string& connectionString) override;
    bool createCollection(CollectionMetadataInternal& metadata, const std::string& collectionName) override;
    bool loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata,
                        const std::string& collectionName) override;
    bool deleteCollection(const std::string& collectionName) override;
    bool enrollIdentity(const Faceprint& faceprint, const std::string& identity, std::string& UUID) override;
    bool removeByUUID(const std::string& UUID) override;
    // Throws with the encryption setting on: equal identities are stored as
    // different bytes then, so only removal by UUID can find them.
    bool removeByIdentity(const std::string& identity) override;
    bool removeByUUIDCounted(const std::string& UUID, uint64_t& removed) override;
    bool removeByIdentityCounted(const std::string& identity, uint64_t& removed) override;
    bool writeCollectionMetadata(const CollectionMetadataInternal& metadata) override;
    bool isInitialized() override;
    bool isCollectionInitialized() override;
    void registerMatcher(Matcher* matcher) override;

    // Connection, database and schema (postgres_db_manager.cpp).

    // The value of the "dbname" key of a blank-separated key=value string.
    std::string parseConnectionString(const std::string& connectionString);
    bool doesDatabaseExist(const std::string& databaseName);
    bool createDatabase(const std::string& databaseName);
    bool doesCollectionExist(const std::string& name);
    // newSchema: the collection's identity column is bytea.
    bool checkEncryptedSupported(const std::string& name, bool& newSchema);
    bool createCollectionTable(const std::string& name);
    bool createCollectionMeta(const std::string& table);
    bool dropTable(const std::string& table);

    // Table layouts (postgres_layout.cpp).

    // A table of the public schema with the collection layout (a uuid
    // column): metadata tables are not collections, whatever their names.
    bool isCollectionTable(const std::string& name);
    // Whether the table named as collection `name`'s metadata table has the
    // metadata layout.  Earlier releases could leave a collection "x_metadata"
    // beside a stray table "x": that table is then no one's metadata.
    bool ownsMetadataTable(pqxx::transaction_base& work, const std::string& name);

    // Names and metadata (postgres_metadata.cpp).
    bool loadCollectionMetadata(const std::string& table, CollectionMetadataInternal& metadata, bool newSchema);
    bool getNumIdentities(const std::string& name, unsigned long long& count);
    bool getNumFaceprints(const std::string& name, unsigned long long& count);

    // Loading and changes (postgres_data.cpp).

    // Reads the rows of the collection that the named load above has made
    // the loaded one.
    bool loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata, bool newSchema);
    // A name given as a literal would otherwise choose the overload above
    // (pointer to bool is a standard conversion).
    bool loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata, const char* name) {
        return loadCollection(records, metadata, std::string(name));
    }
    void prepareStatements(bool newSchema);

    // Notifications (postgres_listener.cpp).

    // senderPrefix followed by the current process id.
    std::string getFingerprint() const;
    // Stops the current listener and starts one on the loaded collection.
    void launchNotificationHandler();
    // The listener thread's body.
    void waitOnNotification();

    // For the notification receiver.
    Matcher* registeredMatcher() const { return matcher; }
    void queueChange(std::shared_ptr<const PostgresChange> change) { pendingChanges.push(std::move(change)); }
    // The rows of those of `UUIDs` that the collection `name` holds, by
    // UUID, read and decrypted as a load reads them, in one statement; rows
    // that are gone are absent.  A row that cannot be read (a template of a
    // size that is not whole floats, say) is left out with a WARN naming
    // its UUID and listed in `unreadable`, when given: it exists, but never
    // enters memory.
    void readRows(const std::string& name, const std::vector<std::string>& UUIDs,
                  std::unordered_map<std::string, Record>& rows,
                  std::unordered_set<std::string>* unreadable = nullptr);
    // The most bytes the queued changes may hold before they are dropped
    // for a resynchronisation (tests).
    void setChangeBound(std::size_t bytes) { pendingChanges.setBound(bytes); }

    // How long the listener waits between two drains.
    static constexpr int kListenerPeriodSeconds = 30;
    // Another wait for the listeners that start from now on (tests and
    // benchmarks, which cannot wait half a minute per drain).
    void setListenerPeriod(std::chrono::milliseconds period) { listenerPeriod = period; }
    // The name of the index on the uuid column of collection `name`.
    static std::string uuidIndexNameOf(const std::string& name) { return name + "-uuid"; }

private:
    // One turn of the listener's wait for the collection lock, between
    // looks at whether it was told to stop.
    static constexpr std::chrono::milliseconds kLockPatience{20};
    // Whether the listener was told to stop (looked at without waiting).
    static bool killed(Util::TimerKiller& timer) { return !timer.wait_for(std::chrono::seconds(0)); }
    // The pauses between the listener's attempts at something that failed
    // (opening its session, reading rows): the first half a second, each
    // next one twice as long, up to the longest.
    class RetryPause {
    public:
        static constexpr std::chrono::milliseconds kFirst{500};
        static constexpr std::chrono::milliseconds kLongest{8000};
        std::chrono::milliseconds next();
        void reset() { coming = kFirst; }

    private:
        std::chrono::milliseconds coming = kFirst;
    };

    // Refusals of names that may not reach a statement; ERROR line, false.
    bool acceptName(const std::string& name, const char* upperCaseMessage, const char* notPlainMessage);
    bool acceptCollectionName(const std::string& name);
    // acceptCollectionName, and also refuses, for new collections only,
    // names of metadata tables ("..._metadata").
    bool acceptNewCollectionName(const std::string& name);
    // Inside `work`, before a collection `name` is created: drops its
    // metadata table when that was left without the collection and has the
    // metadata layout.
    void dropLeftoverMetadata(pqxx::transaction_base& work, const std::string& name);
    bool acceptDatabaseName(const std::string& name);
    // The loaded collection's name, read outside connectionMutex.
    std::string loadedName();
    void setLoadedNames(const std::string& name, const std::string& metadataTable);
    // Kill, then join; the caller holds listenerMutex and not connectionMutex.
    void stopListenerLocked();
    // At process exit, before the database library's own statics are gone,
    // stops the listeners of the stores that have one (the process-wide
    // matcher that owns a store is destroyed later than those statics).
    static void stopListenersAtExit();
    void registerForExit();
    void unregisterForExit();
    // The count that `select` + the quoted name answers, in a transaction of
    // its own.
    bool countOf(const char* select, const std::string& name, unsigned long long& count);
    // Runs one statement that needs the quoted table name, in a transaction
    // of its own.
    void executeOnTable(const char* head, const std::string& table, const char* tail);
    // Connects to the server's template database and creates the database
    // there when it is missing, retrying for a bounded time while other
    // sessions hold the template database (postgres_connection.cpp).
    void createDatabaseIfMissing(const std::string& connectionString, const std::string& databaseName);
    // Adds the uuid index to a collection table made without it.
    void ensureUUIDIndex(const std::string& name);
    // Stops the listener and listens on `name` with a new receiver; what was
    // queued so far is dropped, as the read that follows covers it.
    void listenBeforeReading(const std::string& name);
    // Replaces the receiver with one on `name` and clears the error slot,
    // opening the listening session when there is none (or it was lost);
    // the caller holds connectionMutex, and listenerMutex unless it is the
    // listener.
    void listenOnLocked(const std::string& name);
    // Ends the listening session, when no listener will read it any more
    // (its collection deleted, or the listener ended on a failure): a
    // session that listens but is never read holds up the server's
    // notification queue for every session of the server, until it is full
    // and every NOTIFY fails.  The caller holds connectionMutex.
    void closeListeningLocked();
    // Makes `session` the listening session; the caller holds
    // connectionMutex and there is no listening session.
    void installListeningLocked(std::unique_ptr<pqxx::connection> session);
    // Stops the listener, drops what it queued and closes its session.
    void endListening();
    // The listener's answer to a lost session: opens a new one and listens
    // on the loaded collection there, retrying with a growing pause until
    // it succeeds (true, with the new session's socket) or the listener is
    // stopped (false).  Holds no lock while it connects or pauses.
    bool reopenListening(Util::TimerKiller& timer, int& socket);
    // Reads the rows of collection `name` into `records` and sends the
    // load's token (the second half of a load, after it listens).
    void readCollection(std::vector<Record>& records, const CollectionMetadataInternal& metadata,
                        const std::string& name, bool newSchema);
    // One record of a row of uuid, identity and template.
    Record recordFromRow(const pqxx::row& row, bool newSchema) const;
    // Applies the queued changes of the loaded collection, oldest first, or
    // resynchronises when the queue overflowed; false when the listener was
    // stopped meanwhile.
    bool applyPendingChanges();
    // Applies one batch of queued changes; false when stopped.
    bool applyBatch(const std::vector<std::shared_ptr<const PostgresChange>>& batch);
    // Brings memory to what the table holds, without emptying it: removes
    // the records whose rows are gone and adds the rows memory lacks
    // (postgres_resync.cpp); false when stopped.
    bool resynchronise();
    // Takes what has arrived on the listening session, at most about
    // `limit` notifications (the load tokens not counted in `processed`);
    // true when it stopped at the limit.
    bool drainPending(long long limit, long long& processed, std::exception_ptr& failure,
                      std::exception_ptr& captured);
    // Waits until the listening session's socket has data, the listener is
    // stopped or `timeout` has passed.
    void awaitActivity(int socket, std::chrono::milliseconds timeout);
    static void installForkHandlers();
    // Registers the store for the fork handlers and the exit handler.
    void registerStore();
    // In a forked child: lets go of the parent's session, receivers,
    // listener thread and timer without closing or joining them. Closing
    // the session would end it for the parent, and the receivers' ends
    // would UNLISTEN through it; the child's end closes the socket without
    // a word to the server.
    void releaseParentSession();

public:
    // In a forked child, from the fork handler: rebuilds the store's locks
    // and forgets what belongs to the parent's session, so that the child
    // is unconnected until it connects itself.
    void forgetParentSessionAfterFork();

private:
    // Runs one NOTIFY on the loaded collection's channel inside `work`.
    template <typename Transaction>
    void notify(Transaction& work, const std::string& payload);

    std::string insertTemplateStatement;
    std::string deleteByUUIDStatement;
    std::string deleteByIdentityStatement;
    std::unique_ptr<pqxx::connection> connection;
    std::unique_ptr<QuillaneNotificationReceiver> notificationReceiver;
    std::string collectionName;
    std::string metadataTableName;
    std::string senderPrefix;
    bool statementsPrepared;
    bool newSchema;
    std::string updateMetadataStatement;
    std::unique_ptr<std::thread> listenerThread;
    Matcher* matcher;
    std::mutex connectionMutex;
    std::unique_ptr<Util::TimerKiller> timerKiller;
    std::exception_ptr errorSlot;
    std::atomic<bool> errorFlag;

    // Guards collectionName and metadataTableName against readers that do
    // not hold connectionMutex (isCollectionInitialized, the listener).
    mutable std::mutex namesMutex;
    // Serialises starting and stopping the listener: two threads must never
    // join one thread object, and a new listener must not start while
    // another thread is stopping the old one.
    std::mutex listenerMutex;
    std::atomic<bool> connected;
    // Whether the loaded collection's templates hold packed 16-bit values;
    // rows read for memory are judged by it.  Known once the collection's
    // metadata says so; before that it is the store's own setting.
    std::atomic<bool> loadedPacked{false};
    std::atomic<bool> loadedLayoutKnown{false};
    PostgresChangeQueue pendingChanges;
    std::atomic<std::chrono::milliseconds> listenerPeriod{std::chrono::seconds(kListenerPeriodSeconds)};
    // The process whose session `connection` is: the one that made the
    // store, or a forked child since it forgot its parent's session.
    pid_t ownerPid = getpid();
    // Written by stopListenerLocked to wake the listener from its wait on
    // the socket; -1 when no listener runs.
    int wakeFd = -1;
    // The load's token (PostgresLoadMarker), on a channel of this store.
    std::string markerChannel;
    std::string expectedMarker;
    std::atomic<bool> markerPending{false};
    unsigned long long loadsMarked = 0;
    // The session the receivers listen on, read only by the listener
    // (postgres_listener.cpp), and the connection string it is opened
    // with: that of the store's connection, kept in memory only.
    std::unique_ptr<pqxx::connection> listenConnection;
    std::unique_ptr<PostgresServerFarewell> listenFarewell;
    std::string listenConnectionString;
    std::unique_ptr<PostgresLoadMarker> markerReceiver;
};

}  // namespace Quillane
