#include "sqlite_db_manager.h"

#include <sqlite3.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "sqlite_statement.h"
#include "util/cryptography/template_crypto.h"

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

constexpr const char* kNotConnected = "Error, must connect to database before calling getCollectionNames";

// sqlite3_column_text must come before sqlite3_column_bytes: asking for the
// text may convert the value and change its byte count.
std::string columnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
                           : std::string();
}

// The schema forbids NULL, but a file may come from other software.  Such a
// row cannot be turned into a record, so it is left out with a WARN line
// instead of failing the whole collection.
bool skipRowWithNull(sqlite3_stmt* statement, std::initializer_list<int> columns, const std::string& table,
                     spdlog::logger& logger) {
    for (int column : columns) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
            logger.warn("Skipping a row of table \"{}\": column \"{}\" is NULL", table,
                        sqlite3_column_name(statement, column));
            return true;
        }
    }
    return false;
}

// A change succeeds when it runs to completion and finalizes cleanly.
bool runChange(SqliteStatement& statement) {
    const bool done = statement.step() == SQLITE_DONE;
    return statement.finalize() && done;
}

}  // namespace

SqliteDbManager::SqliteDbManager(std::shared_ptr<spdlog::logger> logger, const ConfigurationOptions& options)
    : DbManager(std::move(logger), options) {}

SqliteDbManager::~SqliteDbManager() {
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

}  // namespace

bool SqliteDbManager::sameCollectionName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && equalsIgnoringCase(a, 0, b.data(), b.size());
}

bool SqliteDbManager::acceptName(const std::string& name) {
    if (!isPlainIdentifier(name)) {
        logger->error(
            "Collection name \"{}\" refused: a collection name may hold only letters, digits and underscores and "
            "must not start with a digit",
            name);
        return false;
    }
    // SQLite keeps its own tables under this prefix; "sqlite_master" would
    // otherwise count as an existing collection.
    if (equalsIgnoringCase(name, 0, kReservedPrefix, sizeof(kReservedPrefix) - 1)) {
        logger->error("Collection name \"{}\" refused: names beginning with \"sqlite_\" belong to SQLite", name);
        return false;
    }
    // Such a name is another collection's metadata table: creating it would
    // create nothing, deleting it would drop that collection's metadata.
    const std::size_t suffix = sizeof(kMetadataSuffix) - 1;
    if (name.size() >= suffix && equalsIgnoringCase(name, name.size() - suffix, kMetadataSuffix, suffix)) {
        logger->error("Collection name \"{}\" refused: names ending in \"_metadata\" are metadata tables", name);
        return false;
    }
    return true;
}

bool SqliteDbManager::tableExists(const std::string& name) {
    sqlite3* handle = openDatabase();
    return handle != nullptr && sqlite3_table_column_metadata(handle, nullptr, name.c_str(), nullptr, nullptr, nullptr,
                                                              nullptr, nullptr, nullptr) == SQLITE_OK;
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
    if (tableExists(name)) {
        executeDirect("COMMIT");
        return true;
    }
    const std::string metadataTable = metadataTableNameOf(name);
    if (tableExists(metadataTable)) {
        // Left by other software, or a collection of that name made by an
        // earlier release: not ours to take over or drop.
        executeDirect("ROLLBACK");
        logger->error("Cannot create collection \"{}\": table \"{}\" exists already", name, metadataTable);
        return false;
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
        logger->error("Cannot create collection \"{}\": {}", name, reason);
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

bool SqliteDbManager::loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata,
                                     const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!acceptName(name)) return false;
    if (!tableExists(name)) {
        logger->warn("Cannot load collection. Collection \"{}\" does not exist!", name);
        return false;
    }
    collectionName = name;
    metadataTableName = metadataTableNameOf(name);
    if (!loadCollectionMetadata(metadataTableName, metadata)) return false;
    // A collection that no Faceprint has defined yet may be taken over by
    // either setting; otherwise the rows could not be read back.
    if (metadata.template_size != 0 && metadata.encryption != options.encrypt_database.enable_encryption) {
        throw std::runtime_error(metadata.encryption
                                     ? "Error, trying to load encrypted database. Must enable encryption in SDK."
                                     : "Error, trying to load un-encrypted database. Must disable encryption in SDK.");
    }
    return loadCollectionData(records);
}

bool SqliteDbManager::doesEncryptionColExist(const std::string& table, bool& exists) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!isPlainIdentifier(table)) return false;
    SqliteStatement statement;
    // The table name is a value here, so it is bound rather than spliced.
    const char* sql = "SELECT COUNT(*) AS CNTREC FROM pragma_table_info(?) WHERE name='encryption'";
    if (!statement.prepare(openDatabase(), sql) || !statement.bindText(1, table)) {
        return false;
    }
    while (statement.step() == SQLITE_ROW) exists = sqlite3_column_int(statement.handle(), 0) != 0;
    return statement.finalize();
}

