// A fork while another thread is inside a collection call must leave the
// child a usable matcher.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "child_process.h"
#include "matcher_test_support.h"

namespace Quillane {
namespace {

using Testing::CapturedLog;
using Testing::exitStatusWithin;
using Testing::floatFaceprint;
using Testing::memoryOptions;
using Testing::ScriptedStore;
using Testing::TestMatcher;

// A store whose load takes a while, so that the test can fork while
// another thread holds the collection lock exclusively.
class SlowLoadStore : public ScriptedStore {
public:
    using ScriptedStore::ScriptedStore;
    bool loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata,
                        const std::string& name) override {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ScriptedStore::loadCollection(records, metadata, name);
    }
    std::atomic<bool> entered{false};
};

// A fork while another thread is inside a collection call: the child gets
// a free lock and the whole collection, and searches at once.
TEST(Fork, WhileAnotherThreadHoldsTheCollectionLock) {
    CapturedLog log;
    ConfigurationOptions options = memoryOptions();
    TestMatcher matcher(options, log.logger);
    SlowLoadStore* store = matcher.useStore<SlowLoadStore>();
    store->stored.push_back(DbManager::Record{Testing::unitProbe(3), "ann", DbManager::generateUUID()});
    store->storedMetadata.template_size = 3;
    store->storedMetadata.model_name = "zed5";

    std::thread loader([&] { matcher.loadCollection("people"); });
    while (!store->entered) std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0) {
        Candidate candidate;
        bool found = false;
        std::unordered_multimap<std::string, std::string> identities;
        const bool ok = matcher.identifyTopCandidate(floatFaceprint(Testing::unitProbe(3)), candidate, found, 0.5f) ==
                            ErrorCode::NO_ERROR &&
                        found && candidate.identity == "ann" &&
                        matcher.getCollectionIdentities("people", identities) == ErrorCode::NO_ERROR &&
                        identities.size() == 1;
        _exit(ok ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(exitStatusWithin(child, 10), 0);
    loader.join();
    // The parent's lock works as before.
    std::unordered_multimap<std::string, std::string> identities;
    EXPECT_EQ(matcher.getCollectionIdentities("people", identities), ErrorCode::NO_ERROR);
    EXPECT_EQ(identities.size(), 1u);
}

// With locks of both kinds registered (a matcher over the SQLite store) and
// none held, a fork returns at once in both processes.  It runs on a thread
// of its own, so that a fork that never returns fails the test instead of
// hanging it.
TEST(Fork, ReturnsWithCollectionAndStoreLocksRegistered) {
    CapturedLog log;
    ConfigurationOptions options = memoryOptions();
    options.dbms = DatabaseManagementSystem::SQLITE;
    TestMatcher matcher(options, log.logger);  // builds the SQLite store, which registers its lock
    std::promise<int> result;
    std::future<int> forked = result.get_future();
    std::thread([&result] {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        int status = 0;
        waitpid(child, &status, 0);
        result.set_value(WIFEXITED(status) ? WEXITSTATUS(status) : -2);
    }).detach();
    ASSERT_EQ(forked.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "fork does not return";
    EXPECT_EQ(forked.get(), 0);
}

}  // namespace
}  // namespace Quillane
