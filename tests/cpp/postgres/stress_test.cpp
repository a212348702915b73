// Threads of one process search without pause while others enrol, remove,
// load and delete, and two other processes write into the same collection
// (removing by identity each other's rows too, while this process removes
// theirs by identity and by UUID), for a bounded time.  The loads switch the loaded collection under the changes
// and stop and restart the listener while the loading thread holds the
// matcher's collection lock; a third party sends a malformed notification.
// Any deadlock fails the test on its deadline.  Afterwards:
//   - every enrolment finished within a bound;
//   - a removal that reported success left no row behind;
//   - once each listener has drained, memory equals the loaded table in
//     all three processes, without a reload: same UUIDs, same exact
//     identities, no UUID twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pqxx/pqxx>

#include "matcher_factory.h"
#include "pg_test_support.h"

namespace Quillane {
namespace {

using Clock = std::chrono::steady_clock;
using Listing = std::multimap<std::string, std::string>;  // UUID -> identity in hexadecimal

// A listener drains at its load and then every 30 seconds: the peers load
// just before the run, so their second drain comes after it; ours loads
// for the last time before the peers' last writes, so its second drain,
// 30 seconds later, comes after them.
constexpr auto kRun = std::chrono::seconds(22);
constexpr auto kLoadsUntil = std::chrono::seconds(14);
constexpr auto kEnrolmentBound = std::chrono::seconds(5);
constexpr auto kDeadline = std::chrono::seconds(150);

Listing tableOf(const std::string& database, const std::string& table) {
    Listing listing;
    for (const auto& line : PgTest::query(database, "SELECT uuid || ' ' || encode(identity, 'hex') FROM " + table)) {
        const auto blank = line.find(' ');
        const std::string hex = line.substr(blank + 1);
        listing.emplace(line.substr(0, blank), hex.empty() ? "-" : hex);
    }
    return listing;
}

Listing memoryOf(Matcher& matcher, const std::string& name) {
    std::unordered_multimap<std::string, std::string> identities;
    EXPECT_EQ(matcher.getCollectionIdentities(name, identities), ErrorCode::NO_ERROR);
    Listing listing;
    for (const auto& entry : identities) listing.emplace(entry.second, PgTest::toHex(entry.first));
    return listing;
}

Listing memoryOfPeer(PgTest::Peer& peer) {
    peer.call("list");
    Listing listing;
    for (const auto& line : peer.readUntilEnd()) {
        const auto blank = line.find(' ');
        listing.emplace(line.substr(0, blank), line.substr(blank + 1));
    }
    return listing;
}

std::size_t distinctUUIDs(const Listing& listing) {
    std::set<std::string> UUIDs;
    for (const auto& entry : listing) UUIDs.insert(entry.first);
    return UUIDs.size();
}

struct Outcome {
    std::mutex mutex;
    std::vector<std::string> removedByUUID;  // removals that reported NO_ERROR
    Clock::duration longestEnrolment{};
    long enrolled = 0, searched = 0, loads = 0, deletions = 0;
};

void runStress(Matcher& matcher, std::vector<std::unique_ptr<PgTest::Peer>>& peers, const std::string& database,
               Outcome& outcome, std::string& peerReport) {
    const auto start = Clock::now();
    std::atomic<bool> stop{false};
    std::atomic<long> searched{0};
    std::vector<std::thread> threads;

    std::vector<std::future<std::string>> writers;
    for (std::size_t p = 0; p < peers.size(); ++p)
        writers.push_back(std::async(std::launch::async, [&, p] {
            return peers[p]->call("write_loop " + std::to_string(kRun.count() - 2) + " " + std::to_string(5000 * (p + 1)),
                                  std::chrono::seconds(90));
        }));

    // Enrolment and removal, into whichever collection is loaded.
    for (unsigned t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            std::vector<std::string> mine;
            for (unsigned i = 0; !stop; ++i) {
                // A deletion may leave nothing loaded for a moment: the guard
                // throws then.
                try {
                    std::string UUID;
                    // Blanks the payload's word splitting would fold.
                    const std::string identity =
                        " here  " + std::to_string(t) + "\t" + std::to_string(random() % 40);
                    const auto begin = Clock::now();
                    const ErrorCode code =
                        matcher.enrollIdentity(PgTest::faceprint(100000 * (t + 1) + i), identity, UUID);
                    const auto took = Clock::now() - begin;
                    {
                        std::lock_guard<std::mutex> lock(outcome.mutex);
                        outcome.longestEnrolment = std::max(outcome.longestEnrolment, took);
                        if (code == ErrorCode::NO_ERROR) ++outcome.enrolled;
                    }
                    if (code == ErrorCode::NO_ERROR) mine.push_back(UUID);
                    if (i % 4 == 3 && !mine.empty()) {
                        const std::string oldest = mine.front();
                        mine.erase(mine.begin());
                        if (matcher.removeByUUID(oldest) == ErrorCode::NO_ERROR) {
                            std::lock_guard<std::mutex> lock(outcome.mutex);
                            outcome.removedByUUID.push_back(oldest);
                        }
                    }
                    if (i % 9 == 8) {
                        unsigned removed = 0;
                        matcher.removeByIdentity(" here  " + std::to_string(t) + "\t" + std::to_string(random() % 40),
                                                 removed);
                    }
                } catch (const std::runtime_error&) {
                }
            }
        });
    // Removals here of the other processes' records, by identity and by
    // UUID, often before this process's listener has applied them.
    threads.emplace_back([&] {
        std::mt19937 random(77);
        for (unsigned i = 0; !stop; ++i) {
            try {
                if (i % 2 == 0) {
                    unsigned removed = 0;
                    matcher.removeByIdentity("peer  " + std::to_string(random() % 50), removed);
                } else {
                    std::unordered_multimap<std::string, std::string> identities;
                    if (matcher.getCollectionIdentities("crowd", identities) == ErrorCode::NO_ERROR) {
                        for (const auto& entry : identities) {
                            if (entry.first.rfind("peer", 0) != 0 || random() % 8 != 0) continue;
                            if (matcher.removeByUUID(entry.second) == ErrorCode::NO_ERROR) {
                                std::lock_guard<std::mutex> lock(outcome.mutex);
                                outcome.removedByUUID.push_back(entry.second);
                            }
                            break;
                        }
                    }
                }
            } catch (const std::runtime_error&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    // Searches without pause.
    for (unsigned t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            std::vector<Candidate> candidates;
            Candidate best;
            bool found = false;
            for (unsigned i = 0; !stop; ++i) {
                const Faceprint probe = PgTest::faceprint(5000 + i);
                try {
                    if (t == 0)
                        matcher.identifyTopCandidate(probe, best, found, 0.1f);
                    else
                        matcher.identifyTopCandidates(probe, candidates, found, 5, 0.1f);
                } catch (const std::runtime_error&) {
                    // A deletion may leave nothing loaded for a moment.
                }
                candidates.clear();
                ++searched;
            }
        });
    // Loads that switch the collection under the changes, ending on crowd.
    threads.emplace_back([&] {
        long loads = 0;
        for (unsigned i = 0; Clock::now() - start < kLoadsUntil; ++i) {
            EXPECT_EQ(matcher.loadCollection(i % 3 == 1 ? "side" : "crowd"), ErrorCode::NO_ERROR);
            ++loads;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        EXPECT_EQ(matcher.loadCollection("crowd"), ErrorCode::NO_ERROR);
        std::lock_guard<std::mutex> lock(outcome.mutex);
        outcome.loads = loads + 1;
    });
    // Deletions of other collections, and of a loaded one until the loads
    // end: a deleted loaded collection leaves nothing loaded until the next
    // load.
    threads.emplace_back([&] {
        long deletions = 0;
        for (unsigned i = 0; !stop; ++i) {
            EXPECT_EQ(matcher.createCollection("scratch"), ErrorCode::NO_ERROR);
            if (i % 10 == 9 && Clock::now() - start < kLoadsUntil - std::chrono::seconds(2)) {
                EXPECT_EQ(matcher.loadCollection("scratch"), ErrorCode::NO_ERROR);
            }
            EXPECT_EQ(matcher.deleteCollection("scratch"), ErrorCode::NO_ERROR);
            ++deletions;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::lock_guard<std::mutex> lock(outcome.mutex);
        outcome.deletions = deletions;
    });
    // Anyone who can connect may notify: the listeners must go on.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    {
        pqxx::connection third(PgTest::connectionString(database));
        pqxx::nontransaction work(third);
        work.exec("NOTIFY crowd, 'garbage'");
    }

    std::this_thread::sleep_for(kRun - (Clock::now() - start));
    stop = true;
    for (auto& thread : threads) thread.join();
    for (auto& writer : writers) peerReport += "[" + writer.get() + "]";
    outcome.searched = searched;
}

TEST(PostgresStress, ThreadsAndOtherProcessesKeepMemoryEqualToTheTable) {
    if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
    const std::string database = "ql_stress";
    PgTest::dropDatabase(database);
    Matcher& matcher = *MatcherFactory::getMatcher(PgTest::options(), PgTest::logger());
    ASSERT_EQ(matcher.createDatabaseConnection(PgTest::connectionString(database)), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher.createCollection("side"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher.createCollection("crowd"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher.loadCollection("side"), ErrorCode::NO_ERROR);
    std::string UUID;
    ASSERT_EQ(matcher.enrollIdentity(PgTest::faceprint(1), "side", UUID), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher.loadCollection("crowd"), ErrorCode::NO_ERROR);
    for (unsigned i = 0; i < 200; ++i)
        ASSERT_EQ(matcher.enrollIdentity(PgTest::faceprint(i), "seed " + std::to_string(i % 20), UUID),
                  ErrorCode::NO_ERROR);
    std::vector<std::unique_ptr<PgTest::Peer>> peers;
    for (int p = 0; p < 2; ++p) {
        peers.push_back(std::make_unique<PgTest::Peer>());
        ASSERT_EQ(peers.back()->call("connect " + database), "0");
        ASSERT_EQ(peers.back()->call("load crowd"), "0");
    }
    PgTest::sink().clear();

    // A deadlocked thread cannot be joined: on the deadline the process
    // reports and ends.
    Outcome outcome;
    std::string peerReport;
    auto run = std::async(std::launch::async, [&] {
        runStress(matcher, peers, database, outcome, peerReport);
        // Every listener drains after the last change of the other
        // processes; until then memory may lag behind the table.
        Listing table, here;
        std::vector<Listing> there(peers.size());
        const auto until = Clock::now() + std::chrono::seconds(45);
        const auto settled = [&] {
            for (const auto& listing : there)
                if (listing != table) return false;
            return here == table;
        };
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            table = tableOf(database, "crowd");
            here = memoryOf(matcher, "crowd");
            for (std::size_t p = 0; p < peers.size(); ++p) there[p] = memoryOfPeer(*peers[p]);
        } while (!settled() && Clock::now() < until);
        EXPECT_EQ(here.size(), table.size());
        EXPECT_TRUE(here == table) << "this process's memory differs from the table";
        EXPECT_EQ(distinctUUIDs(here), here.size());
        for (std::size_t p = 0; p < peers.size(); ++p) {
            EXPECT_EQ(there[p].size(), table.size()) << "peer " << p;
            EXPECT_TRUE(there[p] == table) << "the memory of peer " << p << " differs from the table";
            EXPECT_EQ(distinctUUIDs(there[p]), there[p].size());
        }
    });
    if (run.wait_for(kDeadline) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: the stress run did not finish within %lld seconds (deadlock)\n",
                     static_cast<long long>(kDeadline.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    run.get();
    std::printf("stress: %ld enrolments (longest %lld ms), %zu removals by UUID, %ld searches, %ld loads, %ld "
                "deletions here; peers enrolled, removed by UUID and by identity: %s\n",
                outcome.enrolled,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(outcome.longestEnrolment).count()),
                outcome.removedByUUID.size(), outcome.searched, outcome.loads, outcome.deletions,
                peerReport.c_str());
    EXPECT_GT(outcome.enrolled, 0);
    EXPECT_GT(outcome.searched, 0);
    EXPECT_LT(outcome.longestEnrolment, kEnrolmentBound);
    EXPECT_TRUE(PgTest::sink().matching(spdlog::level::err, "Postgres notification listener stopped").empty());

    // What a removal reported as done is done in the store.
    std::set<std::string> rows;
    for (const auto& table : {"crowd", "side"})
        for (const auto& entry : tableOf(database, table)) rows.insert(entry.first);
    for (const auto& removed : outcome.removedByUUID) EXPECT_EQ(rows.count(removed), 0u) << removed;
}

}  // namespace
}  // namespace Quillane
