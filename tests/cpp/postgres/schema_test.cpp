// Collection tables: creation, listing, deletion, the refusals of names, the
// metadata table, and collections of the older schema.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <pqxx/pqxx>

#include "pg_test_support.h"
#include "postgres_db_manager.h"

namespace Quillane {
namespace {

using Strings = std::vector<std::string>;

// Each test starts with the database dropped, so a store's first createConnection must bring it
// back, and the sink is cleared so counts of log lines cover only that test.
class PostgresSchema : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::dropDatabase(database);
        PgTest::sink().clear();
    }

    // Runs raw SQL in autocommit on a connection of its own; the database must already exist.
    void execute(const std::string& sql) {
        pqxx::connection connection(PgTest::connectionString(database));
        pqxx::nontransaction work(connection);
        work.exec(sql);
    }

    // A failed connection is recorded through EXPECT_TRUE, and the store is still returned so the
    // test goes on.
    std::unique_ptr<PostgresDbManager> connectedStore(bool encryption = false) {
        auto store = std::make_unique<PostgresDbManager>(PgTest::logger(), PgTest::options(encryption));
        EXPECT_TRUE(store->createConnection(PgTest::connectionString(database)));
        return store;
    }

    std::string database = "ql_schema";
};

TEST_F(PostgresSchema, CreateListAndDeleteCollections) {
    auto store = connectedStore();
    DbManager::CollectionMetadataInternal metadata;
    metadata.template_size = 5;
    metadata.model_name = "zed5";
    metadata.model_options.fr_vector_compression = true;
    metadata.encryption = true;
    // As the checks below show, createCollection resets the caller's metadata and keeps only the
    // encryption flag.
    ASSERT_TRUE(store->createCollection(metadata, "faces"));
    // Reset, except the encryption flag.
    EXPECT_EQ(metadata.template_size, 0u);
    EXPECT_EQ(metadata.model_name, "");
    EXPECT_FALSE(metadata.model_options.fr_vector_compression);
    EXPECT_TRUE(metadata.encryption);

    // The new schema, metadata table first, both in the public schema.
    EXPECT_EQ(PgTest::query(database, "SELECT relname FROM pg_class WHERE relname IN ('faces', 'faces_metadata') "
                                      "AND relkind = 'r' ORDER BY oid"),
              (Strings{"faces_metadata", "faces"}));
    EXPECT_EQ(PgTest::query(database, "SELECT data_type FROM information_schema.columns WHERE table_schema = "
                                      "'public' AND table_name = 'faces' AND column_name = 'identity'"),
              Strings{"bytea"});
    bool newSchema = false;
    // checkEncryptedSupported reports through newSchema whether the table has the newer layout.
    EXPECT_TRUE(store->checkEncryptedSupported("faces", newSchema));
    EXPECT_TRUE(newSchema);
    // The listener reads rows by UUID: the uuid column has its index.
    EXPECT_EQ(PgTest::query(database, "SELECT indexname || ' ' || indexdef FROM pg_indexes WHERE tablename = 'faces' "
                                      "AND indexdef NOT LIKE '%(id)'"),
              Strings{"faces-uuid CREATE INDEX \"faces-uuid\" ON public.faces USING btree (uuid)"});

    // An existing collection is left alone, and so is the caller's metadata.
    metadata.template_size = 9;
    // Creating an existing collection returns true without resetting the metadata, so
    // template_size stays 9.
    EXPECT_TRUE(store->createCollection(metadata, "faces"));
    EXPECT_EQ(metadata.template_size, 9u);

    // Listing appends; metadata tables are left out; other schemas count.
    execute("CREATE SCHEMA other; CREATE TABLE other.elsewhere (id int)");
    // "before" checks that names are appended, not replaced; sorting starts after it, so the test
    // does not depend on the order of the listed names.
    Strings names{"before"};
    EXPECT_TRUE(store->getCollectionNames(names));
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (Strings{"before", "elsewhere", "faces"}));
    std::vector<DbManager::Record> records;
    // elsewhere is listed because it lives in another schema, yet loading it fails with a warning
    // that it does not exist.
    EXPECT_FALSE(store->loadCollection(records, metadata, "elsewhere"));
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "Cannot load collection. Collection \"elsewhere\" does "
                                                           "not exist!").size(),
              1u);

    EXPECT_FALSE(store->deleteCollection("nope"));
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "Cannot delete collection. Collection \"nope\" does not "
                                                           "exist!").size(),
              1u);
    ASSERT_TRUE(store->loadCollection(records, metadata, "faces"));
    EXPECT_TRUE(store->isCollectionInitialized());
    // Deleting the loaded collection also uninitializes the store and drops the metadata table, so
    // no table is left in public.
    EXPECT_TRUE(store->deleteCollection("faces"));
    EXPECT_FALSE(store->isCollectionInitialized());
    EXPECT_TRUE(PgTest::query(database, "SELECT tablename FROM pg_tables WHERE schemaname = 'public'").empty());
}

