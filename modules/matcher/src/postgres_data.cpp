// PostgresDbManager: loading a collection, enrolment, the two removals and
// the identity listing, and reading the rows of announced changes.  Every
// change is committed in one transaction with the NOTIFY that announces it
// to the other processes.
#include <cstring>
#include <stdexcept>

#include <pqxx/pqxx>

#include "faceprint_checks.h"
#include "postgres_db_manager.h"
#include "postgres_names.h"
#include "postgres_work.h"
#include "util/cryptography/template_crypto.h"
#include "util/encoding/ap_encoding.h"
#include "util/encoding/log_text.h"

namespace Quillane {

namespace {

std::string templateSizeError(std::size_t bytes) {
    return "Error: template is of unexpected size " + std::to_string(bytes) + " bytes";
}

// The plain identity of a row: in the new schema its bytea bytes, decrypted
// when the store encrypts (`crypto` present); in the old schema its text.
std::string identityOf(const pqxx::field& field, bool newSchema, const Util::Cryptography::TemplateCrypto* crypto) {
    if (!newSchema) return field.as<std::string>();
    const pqxx::binarystring bytes(field);
    std::string identity;
    if (crypto != nullptr)
        crypto->decryptBuffer(bytes.data(), bytes.size(), identity);
    else
        identity.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return identity;
}

}  // namespace

template <typename Transaction>
void PostgresDbManager::notify(Transaction& work, const std::string& payload) {
    // The payload travels as a quoted literal, so any character of an
    // identity arrives unchanged and cannot alter the statement.
    work.exec("NOTIFY " + work.quote_name(loadedName()) + ", " + work.quote(payload) + ";");
}

bool PostgresDbManager::loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata,
                                       const std::string& name) {
    if (!acceptCollectionName(name)) return false;
    if (!isCollectionTable(name)) {
        logger->warn("Cannot load collection. Collection \"{}\" does not exist!", Util::logText(name));
        return false;
    }
    setLoadedNames(name, metadataTableNameOf(name));
    bool schema = false;
    checkEncryptedSupported(name, schema);
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        newSchema = schema;
    }
    ensureUUIDIndex(name);
    prepareStatements(schema);
    loadCollection(records, metadata, schema);
    launchNotificationHandler();
    return true;
}

void PostgresDbManager::prepareStatements(bool newSchema_) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (statementsPrepared) {
        try {
            for (const std::string* statement :
                 {&insertTemplateStatement, &deleteByUUIDStatement, &deleteByIdentityStatement,
                  &updateMetadataStatement})
                connection->unprepare(*statement);
        } catch (const pqxx::failure&) {
            // Statements of a closed connection are gone with it.
        }
    }
    statementsPrepared = true;
    std::string name;
    std::string metadataName;
    {
        std::lock_guard<std::mutex> names(namesMutex);
        name = collectionName;
        metadataName = metadataTableName;
    }
    const std::string table = connection->quote_name(name);
    const std::string metadataTable = connection->quote_name(metadataName);
    connection->prepare(insertTemplateStatement,
                        "INSERT INTO " + table + " (uuid, identity, sdk_version, template) VALUES ($1, $2, $3, $4)");
    connection->prepare(deleteByUUIDStatement, "DELETE FROM " + table + " WHERE uuid = $1");
    connection->prepare(deleteByIdentityStatement, "DELETE FROM " + table + " WHERE identity = $1");
    if (newSchema_)
        connection->prepare(updateMetadataStatement,
                            "INSERT INTO " + metadataTable +
                                " (template_size, model_name, model_options, encryption) VALUES ($1, $2, $3, $4)");
    else
        connection->prepare(updateMetadataStatement, "INSERT INTO " + metadataTable +
                                                         " (template_size, model_name, model_options) VALUES ($1, "
                                                         "$2, $3)");
}

bool PostgresDbManager::loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata,
                                       bool newSchema_) {
    std::string name;
    std::string metadataTable;
    {
        std::lock_guard<std::mutex> lock(namesMutex);
        name = collectionName;
        metadataTable = metadataTableName;
    }
    loadCollectionMetadata(metadataTable, metadata, newSchema_);
    const bool encryption = options.encrypt_database.enable_encryption;
    if (metadata.template_size != 0 && metadata.encryption != encryption) {
        if (metadata.encryption)
            throw std::runtime_error("Error, trying to load encrypted database. Must enable encryption in SDK.");
        throw std::runtime_error("Error, trying to load un-encrypted database. Must disable encryption in SDK.");
    }

    // Listening starts before the read: a change committed from here on is
    // announced to the new listener, which skips what the read already
    // holds, so nothing committed while loading is lost.  A load that fails
    // from here on has stopped the previous listener and starts none: the
    // session is closed rather than left listening with nobody to read it.
    try {
        listenBeforeReading(name);
        readCollection(records, metadata, name, newSchema_);
    } catch (...) {
        endListening();
        throw;
    }
    return true;
}

