// SqliteDbManager: loading a collection, enrolment, the removals, the
// metadata rows and the identity listing.
#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

#include "faceprint_checks.h"
#include "sqlite_db_manager.h"
#include "sqlite_rows.h"
#include "sqlite_statement.h"
#include "util/cryptography/template_crypto.h"
#include "util/encoding/log_text.h"

namespace Quillane {

using SqliteRows::columnText;
using SqliteRows::kNotConnected;
using SqliteRows::runChange;
using SqliteRows::skipRowWithNull;

// Checks the name and the table, then makes this the store's current collection. Later enrolments,
// removals and metadata writes use collectionName and metadataTableName. It then reads the
// metadata, appends the rows to `records` and screens them. It returns false on a failed check or
// query. It throws only when templates have been defined and the stored encryption setting differs
// from the store's.
bool SqliteDbManager::loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata,
                                     const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!acceptName(name)) return false;
    if (!requireCollectionTable(name, "Cannot load collection.")) return false;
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
    // Rows already in the vector are left alone; screening starts at this index, so only this
    // load's rows are checked.
    const std::size_t first = records.size();
    if (!loadCollectionData(records)) return false;
    // CTR decryption never fails: a wrong key shows only in the values.
    FaceprintChecks::screenLoadedRecords(records, first, packedTemplates(metadata), templateCrypto != nullptr, name,
                                         *logger, metadata.template_size != 0);
    return true;
}

// COUNT(*) always yields one row, so `exists` is set whenever the query runs. A name that is not a
// plain identifier, or a failed prepare or bind, returns false with `exists` untouched.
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

// Resets `metadata` first, so a table with no usable row yields template_size 0, which callers
// treat as a collection with no Faceprint defined. A table without the encryption column is read
// with three columns and leaves encryption false.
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

// Appends the checked name to a fixed SELECT that returns one count. A table name cannot be a
// bound parameter, which is why the identifier check comes first. `count` is left unchanged if no
// row comes back.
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

// Reads every row of the current collection, so loadCollection must have set collectionName. A
// separate count query sizes the reservation first. Identity and template are decrypted when a key
// is set. A template blob whose size is not a multiple of four throws instead of being skipped.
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
        // Logs progress every 10000 rows; for example, 25000 rows log at 10000 and 20000.
        if (index % 10000 == 0) logger->trace("Loaded {} / {} templates.", index, count);
        // sdk_version (column 2) is never read, so its value does not matter.
        if (skipRowWithNull(row, {0, 1, 3}, collectionName, *logger)) continue;

        Record record;
        record.UUID = columnText(row, 0);

        // Taken with its byte count rather than up to a terminator, so sealed identity bytes are
        // passed to decryption whole.
        const auto* identity = sqlite3_column_text(row, 1);
        const auto identitySize = static_cast<unsigned long>(sqlite3_column_bytes(row, 1));
        if (templateCrypto) {
            templateCrypto->decryptBuffer(identity, identitySize, record.identity);
        } else {
            record.identity.assign(reinterpret_cast<const char*>(identity), identitySize);
        }

        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, 3));
        const auto size = static_cast<unsigned long>(sqlite3_column_bytes(row, 3));
        // For example, a 10-byte blob throws. Without a key, an empty blob leaves the record with
        // an empty feature vector.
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

// The UUID is generated before the lock and is handed back even when the insert fails. The row
// goes into the current collectionName, so a collection must have been loaded.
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
    // UUID and version are bound the same way with or without a key; only the identity and the
    // template are sealed.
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
        // Without a key, the blob is bound without a copy; the Faceprint's vector outlives the
        // statement, which finishes in runChange below.
        bound = bound && statement.bindText(2, identity) &&
                statement.bindBlob(4, plain.data(), plain.size() * sizeof(float), false);
    }
    // Autocommit: when the step completes the row is on disk, so success is
    // never reported for a row that a crash could still lose.
    return bound && runChange(statement);
}

// This helper takes no lock; both callers hold the mutex around it. `removed` stays 0 on any
// failure. On success it is the count from sqlite3_changes, which is 0 when nothing matched, yet
// the call still returns true.
bool SqliteDbManager::deleteWhere(const char* column, const std::string& value, uint64_t& removed) {
    removed = 0;
    if (collectionName.empty()) return false;
    SqliteStatement statement;
    if (!statement.prepare(openDatabase(), "DELETE FROM " + collectionName + " WHERE " + column + "=?") ||
        !statement.bindText(1, value) || !runChange(statement))
        return false;
    // The store's mutex keeps any other statement of this handle out
    // between the change and the count.
    removed = static_cast<uint64_t>(sqlite3_changes(openDatabase()));
    return true;
}

