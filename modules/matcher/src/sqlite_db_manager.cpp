// SqliteDbManager: construction, the names, the connection and the
// collection tables (creation, deletion, listing).  Loading and changes are
// in sqlite_collection_data.cpp.
#include "sqlite_db_manager.h"

#include <sqlite3.h>

#include <stdexcept>

#include "fork_guard.h"
#include "sqlite_rows.h"
#include "sqlite_statement.h"
#include "util/encoding/log_text.h"

namespace Quillane {

namespace {

// The column lists as the database keeps them in its schema; files written
// by earlier releases carry exactly these texts.
constexpr const char* kCollectionColumns =
    "( id                INTEGER PRIMARY KEY         ,"
    "uuid              TEXT                NOT NULL,"
    "identity          TEXT                NOT NULL,"
    "sdk_version       TEXT                NOT NULL,"
    "template          BLOB                NOT NULL)";
constexpr const char* kMetadataColumns =
    "( id                INTEGER PRIMARY KEY         ,"
    "template_size     INTEGER             NOT NULL,"
    "model_name        TEXT                NOT NULL,"
    "model_options     TEXT                NOT NULL,"
    "encryption        INTEGER             NOT NULL)";

}  // namespace

using SqliteRows::columnText;
using SqliteRows::kNotConnected;

SqliteDbManager::SqliteDbManager(std::shared_ptr<spdlog::logger> logger, const ConfigurationOptions& options)
    : DbManager(std::move(logger), options) {
    // A child forked during one of this store's calls gets it free.
    ForkGuard::addStoreLock(&mutex);
}

SqliteDbManager::~SqliteDbManager() {
    ForkGuard::removeStoreLock(&mutex);
    if (database != nullptr) sqlite3_close(database);
}

bool SqliteDbManager::isPlainIdentifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// SQLite compares table names without regard to ASCII case.
bool equalsIgnoringCase(const std::string& a, std::size_t offset, const char* b, std::size_t length) {
    if (a.size() < offset + length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (lowerAscii(a[offset + i]) != lowerAscii(b[i])) return false;
    return true;
}

constexpr char kReservedPrefix[] = "sqlite_";
constexpr char kMetadataSuffix[] = "_metadata";
constexpr std::size_t kMetadataSuffixLength = sizeof(kMetadataSuffix) - 1;

bool endsWithMetadataSuffix(const std::string& name) {
    return name.size() >= kMetadataSuffixLength &&
           equalsIgnoringCase(name, name.size() - kMetadataSuffixLength, kMetadataSuffix, kMetadataSuffixLength);
}

}  // namespace

bool SqliteDbManager::sameCollectionName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && equalsIgnoringCase(a, 0, b.data(), b.size());
}

bool SqliteDbManager::acceptName(const std::string& name) {
    if (isPlainIdentifier(name)) return true;
    logger->error(
        "Collection name \"{}\" refused: a collection name may hold only letters, digits and underscores and "
        "must not start with a digit",
        Util::logText(name));
    return false;
}

bool SqliteDbManager::acceptNewName(const std::string& name) {
    if (!acceptName(name)) return false;
    // SQLite keeps its own tables under this prefix.
    if (equalsIgnoringCase(name, 0, kReservedPrefix, sizeof(kReservedPrefix) - 1)) {
        logger->error("Collection name \"{}\" refused: names beginning with \"sqlite_\" belong to SQLite",
                      Util::logText(name));
        return false;
    }
    // Such a name would also be another collection's metadata table.
    // Collections of such names made by earlier releases still open; only
    // new ones are refused.
    if (endsWithMetadataSuffix(name)) {
        logger->error("Collection name \"{}\" refused: names ending in \"_metadata\" are metadata tables",
                      Util::logText(name));
        return false;
    }
    return true;
}

bool SqliteDbManager::tableExists(const std::string& name) { return hasColumn(name, nullptr); }

bool SqliteDbManager::hasColumn(const std::string& table, const char* column) {
    sqlite3* handle = openDatabase();
    return handle != nullptr && sqlite3_table_column_metadata(handle, nullptr, table.c_str(), column, nullptr,
                                                              nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteDbManager::requireCollectionTable(const std::string& name, const char* operation) {
    const bool schemaRead = refreshSchema();
    if (hasColumn(name, "uuid")) return true;
    if (schemaRead) logger->warn("{} Collection \"{}\" does not exist!", operation, Util::logText(name));
    return false;
}

bool SqliteDbManager::refreshSchema() {
    // The column-metadata query reads the schema this connection cached;
    // running a statement makes SQLite notice that another connection (or
    // process) changed it, and read it again.
    return executeDirect("SELECT 1 FROM sqlite_master LIMIT 1");
}

bool SqliteDbManager::isMetadataLayout(const std::string& table) {
    return hasColumn(table, "template_size") && hasColumn(table, "model_name") &&
           hasColumn(table, "model_options") && !hasColumn(table, "uuid");
}

bool SqliteDbManager::executeDirect(const std::string& sql) {
    sqlite3* handle = openDatabase();
    if (handle == nullptr) return false;
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

bool SqliteDbManager::createConnection(const std::string& connectionString) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    collectionName.clear();
    metadataTableName.clear();
    if (database != nullptr) {
        sqlite3_close(database);
        database = nullptr;
    }
    // On failure SQLite usually still hands back a handle.  It is kept, so
    // the store still counts as connected, but never used: every later
    // operation fails until a reconnect works.
    opened = sqlite3_open(connectionString.c_str(), &database) == SQLITE_OK;
    if (!opened) return false;
    // Other processes may hold the file; wait for them instead of failing at
    // once.
    return sqlite3_busy_timeout(database, kBusyTimeoutMs) == SQLITE_OK;
}

bool SqliteDbManager::isInitialized() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return database != nullptr;
}

bool SqliteDbManager::isCollectionInitialized() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return !collectionName.empty();
}

