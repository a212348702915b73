// PostgresDbManager: construction, names, the collection tables with their
// uuid index, and the schema test.  The connection is in
// postgres_connection.cpp.
#include "postgres_db_manager.h"

#include <stdexcept>
#include <utility>

#include <pqxx/pqxx>

#include "postgres_names.h"
#include "postgres_work.h"
#include "util/encoding/log_text.h"

namespace Quillane {

namespace {

const char kNotPlainCollection[] =
    "Collection name must be a plain identifier: lower-case letters, digits and underscores, "
    "not starting with a digit, at most 54 characters";
const char kNotPlainDatabase[] =
    "Database name must be a plain identifier: lower-case letters, digits and underscores, "
    "not starting with a digit, at most 54 characters";

// SQLSTATEs of CREATE TABLE and CREATE INDEX for a name that exists (as a
// relation, or as the row type that every table brings), and for one that a
// concurrent transaction created and committed first (the unique index of
// the system catalogues refuses the second entry).
const char kDuplicateTable[] = "42P07";
const char kDuplicateObject[] = "42710";
const char kUniqueViolation[] = "23505";

bool nameTaken(const pqxx::sql_error& error) {
    const std::string state = error.sqlstate();
    return state == kDuplicateTable || state == kDuplicateObject || state == kUniqueViolation;
}

const char kMetadataColumns[] =
    "( id BIGSERIAL PRIMARY KEY NOT NULL,template_size INT NOT NULL,model_name TEXT NOT NULL,"
    "model_options TEXT NOT NULL,encryption BOOLEAN NOT NULL)";
const char kCollectionColumns[] =
    "( id BIGSERIAL PRIMARY KEY NOT NULL,uuid TEXT NOT NULL,identity bytea NOT NULL,sdk_version TEXT,"
    "template bytea NOT NULL)";

// The index that keeps the listener's row reads by UUID cheap.
template <typename Transaction>
void createUUIDIndex(Transaction& work, const std::string& name, bool ifNotExists) {
    work.exec(std::string("CREATE INDEX ") + (ifNotExists ? "IF NOT EXISTS " : "") +
              work.quote_name(PostgresDbManager::uuidIndexNameOf(name)) + " ON " + work.quote_name(name) +
              " (uuid)");
}

}  // namespace

PostgresDbManager::PostgresDbManager(std::shared_ptr<spdlog::logger> logger_, const ConfigurationOptions& options_)
    : DbManager(std::move(logger_), options_),
      insertTemplateStatement(PostgresOperation::kInsertTemplate),
      deleteByUUIDStatement(PostgresOperation::kDeleteByUUID),
      deleteByIdentityStatement(PostgresOperation::kDeleteByIdentity),
      senderPrefix(generateUUID() + "-"),
      statementsPrepared(false),
      newSchema(false),
      updateMetadataStatement(PostgresOperation::kUpdateMetadata),
      matcher(nullptr),
      errorFlag(false),
      connected(false) {
    // A channel no collection takes: a plain name that is not one of the
    // forms a collection is given in practice, made unique by the prefix.
    markerChannel = "ql_loaded_";
    for (char c : senderPrefix)
        if (c != '-') markerChannel += c;
    registerStore();
}

void PostgresDbManager::releaseParentSession() {
    (void)connection.release();
    (void)notificationReceiver.release();
    (void)markerReceiver.release();
    (void)listenFarewell.release();
    (void)listenConnection.release();
    (void)listenerThread.release();
    (void)timerKiller.release();
}

PostgresDbManager::~PostgresDbManager() {
    unregisterForExit();
    if (getpid() != ownerPid) {
        releaseParentSession();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(listenerMutex);
        stopListenerLocked();
    }
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (connection) connection->disconnect();
    closeListeningLocked();
    pendingChanges.clear();
}

bool PostgresDbManager::isInitialized() { return connected.load(); }

bool PostgresDbManager::isCollectionInitialized() { return !loadedName().empty(); }

void PostgresDbManager::registerMatcher(Matcher* matcher_) { matcher = matcher_; }

std::string PostgresDbManager::loadedName() {
    std::lock_guard<std::mutex> lock(namesMutex);
    return collectionName;
}

void PostgresDbManager::setLoadedNames(const std::string& name, const std::string& metadataTable) {
    std::lock_guard<std::mutex> lock(namesMutex);
    collectionName = name;
    metadataTableName = metadataTable;
}

bool PostgresDbManager::acceptName(const std::string& name, const char* upperCaseMessage,
                                   const char* notPlainMessage) {
    // Checked in this order so that an upper-case name keeps its own message.
    if (PostgresNames::hasUpperCase(name)) {
        logger->error(upperCaseMessage);
        return false;
    }
    if (!PostgresNames::isPlainLowerIdentifier(name)) {
        logger->error(notPlainMessage);
        return false;
    }
    return true;
}

bool PostgresDbManager::acceptCollectionName(const std::string& name) {
    return acceptName(name, "Collection name must be all lowercase", kNotPlainCollection);
}

bool PostgresDbManager::acceptNewCollectionName(const std::string& name) {
    if (!acceptCollectionName(name)) return false;
    // Such a name would also be another collection's metadata table.
    // Collections of such names made by earlier releases still open; only
    // new ones are refused.
    if (isMetadataTable(name)) {
        logger->error("Collection name \"{}\" refused: names ending in \"_metadata\" are metadata tables",
                      Util::logText(name));
        return false;
    }
    return true;
}

bool PostgresDbManager::acceptDatabaseName(const std::string& name) {
    return acceptName(name, "Database name must be all lowercase", kNotPlainDatabase);
}

bool PostgresDbManager::doesCollectionExist(const std::string& name) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    PostgresWork work(*connection);
    const pqxx::result rows = work.exec(
        "SELECT EXISTS (   SELECT FROM information_schema.tables    WHERE  table_schema = 'public'   AND    "
        "table_name   = " +
        work.quote(name) + "   );");
    work.commit();
    return rows.at(0).at(0).as<std::string>() == "t";
}

