// PostgresDbManager: construction, the connection (creating the database
// when it is missing), the collection tables and the schema test.
#include "postgres_db_manager.h"

#include <stdexcept>
#include <utility>

#include <pqxx/pqxx>

#include "postgres_names.h"
#include "postgres_work.h"

namespace Quillane {

namespace {

const char kNotPlainCollection[] =
    "Collection name must be a plain identifier: lower-case letters, digits and underscores, "
    "not starting with a digit, at most 54 characters";
const char kNotPlainDatabase[] =
    "Database name must be a plain identifier: lower-case letters, digits and underscores, "
    "not starting with a digit, at most 54 characters";

// SQLSTATE of CREATE DATABASE for a name that exists: another process
// created it between our existence test and our CREATE.
const char kDuplicateDatabase[] = "42P04";
// SQLSTATE of CREATE TABLE for a name that exists.
const char kDuplicateTable[] = "42P07";

bool databaseExistsOn(pqxx::connection& connection, const std::string& databaseName) {
    PostgresWork work(connection);
    const pqxx::result rows =
        work.exec("SELECT datname FROM pg_catalog.pg_database WHERE datname=" + work.quote(databaseName));
    work.commit();
    return !rows.empty();
}

void createDatabaseOn(pqxx::connection& connection, const std::string& databaseName) {
    // CREATE DATABASE cannot run inside a transaction block.
    pqxx::nontransaction work(connection);
    work.exec("CREATE DATABASE " + work.quote_name(databaseName));
    work.commit();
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
      connected(false) {}

PostgresDbManager::~PostgresDbManager() {
    unregisterForExit();
    {
        std::lock_guard<std::mutex> guard(listenerMutex);
        stopListenerLocked();
    }
    // The receiver unregisters from the connection, so it goes first; the
    // session is closed before, so that no UNLISTEN is sent to a server that
    // forgets the session's channels anyway.
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (connection) connection->disconnect();
    notificationReceiver.reset();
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
        logger->error("Collection name \"{}\" refused: names ending in \"_metadata\" are metadata tables", name);
        return false;
    }
    return true;
}

bool PostgresDbManager::acceptDatabaseName(const std::string& name) {
    return acceptName(name, "Database name must be all lowercase", kNotPlainDatabase);
}

std::string PostgresDbManager::parseConnectionString(const std::string& connectionString) {
    std::string previousKey;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = connectionString.find(' ', start);
        const std::string token =
            connectionString.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto equals = token.find('=');
        if (equals == std::string::npos) {
            // A token right after "password=..." is most likely the rest of
            // a password that contains a blank; it must not travel in a
            // message that callers log.
            const std::string shown = previousKey == "password" ? std::string("<hidden>") : token;
            throw std::runtime_error("Error, poorly formed database connection string: " + shown);
        }
        const std::string key = token.substr(0, equals);
        if (key == "dbname") return token.substr(equals + 1);
        previousKey = key;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    throw std::runtime_error("Error, must specify database name");
}

bool PostgresDbManager::createConnection(const std::string& connectionString) {
    {
        std::lock_guard<std::mutex> guard(listenerMutex);
        stopListenerLocked();
        std::lock_guard<std::mutex> lock(connectionMutex);
        notificationReceiver.reset();
    }
    // Whatever the listener had queued belongs to the forgotten collection.
    pendingChanges.clear();
    {
        std::lock_guard<std::mutex> lock(namesMutex);
        collectionName.clear();
    }

    const std::string databaseName = parseConnectionString(connectionString);
    if (!acceptDatabaseName(databaseName)) return false;

    // The server's template database is reachable with the caller's other
    // parameters (the later dbname wins).  It is left as soon as the target
    // exists: CREATE DATABASE copies template1 and fails while any other
    // session is connected to it.
    {
        pqxx::connection templateConnection(connectionString + " dbname=template1");
        if (!databaseExistsOn(templateConnection, databaseName)) {
            try {
                createDatabaseOn(templateConnection, databaseName);
            } catch (const pqxx::sql_error& error) {
                if (error.sqlstate() != kDuplicateDatabase) throw;
            }
        }
    }

    // Only a successful final connection replaces the current one, so a
    // failure leaves the store as it was (never on the template database).
    auto target = std::make_unique<pqxx::connection>(connectionString);
    std::unique_ptr<pqxx::connection> previous;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        previous = std::move(connection);
        connection = std::move(target);
        connected = true;
    }
    previous.reset();  // closed outside the mutex
    return true;
}

bool PostgresDbManager::doesDatabaseExist(const std::string& databaseName) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    return databaseExistsOn(*connection, databaseName);
}

