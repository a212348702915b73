// PostgreSQL store benchmark: enrolments per second (plain and encrypted)
// and the time to load a 100,000-record collection of 128-float templates.
//
// Each figure is set against a peer measured in the same run on the same
// server: a bare libpqxx loop doing the same database work without the store
// (enrolment: one prepared INSERT per read-committed transaction, without
// the NOTIFY and the payload encoding; loading: one SELECT of the same rows
// copied into records, without the store's checks).  The ratio store / peer
// is the store's own overhead.
//
// Usage: ql_postgres_bench [records=100000] [enrolments=2000]
// With QL_PG_PORT set it uses the server on 127.0.0.1 at that port (user
// postgres, trust); otherwise it starts a private one with the test-server
// script and stops it at the end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <pqxx/pqxx>

#include "pg_bench_support.h"
#include "postgres_db_manager.h"

using PgBench::Clock;
using PgBench::connectionString;
using PgBench::quietLogger;
using PgBench::seconds;
using Quillane::DbManager;
using Quillane::PostgresDbManager;

namespace {

constexpr std::size_t kElements = 128;
const char kDatabase[] = "ql_bench";

Quillane::ConfigurationOptions options(bool encrypted) {
    Quillane::ConfigurationOptions configured;
    configured.dbms = Quillane::DatabaseManagementSystem::POSTGRESQL;
    configured.encrypt_database.enable_encryption = encrypted;
    configured.encrypt_database.key = "bench key";
    return configured;
}

Quillane::Faceprint faceprint(std::mt19937& random) {
    Quillane::Faceprint made;
    made.feature_vector = PgBench::unitVector(random, kElements);
    made.sdk_version = "0.30.12705";
    made.model_name = "lite";
    return made;
}

void execute(const std::string& port, const std::string& sql) { PgBench::execute(port, kDatabase, sql); }

// Store enrolments per second into a fresh collection.
double storeEnrolments(const std::string& port, const std::string& name, bool encrypted, int count) {
    PostgresDbManager store(quietLogger(), options(encrypted));
    store.createConnection(connectionString(port, kDatabase));
    DbManager::CollectionMetadataInternal metadata;
    store.createCollection(metadata, name);
    std::vector<DbManager::Record> records;
    store.loadCollection(records, metadata, name);
    std::mt19937 random(1);
    std::vector<Quillane::Faceprint> prints;
    for (int i = 0; i < count; ++i) prints.push_back(faceprint(random));
    std::string UUID;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (!store.enrollIdentity(prints[i], "person " + std::to_string(i % 1000), UUID))
            throw std::runtime_error("enrolment failed");
    return count / seconds(Clock::now() - start);
}

// The same rows by a bare prepared INSERT, one transaction each.
double peerEnrolments(const std::string& port, const std::string& table, int count) {
    execute(port, "CREATE TABLE " + table + " (id BIGSERIAL PRIMARY KEY NOT NULL, uuid TEXT NOT NULL, identity bytea NOT "
                  "NULL, sdk_version TEXT, template bytea NOT NULL)");
    pqxx::connection connection(connectionString(port, kDatabase));
    connection.prepare("insert", "INSERT INTO " + table + " (uuid, identity, sdk_version, template) VALUES ($1, $2, $3, $4)");
    std::mt19937 random(1);
    std::vector<Quillane::Faceprint> prints;
    for (int i = 0; i < count; ++i) prints.push_back(faceprint(random));
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        pqxx::transaction<pqxx::read_committed> work(connection);
        const std::string identity = "person " + std::to_string(i % 1000);
        work.exec_prepared("insert", DbManager::generateUUID(), pqxx::binarystring(identity.data(), identity.size()),
                           prints[i].sdk_version,
                           pqxx::binarystring(prints[i].feature_vector.data(), kElements * sizeof(float)));
        work.commit();
    }
    return count / seconds(Clock::now() - start);
}

