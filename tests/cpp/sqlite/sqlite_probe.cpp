// A second process for the store tests, with its own store on a shared file.
//   ql_sqlite_probe <file> <collection> [<key>]
//       loads the collection and prints one record per line:
//       <uuid> <identity> <element count> <first element>
//   ql_sqlite_probe --enroll <file> <collection> <identity>
//       enrols one 4-element template, prints its UUID and ends the process
//       at once, without closing the database, as a crash would.
// Exit status 0 when the store succeeded, 1 when it refused.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "sqlite_db_manager.h"

namespace {

int enrollAndDie(Quillane::SqliteDbManager& store, const char* collection, const char* identity) {
    std::vector<Quillane::DbManager::Record> records;
    Quillane::DbManager::CollectionMetadataInternal metadata;
    if (!store.loadCollection(records, metadata, collection)) return 1;
    Quillane::Faceprint print;
    print.feature_vector = {0.125f, 0.25f, 0.375f, 0.5f};
    std::string uuid;
    if (!store.enrollIdentity(print, identity, uuid)) return 1;
    std::printf("%s\n", uuid.c_str());
    std::fflush(stdout);
    _exit(0);  // no destructor, no sqlite3_close
}

}  // namespace

int main(int argc, char** argv) {
    const bool enroll = argc > 1 && std::strcmp(argv[1], "--enroll") == 0;
    if (argc < 3 || (enroll && argc < 5)) {
        std::fprintf(stderr, "usage: %s [--enroll] <file> <collection> [<key>|<identity>]\n", argv[0]);
        return 2;
    }
    char** args = enroll ? argv + 1 : argv;
    Quillane::ConfigurationOptions options;
    if (!enroll && argc > 3) {
        options.encrypt_database.enable_encryption = true;
        options.encrypt_database.key = argv[3];
    }
    auto logger = std::make_shared<spdlog::logger>("probe", std::make_shared<spdlog::sinks::null_sink_mt>());
    Quillane::SqliteDbManager store(logger, options);
    if (!store.createConnection(args[1])) return 1;
    if (enroll) return enrollAndDie(store, args[2], args[3]);

    std::vector<Quillane::DbManager::Record> records;
    Quillane::DbManager::CollectionMetadataInternal metadata;
    if (!store.loadCollection(records, metadata, args[2])) return 1;
    for (const auto& record : records) {
        std::printf("%s %s %zu %.6f\n", record.UUID.c_str(), record.identity.c_str(), record.feature_vector.size(),
                    record.feature_vector.empty() ? 0.0 : double(record.feature_vector[0]));
    }
    return 0;
}
