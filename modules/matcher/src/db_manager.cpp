/*
 * Supports the collection database: the constructor derives the template encryption key when
 * encryption is on, and the helpers generate UUIDs, turn model options into stored text and back,
 * name metadata tables and fill the public collection description. metadataTableNameOf appends the
 * same suffix that isMetadataTable tests for, so any name built by one is recognised by the other.
 */
#include "db_manager.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include <uuid/uuid.h>

#include "util/cryptography/sha256.h"
#include "util/cryptography/template_crypto.h"

namespace Quillane {

namespace {
const char kMetadataSuffix[] = "_metadata";
// sizeof counts the terminating NUL, so subtracting 1 gives the suffix's nine characters.
constexpr size_t kMetadataSuffixLength = sizeof(kMetadataSuffix) - 1;
}  // namespace

DbManager::DbManager(std::shared_ptr<spdlog::logger> logger_, ConfigurationOptions options_)
    : logger(std::move(logger_)), options(std::move(options_)) {
    if (!options.encrypt_database.enable_encryption) return;  // the key text is not looked at
    // Encryption enabled with an empty key throws, so no manager is built that would encrypt
    // without a key.
    if (options.encrypt_database.key.empty())
        throw std::runtime_error("Must provide encryption key if encryption is enabled");
    // The key text is used byte for byte (no trimming, no character-set
    // conversion), so every process given the same text reads the others'
    // rows.  AES-128 takes the first half of the digest.
    std::array<uint8_t, 32> digest{};
    Util::Cryptography::sha256(options.encrypt_database.key, digest);
    std::array<uint8_t, 16> key{};
    std::copy(digest.begin(), digest.begin() + key.size(), key.begin());
    templateCrypto = std::make_unique<Util::Cryptography::TemplateCrypto>(key);
}

// Out of line: TemplateCrypto is complete only here.
DbManager::~DbManager() = default;

void DbManager::registerMatcher(Matcher* /*matcher*/) {}

bool DbManager::sameCollectionName(const std::string& a, const std::string& b) { return a == b; }

bool DbManager::removeByUUIDCounted(const std::string& UUID, uint64_t& removed) {
    // The count is set to zero before delegating; only the returned flag reports the outcome of
    // the removal.
    removed = 0;
    return removeByUUID(UUID);
}

bool DbManager::removeByIdentityCounted(const std::string& identity, uint64_t& removed) {
    removed = 0;
    return removeByIdentity(identity);
}

std::string DbManager::generateUUID() {
    uuid_t uuid;
    uuid_generate(uuid);
    // uuid_unparse_lower writes 36 characters plus a terminating NUL, hence 37 bytes; the string
    // takes only the 36.
    char text[37];
    uuid_unparse_lower(uuid, text);
    return std::string(text, 36);
}

std::string DbManager::stringifyModelOptions(const ModelOptions& modelOptions) {
    return modelOptions.fr_vector_compression ? "matchSpeedOpt" : "none";
}

// This is the inverse of stringifyModelOptions, and any other text throws rather than falling back
// to a default.
ModelOptions DbManager::destringifyModelOptions(const std::string& text) {
    ModelOptions modelOptions;
    if (text == "none") {
        modelOptions.fr_vector_compression = false;
    } else if (text == "matchSpeedOpt") {
        modelOptions.fr_vector_compression = true;
    } else {
        throw std::runtime_error("Unexpected model option: " + text);
    }
    return modelOptions;
}

std::string DbManager::metadataTableNameOf(const std::string& collectionName) {
    return collectionName + kMetadataSuffix;
}

void DbManager::describeCollection(const std::string& name, const CollectionMetadataInternal& stored,
                                   unsigned long long identities, unsigned long long faceprints,
                                   CollectionMetadata& metadata) {
    metadata.collection_name = name;
    metadata.num_identities = identities;
    metadata.num_faceprints = faceprints;
    metadata.model_name = stored.model_name;
    metadata.model_options = stored.model_options;
    metadata.feature_vector_size_bytes = static_cast<uint16_t>(stored.template_size);
    metadata.encrypted = stored.encryption;
}

bool DbManager::isMetadataTable(const std::string& tableName) {
    // The length test comes first so that compare never starts before the string; for
    // "faces_metadata" (14 characters) it compares the last nine.
    return tableName.size() >= kMetadataSuffixLength &&
           tableName.compare(tableName.size() - kMetadataSuffixLength, kMetadataSuffixLength, kMetadataSuffix) == 0;
}

}  // namespace Quillane
