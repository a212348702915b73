// The collection store: the persistence layer behind the process-wide matcher.
//
// The matcher keeps the loaded collection in memory and asks its one store to
// persist every change and to read collections back.  A store answers `true`
// when it did what was asked and `false` when it refused or the database
// failed; the matcher turns those answers into ErrorCode values.
//
// Everything that crosses this interface is plain: a store that keeps values
// encrypted decrypts them before handing them over and encrypts what it is
// given before writing it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/logger.h>

#include "ql_types.h"

namespace Quillane {

namespace Util {
namespace Cryptography {
class TemplateCrypto;
}  // namespace Cryptography
}  // namespace Util

class Matcher;

class DbManager {
public:
    // One enrolled Faceprint held in memory.
    struct Record {
        // The template exactly as the Faceprint held it: float elements, or
        // two packed 16-bit values per element when compressed.
        std::vector<float> feature_vector;
        std::string identity;
        std::string UUID;  // 36 lower-case characters
    };

    // The metadata of one collection as its metadata table holds it.
    struct CollectionMetadataInternal {
        // 4-byte elements of every template of the collection; 0 means that
        // no Faceprint has defined the metadata yet.
        uint64_t template_size = 0;
        std::string model_name;
        ModelOptions model_options;
        bool encryption = false;  // templates and identities stored encrypted
    };

    // Throws std::runtime_error "Must provide encryption key if encryption is
    // enabled" when encryption is on and the key text is empty.
    DbManager(std::shared_ptr<spdlog::logger> logger, ConfigurationOptions options);
    virtual ~DbManager();

    DbManager(const DbManager&) = delete;
    DbManager& operator=(const DbManager&) = delete;

    // The store interface, in virtual-table order.

    // Adds identity -> UUID for every stored row of the collection, loaded or
    // not; does not clear the map.  false: no such collection.
    virtual bool getCollectionIdentities(const std::string& collectionName,
                                         std::unordered_multimap<std::string, std::string>& identities) = 0;
    // Fills the record when the collection's template size is not 0; leaves
    // it untouched (true) when it is 0.  false: no such collection.
    virtual bool getCollectionMetadata(const std::string& collectionName, CollectionMetadata& metadata) = 0;
    // Adds the names of the stored collections (metadata tables excluded).
    virtual bool getCollectionNames(std::vector<std::string>& names) = 0;
    // Opens (creating when missing) the database and forgets the loaded
    // collection.
    virtual bool createConnection(const std::string& connectionString) = 0;
    // Creates the collection and its metadata table, first resetting
    // template_size, model_name and model_options of `metadata` (encryption
    // is left alone).  An existing collection is left unchanged: true.
    virtual bool createCollection(CollectionMetadataInternal& metadata, const std::string& collectionName) = 0;
    // Makes the collection the loaded one, fills `metadata` from its metadata
    // table and appends one plain record per stored row.
    virtual bool loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata,
                                const std::string& collectionName) = 0;
    // Drops both tables; forgets the collection when it was the loaded one.
    virtual bool deleteCollection(const std::string& collectionName) = 0;
    // Writes a new UUID into `UUID` (also when the write then fails) and
    // stores one row into the loaded collection.
    virtual bool enrollIdentity(const Faceprint& faceprint, const std::string& identity, std::string& UUID) = 0;
    // Deletes the loaded collection's rows with that UUID; true also when
    // there is none.
    virtual bool removeByUUID(const std::string& UUID) = 0;
    // Deletes the loaded collection's rows with that identity; true also when
    // there is none.
    virtual bool removeByIdentity(const std::string& identity) = 0;
    // Adds the metadata as a new row of the loaded collection's metadata table.
    virtual bool writeCollectionMetadata(const CollectionMetadataInternal& metadata) = 0;
    // A database is open.
    virtual bool isInitialized() = 0;
    // The store has a loaded collection.
    virtual bool isCollectionInitialized() = 0;
    // Gives the store the matcher that owns it (not owned).  Only the store
    // with cross-process notifications keeps it.
    virtual void registerMatcher(Matcher* matcher);
    // Whether two collection names name the same collection, compared the
    // way the database compares table names.  Exact here.
    virtual bool sameCollectionName(const std::string& a, const std::string& b);
    // The removals, also telling how many rows they deleted, so that the
    // matcher can tell a deleted row that memory did not hold (one a load
    // left out, or a peer's not yet applied) from no row at all.  These
    // defaults cannot count: `removed` is 0, the answer the plain removal's.
    virtual bool removeByUUIDCounted(const std::string& UUID, uint64_t& removed);
    virtual bool removeByIdentityCounted(const std::string& identity, uint64_t& removed);

    // Shared services; they keep no state and may run on any thread.

    // A random UUID: 36 characters, lower-case hexadecimal in groups of
    // 8-4-4-4-12.
    static std::string generateUUID();
    // "matchSpeedOpt" when fr_vector_compression is set, else "none".
    static std::string stringifyModelOptions(const ModelOptions& modelOptions);
    // Exactly "none" or "matchSpeedOpt"; anything else throws
    // std::runtime_error "Unexpected model option: " + text.
    static ModelOptions destringifyModelOptions(const std::string& text);
    // The Faceprint as compact JSON text with sorted keys.
    static std::string faceprintToJson(const Faceprint& faceprint);
    // NO_ERROR, or FAILED when a key is missing (the Faceprint is then
    // untouched); malformed input throws.
    static ErrorCode jsonToFaceprint(const std::string& text, Faceprint& faceprint);
    // The name of collection N's metadata table: N + "_metadata".
    static std::string metadataTableNameOf(const std::string& collectionName);
    // At least 9 characters ending exactly in "_metadata".
    bool isMetadataTable(const std::string& tableName);

protected:
    // The public record of collection `name`: its stored metadata and row
    // counts.  feature_vector_size_bytes carries the element count, cut to
    // the public field's 16 bits.
    static void describeCollection(const std::string& name, const CollectionMetadataInternal& stored,
                                   unsigned long long identities, unsigned long long faceprints,
                                   CollectionMetadata& metadata);

    // Whether the templates of a collection of this stored metadata hold
    // packed 16-bit values: the metadata says so once a Faceprint defined
    // it; before that, this store's own setting.
    bool packedTemplates(const CollectionMetadataInternal& stored) const {
        return stored.template_size != 0 ? stored.model_options.fr_vector_compression : options.fr_vector_compression;
    }

    std::shared_ptr<spdlog::logger> logger;
    ConfigurationOptions options;
    // Present only when the encryption setting is on.
    std::unique_ptr<Util::Cryptography::TemplateCrypto> templateCrypto;
};

}  // namespace Quillane