bool SqliteDbManager::loadCollectionMetadata(const std::string& table, CollectionMetadataInternal& metadata) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    metadata = CollectionMetadataInternal{};
    bool exists = false;
    if (!doesEncryptionColExist(table, exists)) return false;
    SqliteStatement statement;
    const std::string columns =
        exists ? "model_name, model_options, template_size, encryption" : "model_name, model_options, template_size";
    if (!statement.prepare(openDatabase(), "SELECT " + columns + " FROM " + table)) return false;
    sqlite3_stmt* row = statement.handle();
    // Every metadata write adds a row: the newest row describes the
    // templates, while one encrypted row is enough to make the collection
    // encrypted.
    while (statement.step() == SQLITE_ROW) {
        if (exists ? skipRowWithNull(row, {0, 1, 2, 3}, table, *logger)
                   : skipRowWithNull(row, {0, 1, 2}, table, *logger)) {
            continue;
        }
        metadata.model_name = columnText(row, 0);
        metadata.model_options = destringifyModelOptions(columnText(row, 1));
        metadata.template_size = static_cast<uint64_t>(sqlite3_column_int(row, 2));
        if (exists && sqlite3_column_int(row, 3) == 1) metadata.encryption = true;
    }
    return statement.finalize();
}

bool SqliteDbManager::countOf(const char* select, const std::string& name, unsigned long long& count) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!isPlainIdentifier(name)) return false;
    SqliteStatement statement;
    if (!statement.prepare(openDatabase(), std::string(select) + name)) return false;
    while (statement.step() == SQLITE_ROW) {
        count = static_cast<unsigned long long>(sqlite3_column_int64(statement.handle(), 0));
    }
    return statement.finalize();
}

bool SqliteDbManager::getNumIdentities(const std::string& name, unsigned long long& count) {
    return countOf("SELECT COUNT(DISTINCT identity) FROM ", name, count);
}

bool SqliteDbManager::getNumFaceprints(const std::string& name, unsigned long long& count) {
    return countOf("select count(*) from ", name, count);
}

bool SqliteDbManager::loadCollectionData(std::vector<Record>& records) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    unsigned long long count = 0;
    if (!getNumFaceprints(collectionName, count)) return false;
    records.reserve(records.size() + count);
    logger->debug("Loading {} templates from database into memory.", count);

    SqliteStatement statement;
    if (!statement.prepare(openDatabase(), "SELECT uuid, identity, sdk_version, template FROM " + collectionName)) {
        return false;
    }
    sqlite3_stmt* row = statement.handle();
    unsigned long long index = 0;
    while (statement.step() == SQLITE_ROW) {
        ++index;
        if (index % 10000 == 0) logger->trace("Loaded {} / {} templates.", index, count);
        // sdk_version (column 2) is never read, so its value does not matter.
        if (skipRowWithNull(row, {0, 1, 3}, collectionName, *logger)) continue;

        Record record;
        record.UUID = columnText(row, 0);

        const auto* identity = sqlite3_column_text(row, 1);
        const auto identitySize = static_cast<unsigned long>(sqlite3_column_bytes(row, 1));
        if (templateCrypto) {
            templateCrypto->decryptBuffer(identity, identitySize, record.identity);
        } else {
            record.identity.assign(reinterpret_cast<const char*>(identity), identitySize);
        }

        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, 3));
        const auto size = static_cast<unsigned long>(sqlite3_column_bytes(row, 3));
        if (size % sizeof(float) != 0) {
            throw std::runtime_error("Error: template is of unexpected size " + std::to_string(size) + " bytes");
        }
        if (templateCrypto) {
            templateCrypto->decryptBuffer(bytes, size, record.feature_vector);
        } else if (size != 0) {
            record.feature_vector.resize(size / sizeof(float));
            std::memcpy(record.feature_vector.data(), bytes, size);
        }
        records.push_back(std::move(record));
    }
    return statement.finalize();
}

bool SqliteDbManager::deleteCollection(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!acceptName(name)) return false;
    if (!tableExists(name)) {
        logger->warn("Cannot delete collection. Collection \"{}\" does not exist!", name);
        return false;
    }
    // Both tables or neither.  A collection whose metadata table is missing
    // (left so by other software) can still be deleted.
    const std::string metadataTable = metadataTableNameOf(name);
    if (!executeDirect("BEGIN IMMEDIATE")) return false;
    const bool dropped = executeDirect("DROP TABLE " + name) &&
                         (!tableExists(metadataTable) || executeDirect("DROP TABLE " + metadataTable)) &&
                         executeDirect("COMMIT");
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

