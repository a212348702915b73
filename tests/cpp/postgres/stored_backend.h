// The two persistent stores behind one face for the stored-collection
// tests: a store of each kind, options, and plain SQL that writes tables
// and rows the way earlier builds and peers did; and real Faceprints.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pg_test_support.h"
#include "postgres_db_manager.h"
#include "ql_sdk.h"
#include "sqlite_db_manager.h"
#include "util/cryptography/sha256.h"
#include "util/cryptography/template_crypto.h"

namespace Quillane {
namespace StoredTest {

using Strings = std::vector<std::string>;

inline const char kRightKey[] = "orchid";
inline const char kWrongKey[] = "orchie";  // the last letter changed
inline const char kWrongKeyError[] =
    "Error, the collection's records do not decrypt with this key: they were encrypted with another key";

enum class Store { Sqlite, Postgres };
// The name of a case run against each store, for INSTANTIATE_TEST_SUITE_P.
inline std::string storeName(const ::testing::TestParamInfo<Store>& info) {
    return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}
// Cases run against each store: the PostgreSQL ones skip without a test
// server, and each starts with an empty log.
class EachStore : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        if (GetParam() == Store::Postgres && !PgTest::serverConfigured())
            GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::sink().clear();
    }
};
enum class Writer { ThisBuild, EarlierBuildSql };

inline std::vector<float> unit(unsigned seed, std::size_t size) { return PgTest::faceprint(seed, size).feature_vector; }

inline std::vector<float> axis(std::size_t size, std::size_t k, float length = 1.f) {
    std::vector<float> values(size, 0.f);
    values[k] = length;
    return values;
}

// The Faceprint that a JSON text of the compressed form gives: 16-bit value
// 8192 (a quarter of unit length) at index k of 2 * slots.
inline Faceprint packedFromJson(std::size_t slots, std::size_t k) {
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

inline std::string hex(const void* data, std::size_t size) {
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

// Faceprints the recognizers make of the faces in a photo of the shared
// data: at most `most` of them.
inline std::vector<Faceprint> realFaceprints(FacialRecognitionModel model, bool compressed,
                                             const std::string& photoName = "faceapi_sample5.jpg",
                                             std::size_t most = 3) {
    ConfigurationOptions options;
    options.dbms = DatabaseManagementSystem::NONE;
    options.fr_model = model;
    options.fr_vector_compression = compressed;
    const char* models = std::getenv("QL_MODELS_DIR");
    options.models_path = std::string(models != nullptr ? models : QL_MODELS_OUT_DIR) + "/";
    SDK sdk(options);
    const char* shared = std::getenv("QL_SHARED_DIR");
    const std::string photo =
        std::string(shared != nullptr ? shared : QL_SHARED_DIR) + "/photos/multi_face/" + photoName;
    EXPECT_EQ(sdk.setImage(photo), ErrorCode::NO_ERROR) << photo;
    std::vector<FaceBoxAndLandmarks> faces;
    EXPECT_EQ(sdk.detectFaces(faces), ErrorCode::NO_ERROR);
    std::vector<Faceprint> made;
    for (std::size_t i = 0; i < faces.size() && made.size() < most; ++i) {
        Faceprint faceprint;
        EXPECT_EQ(sdk.getFaceFeatureVector(faces[i], faceprint), ErrorCode::NO_ERROR);
        made.push_back(faceprint);
    }
    EXPECT_EQ(made.size(), most);
    return made;
}

}  // namespace StoredTest
}  // namespace Quillane