void PostgresDbManager::readCollection(std::vector<Record>& records, const CollectionMetadataInternal& metadata,
                                       const std::string& name, bool newSchema_) {
    const bool encryption = options.encrypt_database.enable_encryption;
    std::lock_guard<std::mutex> lock(connectionMutex);
    PostgresWork work(*connection);
    const std::string table = work.quote_name(name);
    const int32_t count = work.exec1("SELECT count(*) FROM " + table)[0].as<int32_t>();
    const std::size_t first = records.size();
    records.reserve(records.size() + static_cast<std::size_t>(count > 0 ? count : 0));
    logger->debug("Loading {} templates from database into memory.", count);

    const pqxx::result rows = work.exec("SELECT uuid, identity, template FROM " + table);
    long long index = 1;
    for (const auto& row : rows) {
        if (index % 10000 == 0) logger->trace("Loaded {} / {} templates.", index, count);
        ++index;
        records.push_back(recordFromRow(row, newSchema_));
    }
    // CTR decryption never fails: a wrong key shows only in the values.
    loadedPacked = packedTemplates(metadata);
    loadedLayoutKnown = metadata.template_size != 0;
    FaceprintChecks::screenLoadedRecords(records, first, loadedPacked, encryption, name, *logger,
                                         loadedLayoutKnown);
    // The token follows every change committed before this read ended.
    work.exec("NOTIFY " + work.quote_name(markerChannel) + ", " + work.quote(expectedMarker));
    work.commit();
}

DbManager::Record PostgresDbManager::recordFromRow(const pqxx::row& row, bool newSchema_) const {
    Record record;
    record.UUID = row[0].as<std::string>();
    record.identity = identityOf(row[1], newSchema_, templateCrypto.get());
    const pqxx::binarystring stored(row[2]);
    if (stored.size() % 4 != 0) throw std::runtime_error(templateSizeError(stored.size()));
    if (templateCrypto) {
        templateCrypto->decryptBuffer(stored.data(), stored.size(), record.feature_vector);
    } else {
        record.feature_vector.resize(stored.size() / 4);
        std::memcpy(record.feature_vector.data(), stored.data(), stored.size());
    }
    return record;
}

bool PostgresDbManager::enrollIdentity(const Faceprint& faceprint, const std::string& identity, std::string& UUID) {
    UUID = generateUUID();
    const bool encryption = options.encrypt_database.enable_encryption;

    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    PostgresWork work(*connection);
    if (encryption && !newSchema)
        throw std::runtime_error("Unexpected code path reached!. Encryption enabled but using old schema format");
    return commitUnlessRefused(*logger, work, [&] {
        const std::vector<float>& plain = faceprint.feature_vector;
        std::vector<float> encryptedTemplate;
        const std::vector<float>* stored = &plain;
        if (encryption) {
            templateCrypto->encryptBuffer(plain, encryptedTemplate);
            stored = &encryptedTemplate;
        }
        const pqxx::binarystring templateBytes(stored->data(), stored->size() * sizeof(float));
        if (newSchema) {
            std::vector<uint8_t> identityBytes(identity.begin(), identity.end());
            if (encryption) templateCrypto->encryptBuffer(identity, identityBytes);
            const pqxx::binarystring identityValue(identityBytes.data(), identityBytes.size());
            work.exec_prepared(insertTemplateStatement, UUID, identityValue, faceprint.sdk_version, templateBytes);
        } else {
            work.exec_prepared(insertTemplateStatement, UUID, identity, faceprint.sdk_version, templateBytes);
        }
        // The payload carries the plain template and identity whatever the
        // setting: every process sharing the collection reads it so.
        notify(work, getFingerprint() + " " + insertTemplateStatement + " " + UUID + " " +
                         Util::apEncodeToString(plain.data(), plain.size() * sizeof(float)) + " " + identity);
    });
}

bool PostgresDbManager::removeByUUID(const std::string& UUID) {
    uint64_t removed = 0;
    return removeByUUIDCounted(UUID, removed);
}

bool PostgresDbManager::removeByUUIDCounted(const std::string& UUID, uint64_t& removed) {
    removed = 0;
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    PostgresWork work(*connection);
    uint64_t deleted = 0;
    const bool committed = commitUnlessRefused(*logger, work, [&] {
        deleted = static_cast<uint64_t>(work.exec_prepared(deleteByUUIDStatement, UUID).affected_rows());
        notify(work, getFingerprint() + " " + deleteByUUIDStatement + " " + UUID);
    });
    if (committed) removed = deleted;
    return committed;
}

bool PostgresDbManager::removeByIdentity(const std::string& identity) {
    uint64_t removed = 0;
    return removeByIdentityCounted(identity, removed);
}

