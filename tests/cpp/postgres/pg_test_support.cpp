/*
 * Provides the helpers that the PostgreSQL store tests share: connection strings built from
 * QL_PG_HOST and QL_PG_PORT, a process-wide spdlog logger whose sink keeps every message for later
 * searches, seeded unit-length Faceprints, hex and SQL-literal forms of text, and direct libpqxx
 * statements that create, drop and query databases outside the store. CapturingSink records lines
 * under the base sink's mutex, and its wait helpers poll that record every 50 ms until a match or
 * a sum appears. PayloadLog collects NOTIFY payloads as its connection dispatches them. Peer forks
 * a child program and exchanges newline-terminated commands and replies with it over two pipes,
 * buffering partial reads until a whole line has arrived.
 */
#include "pg_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include <pqxx/pqxx>

namespace Quillane {
namespace PgTest {

namespace {

// An unset variable reads as empty, so callers test for emptiness rather than for null.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// Only the port decides whether a server is configured; the host may stay unset.
bool serverConfigured() { return !environment("QL_PG_PORT").empty(); }

std::string connectionString(const std::string& database) {
    if (!serverConfigured()) return "";
    std::string host = environment("QL_PG_HOST");
    if (host.empty()) host = "127.0.0.1";
    return "host=" + host + " port=" + environment("QL_PG_PORT") + " user=postgres dbname=" + database;
}

// Returns a copy taken under the same mutex that base_sink holds while it calls sink_it_, so
// callers can iterate over it while other threads keep logging.
std::vector<CapturingSink::Line> CapturingSink::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return captured;
}

void CapturingSink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    captured.clear();
}

// Searches the copy from lines(), so the lock is not held during the search; results keep logging
// order.
std::vector<std::string> CapturingSink::matching(spdlog::level::level_enum level, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : lines())
        if (line.level == level && line.text.find(part) != std::string::npos) found.push_back(line.text);
    return found;
}

// Polls every 50 ms; the final check after the deadline catches a line that arrived during the
// last sleep, and a zero timeout still checks once.
bool CapturingSink::waitFor(spdlog::level::level_enum level, const std::string& part,
                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!matching(level, part).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !matching(level, part).empty();
}

// Uses the first occurrence of prefix in each matching line and parses the decimal number right
// after it; strtoll skips leading blanks and yields 0 when no digits follow. Example: "drained 3"
// and "drained 4" with prefix "drained " sum to 7.
long long CapturingSink::sumAfter(spdlog::level::level_enum level, const std::string& prefix) {
    long long sum = 0;
    for (const auto& line : matching(level, prefix)) {
        const std::size_t at = line.find(prefix) + prefix.size();
        sum += std::strtoll(line.c_str() + at, nullptr, 10);
    }
    return sum;
}

// Returns as soon as the sum reaches target, so the result may exceed it; after the timeout it
// returns the smaller sum for the caller to compare.
long long CapturingSink::waitForSum(spdlog::level::level_enum level, const std::string& prefix, long long target,
                                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    long long sum = sumAfter(level, prefix);
    while (sum < target && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sum = sumAfter(level, prefix);
    }
    return sum;
}

// base_sink calls this with mutex_ already locked, so the push needs no lock of its own; only the
// raw payload is kept, without any formatted prefix.
void CapturingSink::sink_it_(const spdlog::details::log_msg& message) {
    captured.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
}