bool PostgresDbManager::checkEncryptedSupported(const std::string& name, bool& newSchema_) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    PostgresWork work(*connection);
    const pqxx::result rows = work.exec("select data_type from information_schema.columns where table_name = " +
                                        work.quote(name) + " and column_name='identity';");
    // A table without an identity column is not a collection: at() throws.
    newSchema_ = rows.at(0).at(0).as<std::string>() == "bytea";
    work.commit();
    return true;
}

void PostgresDbManager::executeOnTable(const char* head, const std::string& table, const char* tail) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    PostgresWork work(*connection);
    work.exec(std::string(head) + work.quote_name(table) + tail);
    work.commit();
}

bool PostgresDbManager::createCollectionTable(const std::string& name) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    PostgresWork work(*connection);
    work.exec("CREATE TABLE " + work.quote_name(name) + kCollectionColumns);
    createUUIDIndex(work, name, false);
    work.commit();
    return true;
}

bool PostgresDbManager::createCollectionMeta(const std::string& table) {
    executeOnTable("CREATE TABLE ", table, kMetadataColumns);
    return true;
}

void PostgresDbManager::ensureUUIDIndex(const std::string& name) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    PostgresWork work(*connection);
    // Looked up first: CREATE INDEX, even when the index exists, waits for
    // the table's writers and holds them off until it commits.
    const pqxx::result found =
        work.exec("SELECT 1 FROM pg_catalog.pg_indexes WHERE schemaname = 'public' AND tablename = " +
                  work.quote(name) + " AND indexname = " + work.quote(uuidIndexNameOf(name)));
    if (!found.empty()) return;
    // A table that an earlier build made.  Without the index the listener
    // still works, scanning the table for each batch of changes, so a
    // refusal (a role that does not own the table) is no reason to refuse
    // the load.
    try {
        createUUIDIndex(work, name, true);
        work.commit();
    } catch (const pqxx::sql_error& error) {
        if (nameTaken(error)) return;  // another process added it meanwhile
        logger->warn("Cannot add the uuid index of collection \"{}\": {}", Util::logText(name),
                     Util::logText(error.what()));
    }
}

bool PostgresDbManager::dropTable(const std::string& table) {
    executeOnTable("DROP TABLE ", table, "");
    return true;
}

bool PostgresDbManager::createCollection(CollectionMetadataInternal& metadata, const std::string& name) {
    if (!acceptCollectionName(name)) return false;
    // An existing collection is there whatever its name: earlier releases
    // made names that new collections may no longer take.
    if (isCollectionTable(name)) return true;
    if (!acceptNewCollectionName(name)) return false;
    if (doesCollectionExist(name)) return true;
    // Both tables in one transaction: a failure leaves neither behind.
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        PostgresWork work(*connection);
        try {
            dropLeftoverMetadata(work, name);
            work.exec("CREATE TABLE " + work.quote_name(metadataTableNameOf(name)) + kMetadataColumns);
            work.exec("CREATE TABLE " + work.quote_name(name) + kCollectionColumns);
            createUUIDIndex(work, name, false);
            work.commit();
            created = true;
        } catch (const pqxx::sql_error& error) {
            // A name is taken: by another process that created the collection
            // since the test above (success, as for any existing collection;
            // when both create at once the one that commits second meets the
            // first one's entries in the catalogue), or by something that is
            // not a collection (below).
            if (!nameTaken(error)) throw;
        }
    }
    if (!created) {
        if (doesCollectionExist(name)) return true;
        logger->error("Cannot create collection \"{}\": another relation holds its name or its metadata table's",
                      Util::logText(name));
        return false;
    }
    metadata.template_size = 0;
    metadata.model_name.clear();
    metadata.model_options = ModelOptions{};
    return true;
}

bool PostgresDbManager::deleteCollection(const std::string& name) {
    // A name that may not reach a statement cannot be one of our
    // collections, nor can a metadata table.
    if (!PostgresNames::isPlainLowerIdentifier(name) || !isCollectionTable(name)) {
        logger->warn("Cannot delete collection. Collection \"{}\" does not exist!", Util::logText(name));
        return false;
    }
    if (name == loadedName()) {
        setLoadedNames("", "");
        endListening();
    }
    // Exactly this collection's tables, in one transaction: its metadata
    // table only when that table has the metadata layout, so that a
    // collection "x_metadata" survives the deletion of a stray "x".  A
    // collection whose metadata table is missing can still be deleted.
    std::lock_guard<std::mutex> lock(connectionMutex);
    PostgresWork work(*connection);
    const bool ownsMetadata = ownsMetadataTable(work, name);
    work.exec("DROP TABLE " + work.quote_name(name));
    if (ownsMetadata) work.exec("DROP TABLE " + work.quote_name(metadataTableNameOf(name)));
    work.commit();
    return true;
}

}  // namespace Quillane