bool SqliteDbManager::createCollectionTable(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return isPlainIdentifier(name) && executeDirect("CREATE TABLE " + name + kCollectionColumns);
}

bool SqliteDbManager::createCollectionMetaTable(const std::string& table) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return isPlainIdentifier(table) && executeDirect("CREATE TABLE " + table + kMetadataColumns);
}

bool SqliteDbManager::compiles(const std::string& sql) {
    SqliteStatement statement;
    return statement.prepare(openDatabase(), sql);
}

bool SqliteDbManager::createCollection(CollectionMetadataInternal& metadata, const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!acceptName(name)) return false;
    // Both tables or neither: the existence test and the two CREATEs run in
    // one write transaction, so another process cannot slip in between and
    // a failure leaves nothing behind.
    if (!executeDirect("BEGIN IMMEDIATE")) return false;
    refreshSchema();
    // An existing collection is there whatever its name: earlier releases
    // made names that new collections may no longer take.
    if (hasColumn(name, "uuid")) {
        executeDirect("COMMIT");
        return true;
    }
    if (!acceptNewName(name)) {
        executeDirect("ROLLBACK");
        return false;
    }
    if (tableExists(name)) {
        executeDirect("COMMIT");
        return true;
    }
    const std::string metadataTable = metadataTableNameOf(name);
    if (tableExists(metadataTable)) {
        // A metadata table without its collection was left behind (earlier
        // releases could drop one table of the two): its rows describe
        // nothing, so it is made anew with the collection.  Any other table
        // of that name, a collection made by an earlier release among them,
        // is not ours to drop.
        if (!isMetadataLayout(metadataTable)) {
            executeDirect("ROLLBACK");
            logger->error("Cannot create collection \"{}\": table \"{}\" exists already and is not a metadata table",
                          Util::logText(name), Util::logText(metadataTable));
            return false;
        }
        if (!executeDirect("DROP TABLE " + metadataTable)) {
            executeDirect("ROLLBACK");
            return false;
        }
        logger->warn("Collection \"{}\" takes over the metadata table \"{}\" that was left without its collection",
                     Util::logText(name), Util::logText(metadataTable));
    }
    // A name passes the identifier test and may still be a keyword that
    // cannot name a table where the store's statements need one ("select",
    // "order").  Every statement shape the store uses must compile.
    const bool created =
        createCollectionTable(name) && createCollectionMetaTable(metadataTable) &&
        compiles("INSERT INTO " + name + " (uuid, identity, sdk_version, template) VALUES (?, ?, ?, ?)") &&
        compiles("SELECT uuid, identity, sdk_version, template FROM " + name) &&
        compiles("DELETE FROM " + name + " WHERE uuid=?") && compiles("SELECT COUNT(DISTINCT identity) FROM " + name) &&
        compiles("DROP TABLE " + name) &&
        compiles("INSERT INTO " + metadataTable +
                 " (template_size, model_name, model_options, encryption) VALUES (?, ?, ?, ?)") &&
        compiles("SELECT model_name, model_options, template_size, encryption FROM " + metadataTable);
    if (!created) {
        const std::string reason = sqlite3_errmsg(database);
        executeDirect("ROLLBACK");
        logger->error("Cannot create collection \"{}\": {}", Util::logText(name), Util::logText(reason));
        return false;
    }
    if (!executeDirect("COMMIT")) {
        executeDirect("ROLLBACK");
        return false;
    }
    metadata.template_size = 0;
    metadata.model_name.clear();
    metadata.model_options = ModelOptions{};
    return true;
}


bool SqliteDbManager::deleteCollection(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!acceptName(name)) return false;
    if (!requireCollectionTable(name, "Cannot delete collection.")) return false;
    // Exactly this collection's tables: its metadata table only when the
    // table of that name has the metadata layout.  Earlier releases could
    // leave a collection "x_metadata" beside a stray table "x" (a create
    // that half failed); "x_metadata" is then a collection of its own, and
    // deleting "x" leaves it alone.  A collection whose metadata table is
    // missing (left so by other software) can still be deleted.
    const std::string metadataTable = metadataTableNameOf(name);
    if (!executeDirect("BEGIN IMMEDIATE")) return false;
    const bool ownsMetadata = tableExists(metadataTable) && isMetadataLayout(metadataTable);
    const bool dropped = executeDirect("DROP TABLE " + name) &&
                         (!ownsMetadata || executeDirect("DROP TABLE " + metadataTable)) && executeDirect("COMMIT");
    if (!dropped) {
        executeDirect("ROLLBACK");
        return false;
    }
    if (sameCollectionName(name, collectionName)) {
        collectionName.clear();
        metadataTableName.clear();
    }
    return true;
}

bool SqliteDbManager::getCollectionNames(std::vector<std::string>& names) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (database == nullptr) throw std::runtime_error(kNotConnected);
    SqliteStatement statement;
    if (!statement.prepare(openDatabase(), "SELECT name FROM sqlite_master WHERE type='table';")) return false;
    while (statement.step() == SQLITE_ROW) {
        std::string name = columnText(statement.handle(), 0);
        if (!isMetadataTable(name)) names.push_back(std::move(name));
    }
    return statement.finalize();
}

}  // namespace Quillane