// Discards the count; true means the delete ran, even if no row matched.
bool SqliteDbManager::removeByUUID(const std::string& UUID) {
    uint64_t removed = 0;
    return removeByUUIDCounted(UUID, removed);
}

bool SqliteDbManager::removeByUUIDCounted(const std::string& UUID, uint64_t& removed) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return deleteWhere("uuid", UUID, removed);
}

bool SqliteDbManager::removeByIdentity(const std::string& identity) {
    uint64_t removed = 0;
    return removeByIdentityCounted(identity, removed);
}

// Throws when the store encrypts, before taking the lock or running any query; `removed` is
// already 0 at that point.
bool SqliteDbManager::removeByIdentityCounted(const std::string& identity, uint64_t& removed) {
    removed = 0;
    if (options.encrypt_database.enable_encryption) {
        throw std::runtime_error(
            "Cannot use SqliteDbManager::removeByIdentity function with encrypted database, must call "
            "SqliteDbManager::removeByUUID instead");
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return deleteWhere("identity", identity, removed);
}

// Inserts a new row rather than updating, matching the reader's rule that the last accepted row
// describes the templates. It fails before any query when no collection has been loaded, as
// metadataTableName is then empty. template_size is narrowed to int when bound.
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

// Throws when no database is open. A collection with no enrolled template returns true and leaves
// `metadata` as passed in. Both counts are taken before either result is checked.
bool SqliteDbManager::getCollectionMetadata(const std::string& name, CollectionMetadata& metadata) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (database == nullptr) throw std::runtime_error(kNotConnected);
    if (!acceptName(name)) return false;
    if (!requireCollectionTable(name, "Cannot read collection metadata.")) return false;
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

// Adds (identity, uuid) pairs to `identities`, keeping entries already there, so an identity with
// several Faceprints appears several times. With a key, each identity is decrypted, and suitable
// templates are decrypted too, only as evidence about the key. A wrong key throws after the whole
// table has been read.
bool SqliteDbManager::getCollectionIdentities(const std::string& name,
                                              std::unordered_multimap<std::string, std::string>& identities) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!acceptName(name)) return false;
    if (!requireCollectionTable(name, "Cannot get identities.")) return false;
    unsigned long long count = 0;
    if (!getNumFaceprints(name, count)) return false;
    identities.reserve(identities.size() + count);
    // Through a key, the listing is judged as a load is: by what the
    // templates decrypt to, never by the identities' bytes.
    CollectionMetadataInternal stored;
    // A failed metadata read is not fatal here: the metadata falls back to its defaults, and
    // packedTemplates judges with those.
    if (templateCrypto && !loadCollectionMetadata(metadataTableNameOf(name), stored)) stored = {};
    const bool packed = packedTemplates(stored);
    SqliteStatement statement;
    if (!statement.prepare(openDatabase(), std::string("SELECT uuid, identity") + (templateCrypto ? ", template" : "") +
                                               " FROM " + name)) {
        return false;
    }
    sqlite3_stmt* row = statement.handle();
    FaceprintChecks::KeyEvidence evidence;
    std::vector<float> featureVector;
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
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, 2));
            const auto size = static_cast<unsigned long>(sqlite3_column_bytes(row, 2));
            // A template shorter than 16 bytes, or not a multiple of four, gives no evidence, but
            // its identity is still listed.
            if (size % sizeof(float) == 0 && size >= 16) {
                templateCrypto->decryptBuffer(bytes, size, featureVector);
                evidence.add(FaceprintChecks::judge(featureVector, packed));
            }
        } else {
            identity = columnText(row, 1);
        }
        identities.emplace(std::move(identity), std::move(uuid));
    }
    // Finalize is checked before the key verdict, so a query error returns false rather than
    // raising the wrong-key exception.
    if (!statement.finalize()) return false;
    // As at load: another key shows only in what the bytes decrypt to.
    if (evidence.wrongKey()) throw std::runtime_error(FaceprintChecks::kWrongKey);
    return true;
}

}  // namespace Quillane