bool PostgresDbManager::removeByIdentityCounted(const std::string& identity, uint64_t& removed) {
    removed = 0;
    if (options.encrypt_database.enable_encryption)
        throw std::runtime_error(
            "Cannot use PostgresDbManager::removeByIdentity function with encrypted database, must call "
            "PostgresDbManager::removeByUUID instead");
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    PostgresWork work(*connection);
    uint64_t deleted = 0;
    const bool committed = commitUnlessRefused(*logger, work, [&] {
        pqxx::result result;
        if (newSchema) {
            // Compared as the identity's bytes, as enrolment stored them; as
            // text the server would read backslashes as bytea escapes.
            const pqxx::binarystring identityValue(identity.data(), identity.size());
            result = work.exec_prepared(deleteByIdentityStatement, identityValue);
        } else {
            result = work.exec_prepared(deleteByIdentityStatement, identity);
        }
        deleted = static_cast<uint64_t>(result.affected_rows());
        notify(work, getFingerprint() + " " + deleteByIdentityStatement + " " + identity);
    });
    if (committed) removed = deleted;
    return committed;
}

void PostgresDbManager::readRows(const std::string& name, const std::vector<std::string>& UUIDs,
                                 std::unordered_map<std::string, Record>& rows,
                                 std::unordered_set<std::string>* unreadable) {
    if (UUIDs.empty()) return;
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    PostgresWork work(*connection);
    std::string list;
    list.reserve(UUIDs.size() * 40);
    for (const auto& UUID : UUIDs) {
        if (!list.empty()) list += ", ";
        list += work.quote(UUID);
    }
    // The uuid index makes this a lookup per UUID; without it every drain
    // would scan the table while holding the connection.
    const pqxx::result result =
        work.exec("SELECT uuid, identity, template FROM " + work.quote_name(name) + " WHERE uuid IN (" + list + ")");
    for (const auto& row : result) {
        std::string UUID = row[0].as<std::string>();
        // One row that cannot be read must not keep the others out, nor
        // stop the listener: any role with table rights can write one.
        Record record;
        try {
            record = recordFromRow(row, newSchema);
        } catch (const std::exception& error) {
            logger->warn("Postgres row skipped, it cannot be read: UUID {}: {}", Util::logText(UUID),
                         Util::logText(error.what()));
            if (unreadable) unreadable->insert(std::move(UUID));
            continue;
        }
        // Left out as at load: the row exists, but never reaches memory.
        if (!FaceprintChecks::admitRecord(record, loadedPacked, name, *logger, loadedLayoutKnown)) {
            if (unreadable) unreadable->insert(std::move(UUID));
            continue;
        }
        rows[std::move(UUID)] = std::move(record);
    }
    work.commit();
}

bool PostgresDbManager::getCollectionIdentities(const std::string& name,
                                                std::unordered_multimap<std::string, std::string>& identities) {
    if (!PostgresNames::isPlainLowerIdentifier(name) || !isCollectionTable(name)) {
        logger->warn("Cannot get identities. Collection \"{}\" does not exist!", Util::logText(name));
        return false;
    }
    bool schema = false;
    checkEncryptedSupported(name, schema);
    const bool encryption = options.encrypt_database.enable_encryption;
    CollectionMetadataInternal stored;
    if (encryption) {
        try {
            loadCollectionMetadata(metadataTableNameOf(name), stored, schema);
        } catch (const pqxx::sql_error&) {
            stored = {};  // no metadata table: the store's own setting decides
        }
    }
    const bool packed = packedTemplates(stored);

    std::lock_guard<std::mutex> lock(connectionMutex);
    PostgresWork work(*connection);
    const std::string table = work.quote_name(name);
    const int32_t count = work.exec1("SELECT count(*) FROM " + table)[0].as<int32_t>();
    identities.reserve(identities.size() + static_cast<std::size_t>(count > 0 ? count : 0));
    // Through a key, the listing is judged as a load is: by what the
    // templates decrypt to, never by the identities' bytes.
    const pqxx::result rows =
        work.exec("SELECT uuid, identity" + std::string(encryption ? ", template" : "") + " FROM " + table);
    FaceprintChecks::KeyEvidence evidence;
    std::vector<float> featureVector;
    for (const auto& row : rows) {
        std::string UUID = row[0].as<std::string>();
        if (!schema && encryption)
            throw std::runtime_error(
                "Error, encryption is enabled in SDK but trying to access database which uses old schema");
        std::string identity = identityOf(row[1], schema, templateCrypto.get());
        if (encryption && !row[2].is_null()) {
            const pqxx::binarystring stored(row[2]);
            if (stored.size() % 4 == 0 && stored.size() >= 16) {
                templateCrypto->decryptBuffer(stored.data(), stored.size(), featureVector);
                evidence.add(FaceprintChecks::judge(featureVector, packed));
            }
        }
        identities.emplace(std::move(identity), std::move(UUID));
    }
    // As at load: another key shows only in what the bytes decrypt to.
    if (evidence.wrongKey()) throw std::runtime_error(FaceprintChecks::kWrongKey);
    work.commit();
    return true;
}

}  // namespace Quillane
