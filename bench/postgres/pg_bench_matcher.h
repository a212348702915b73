// What the listener benchmarks share: a matcher whose PostgreSQL store they
// can reach, and a collection of server-written rows that it has loaded.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "cpp_matcher.h"
#include "pg_bench_support.h"
#include "postgres_db_manager.h"

namespace PgBench {

class ListeningMatcher : public Quillane::CppMatcher {
public:
    using CppMatcher::CppMatcher;
    Quillane::PostgresDbManager& store() { return static_cast<Quillane::PostgresDbManager&>(*dbManager); }
};

inline Quillane::ConfigurationOptions listeningOptions() {
    Quillane::ConfigurationOptions configured;
    configured.dbms = Quillane::DatabaseManagementSystem::POSTGRESQL;
    configured.fr_model = Quillane::FacialRecognitionModel::LITE;
    return configured;
}

// Connects `matcher`, creates `collection`, has the server write `rows`
// rows of 128 values into it (fillRows), sets the listener's period and
// loads it; returns the load's seconds.
inline double createFillAndLoad(ListeningMatcher& matcher, const std::string& port, const std::string& database,
                                const std::string& collection, long rows, std::chrono::milliseconds period) {
    if (matcher.createDatabaseConnection(connectionString(port, database)) != Quillane::ErrorCode::NO_ERROR ||
        matcher.createCollection(collection) != Quillane::ErrorCode::NO_ERROR)
        throw std::runtime_error("cannot create the collection");
    fillRows(port, database, collection, rows, 128);
    matcher.store().setListenerPeriod(period);
    const auto start = Clock::now();
    if (matcher.loadCollection(collection) != Quillane::ErrorCode::NO_ERROR)
        throw std::runtime_error("cannot load the collection");
    return seconds(Clock::now() - start);
}

}  // namespace PgBench
