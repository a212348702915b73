// Shared pieces of the PostgreSQL store tests: where the private server is,
// a logger whose lines the tests can inspect, Faceprints made from a seed,
// the peer process that plays "another process sharing the collection",
// and direct SQL for what the store itself never does (old-schema tables,
// bulk rows, reading raw bytes).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pqxx/connection>
#include <pqxx/notification>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "expected_error.h"
#include "ql_types.h"

namespace Quillane {
namespace PgTest {

// "host=... port=... user=postgres dbname=<database>"; empty when the
// environment does not name a server (QL_PG_PORT).
std::string connectionString(const std::string& database);
bool serverConfigured();

// Every message logged through it, with its level; safe across threads.
class CapturingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };
    std::vector<Line> lines();
    void clear();
    // Lines at `level` whose text contains `part`.
    std::vector<std::string> matching(spdlog::level::level_enum level, const std::string& part);
    // Waits until a line at `level` contains `part`; false after `timeout`.
    bool waitFor(spdlog::level::level_enum level, const std::string& part, std::chrono::milliseconds timeout);
    // The sum of the numbers that follow `prefix` in the lines at `level`
    // (a count that one line logs per drain, say).
    long long sumAfter(spdlog::level::level_enum level, const std::string& prefix);
    // Waits until that sum reaches `target`, and returns it; the sum so far
    // after `timeout`.
    long long waitForSum(spdlog::level::level_enum level, const std::string& prefix, long long target,
                         std::chrono::milliseconds timeout);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    std::vector<Line> captured;
};

// One logger (level TRACE) and its sink for the whole test process: the
// process-wide matcher keeps the logger of its first caller.
std::shared_ptr<spdlog::logger> logger();
CapturingSink& sink();

// Options of a PostgreSQL matcher or store.
ConfigurationOptions options(bool encryption = false, const std::string& key = "k");

// A 128-element "lite" Faceprint, unit length, determined by the seed.
Faceprint faceprint(unsigned seed, std::size_t size = 128);

// Lower-case hexadecimal of a text, and back (identities travel to the
// peer in this form so that blanks and quotes survive its command line).
std::string toHex(const std::string& text);
std::string fromHex(const std::string& hex);

// The text as an SQL string literal.
std::string literal(const std::string& text);

using Testing::runtimeErrorOf;

// Runs one statement on `database` outside the store and returns the first
// field of every row.
std::vector<std::string> query(const std::string& database, const std::string& sql);
// Creates the database when it is missing (through the server's postgres
// database).
void ensureDatabase(const std::string& database);
// Drops the database when it exists (other sessions are ended first).
void dropDatabase(const std::string& database);

// Collects the payloads of one channel on a connection of its own.
class PayloadLog : public pqxx::notification_receiver {
public:
    PayloadLog(pqxx::connection& connection, const std::string& channel)
        : pqxx::notification_receiver(connection, channel) {}
    void operator()(const std::string& payload, int) override { payloads.push_back(payload); }
    // Waits until `count` payloads have arrived (or five seconds passed).
    const std::vector<std::string>& await(std::size_t count);
    std::vector<std::string> payloads;
};

// A peer process (ql_pg_peer) driven line by line over pipes.
class Peer {
public:
    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Sends one command and returns the reply line (without "ok ").
    // Throws when the peer answers anything but "ok" or does not answer
    // within `timeout`.
    std::string call(const std::string& command, std::chrono::seconds timeout = std::chrono::seconds(60));
    // Reads the lines up to "end" that a listing command printed.
    std::vector<std::string> readUntilEnd(std::chrono::seconds timeout = std::chrono::seconds(60));

private:
    std::string readLine(std::chrono::steady_clock::time_point deadline);

    int pid = -1;
    int toPeer = -1;
    int fromPeer = -1;
    std::string buffered;
};

}  // namespace PgTest
}  // namespace Quillane
