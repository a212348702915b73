// The collection store kept in one SQLite database file.
//
// Each collection N is a table N with one row per enrolled Faceprint (uuid,
// identity, sdk_version, template) and a metadata table N_metadata that gains
// one row per metadata write.  With the encryption setting on, identity and
// template hold a fresh IV followed by the AES-CTR ciphertext; everything
// else is plain.
//
// Collection names become part of the statement texts (table names cannot be
// bound), so every name must be a plain identifier: ASCII letters, digits
// and underscores, not starting with a digit.  Any other name is refused
// with an ERROR line before any statement is built, and every value is bound
// as a parameter, so no input can change what a statement does.  A table
// is a collection when it has the collection layout (a uuid column), so
// SQLite's own tables and metadata tables are never taken for one.  New
// collections may not be named like SQLite's tables ("sqlite_" ...) or like
// metadata tables ("..._metadata", any case); earlier releases allowed the
// latter, and such collections still load, list and delete.  A keyword that
// cannot name a table fails at creation.  SQLite compares table names
// without regard to ASCII case, and so does this store.
//
// Creating and deleting a collection change both of its tables in one
// transaction: a collection is never left half made or half dropped.  A
// metadata table left without its collection is made anew by the creation
// of that collection; a deletion drops the collection's metadata table only
// when that table has the metadata layout, never another collection's table.
//
// The matcher calls a store from many threads and does not hold its own lock
// across all of them, so every operation here runs under one mutex: the
// names, the handle and the IV source of templateCrypto are never used by two
// threads at once.  Other processes may share the file; a statement that
// meets their lock waits up to kBusyTimeoutMs and then fails (false).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/logger.h>

#include "db_manager.h"
#include "ql_types.h"

struct sqlite3;

namespace Quillane {

class SqliteDbManager : public DbManager {
public:
    static constexpr int kBusyTimeoutMs = 2000;

    SqliteDbManager(std::shared_ptr<spdlog::logger> logger, const ConfigurationOptions& options);
    ~SqliteDbManager() override;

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
    // ASCII case-insensitive, as SQLite compares table names.
    bool sameCollectionName(const std::string& a, const std::string& b) override;

    // The steps the operations above are made of.  Each refuses (false) a
    // name that is not a plain identifier.

    // Whether `table` has an "encryption" column (older files lack it).
    bool doesEncryptionColExist(const std::string& table, bool& exists);
    // Reads every row of the metadata table: the last row decides size, model
    // name and options; encryption is on when any row says so.
    bool loadCollectionMetadata(const std::string& table, CollectionMetadataInternal& metadata);
    bool getNumIdentities(const std::string& name, unsigned long long& count);
    bool getNumFaceprints(const std::string& name, unsigned long long& count);
    // Appends the rows of the loaded collection, in row order, decrypted.
    bool loadCollectionData(std::vector<Record>& records);
    bool createCollectionTable(const std::string& name);
    bool createCollectionMetaTable(const std::string& table);

    // ASCII letters, digits and underscores, not empty, not starting with a
    // digit: the only names that may be spliced into a statement text.
    static bool isPlainIdentifier(const std::string& name);

private:
    // Logs at ERROR and answers false when the name may not reach SQL.
    bool acceptName(const std::string& name);
    // acceptName, and also refuses, for new collections only, SQLite's own
    // names ("sqlite_"...) and names of metadata tables ("..._metadata", in
    // any case).
    bool acceptNewName(const std::string& name);
    // The handle when its open succeeded, else null.  SQLite hands back a
    // handle even when the open fails; it only serves to be closed, and some
    // calls (the column-metadata query among them) crash on it.
    sqlite3* openDatabase() const { return opened ? database : nullptr; }
    bool tableExists(const std::string& name);
    // Whether the table exists and has the column (any column when null).
    bool hasColumn(const std::string& table, const char* column);
    // Whether `name` is a table with the collection layout (a uuid column):
    // metadata tables and SQLite's own tables are not collections, whatever
    // their names.  When it is not, `operation` ("Cannot load collection.")
    // heads a WARN line saying that the collection does not exist, unless
    // the schema could not be read (another process holding the database
    // locked past the busy timeout): then nobody knows, and the operation
    // fails without a line, as it does when any other statement fails.
    bool requireCollectionTable(const std::string& name, const char* operation);
    // Makes the tests above see tables that other connections made or
    // dropped since this one last looked; false when the schema could not
    // be read.
    bool refreshSchema();
    // The metadata layout: template_size, model_name and model_options, and
    // no uuid column.
    bool isMetadataLayout(const std::string& table);
    bool executeDirect(const std::string& sql);
    // Whether the text prepares on the open database (nothing is run).
    bool compiles(const std::string& sql);
    // Deletes the loaded collection's rows whose column holds the value;
    // `removed` receives how many.
    bool deleteWhere(const char* column, const std::string& value, uint64_t& removed);
    // The count that `select` + name answers; false for a refused name or a
    // failed statement.
    bool countOf(const char* select, const std::string& name, unsigned long long& count);

    std::string collectionName;
    std::string metadataTableName;
    sqlite3* database = nullptr;
    bool opened = false;  // the last open of `database` succeeded
    // Recursive because the public steps above lock too and the operations
    // call them.
    std::recursive_mutex mutex;
};

}  // namespace Quillane