TEST_F(PostgresSchema, NamesThatMayNotReachAStatementAreRefused) {
    auto store = connectedStore();
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    // Every name except "Faces" is refused as not a plain identifier: quotes, blanks, a leading
    // digit, the empty name, and 55 letters, whose metadata table name would have 64 bytes, one
    // more than PostgreSQL's 63-byte identifier limit.
    const std::string hostile[] = {
        "Faces", "faces\"; drop table keep; --", "fa'ces", "fa ces", "9faces", "", std::string(55, 'f'),
    };
    ASSERT_TRUE(store->createCollection(metadata, "keep"));
    for (const auto& name : hostile) {
        PgTest::sink().clear();
        const bool upper = name == "Faces";
        const std::string refusal =
            upper ? "Collection name must be all lowercase" : "Collection name must be a plain identifier";
        EXPECT_FALSE(store->createCollection(metadata, name)) << name;
        EXPECT_FALSE(store->loadCollection(records, metadata, name)) << name;
        // Creation and loading each log the refusal at ERROR, hence two lines.
        EXPECT_EQ(PgTest::sink().matching(spdlog::level::err, refusal).size(), 2u) << name;
        // Elsewhere such a name simply names no collection.
        CollectionMetadata described;
        std::unordered_multimap<std::string, std::string> identities;
        // These three calls only treat the name as missing and log one WARN line each, hence
        // three.
        EXPECT_FALSE(store->deleteCollection(name)) << name;
        EXPECT_FALSE(store->getCollectionMetadata(name, described)) << name;
        EXPECT_FALSE(store->getCollectionIdentities(name, identities)) << name;
        EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "does not exist!").size(), 3u) << name;
    }
    // Only keep and its metadata table remain, so none of the names reached a statement, including
    // the one carrying a drop table.
    EXPECT_EQ(PgTest::query(database, "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"),
              (Strings{"keep", "keep_metadata"}));
    EXPECT_FALSE(store->isCollectionInitialized());

    // The longest accepted name, whose metadata table has exactly 63 bytes.
    const std::string longest(54, 'l');
    ASSERT_TRUE(store->createCollection(metadata, longest));
    ASSERT_TRUE(store->loadCollection(records, metadata, longest));
    DbManager::CollectionMetadataInternal defined{128, "lite", {}, false};
    EXPECT_TRUE(store->writeCollectionMetadata(defined));
    std::string UUID;
    EXPECT_TRUE(store->enrollIdentity(PgTest::faceprint(1), "ann", UUID));
    CollectionMetadata described;
    ASSERT_TRUE(store->getCollectionMetadata(longest, described));
    // The enrolled faceprint is counted, so the longest name works for writes and reads, not only
    // for creation.
    EXPECT_EQ(described.num_faceprints, 1u);
}

// A collection's metadata table is not a collection: every operation
// refuses its name, and the collection keeps its metadata.  Creating makes
// both tables or neither.
TEST_F(PostgresSchema, MetadataTablesAreNotCollections) {
    auto store = connectedStore();
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    ASSERT_TRUE(store->createCollection(metadata, "faces"));
    ASSERT_TRUE(store->loadCollection(records, metadata, "faces"));
    ASSERT_TRUE(store->writeCollectionMetadata({128, "lite", {}, false}));
    std::string UUID;
    ASSERT_TRUE(store->enrollIdentity(PgTest::faceprint(1), "ann", UUID));

    // One name is an existing collection's metadata table and the other belongs to a collection
    // that does not exist; both must be refused.
    for (const std::string name : {"faces_metadata", "nothing_metadata"}) {
        SCOPED_TRACE(name);
        DbManager::CollectionMetadataInternal untouched{7, "m", {}, false};
        EXPECT_FALSE(store->createCollection(untouched, name));
        // template_size staying 7 shows that the refusal comes before createCollection resets its
        // argument.
        EXPECT_EQ(untouched.template_size, 7u);
        EXPECT_FALSE(store->deleteCollection(name));
        CollectionMetadata described;
        std::unordered_multimap<std::string, std::string> identities;
        EXPECT_FALSE(store->getCollectionMetadata(name, described));
        EXPECT_FALSE(store->getCollectionIdentities(name, identities));
        EXPECT_FALSE(store->loadCollection(records, untouched, name));
    }
    EXPECT_EQ(PgTest::query(database, "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"),
              (Strings{"faces", "faces_metadata"}));
    // Reloading shows that the refusals left the metadata row and the enrolled record in place.
    records.clear();
    ASSERT_TRUE(store->loadCollection(records, metadata, "faces"));
    EXPECT_EQ(metadata.template_size, 128u);
    EXPECT_EQ(records.size(), 1u);

    // Something that is not a table holds the collection's name: the
    // creation fails and leaves no metadata table behind.
    execute("CREATE SEQUENCE clash");
    EXPECT_FALSE(store->createCollection(metadata, "clash"));
    EXPECT_TRUE(PgTest::query(database, "SELECT tablename FROM pg_tables WHERE tablename LIKE 'clash%'").empty());
}