namespace {

// The sink is declared first because members initialize in declaration order and the logger is
// built from it.
struct TestLogger {
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::shared_ptr<spdlog::logger> logger = std::make_shared<spdlog::logger>("postgres_test", sink);
    // TRACE lets every level reach the sink, so tests can also match debug and trace lines.
    TestLogger() { logger->set_level(spdlog::level::trace); }
};

// A function-local static is built once, on first use and with thread-safe initialization, so
// logger() and sink() always refer to the same pair.
TestLogger& testLogger() {
    static TestLogger instance;
    return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger() { return testLogger().logger; }
CapturingSink& sink() { return *testLogger().sink; }

// Only these fields are set; every other field keeps the default of ConfigurationOptions.
ConfigurationOptions options(bool encryption, const std::string& key) {
    ConfigurationOptions configured;
    configured.dbms = DatabaseManagementSystem::POSTGRESQL;
    configured.fr_model = FacialRecognitionModel::LITE;
    configured.encrypt_database.enable_encryption = encryption;
    configured.encrypt_database.key = key;
    return configured;
}

// The seeded generator makes the same seed and size give the same vector within one build.
// Standard normal draws are divided by their Euclidean norm, which is summed in double, so the
// result has unit length.
Faceprint faceprint(unsigned seed, std::size_t size) {
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal;
    Faceprint made;
    made.feature_vector.resize(size);
    double norm = 0;
    for (auto& value : made.feature_vector) {
        value = normal(generator);
        norm += double(value) * value;
    }
    for (auto& value : made.feature_vector) value = float(value / std::sqrt(norm));
    made.sdk_version = "0.30.12705";
    made.model_name = "lite";
    return made;
}

// Writes two lower-case digits per byte, high nibble first, so "A'" (0x41, 0x27) becomes "4127";
// reading bytes as unsigned char keeps bytes above 127 from shifting in sign bits.
std::string toHex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex.empty() ? "-" : hex;  // "-" stands for the empty text
}

// Reverses toHex: "-" gives the empty text, and each pair of digits, parsed by std::stoi in base
// 16, gives one byte, so "4127" gives "A'".
std::string fromHex(const std::string& hex) {
    if (hex == "-") return "";
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

// Doubles each single quote inside the surrounding quotes: o'neil becomes 'o''neil'.
std::string literal(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// A nontransaction on a fresh connection runs the statement in autocommit. Only column 0 of each
// row is kept, and SQL NULL becomes the text "NULL".
std::vector<std::string> query(const std::string& database, const std::string& sql) {
    pqxx::connection connection(connectionString(database));
    pqxx::nontransaction work(connection);
    std::vector<std::string> fields;
    for (const auto& row : work.exec(sql)) fields.push_back(row[0].is_null() ? "NULL" : row[0].c_str());
    return fields;
}

// Connects to the server's postgres database because the target may not exist yet, and uses a
// nontransaction because CREATE DATABASE cannot run inside a transaction block; quote makes the
// name a string literal for the lookup, and quote_name makes it an identifier for the creation.
void ensureDatabase(const std::string& database) {
    pqxx::connection connection(connectionString("postgres"));
    pqxx::nontransaction work(connection);
    if (work.exec("SELECT 1 FROM pg_database WHERE datname = " + work.quote(database)).empty())
        work.exec("CREATE DATABASE " + work.quote_name(database));
}

// DROP DATABASE fails while other sessions are connected, so every other session on it is ended
// first, this one excluded; IF EXISTS turns dropping a missing database into a no-op.
void dropDatabase(const std::string& database) {
    pqxx::connection connection(connectionString("postgres"));
    pqxx::nontransaction work(connection);
    work.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = " + work.quote(database) +
              " AND pid <> pg_backend_pid()");
    work.exec("DROP DATABASE IF EXISTS " + work.quote_name(database));
}

// Each round waits up to 100 ms (seconds, then microseconds) and hands any arriving notification
// to operator(), which appends it; after five seconds the vector is returned even when it holds
// fewer than count payloads.
const std::vector<std::string>& PayloadLog::await(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (payloads.size() < count && std::chrono::steady_clock::now() < deadline) conn().await_notification(0, 100000);
    return payloads;
}

// input carries commands to the child's stdin, and output carries the child's stdout back.
Peer::Peer() {
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // After dup2, the child closes all four original descriptors, so only stdin and stdout stay
    // open on the pipes.
    if (pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        close(input[0]);
        close(input[1]);
        close(output[0]);
        close(output[1]);
        execl(QL_PG_PEER, QL_PG_PEER, static_cast<char*>(nullptr));
        // Runs only when execl fails; _exit skips the atexit handlers and stream flushes inherited
        // from the test process.
        _exit(127);
    }
    // The parent closes the ends it does not use; while output[1] stays open here, a read on
    // fromPeer never sees end of file after the child exits.
    close(input[0]);
    close(output[1]);
    toPeer = input[1];
    fromPeer = output[0];
    // A peer that died must not kill this process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
}

// Sending quit and then closing toPeer gives the child both a command and end of file on its
// stdin.
Peer::~Peer() {
    if (toPeer >= 0) {
        const char quit[] = "quit\n";
        (void)!write(toPeer, quit, sizeof(quit) - 1);
        close(toPeer);
    }
    if (pid > 0) {
        // Its listener ends at once when killed; give it a moment, then insist.
        for (int i = 0; i < 100; ++i) {
            // Polls without blocking for up to 100 × 50 ms = 5 s; setting pid to -1 records that
            // the child has been reaped.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The blocking waitpid after SIGKILL reaps the child, so it does not stay a zombie.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    if (fromPeer >= 0) close(fromPeer);
}

// Returns a complete line from the buffer before reading more, and bytes after the newline stay
// for the next call, so "ok 1\nend" returns "ok 1" and keeps "end". Throws once the deadline has
// passed or the child has closed its stdout.
std::string Peer::readLine(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto newline = buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("the peer did not answer in time");
        pollfd descriptor{fromPeer, POLLIN, 0};
        // A poll timeout or failure loops back, where the remaining time is recomputed and the
        // deadline check throws.
        if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t got = read(fromPeer, chunk, sizeof(chunk));
        // read returns 0 at end of file, when no process holds the write end any longer.
        if (got <= 0) throw std::runtime_error("the peer ended");
        buffered.append(chunk, static_cast<std::size_t>(got));
    }
}

// Example: the reply "ok 42" returns "42", a bare "ok" returns an empty string, and "error x"
// throws with the command and the reply in its message. A write to a child that has exited fails
// and throws here, because the constructor ignores SIGPIPE.
std::string Peer::call(const std::string& command, std::chrono::seconds timeout) {
    const std::string line = command + "\n";
    if (write(toPeer, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("cannot write to the peer");
    const std::string reply = readLine(std::chrono::steady_clock::now() + timeout);
    if (reply.rfind("ok", 0) != 0) throw std::runtime_error("peer: " + command + " -> " + reply);
    return reply.size() > 3 ? reply.substr(3) : "";
}

// One deadline covers the whole listing rather than each line; the "end" line is consumed but not
// returned.
std::vector<std::string> Peer::readUntilEnd(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines;
    for (std::string line = readLine(deadline); line != "end"; line = readLine(deadline)) lines.push_back(line);
    return lines;
}

}  // namespace PgTest
}  // namespace Quillane
