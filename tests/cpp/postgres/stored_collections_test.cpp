// Encrypted collections as operators keep them, in both persistent stores:
// written by this build through the matcher, or with plain SQL the way
// earlier builds wrote them (same layouts, same encrypted forms).  Each
// loads, lists and searches with the right key; real Faceprints of every
// model, compressed or not, are refused with a key one letter off.  Every
// test runs in a process of its own, so each builds the process-wide
// matcher afresh.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "matcher_factory.h"
#include "pg_sync_members.h"
#include "pg_test_support.h"
#include "postgres_db_manager.h"
#include "ql_sdk.h"
#include "sqlite_db_manager.h"
#include "util/cryptography/sha256.h"
#include "util/cryptography/template_crypto.h"

namespace Quillane {
namespace {

using Strings = std::vector<std::string>;

const char kRightKey[] = "orchid";
const char kWrongKey[] = "orchie";  // the last letter changed
const char kWrongKeyError[] =
    "Error, the collection's records do not decrypt with this key: they were encrypted with another key";

enum class Store { Sqlite, Postgres };
enum class Writer { ThisBuild, EarlierBuildSql };

std::vector<float> unit(unsigned seed, std::size_t size) { return PgTest::faceprint(seed, size).feature_vector; }

std::vector<float> axis(std::size_t size, std::size_t k, float length = 1.f) {
    std::vector<float> values(size, 0.f);
    values[k] = length;
    return values;
}

// The Faceprint that a JSON text of the compressed form gives: 16-bit value
// 8192 (a quarter of unit length) at index k of 2 * slots.
Faceprint packedFromJson(std::size_t slots, std::size_t k) {
    std::string text = "{\"feature_vector\":[";
    for (std::size_t i = 0; i < 2 * slots; ++i) {
        if (i != 0) text += ",";
        text += i == k ? "0,32" : "0,0";
    }
    text += "],\"model_name\":\"zed5\",\"model_options\":\"matchSpeedOpt\",\"sdk_version\":\"0.29.11904\"}";
    Faceprint faceprint;
    EXPECT_EQ(DbManager::jsonToFaceprint(text, faceprint), ErrorCode::NO_ERROR);
    return faceprint;
}

struct Row {
    std::string identity;
    std::vector<float> values;
};

struct StoredCase {
    const char* name;
    const char* model;
    bool compressed;
    bool metadataRow;  // earlier builds could leave none
    std::size_t metadataSize;
    // A second metadata row, as an enrolment after a reset of the metadata
    // wrote it: SQLite reads the last row, PostgreSQL the first.  The probe
    // and the identity found when the store reads this one.
    const char* laterModel;
    std::size_t laterSize;
    std::vector<float> laterProbe;
    std::string laterFound;
    std::vector<Row> rows;
    bool thisBuildWrites;          // this build enrols such rows (SQLite)
    bool thisBuildWritesPostgres;  // ... and PostgreSQL, whose notification carries the identity as text
    Strings loaded;                // identities in memory after the load
    std::vector<float> probe;
    const char* probeModel;
    float threshold;
    std::string found;  // the identity found, or empty when none
};

std::vector<StoredCase> storedCases() {
    const Faceprint annJson = packedFromJson(256, 0), bobJson = packedFromJson(256, 3);
    return {
        {"zed5 all-zero vectors", "zed5", false, true, 512, nullptr, 0, {}, "",
         {{"ann", std::vector<float>(512, 0.f)}, {"bob", std::vector<float>(512, 0.f)}},
         true, true, {"ann", "bob"}, std::vector<float>(512, 0.f), "zed5", -0.5f, "ann"},
        {"zed5 vectors of length 1e-4", "zed5", false, true, 4, nullptr, 0, {}, "",
         {{"ann", axis(4, 0, 1e-4f)}, {"bob", axis(4, 1, 1e-4f)}},
         true, true, {"ann", "bob"}, axis(4, 1), "zed5", 0.f, "bob"},
        {"a record of [2000,0,0,0] beside a unit one", "zed5", false, true, 4, nullptr, 0, {}, "",
         {{"mallory", axis(4, 0, 2000.f)}, {"ann", axis(4, 1)}}, false, false, {"ann"}, {0.6f, 0.8f, 0.f, 0.f},
         "zed5", 0.5f, "ann"},
        {"compressed Faceprints built from JSON", "zed5", true, true, 256, nullptr, 0, {}, "",
         {{"ann", annJson.feature_vector}, {"bob", bobJson.feature_vector}}, true, true, {"ann", "bob"},
         bobJson.feature_vector, "zed5", 0.05f, "bob"},
        {"a custom model with binary identities", "custom", false, true, 128, nullptr, 0, {}, "",
         {{"\xff\xfe", unit(1, 128)}, {"\x80" "abc", unit(2, 128)}}, true, false, {"\xff\xfe", "\x80" "abc"},
         unit(2, 128), "custom", 0.9f, "\x80" "abc"},
        {"a custom model with empty and one-letter identities", "custom", false, true, 128, nullptr, 0, {}, "",
         {{"", unit(3, 128)}, {"a", unit(4, 128)}, {"b", unit(5, 128)}}, true, true, {"", "a", "b"}, unit(4, 128),
         "custom", 0.9f, "a"},
        {"no metadata row and binary identities", "zed5", false, false, 0, nullptr, 0, {}, "",
         {{"\xc3", unit(6, 512)}, {"\xe9t\xe9", unit(7, 512)}}, false, false, {"\xc3", "\xe9t\xe9"}, unit(7, 512),
         "zed5", 0.9f, "\xe9t\xe9"},
        {"a 128-value lite Faceprint in a collection of 512", "vav4", false, true, 512,
         "lite", 128, unit(10, 128), "lite",
         {{"ann", unit(8, 512)}, {"bob", unit(9, 512)}, {"lite", unit(10, 128)}}, false, false,
         {"ann", "bob", "lite"}, unit(9, 512), "vav4", 0.9f, "bob"},
        {"zed5 with binary identities", "zed5", false, true, 512, nullptr, 0, {}, "",
         {{"\xff", unit(11, 512)}, {"ok", unit(12, 512)}},
         true, false, {"\xff", "ok"}, unit(11, 512), "zed5", 0.9f, "\xff"},
    };
}

std::string hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<const unsigned char*>(data)[i];
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The two persistent stores behind one face: options, a store of its own,
// and plain SQL for what only earlier builds did.
class Backend {
public:
    Backend(Store store, const std::string& database) : store_(store), database_(database) {
        if (store_ == Store::Sqlite) {
            std::string pattern = (std::filesystem::temp_directory_path() / "ql_stored_XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
            folder_ = pattern;
        } else {
            PgTest::dropDatabase(database_);
            PgTest::ensureDatabase(database_);
        }
    }
    ~Backend() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    ConfigurationOptions options(const std::string& key, bool compressed = false) const {
        ConfigurationOptions configured;
        configured.dbms =
            store_ == Store::Sqlite ? DatabaseManagementSystem::SQLITE : DatabaseManagementSystem::POSTGRESQL;
        configured.fr_model = FacialRecognitionModel::ZED5;
        configured.fr_vector_compression = compressed;
        configured.encrypt_database.enable_encryption = true;
        configured.encrypt_database.key = key;
        return configured;
    }
    std::string connection() const {
        return store_ == Store::Sqlite ? (folder_ / "collections.db").string() : PgTest::connectionString(database_);
    }
    std::unique_ptr<DbManager> connectedStore(const std::string& key) const {
        std::unique_ptr<DbManager> made;
        if (store_ == Store::Sqlite)
            made = std::make_unique<SqliteDbManager>(PgTest::logger(), options(key));
        else
            made = std::make_unique<PostgresDbManager>(PgTest::logger(), options(key));
        EXPECT_TRUE(made->createConnection(connection()));
        return made;
    }

    // The tables as earlier builds made them, with the encrypted rows they
    // wrote under `key`.
    void writeEarlier(const std::string& name, const StoredCase& c, const std::string& key) {
        std::array<uint8_t, 32> digest{};
        Util::Cryptography::sha256(key, digest);
        std::array<uint8_t, 16> aesKey{};
        std::copy(digest.begin(), digest.begin() + 16, aesKey.begin());
        Util::Cryptography::TemplateCrypto crypto(aesKey);
        if (store_ == Store::Sqlite) {
            exec("CREATE TABLE " + name +
                 "( id                INTEGER PRIMARY KEY         ,uuid              TEXT                NOT "
                 "NULL,identity          TEXT                NOT NULL,sdk_version       TEXT                NOT "
                 "NULL,template          BLOB                NOT NULL)");
            exec("CREATE TABLE " + name +
                 "_metadata( id                INTEGER PRIMARY KEY         ,template_size     INTEGER             "
                 "NOT NULL,model_name        TEXT                NOT NULL,model_options     TEXT                "
                 "NOT NULL,encryption        INTEGER             NOT NULL)");
        } else {
            exec("CREATE TABLE " + name +
                 " (id BIGSERIAL PRIMARY KEY NOT NULL, uuid TEXT NOT NULL, identity bytea NOT NULL, sdk_version "
                 "TEXT, template bytea NOT NULL)");
            exec("CREATE TABLE " + name +
                 "_metadata (id BIGSERIAL PRIMARY KEY NOT NULL, template_size INT NOT NULL, model_name TEXT NOT "
                 "NULL, model_options TEXT NOT NULL, encryption BOOLEAN NOT NULL)");
        }
        const auto metadataRow = [&](std::size_t size, const std::string& model) {
            exec("INSERT INTO " + name + "_metadata (template_size, model_name, model_options, encryption) VALUES (" +
                 std::to_string(size) + ", '" + model + "', '" + (c.compressed ? "matchSpeedOpt" : "none") + "', " +
                 (store_ == Store::Sqlite ? "1" : "true") + ")");
        };
        if (c.metadataRow) metadataRow(c.metadataSize, c.model);
        if (c.laterModel != nullptr) metadataRow(c.laterSize, c.laterModel);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            std::vector<uint8_t> identity;
            std::vector<float> sealed;
            crypto.encryptBuffer(c.rows[i].identity, identity);
            crypto.encryptBuffer(c.rows[i].values, sealed);
            insertRow(name, "00000000-0000-4000-8000-00000000000" + std::to_string(i), identity, sealed);
        }
    }

