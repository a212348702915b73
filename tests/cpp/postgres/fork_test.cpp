// A child forked from a process whose collection is loaded from PostgreSQL
// searches the collection it inherits, and its end neither hangs nor ends
// the parent's session (the two share the session's socket).  A child that
// connects becomes a process of its own for the store: its own session and
// listener, the parent's left alone; before that it writes nothing through
// the parent's session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>
#include <string>
#include <thread>

#include "child_process.h"
#include "pg_sync_members.h"
#include "pg_test_support.h"
#include "postgres_change_queue.h"

namespace Quillane {
namespace {

using PgSync::Member;
using Testing::exitStatusWithin;

TEST(PostgresFork, AChildSearchesAndEndsWithoutTouchingTheParentsSession) {
    if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
    const std::string database = "ql_fork";
    PgTest::dropDatabase(database);
    PgTest::ensureDatabase(database);
    auto member = std::make_unique<Member>(false);
    member->join(database, "people");
    const std::string ann = member->enrol(PgTest::faceprint(1), "ann");

    const pid_t child = fork();
    if (child == 0) {
        // The store goes as it does when a process ends; its listener
        // thread was not copied.
        const bool found = member->best(PgTest::faceprint(1), 0.9f) == ann;
        member.reset();
        _exit(found ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(exitStatusWithin(child, 10), 0);
    // The parent's session and listener go on.
    const std::string bob = member->enrol(PgTest::faceprint(2), "bob");
    EXPECT_EQ(bob.size(), 36u);
    EXPECT_EQ(member->best(PgTest::faceprint(2), 0.9f), bob);
}

TEST(PostgresFork, AChildThatConnectsGetsItsOwnSessionAndListener) {
    if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
    const std::string database = "ql_fork_own";
    PgTest::dropDatabase(database);
    PgTest::ensureDatabase(database);
    auto member = std::make_unique<Member>(false);
    member->join(database, "people");
    const std::string ann = member->enrol(PgTest::faceprint(1), "ann");

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        int failures = 0;
        // The parent's session is not the child's to write through.
        std::string refused;
        try {
            refused = member->enrol(PgTest::faceprint(3), "through the parent");
        } catch (const std::runtime_error&) {
        }
        if (!refused.empty()) ++failures;
        if (member->createDatabaseConnection(PgTest::connectionString(database)) != ErrorCode::NO_ERROR) ++failures;
        if (member->loadCollection("people") != ErrorCode::NO_ERROR) ++failures;
        std::string kid;
        if (member->enrollIdentity(PgTest::faceprint(2), "kid", kid) != ErrorCode::NO_ERROR) ++failures;
        if (member->best(PgTest::faceprint(1), 0.9f) != ann) ++failures;
        const std::string line = kid + "\n";
        if (write(pipeEnds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ++failures;
        member.reset();
        _exit(failures);
    }
    ASSERT_GT(child, 0);
    close(pipeEnds[1]);
    EXPECT_EQ(exitStatusWithin(child, 30), 0);
    char buffer[64] = {};
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer - 1);
    close(pipeEnds[0]);
    ASSERT_GT(got, 36);
    const std::string kid(buffer, 36);

    // The child's enrolment reached the parent's listener as another
    // process's; the parent's own session goes on.
    const PgSync::Listing expected{{ann, "ann"}, {kid, "kid"}};
    EXPECT_EQ(member->awaitMemory(expected), expected);
    const std::string bob = member->enrol(PgTest::faceprint(4), "bob");
    EXPECT_EQ(member->best(PgTest::faceprint(4), 0.9f), bob);
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM people"), std::vector<std::string>{"3"});
}

TEST(PostgresFork, AChildStartsWithAnEmptyChangeQueueWhateverAThreadWasPushing) {
    // A thread of the parent pushes and clears all the while; a fork may
    // catch the queue in the middle of a change.  The child, which only has
    // the forking thread, gets a queue of its own that works.
    PostgresChangeQueue queue;
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        auto change = std::make_shared<PostgresChange>();
        change->UUID = std::string(36, 'a');
        for (int i = 0; !stop; ++i) {
            queue.push(change);
            if (i % 64 == 63) queue.clear();
        }
    });
    int failed = 0;
    for (int forks = 0; forks < 100; ++forks) {
        const pid_t child = fork();
        if (child == 0) {
            queue.resetAfterFork();
            const bool empty = queue.size() == 0 && !queue.overflowed();
            queue.push(std::make_shared<PostgresChange>());
            const bool one = queue.size() == 1;
            queue.clear();
            _exit(empty && one && queue.size() == 0 ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        if (exitStatusWithin(child, 10) != 0) ++failed;
    }
    stop = true;
    pusher.join();
    EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace Quillane