bool PostgresDbManager::createDatabase(const std::string& databaseName) {
    if (!acceptDatabaseName(databaseName)) return false;
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    createDatabaseOn(*connection, databaseName);
    return true;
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
    executeOnTable("CREATE TABLE ", name,
                   "( id BIGSERIAL PRIMARY KEY NOT NULL,uuid TEXT NOT NULL,identity bytea NOT NULL,sdk_version TEXT,"
                   "template bytea NOT NULL)");
    return true;
}

bool PostgresDbManager::createCollectionMeta(const std::string& table) {
    executeOnTable("CREATE TABLE ", table,
                   "( id BIGSERIAL PRIMARY KEY NOT NULL,template_size INT NOT NULL,model_name TEXT NOT NULL,"
                   "model_options TEXT NOT NULL,encryption BOOLEAN NOT NULL)");
    return true;
}

bool PostgresDbManager::dropTable(const std::string& table) {
    executeOnTable("DROP TABLE ", table, "");
    return true;
}

bool PostgresDbManager::createCollection(CollectionMetadataInternal& metadata, const std::string& name) {
    if (!acceptNewCollectionName(name)) return false;
    if (doesCollectionExist(name)) return true;
    // Both tables in one transaction: a failure leaves neither behind.
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        PostgresWork work(*connection);
        try {
            dropLeftoverMetadata(work, name);
            work.exec("CREATE TABLE " + work.quote_name(metadataTableNameOf(name)) +
                      "( id BIGSERIAL PRIMARY KEY NOT NULL,template_size INT NOT NULL,model_name TEXT NOT NULL,"
                      "model_options TEXT NOT NULL,encryption BOOLEAN NOT NULL)");
            work.exec("CREATE TABLE " + work.quote_name(name) +
                      "( id BIGSERIAL PRIMARY KEY NOT NULL,uuid TEXT NOT NULL,identity bytea NOT NULL,sdk_version "
                      "TEXT,template bytea NOT NULL)");
            work.commit();
            created = true;
        } catch (const pqxx::sql_error& error) {
            // A name is taken: by another process that created the collection
            // since the test above (success, as for any existing collection),
            // or by something that is not a collection (below).
            if (error.sqlstate() != kDuplicateTable) throw;
        }
    }
    if (!created) {
        if (doesCollectionExist(name)) return true;
        logger->error("Cannot create collection \"{}\": another relation holds its name or its metadata table's",
                      name);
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
        logger->warn("Cannot delete collection. Collection \"{}\" does not exist!", name);
        return false;
    }
    if (const char* reason = deletionAmbiguity(name)) {
        logger->error("Cannot delete collection \"{}\": {}; nothing was dropped", name, reason);
        return false;
    }
    if (name == loadedName()) {
        setLoadedNames("", "");
        std::lock_guard<std::mutex> guard(listenerMutex);
        stopListenerLocked();
        pendingChanges.clear();
    }
    // Both tables in one transaction.  A collection whose metadata table is
    // missing (left so by other software) can still be deleted.
    std::lock_guard<std::mutex> lock(connectionMutex);
    PostgresWork work(*connection);
    work.exec("DROP TABLE " + work.quote_name(name));
    work.exec("DROP TABLE IF EXISTS " + work.quote_name(metadataTableNameOf(name)));
    work.commit();
    return true;
}

}  // namespace Quillane
