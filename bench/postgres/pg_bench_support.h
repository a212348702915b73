// What the PostgreSQL benchmarks share: a private server (unless
// QL_PG_PORT names one), connection strings, a logger that drops
// everything, and the machine's state printed beside the figures.
#pragma once

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <pqxx/pqxx>

namespace PgBench {

using Clock = std::chrono::steady_clock;

inline std::shared_ptr<spdlog::logger> quietLogger() {
    return std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
}

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline std::string connectionString(const std::string& port, const std::string& database) {
    return "host=127.0.0.1 port=" + port + " user=postgres dbname=" + database;
}

// Drops the database when it exists and creates it empty.
inline void freshDatabase(const std::string& port, const std::string& database) {
    pqxx::connection admin(connectionString(port, "postgres"));
    pqxx::nontransaction work(admin);
    work.exec("DROP DATABASE IF EXISTS " + work.quote_name(database));
    work.exec("CREATE DATABASE " + work.quote_name(database));
}

// Load average and the vector extensions of the CPU, for the record.
inline void printMachine() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
    std::printf("load average %.2f %.2f %.2f on %ld CPUs; avx2 %s, avx512f %s\n", load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN), __builtin_cpu_supports("avx2") ? "yes" : "no",
                __builtin_cpu_supports("avx512f") ? "yes" : "no");
}

// Runs one statement on its own connection to the database.
inline void execute(const std::string& port, const std::string& database, const std::string& sql) {
    pqxx::connection connection(connectionString(port, database));
    pqxx::nontransaction work(connection);
    work.exec(sql);
}

// Has the server write `rows` rows into the collection table `table`, each
// of `values` floats: one float below 1/32 (three bytes of the row's md5
// under the exponent byte 0x3c) repeated, so shorter than unit, as a
// recognizer's vectors are, and loaded like theirs.  Identities repeat
// every 1,000 rows.
inline void fillRows(const std::string& port, const std::string& database, const std::string& table, long rows,
                     int values) {
    execute(port, database,
            "INSERT INTO " + table +
                " (uuid, identity, sdk_version, template) SELECT md5(g::text), convert_to('person ' || (g % 1000), "
                "'UTF8'), '0.30.12705', decode(repeat(substr(md5(g::text), 1, 6) || '3c', " +
                std::to_string(values) + "), 'hex') FROM generate_series(1, " + std::to_string(rows) + ") g");
    execute(port, database, "VACUUM ANALYZE " + table);
}

// Normally distributed values scaled to unit length: longer vectors are
// refused as probes and at enrolment.
inline std::vector<float> unitVector(std::mt19937& random, std::size_t size) {
    std::normal_distribution<float> normal;
    std::vector<float> values(size);
    double norm = 0;
    for (auto& value : values) {
        value = normal(random);
        norm += double(value) * value;
    }
    for (auto& value : values) value = float(value / std::sqrt(norm));
    return values;
}

// Starts a private server unless one is named by the environment.
class Server {
public:
    Server() {
        const char* given = std::getenv("QL_PG_PORT");
        if (given && *given) {
            port = given;
            return;
        }
        port = std::to_string(40000 + getpid() % 5000);
        state = (std::filesystem::temp_directory_path() / ("ql-pg-bench-" + std::to_string(getpid()))).string();
        const std::string command = std::string(QL_PG_TEST_SERVER) + " start " + state + " " + port + " >/dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot start the PostgreSQL server");
    }
    ~Server() {
        if (state.empty()) return;
        const std::string command = std::string(QL_PG_TEST_SERVER) + " stop " + state + " >/dev/null";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not stop the server\n");
        std::error_code ignored;
        std::filesystem::remove_all(state, ignored);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::string port;

private:
    std::string state;
};

}  // namespace PgBench
