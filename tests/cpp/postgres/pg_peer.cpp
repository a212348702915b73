// Another process sharing a collection with the tests: it owns its own
// process-wide matcher over a PostgreSQL store and obeys one command per
// line on standard input, answering "ok ..." (or "error ...") on standard
// output.  Identities travel as hexadecimal ("-" for the empty one).
//
//   connect DB | create NAME | load NAME          -> ok CODE
//   enroll SEED HEXIDENTITY                       -> ok CODE UUID
//   remove_uuid UUID                              -> ok CODE
//   remove_identity HEXIDENTITY                   -> ok CODE COUNT
//   list                                          -> ok N, N lines "UUID HEXIDENTITY", end
//   wait_log SECONDS LEVEL HEXTEXT                -> ok 1 when a line appeared, ok 0 otherwise
//   count_log LEVEL HEXTEXT                       -> ok COUNT
//   wait_sum SECONDS LEVEL HEXPREFIX TARGET       -> ok SUM of the numbers after the prefix, once it
//                                                    reached TARGET or the time is up
//   clear_log                                     -> ok
//   write_loop SECONDS SEED                       -> ok ENROLLED REMOVED_BY_UUID REMOVED_BY_IDENTITY
//   quit
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "matcher_factory.h"
#include "pg_test_support.h"

using namespace Quillane;

namespace {

int code(ErrorCode value) { return static_cast<int>(value); }

spdlog::level::level_enum levelOf(const std::string& name) { return spdlog::level::from_str(name); }

// Enrols, removes by UUID and removes by identity in a fixed rhythm until the
// time is up.  Identities repeat so that removals by identity find rows.
std::string writeLoop(Matcher& matcher, double seconds, unsigned seed) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::string> mine;
    long enrolled = 0, removedByUUID = 0, removedByIdentity = 0;
    for (unsigned i = 0; std::chrono::steady_clock::now() < end; ++i) {
        std::string UUID;
        // Two blanks, which a payload split into words would fold.
        const std::string identity = "peer  " + std::to_string(i % 50);
        if (matcher.enrollIdentity(PgTest::faceprint(seed + i), identity, UUID) == ErrorCode::NO_ERROR) {
            ++enrolled;
            mine.push_back(UUID);
        }
        if (i % 3 == 2 && !mine.empty()) {
            matcher.removeByUUID(mine[mine.size() / 2]);
            mine.erase(mine.begin() + static_cast<long>(mine.size() / 2));
            ++removedByUUID;
        }
        if (i % 7 == 6) {
            unsigned removed = 0;
            matcher.removeByIdentity("peer  " + std::to_string((i / 7) % 50), removed);
            ++removedByIdentity;
        }
    }
    return std::to_string(enrolled) + " " + std::to_string(removedByUUID) + " " + std::to_string(removedByIdentity);
}

}  // namespace

int main() {
    Matcher* matcher = MatcherFactory::getMatcher(PgTest::options(), PgTest::logger());
    std::string loaded;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::ostringstream reply;
        try {
            if (command == "quit") break;
            if (command == "connect") {
                std::string database;
                words >> database;
                reply << "ok " << code(matcher->createDatabaseConnection(PgTest::connectionString(database)));
            } else if (command == "create") {
                std::string name;
                words >> name;
                reply << "ok " << code(matcher->createCollection(name));
            } else if (command == "load") {
                words >> loaded;
                reply << "ok " << code(matcher->loadCollection(loaded));
            } else if (command == "enroll") {
                unsigned seed = 0;
                std::string hex, UUID;
                words >> seed >> hex;
                const ErrorCode result = matcher->enrollIdentity(PgTest::faceprint(seed), PgTest::fromHex(hex), UUID);
                reply << "ok " << code(result) << " " << UUID;
            } else if (command == "remove_uuid") {
                std::string UUID;
                words >> UUID;
                reply << "ok " << code(matcher->removeByUUID(UUID));
            } else if (command == "remove_identity") {
                std::string hex;
                words >> hex;
                unsigned removed = 0;
                const ErrorCode result = matcher->removeByIdentity(PgTest::fromHex(hex), removed);
                reply << "ok " << code(result) << " " << removed;
            } else if (command == "list") {
                std::unordered_multimap<std::string, std::string> identities;
                matcher->getCollectionIdentities(loaded, identities);
                reply << "ok " << identities.size() << "\n";
                for (const auto& entry : identities) reply << entry.second << " " << PgTest::toHex(entry.first) << "\n";
                reply << "end";
            } else if (command == "wait_log") {
                double seconds = 0;
                std::string level, hex;
                words >> seconds >> level >> hex;
                const bool seen = PgTest::sink().waitFor(
                    levelOf(level), PgTest::fromHex(hex),
                    std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
                reply << "ok " << (seen ? 1 : 0);
            } else if (command == "count_log") {
                std::string level, hex;
                words >> level >> hex;
                reply << "ok " << PgTest::sink().matching(levelOf(level), PgTest::fromHex(hex)).size();
            } else if (command == "wait_sum") {
                double seconds = 0;
                std::string level, hex;
                long long target = 0;
                words >> seconds >> level >> hex >> target;
                reply << "ok "
                      << PgTest::sink().waitForSum(levelOf(level), PgTest::fromHex(hex), target,
                                                   std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
            } else if (command == "clear_log") {
                PgTest::sink().clear();
                reply << "ok";
            } else if (command == "write_loop") {
                double seconds = 0;
                unsigned seed = 0;
                words >> seconds >> seed;
                reply << "ok " << writeLoop(*matcher, seconds, seed);
            } else {
                reply << "error unknown command " << command;
            }
        } catch (const std::exception& error) {
            std::string text = error.what();
            for (auto& c : text)
                if (c == '\n') c = ' ';
            reply.str("");
            reply << "error " << text;
        }
        std::string text = reply.str();
        for (auto& c : text)
            if (c == '\r') c = ' ';
        std::cout << text << std::endl;
    }
    return 0;
}
