// Applying other processes' insertions to a large loaded collection.
//
// A process has loaded a collection of 1,000,000 rows of 128-float
// templates; another process commits 500 insertions in one transaction, each
// with its notification.  The listener drains them, reads their rows in one
// statement (a notification counts only when the table backs it) and
// applies them to memory.  Measured with and without the index on the uuid
// column, in alternating rounds:
//   - drain: from the listener's "processed" line to its "applied" line, so
//     the row read and the memory update (the wait for the listener's next
//     turn is left out);
//   - row read: the store's read of the same 500 rows alone;
//   - peer: a bare SELECT of the 500 rows by uuid on a connection of its
//     own, what the server does for the check without the store.
//
// Usage: ql_postgres_drain_bench [rows=1000000] [insertions=500] [rounds=3]
// With QL_PG_PORT set it uses the server on 127.0.0.1 at that port (user
// postgres, trust); otherwise it starts a private one.
#include <cmath>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pqxx/pqxx>

#include "cpp_matcher.h"
#include "pg_bench_matcher.h"
#include "pg_bench_support.h"
#include "postgres_db_manager.h"
#include "util/encoding/ap_encoding.h"

using PgBench::Clock;
using PgBench::connectionString;
using Quillane::DbManager;

namespace {

const char kDatabase[] = "ql_drain_bench";
const char kCollection[] = "many";
const char kProcessed[] = "Postgres notifications processed: ";
const char kApplied[] = "Postgres changes applied: ";

// Log lines with the time they were logged at.
class TimedSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Line {
        std::chrono::system_clock::time_point time;
        std::string text;
    };
    std::vector<Line> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return captured;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        captured.push_back({message.time, std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Line> captured;
};

using PgBench::ListeningMatcher;

void execute(const std::string& port, const std::string& sql) { PgBench::execute(port, kDatabase, sql); }

double milliseconds(std::chrono::system_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Sample {
    double drain = 0, rowRead = 0, peer = 0;
};

// One transaction of `count` insertions with their notifications, as another
// process writes them; the UUIDs written.
std::vector<std::string> commitInsertions(pqxx::connection& writer, int count, std::mt19937& random) {
    const std::string sender = DbManager::generateUUID() + "-1";
    std::vector<std::string> UUIDs;
    pqxx::work work(writer);
    for (int i = 0; i < count; ++i) {
        // Unit length, as the recognizer makes them: rows of longer ones
        // never reach memory.
        const std::vector<float> values = PgBench::unitVector(random, 128);
        const std::string UUID = DbManager::generateUUID();
        const std::string identity = "remote " + std::to_string(i);
        work.exec_params(std::string("INSERT INTO ") + kCollection +
                             " (uuid, identity, sdk_version, template) VALUES ($1, $2, '0.30.12705', $3)",
                         UUID, pqxx::binarystring(identity.data(), identity.size()),
                         pqxx::binarystring(values.data(), values.size() * sizeof(float)));
        const std::string letters = Quillane::Util::apEncodeToString(values.data(), values.size() * sizeof(float));
        work.exec(std::string("NOTIFY ") + kCollection + ", " +
                  work.quote(sender + " insert_template " + UUID + " " + letters + " " + identity));
        UUIDs.push_back(UUID);
    }
    work.commit();
    return UUIDs;
}

// From the first "processed" line after `mark` to the "applied" line that
// completes `count` applied changes.
double drainMilliseconds(TimedSink& sink, std::size_t mark, int count) {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
        const auto lines = sink.lines();
        std::chrono::system_clock::time_point processed{};
        long long applied = 0;
        for (std::size_t i = mark; i < lines.size(); ++i) {
            const std::string& text = lines[i].text;
            if (text.rfind(kProcessed, 0) == 0 && processed.time_since_epoch().count() == 0)
                processed = lines[i].time;
            if (text.rfind(kApplied, 0) == 0) {
                applied += std::stoll(text.substr(sizeof(kApplied) - 1));
                if (applied >= count) return milliseconds(lines[i].time - processed);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the listener did not apply the insertions in time");
}

double peerMilliseconds(pqxx::connection& peer, const std::vector<std::string>& UUIDs) {
    const auto start = Clock::now();
    pqxx::work work(peer);
    std::string list;
    for (const auto& UUID : UUIDs) list += (list.empty() ? "" : ", ") + work.quote(UUID);
    const pqxx::result rows =
        work.exec(std::string("SELECT uuid, identity, template FROM ") + kCollection + " WHERE uuid IN (" + list + ")");
    work.commit();
    if (rows.size() != UUIDs.size()) throw std::runtime_error("the peer read a wrong number of rows");
    return PgBench::seconds(Clock::now() - start) * 1000;
}

void printRow(const char* label, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("  %-34s %9.1f  (%.1f .. %.1f)\n", label, values[values.size() / 2], values.front(), values.back());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const long rowCount = argc > 1 ? std::stol(argv[1]) : 1000000;
    const int insertions = argc > 2 ? std::stoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    try {
        PgBench::Server server;
        PgBench::freshDatabase(server.port, kDatabase);
        auto sink = std::make_shared<TimedSink>();
        auto logger = std::make_shared<spdlog::logger>("drain", sink);
        logger->set_level(spdlog::level::debug);
        ListeningMatcher matcher(PgBench::listeningOptions(), logger);
        const double loadSeconds = PgBench::createFillAndLoad(matcher, server.port, kDatabase, kCollection, rowCount,
                                                              std::chrono::milliseconds(20));
        const std::string target = connectionString(server.port, kDatabase);

        pqxx::connection writer(target);
        pqxx::connection peer(target);
        const std::string index = "\"" + Quillane::PostgresDbManager::uuidIndexNameOf(kCollection) + "\"";
        std::mt19937 random(7);
        std::vector<Sample> with, without;
        for (int round = 0; round < rounds; ++round) {
            // Alternating which state of the table goes first.
            for (const bool indexed : {round % 2 == 0, round % 2 != 0}) {
                if (indexed)
                    execute(server.port, "CREATE INDEX IF NOT EXISTS " + index + " ON " + kCollection + " (uuid)");
                else
                    execute(server.port, "DROP INDEX IF EXISTS " + index);
                const std::size_t mark = sink->lines().size();
                const std::vector<std::string> UUIDs = commitInsertions(writer, insertions, random);
                Sample sample;
                sample.drain = drainMilliseconds(*sink, mark, insertions);
                std::unordered_map<std::string, DbManager::Record> rows;
                const auto start = Clock::now();
                matcher.store().readRows(kCollection, UUIDs, rows);
                sample.rowRead = PgBench::seconds(Clock::now() - start) * 1000;
                if (rows.size() != UUIDs.size()) throw std::runtime_error("the store read a wrong number of rows");
                sample.peer = peerMilliseconds(peer, UUIDs);
                (indexed ? with : without).push_back(sample);
            }
        }

        std::printf("PostgreSQL listener: %d remote insertions drained against a %ld-row loaded collection\n",
                    insertions, rowCount);
        PgBench::printMachine();
        std::printf("(collection loaded in %.1f s; %d rounds, alternating; median (min .. max), ms)\n", loadSeconds,
                    rounds);
        const auto column = [](const std::vector<Sample>& samples, double Sample::*field) {
            std::vector<double> values;
            for (const auto& sample : samples) values.push_back(sample.*field);
            return values;
        };
        for (const bool indexed : {false, true}) {
            const auto& samples = indexed ? with : without;
            std::printf("%s\n", indexed ? "with the uuid index" : "without the uuid index");
            printRow("drain: row check and memory update", column(samples, &Sample::drain));
            printRow("store row read", column(samples, &Sample::rowRead));
            printRow("peer SELECT of the same rows", column(samples, &Sample::peer));
            std::printf("  %-34s %9.2f\n", "ratio store row read / peer",
                        median(column(samples, &Sample::rowRead)) / median(column(samples, &Sample::peer)));
        }
        std::printf("drain without / with the index: %.1f\n",
                    median(column(without, &Sample::drain)) / median(column(with, &Sample::drain)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ql_postgres_drain_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