double storeLoad(const std::string& port, std::size_t expected) {
    PostgresDbManager store(quietLogger(), options(false));
    store.createConnection(connectionString(port, kDatabase));
    std::vector<DbManager::Record> records;
    DbManager::CollectionMetadataInternal metadata;
    const auto start = Clock::now();
    store.loadCollection(records, metadata, "many");
    const double elapsed = seconds(Clock::now() - start);
    if (records.size() != expected) throw std::runtime_error("the store loaded a wrong number of records");
    return elapsed;
}

double peerLoad(const std::string& port, std::size_t expected) {
    pqxx::connection connection(connectionString(port, kDatabase));
    std::vector<DbManager::Record> records;
    const auto start = Clock::now();
    pqxx::transaction<pqxx::read_committed> work(connection);
    const pqxx::result rows = work.exec("SELECT uuid, identity, template FROM many");
    records.reserve(rows.size());
    for (const auto& row : rows) {
        DbManager::Record record;
        record.UUID = row[0].as<std::string>();
        const pqxx::binarystring identity(row[1]);
        record.identity.assign(reinterpret_cast<const char*>(identity.data()), identity.size());
        const pqxx::binarystring stored(row[2]);
        record.feature_vector.resize(stored.size() / 4);
        std::memcpy(record.feature_vector.data(), stored.data(), stored.size());
        records.push_back(std::move(record));
    }
    work.commit();
    const double elapsed = seconds(Clock::now() - start);
    if (records.size() != expected) throw std::runtime_error("the peer loaded a wrong number of records");
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t recordCount = argc > 1 ? std::stoul(argv[1]) : 100000;
    const int enrolmentCount = argc > 2 ? std::stoi(argv[2]) : 2000;
    try {
        PgBench::Server server;
        PgBench::freshDatabase(server.port, kDatabase);

        // Three rounds, the three measurements interleaved, the best of each
        // kept: the server shares the machine with whatever else runs.
        double peerRate = 0, plainRate = 0, encryptedRate = 0;
        for (int round = 0; round < 3; ++round) {
            const std::string suffix = std::to_string(round);
            peerRate = std::max(peerRate, peerEnrolments(server.port, "peer" + suffix, enrolmentCount));
            plainRate = std::max(plainRate, storeEnrolments(server.port, "plain" + suffix, false, enrolmentCount));
            encryptedRate =
                std::max(encryptedRate, storeEnrolments(server.port, "secret" + suffix, true, enrolmentCount));
        }

        // 100,000 rows of 128 random floats, written by the server itself.
        {
            PostgresDbManager store(quietLogger(), options(false));
            store.createConnection(connectionString(server.port, kDatabase));
            DbManager::CollectionMetadataInternal metadata;
            store.createCollection(metadata, "many");
        }
        PgBench::fillRows(server.port, kDatabase, "many", recordCount, 64);
        // Warm the server's cache once, then take the better of two runs each.
        peerLoad(server.port, recordCount);
        const double peerSeconds = std::min(peerLoad(server.port, recordCount), peerLoad(server.port, recordCount));
        const double storeSeconds = std::min(storeLoad(server.port, recordCount), storeLoad(server.port, recordCount));

        std::printf("PostgreSQL store, %zu-float templates, local server (fsync off)\n", kElements);
        PgBench::printMachine();
        std::printf("%-34s %12s %12s %8s\n", "measure", "store", "peer", "ratio");
        std::printf("%-34s %12.0f %12.0f %8.2f\n", "enrolments/s, plain", plainRate, peerRate, peerRate / plainRate);
        std::printf("%-34s %12.0f %12.0f %8.2f\n", "enrolments/s, encrypted", encryptedRate, peerRate,
                    peerRate / encryptedRate);
        std::printf("%-34s %12.3f %12.3f %8.2f\n", ("load " + std::to_string(recordCount) + " records, s").c_str(),
                    storeSeconds, peerSeconds, storeSeconds / peerSeconds);
        std::printf("(ratio: store time / peer time; above 1 the store is slower)\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ql_postgres_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