TEST_F(PostgresSchema, MetadataOfACollection) {
    auto store = connectedStore();
    CollectionMetadata described;
    // A store that never connected throws instead of returning false.
    EXPECT_THROW(PostgresDbManager(PgTest::logger(), PgTest::options()).getCollectionMetadata("faces", described),
                 std::runtime_error);

    DbManager::CollectionMetadataInternal metadata;
    ASSERT_TRUE(store->createCollection(metadata, "faces"));
    EXPECT_FALSE(store->writeCollectionMetadata({128, "lite", {}, false}));  // nothing loaded yet: WARN, false
    // The preset name shows that, for a collection without metadata, described is left as it was
    // while the call still returns true.
    described.collection_name = "untouched";
    EXPECT_TRUE(store->getCollectionMetadata("faces", described));
    EXPECT_EQ(described.collection_name, "untouched");
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "No templates have been enrolled into collection, "
                                                           "therefore collection has no metadata").size(),
              1u);

    std::vector<DbManager::Record> records;
    ASSERT_TRUE(store->loadCollection(records, metadata, "faces"));
    EXPECT_TRUE(store->writeCollectionMetadata({128, "lite", {}, false}));
    EXPECT_TRUE(store->writeCollectionMetadata({256, "vav4", {true}, false}));  // a second row: ignored
    std::string UUID;
    // Enrolling ann twice gives three faceprints but only two identities.
    for (const char* identity : {"ann", "bob", "ann"}) ASSERT_TRUE(store->enrollIdentity(PgTest::faceprint(2), identity, UUID));

    ASSERT_TRUE(store->getCollectionMetadata("faces", described));
    EXPECT_EQ(described.collection_name, "faces");
    EXPECT_EQ(described.num_faceprints, 3u);
    EXPECT_EQ(described.num_identities, 2u);
    EXPECT_EQ(described.model_name, "lite");
    // The values come from the first metadata row; the second row written above is ignored.
    EXPECT_EQ(described.feature_vector_size_bytes, 128u);
    EXPECT_FALSE(described.model_options.fr_vector_compression);
    EXPECT_FALSE(described.encrypted);

    DbManager::CollectionMetadataInternal loaded;
    // loadCollectionMetadata takes the metadata table's own name, unlike the calls above, which
    // take the collection's.
    ASSERT_TRUE(store->loadCollectionMetadata("faces_metadata", loaded, true));
    EXPECT_EQ(loaded.template_size, 128u);
}