    // A row of random bytes, as one written without the key or damaged
    // would read: an identity of 16 + 5 bytes and a template of 16 + 4n.
    void writeRandomRow(const std::string& name, const std::string& uuid, std::size_t slots, std::mt19937& random) {
        std::vector<uint8_t> identity(21);
        for (auto& byte : identity) byte = static_cast<uint8_t>(random());
        std::vector<float> sealed(slots + 4);
        for (float& value : sealed) {
            const uint32_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        }
        insertRow(name, uuid, identity, sealed);
    }

private:
    void exec(const std::string& sql) {
        if (store_ == Store::Postgres) {
            PgTest::query(database_, sql);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(connection().c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    void insertRow(const std::string& name, const std::string& uuid, const std::vector<uint8_t>& identity,
                   const std::vector<float>& sealed) {
        if (store_ == Store::Postgres) {
            exec("INSERT INTO " + name + " (uuid, identity, sdk_version, template) VALUES ('" + uuid + "', decode('" +
                 hex(identity.data(), identity.size()) + "', 'hex'), '0.29.11904', decode('" +
                 hex(sealed.data(), sealed.size() * sizeof(float)) + "', 'hex'))");
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(connection().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "INSERT INTO " + name + " (uuid, identity, sdk_version, template) VALUES (?, ?, ?, ?)";
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        sqlite3_bind_text(statement, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, reinterpret_cast<const char*>(identity.data()), int(identity.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, "0.29.11904", -1, SQLITE_STATIC);
        sqlite3_bind_blob(statement, 4, sealed.data(), int(sealed.size() * sizeof(float)), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    Store store_;
    std::string database_;
    std::filesystem::path folder_;
};

Strings sorted(Strings values) {
    std::sort(values.begin(), values.end());
    return values;
}

Strings identitiesOf(const std::unordered_multimap<std::string, std::string>& listed) {
    Strings identities;
    for (const auto& entry : listed) identities.push_back(entry.first);
    return sorted(identities);
}

using StoredParam = std::tuple<Store, int, Writer>;

class StoredCollections : public ::testing::TestWithParam<StoredParam> {
protected:
    void SetUp() override {
        if (std::get<0>(GetParam()) == Store::Postgres && !PgTest::serverConfigured())
            GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::sink().clear();
    }
};

// Loads, lists (loaded and not) and searches with the right key.
TEST_P(StoredCollections, LoadListAndSearchWithTheRightKey) {
    const auto [store, index, writer] = GetParam();
    const StoredCase c = storedCases()[std::size_t(index)];
    SCOPED_TRACE(c.name);
    Backend backend(store, "ql_stored");
    const std::string name = "people";
    Matcher* matcher = MatcherFactory::getMatcher(backend.options(kRightKey, c.compressed), PgTest::logger());
    ASSERT_EQ(matcher->createDatabaseConnection(backend.connection()), ErrorCode::NO_ERROR);
    Strings stored;
    for (const Row& row : c.rows) stored.push_back(row.identity);
    if (writer == Writer::ThisBuild) {
        ASSERT_EQ(matcher->createCollection(name), ErrorCode::NO_ERROR);
        ASSERT_EQ(matcher->loadCollection(name), ErrorCode::NO_ERROR);
        for (const Row& row : c.rows) {
            Faceprint faceprint;
            faceprint.feature_vector = row.values;
            faceprint.model_name = c.model;
            faceprint.model_options.fr_vector_compression = c.compressed;
            faceprint.sdk_version = "0.30.12705";
            std::string UUID;
            ASSERT_EQ(matcher->enrollIdentity(faceprint, row.identity, UUID), ErrorCode::NO_ERROR);
        }
    } else {
        backend.writeEarlier(name, c, kRightKey);
    }

    // Listed before any load, by a store of its own.
    std::unordered_multimap<std::string, std::string> listed;
    ASSERT_TRUE(backend.connectedStore(kRightKey)->getCollectionIdentities(name, listed));
    EXPECT_EQ(identitiesOf(listed), sorted(stored));

    ASSERT_EQ(matcher->loadCollection(name), ErrorCode::NO_ERROR);
    std::unordered_multimap<std::string, std::string> inMemory;
    ASSERT_EQ(matcher->getCollectionIdentities(name, inMemory), ErrorCode::NO_ERROR);
    EXPECT_EQ(identitiesOf(inMemory), sorted(c.loaded));

    const bool later = c.laterModel != nullptr && store == Store::Sqlite;
    Faceprint probe;
    probe.feature_vector = later ? c.laterProbe : c.probe;
    probe.model_name = later ? c.laterModel : c.probeModel;
    probe.model_options.fr_vector_compression = c.compressed;
    Candidate best;
    bool found = false;
    ASSERT_EQ(matcher->identifyTopCandidate(probe, best, found, c.threshold), ErrorCode::NO_ERROR);
    const std::string expected = later ? c.laterFound : c.found;
    EXPECT_EQ(found, !expected.empty());
    if (found) {
        EXPECT_EQ(best.identity, expected);
    }
    // Records left out are named, each once; nothing else is said.
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "is left out of memory").size(),
              c.rows.size() - c.loaded.size());
}

std::string storedName(const ::testing::TestParamInfo<StoredParam>& info) {
    return std::string(std::get<0>(info.param) == Store::Sqlite ? "Sqlite" : "Postgres") + "_case" +
           std::to_string(std::get<1>(info.param)) +
           (std::get<2>(info.param) == Writer::ThisBuild ? "_ThisBuild" : "_EarlierBuildSql");
}

// Every case as an earlier build's SQL wrote it, and, where this build can
// write such rows at all, as this build enrols it.
std::vector<StoredParam> storedParams() {
    const std::vector<StoredCase> cases = storedCases();
    std::vector<StoredParam> params;
    for (const Store store : {Store::Sqlite, Store::Postgres}) {
        for (int index = 0; index < int(cases.size()); ++index) {
            const StoredCase& c = cases[std::size_t(index)];
            if (store == Store::Sqlite ? c.thisBuildWrites : c.thisBuildWrites && c.thisBuildWritesPostgres)
                params.emplace_back(store, index, Writer::ThisBuild);
            params.emplace_back(store, index, Writer::EarlierBuildSql);
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredCollections, ::testing::ValuesIn(storedParams()), storedName);

// Faceprints the recognizers make of the faces in one photo.
std::vector<Faceprint> realFaceprints(FacialRecognitionModel model, bool compressed) {
    ConfigurationOptions options;
    options.dbms = DatabaseManagementSystem::NONE;
    options.fr_model = model;
    options.fr_vector_compression = compressed;
    const char* models = std::getenv("QL_MODELS_DIR");
    options.models_path = std::string(models != nullptr ? models : QL_MODELS_OUT_DIR) + "/";
    SDK sdk(options);
    const char* shared = std::getenv("QL_SHARED_DIR");
    const std::string photo =
        std::string(shared != nullptr ? shared : QL_SHARED_DIR) + "/photos/multi_face/faceapi_sample5.jpg";
    EXPECT_EQ(sdk.setImage(photo), ErrorCode::NO_ERROR) << photo;
    std::vector<FaceBoxAndLandmarks> faces;
    EXPECT_EQ(sdk.detectFaces(faces), ErrorCode::NO_ERROR);
    std::vector<Faceprint> made;
    for (std::size_t i = 0; i < faces.size() && made.size() < 3; ++i) {
        Faceprint faceprint;
        EXPECT_EQ(sdk.getFaceFeatureVector(faces[i], faceprint), ErrorCode::NO_ERROR);
        made.push_back(faceprint);
    }
    EXPECT_EQ(made.size(), 3u);
    return made;
}

class RealFaceprints : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        if (GetParam() == Store::Postgres && !PgTest::serverConfigured())
            GTEST_SKIP() << "QL_PG_PORT names no test server";
    }
};

// Every model, compressed or not: a key one letter off is refused at load
// and in the listing; the right key loads and lists every record.
TEST_P(RealFaceprints, AKeyOneLetterOffIsRefused) {
    Backend backend(GetParam(), "ql_real");
    const struct {
        FacialRecognitionModel model;
        const char* name;
    } models[] = {{FacialRecognitionModel::LITE, "lite"},
                  {FacialRecognitionModel::LITE_V2, "lite_v2"},
                  {FacialRecognitionModel::FULL, "vav4"},
                  {FacialRecognitionModel::ZED5, "zed5"}};
    for (const auto& model : models) {
        for (bool compressed : {false, true}) {
            const std::string name = std::string(model.name) + (compressed ? "_packed" : "_plain");
            SCOPED_TRACE(name);
            const std::vector<Faceprint> faceprints = realFaceprints(model.model, compressed);
            ASSERT_FALSE(faceprints.empty());
            {
                auto writer = backend.connectedStore(kRightKey);
                DbManager::CollectionMetadataInternal metadata;
                std::vector<DbManager::Record> none;
                ASSERT_TRUE(writer->createCollection(metadata, name));
                ASSERT_TRUE(writer->loadCollection(none, metadata, name));
                ASSERT_TRUE(writer->writeCollectionMetadata({faceprints[0].feature_vector.size(),
                                                             faceprints[0].model_name, faceprints[0].model_options,
                                                             true}));
                for (std::size_t i = 0; i < faceprints.size(); ++i) {
                    std::string UUID;
                    ASSERT_TRUE(writer->enrollIdentity(faceprints[i], "face " + std::to_string(i), UUID));
                }
            }
            auto wrong = backend.connectedStore(kWrongKey);
            std::vector<DbManager::Record> records;
            DbManager::CollectionMetadataInternal metadata;
            std::unordered_multimap<std::string, std::string> listed;
            EXPECT_EQ(PgTest::runtimeErrorOf([&] { wrong->loadCollection(records, metadata, name); }),
                      kWrongKeyError);
            EXPECT_EQ(PgTest::runtimeErrorOf([&] { wrong->getCollectionIdentities(name, listed); }), kWrongKeyError);
            auto right = backend.connectedStore(kRightKey);
            records.clear();
            listed.clear();
            ASSERT_TRUE(right->loadCollection(records, metadata, name));
            EXPECT_EQ(records.size(), faceprints.size());
            ASSERT_TRUE(right->getCollectionIdentities(name, listed));
            EXPECT_EQ(listed.size(), faceprints.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, RealFaceprints, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const ::testing::TestParamInfo<Store>& info) {
                             return std::string(info.param == Store::Sqlite ? "Sqlite" : "Postgres");
                         });


class GarbageRows : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        if (GetParam() == Store::Postgres && !PgTest::serverConfigured())
            GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::sink().clear();
    }
};

// Four genuine encrypted records and one row of random bytes: the load
// leaves the row out of memory (named in a WARN line) and keeps it in the
// table; no stranger and no genuine person gets it.
TEST_P(GarbageRows, ARandomRowAnswersNoSearch) {
    Backend backend(GetParam(), "ql_garbage");
    Matcher* matcher = MatcherFactory::getMatcher(backend.options(kRightKey), PgTest::logger());
    ASSERT_EQ(matcher->createDatabaseConnection(backend.connection()), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->createCollection("people"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("people"), ErrorCode::NO_ERROR);
    std::vector<std::string> genuine(4);
    const auto person = [](unsigned i) {
        Faceprint faceprint;
        faceprint.feature_vector = unit(100 + i, 128);
        faceprint.model_name = "lite";
        faceprint.sdk_version = "0.30.12705";
        return faceprint;
    };
    for (unsigned i = 0; i < genuine.size(); ++i)
        ASSERT_EQ(matcher->enrollIdentity(person(i), "person " + std::to_string(i), genuine[i]), ErrorCode::NO_ERROR);
    std::mt19937 random(3);
    const std::string garbage = "00000000-0000-4000-8000-0000000000ff";
    backend.writeRandomRow("people", garbage, 128, random);

    ASSERT_EQ(matcher->loadCollection("people"), ErrorCode::NO_ERROR);
    const std::string named = "Record " + garbage + " of collection \"people\" is left out";
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, named).size(), 1u);
    for (unsigned i = 0; i < genuine.size(); ++i) {
        Candidate best;
        bool found = false;
        ASSERT_EQ(matcher->identifyTopCandidate(person(i), best, found, 0.4f), ErrorCode::NO_ERROR);
        EXPECT_TRUE(found);
        EXPECT_EQ(best.UUID, genuine[i]);
    }
    for (unsigned i = 0; i < 40; ++i) {
        Faceprint stranger = person(1000 + i);
        std::vector<Candidate> candidates;
        bool found = false;
        ASSERT_EQ(matcher->identifyTopCandidates(stranger, candidates, found, 5, -1.f), ErrorCode::NO_ERROR);
        EXPECT_EQ(candidates.size(), genuine.size());
        for (const Candidate& candidate : candidates) EXPECT_NE(candidate.UUID, garbage);
    }
    std::unordered_multimap<std::string, std::string> listed;
    ASSERT_TRUE(backend.connectedStore(kRightKey)->getCollectionIdentities("people", listed));
    EXPECT_EQ(listed.size(), 5u);  // the row is untouched
}

INSTANTIATE_TEST_SUITE_P(Stores, GarbageRows, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const ::testing::TestParamInfo<Store>& info) {
                             return std::string(info.param == Store::Sqlite ? "Sqlite" : "Postgres");
                         });

// Another process's rows reach memory through the same judgement: a row
// longer than unit or of random bytes, announced as an insertion, stays
// out; a genuine one arrives.
TEST(ListenedRows, RowsThatMayNotBeComparedStayOutOfMemory) {
    if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
    const std::string database = "ql_listened";
    PgTest::dropDatabase(database);
    PgTest::ensureDatabase(database);
    PgSync::Member listener(true);
    listener.join(database, "people");
    const std::string ann = listener.enrol(PgTest::faceprint(1), "ann");
    PgSync::HandPeer peer(database, "people", true);
    Faceprint huge = PgTest::faceprint(2);
    for (float& value : huge.feature_vector) value *= 1e30f;
    const std::string mallory = peer.insert(huge, "mallory");
    Faceprint random = PgTest::faceprint(3);
    std::mt19937 bits(9);
    for (float& value : random.feature_vector) {
        const uint32_t word = bits();
        std::memcpy(&value, &word, sizeof value);
    }
    const std::string noise = peer.insert(random, "noise");
    const std::string bob = peer.insert(PgTest::faceprint(4), "bob");
    const PgSync::Listing expected{{ann, "ann"}, {bob, "bob"}};
    EXPECT_EQ(listener.awaitMemory(expected), expected);
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "Record " + mallory).size(), 1u);
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "Record " + noise).size(), 1u);
    EXPECT_EQ(listener.best(PgTest::faceprint(5), 0.4f), "");
}

}  // namespace
}  // namespace Quillane
