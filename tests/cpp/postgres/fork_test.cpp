// A child forked from a process whose collection is loaded from PostgreSQL
// searches the collection it inherits, and its end neither hangs nor ends
// the parent's session (the two share the session's socket).
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "child_process.h"
#include "pg_sync_members.h"
#include "pg_test_support.h"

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

}  // namespace
}  // namespace Quillane