TEST_F(PostgresSchema, OldSchemaCollectionsAreReadAndWrittenWithoutEncryption) {
    // The format of older writers: identity TEXT, no encryption column.
    const Faceprint stored = PgTest::faceprint(3);
    // Builds the hex of the raw float bytes by hand, 128 floats × 4 bytes = 512 bytes or 1024
    // digits, for the decode(..., 'hex') in the INSERT below.
    std::string hex;
    {
        static const char digits[] = "0123456789abcdef";
        const auto* bytes = reinterpret_cast<const unsigned char*>(stored.feature_vector.data());
        for (std::size_t i = 0; i < stored.feature_vector.size() * 4; ++i) {
            hex += digits[bytes[i] >> 4];
            hex += digits[bytes[i] & 15];
        }
    }
    // SetUp dropped the database and no store has connected yet, so it must be created before
    // execute can reach it.
    PgTest::ensureDatabase(database);
    // Sets up two old-schema collections, one with a row and a metadata row and one with neither,
    // plus a table that lacks the collection columns; the identity is written as an SQL literal
    // with its quote doubled.
    execute(
        "CREATE TABLE legacy (id BIGSERIAL PRIMARY KEY NOT NULL, uuid TEXT NOT NULL, identity TEXT NOT NULL, "
        "sdk_version TEXT, template bytea NOT NULL);"
        "CREATE TABLE legacy_metadata (id BIGSERIAL PRIMARY KEY NOT NULL, template_size INT NOT NULL, "
        "model_name TEXT NOT NULL, model_options TEXT NOT NULL);"
        "INSERT INTO legacy_metadata (template_size, model_name, model_options) VALUES (128, 'lite', 'none');"
        "INSERT INTO legacy (uuid, identity, sdk_version, template) VALUES ('u-1', 'ann o''neil', '0.29', "
        "decode('" + hex + "', 'hex'));"
        "CREATE TABLE empty_legacy (id BIGSERIAL PRIMARY KEY NOT NULL, uuid TEXT NOT NULL, identity TEXT NOT "
        "NULL, sdk_version TEXT, template bytea NOT NULL);"
        "CREATE TABLE empty_legacy_metadata (id BIGSERIAL PRIMARY KEY NOT NULL, template_size INT NOT NULL, "
        "model_name TEXT NOT NULL, model_options TEXT NOT NULL);"
        "CREATE TABLE notacollection (id int)");

    auto store = connectedStore();
    bool newSchema = true;
    EXPECT_TRUE(store->checkEncryptedSupported("legacy", newSchema));
    EXPECT_FALSE(newSchema);
    // For a table without the expected columns, the check throws pqxx::range_error rather than
    // returning false.
    EXPECT_THROW(store->checkEncryptedSupported("notacollection", newSchema), pqxx::range_error);

    // Loading adds the uuid index and changes nothing else in the layout.
    const std::string columns = "SELECT string_agg(column_name || ' ' || data_type || ' ' || is_nullable, ', ' ORDER "
                                "BY ordinal_position) FROM information_schema.columns WHERE table_name = 'legacy'";
    // A snapshot of each column's name, type and nullability, compared again after loading.
    const Strings columnsBefore = PgTest::query(database, columns);
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    ASSERT_TRUE(store->loadCollection(records, metadata, "legacy"));
    EXPECT_EQ(PgTest::query(database, columns), columnsBefore);
    EXPECT_EQ(PgTest::query(database, "SELECT indexname FROM pg_indexes WHERE tablename = 'legacy' ORDER BY 1"),
              (Strings{"legacy-uuid", "legacy_pkey"}));
    EXPECT_EQ(metadata.template_size, 128u);
    EXPECT_FALSE(metadata.encryption);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].UUID, "u-1");
    EXPECT_EQ(records[0].identity, "ann o'neil");
    ASSERT_EQ(records[0].feature_vector.size(), 128u);
    // The stored bytes come back unchanged: all 512 bytes equal the 128 floats written.
    EXPECT_EQ(std::memcmp(records[0].feature_vector.data(), stored.feature_vector.data(), 512), 0);

    std::string UUID;
    ASSERT_TRUE(store->enrollIdentity(PgTest::faceprint(4), "bob", UUID));
    // In the old schema, the identity is stored as plain text.
    EXPECT_EQ(PgTest::query(database, "SELECT identity FROM legacy WHERE uuid = '" + UUID + "'"), Strings{"bob"});
    EXPECT_TRUE(store->writeCollectionMetadata({128, "lite", {}, false}));
    // writeCollectionMetadata adds a row instead of replacing one, so the table now holds two
    // rows.
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM legacy_metadata"), Strings{"2"});
    EXPECT_TRUE(store->removeByIdentity("ann o'neil"));
    std::unordered_multimap<std::string, std::string> identities;
    ASSERT_TRUE(store->getCollectionIdentities("legacy", identities));
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_EQ(identities.begin()->first, "bob");
    CollectionMetadata described;
    ASSERT_TRUE(store->getCollectionMetadata("legacy", described));
    EXPECT_FALSE(described.encrypted);
    EXPECT_EQ(described.num_faceprints, 1u);

    // With encryption on, the old schema cannot hold rows.
    auto encrypted = connectedStore(true);
    records.clear();
    EXPECT_EQ(PgTest::runtimeErrorOf([&] { encrypted->loadCollection(records, metadata, "legacy"); }),
              "Error, trying to load un-encrypted database. Must disable encryption in SDK.");
    EXPECT_EQ(PgTest::runtimeErrorOf([&] { encrypted->getCollectionIdentities("legacy", identities); }),
              "Error, encryption is enabled in SDK but trying to access database which uses old schema");
    identities.clear();
    // An old-schema table without rows can still be read with encryption on.
    EXPECT_TRUE(encrypted->getCollectionIdentities("empty_legacy", identities));
    EXPECT_TRUE(identities.empty());
    ASSERT_TRUE(encrypted->loadCollection(records, metadata, "empty_legacy"));  // no metadata yet: loads
    // Loading the empty old-schema collection succeeded, but enrolling into it with encryption on
    // throws.
    EXPECT_EQ(PgTest::runtimeErrorOf([&] { encrypted->enrollIdentity(PgTest::faceprint(5), "carl", UUID); }),
              "Unexpected code path reached!. Encryption enabled but using old schema format");
}

}  // namespace
}  // namespace Quillane