bool SqliteDbManager::enrollIdentity(const Faceprint& faceprint, const std::string& identity, std::string& UUID) {
    UUID = generateUUID();
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (collectionName.empty()) return false;
    SqliteStatement statement;
    if (!statement.prepare(openDatabase(), "INSERT INTO " + collectionName +
                                         " (uuid, identity, sdk_version, template) VALUES (?, ?, ?, ?)")) {
        return false;
    }
    const std::vector<float>& plain = faceprint.feature_vector;
    bool bound = statement.bindText(1, UUID) && statement.bindText(3, faceprint.sdk_version);
    if (templateCrypto) {
        std::vector<uint8_t> sealedIdentity;
        std::vector<float> sealedTemplate;
        templateCrypto->encryptBuffer(identity, sealedIdentity);
        templateCrypto->encryptBuffer(plain, sealedTemplate);
        // The sealed buffers die with this block, so SQLite copies them.
        bound = bound &&
                statement.bindText(2, reinterpret_cast<const char*>(sealedIdentity.data()), sealedIdentity.size(),
                                   true) &&
                statement.bindBlob(4, sealedTemplate.data(), sealedTemplate.size() * sizeof(float), true);
    } else {
        bound = bound && statement.bindText(2, identity) &&
                statement.bindBlob(4, plain.data(), plain.size() * sizeof(float), false);
    }
    // Autocommit: when the step completes the row is on disk, so success is
    // never reported for a row that a crash could still lose.
    return bound && runChange(statement);
}

bool SqliteDbManager::deleteWhere(const char* column, const std::string& value) {
    if (collectionName.empty()) return false;
    SqliteStatement statement;
    return statement.prepare(openDatabase(), "DELETE FROM " + collectionName + " WHERE " + column + "=?") &&
           statement.bindText(1, value) && runChange(statement);
}

bool SqliteDbManager::removeByUUID(const std::string& UUID) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return deleteWhere("uuid", UUID);
}

bool SqliteDbManager::removeByIdentity(const std::string& identity) {
    if (options.encrypt_database.enable_encryption) {
        throw std::runtime_error(
            "Cannot use SqliteDbManager::removeByIdentity function with encrypted database, must call "
            "SqliteDbManager::removeByUUID instead");
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return deleteWhere("identity", identity);
}

bool SqliteDbManager::writeCollectionMetadata(const CollectionMetadataInternal& metadata) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (metadataTableName.empty()) return false;
    SqliteStatement statement;
    const std::string modelOptions = stringifyModelOptions(metadata.model_options);
    const std::string sql = "INSERT INTO " + metadataTableName +
                            " (template_size, model_name, model_options, encryption) VALUES (?, ?, ?, ?)";
    return statement.prepare(openDatabase(), sql) &&
           statement.bindInt(1, static_cast<int>(metadata.template_size)) &&
           statement.bindText(2, metadata.model_name) && statement.bindText(3, modelOptions) &&
           statement.bindInt(4, metadata.encryption ? 1 : 0) && runChange(statement);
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

bool SqliteDbManager::getCollectionMetadata(const std::string& name, CollectionMetadata& metadata) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (database == nullptr) throw std::runtime_error(kNotConnected);
    if (!acceptName(name)) return false;
    if (!tableExists(name)) {
        logger->warn("Cannot read collection metadata. Collection \"{}\" does not exist!", name);
        return false;
    }
    CollectionMetadataInternal stored;
    if (!loadCollectionMetadata(metadataTableNameOf(name), stored)) return false;
    if (stored.template_size == 0) {
        logger->warn("No templates have been enrolled into collection, therefore collection has no metadata");
        return true;
    }
    unsigned long long identities = 0;
    unsigned long long faceprints = 0;
    const bool identitiesOk = getNumIdentities(name, identities);
    const bool faceprintsOk = getNumFaceprints(name, faceprints);
    if (!identitiesOk || !faceprintsOk) return false;
    describeCollection(name, stored, identities, faceprints, metadata);
    return true;
}

bool SqliteDbManager::getCollectionIdentities(const std::string& name,
                                              std::unordered_multimap<std::string, std::string>& identities) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!acceptName(name)) return false;
    if (!tableExists(name)) {
        logger->warn("Cannot get identities. Collection \"{}\" does not exist!", name);
        return false;
    }
    unsigned long long count = 0;
    if (!getNumFaceprints(name, count)) return false;
    identities.reserve(identities.size() + count);
    SqliteStatement statement;
    if (!statement.prepare(openDatabase(), "SELECT uuid, identity FROM " + name)) return false;
    sqlite3_stmt* row = statement.handle();
    while (statement.step() == SQLITE_ROW) {
        if (skipRowWithNull(row, {0, 1}, name, *logger)) continue;
        std::string uuid = columnText(row, 0);
        std::string identity;
        // Follows this store's setting, not the collection's metadata: the
        // two can only differ for a collection that was never loaded.
        if (templateCrypto) {
            const unsigned char* sealed = sqlite3_column_text(row, 1);
            const auto sealedSize = static_cast<unsigned long>(sqlite3_column_bytes(row, 1));
            templateCrypto->decryptBuffer(sealed, sealedSize, identity);
        } else {
            identity = columnText(row, 1);
        }
        identities.emplace(std::move(identity), std::move(uuid));
    }
    return statement.finalize();
}

}  // namespace Quillane
