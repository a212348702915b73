// The members of the PostgreSQL synchronisation and fork tests: matchers of our
// own, each with its own store, connection and sender identifier, their
// listeners draining every 100 ms, and a process of the payload format
// written by hand with plain SQL.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include "cpp_matcher.h"
#include "pg_test_support.h"
#include "postgres_db_manager.h"
#include "util/cryptography/sha256.h"
#include "util/cryptography/template_crypto.h"
#include "util/encoding/ap_encoding.h"

namespace Quillane {
namespace PgSync {

using Listing = std::multimap<std::string, std::string>;  // UUID -> identity

constexpr auto kPeriod = std::chrono::milliseconds(100);
constexpr auto kSettle = std::chrono::seconds(20);

inline std::string letters(const std::vector<float>& values) {
    return Util::apEncodeToString(values.data(), values.size() * sizeof(float));
}

class Member : public CppMatcher {
public:
    explicit Member(bool encryption) : CppMatcher(PgTest::options(encryption), PgTest::logger()) {
        store().setListenerPeriod(kPeriod);
    }
    PostgresDbManager& store() { return static_cast<PostgresDbManager&>(*dbManager); }

    void join(const std::string& database, const std::string& name) {
        ASSERT_EQ(createDatabaseConnection(PgTest::connectionString(database)), ErrorCode::NO_ERROR);
        ASSERT_EQ(createCollection(name), ErrorCode::NO_ERROR);
        ASSERT_EQ(loadCollection(name), ErrorCode::NO_ERROR);
        loaded = name;
    }
    std::string enrol(const Faceprint& print, const std::string& identity) {
        std::string UUID;
        EXPECT_EQ(enrollIdentity(print, identity, UUID), ErrorCode::NO_ERROR) << identity.substr(0, 20);
        return UUID;
    }
    Listing memory() {
        std::unordered_multimap<std::string, std::string> identities;
        EXPECT_EQ(getCollectionIdentities(loaded, identities), ErrorCode::NO_ERROR);
        Listing listing;
        for (const auto& entry : identities) listing.emplace(entry.second, entry.first);
        return listing;
    }
    // Waits until memory equals `expected`; the last listing read.
    Listing awaitMemory(const Listing& expected) {
        const auto deadline = std::chrono::steady_clock::now() + kSettle;
        Listing now = memory();
        while (now != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = memory();
        }
        return now;
    }
    // The UUID of the best record above `threshold`, empty when none.
    std::string best(const Faceprint& probe, float threshold, float* similarity = nullptr) {
        Candidate candidate;
        bool found = false;
        EXPECT_EQ(identifyTopCandidate(probe, candidate, found, threshold), ErrorCode::NO_ERROR);
        if (similarity) *similarity = candidate.similarity_measure;
        return found ? candidate.UUID : "";
    }

    std::string loaded;
};

using UUIDs = std::set<std::string>;

inline UUIDs tableUUIDs(const std::string& database, const std::string& name) {
    const auto rows = PgTest::query(database, "SELECT uuid FROM " + name);
    return UUIDs(rows.begin(), rows.end());
}

inline UUIDs memoryUUIDs(Member& member) {
    UUIDs held;
    for (const auto& entry : member.memory()) held.insert(entry.first);
    return held;
}

// Waits until the memory of `member` holds exactly the table's UUIDs; the
// last memory read.
inline UUIDs awaitTable(Member& member, const std::string& database, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + kSettle;
    UUIDs held = memoryUUIDs(member);
    while (held != tableUUIDs(database, name) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held = memoryUUIDs(member);
    }
    return held;
}

// A process as the payload format describes it, written by hand: each
// change is a row statement and its NOTIFY in one transaction; the template
// and the identity travel plain, the row holds them encrypted when the
// setting is on.
class HandPeer {
public:
    HandPeer(const std::string& database, const std::string& name, bool encryption)
        : connection(PgTest::connectionString(database)), channel(name) {
        if (!encryption) return;
        std::array<uint8_t, 32> digest{};
        Util::Cryptography::sha256("k", digest);  // the key text of PgTest::options
        std::array<uint8_t, 16> key{};
        std::copy(digest.begin(), digest.begin() + 16, key.begin());
        crypto = std::make_unique<Util::Cryptography::TemplateCrypto>(key);
    }

    std::string insert(const Faceprint& print, const std::string& identity) {
        const std::string UUID = DbManager::generateUUID();
        std::vector<float> stored = print.feature_vector;
        std::vector<uint8_t> identityBytes(identity.begin(), identity.end());
        if (crypto) {
            crypto->encryptBuffer(print.feature_vector, stored);
            crypto->encryptBuffer(identity, identityBytes);
        }
        pqxx::work work(connection);
        work.exec_params("INSERT INTO " + channel + " (uuid, identity, sdk_version, template) VALUES ($1, $2, $3, $4)",
                         UUID, pqxx::binarystring(identityBytes.data(), identityBytes.size()), print.sdk_version,
                         pqxx::binarystring(stored.data(), stored.size() * sizeof(float)));
        announce(work, "insert_template " + UUID + " " + letters(print.feature_vector) + " " + identity);
        work.commit();
        return UUID;
    }
    void removeByUUID(const std::string& UUID) {
        pqxx::work work(connection);
        work.exec_params("DELETE FROM " + channel + " WHERE uuid = $1", UUID);
        announce(work, "delete_by_uuid " + UUID);
        work.commit();
    }
    void removeByIdentity(const std::string& identity) {
        pqxx::work work(connection);
        work.exec_params("DELETE FROM " + channel + " WHERE identity = $1",
                         pqxx::binarystring(identity.data(), identity.size()));
        announce(work, "delete_by_identity " + identity);
        work.commit();
    }
    // A notification without any change behind it.
    void notifyOnly(const std::string& payload) {
        pqxx::nontransaction work(connection);
        work.exec("NOTIFY " + channel + ", " + work.quote(payload));
    }

    pqxx::connection connection;

private:
    template <typename Work>
    void announce(Work& work, const std::string& change) {
        work.exec("NOTIFY " + channel + ", " + work.quote(sender + " " + change));
    }

    std::string channel;
    std::string sender = DbManager::generateUUID() + "-4242";
    std::unique_ptr<Util::Cryptography::TemplateCrypto> crypto;
};

}  // namespace PgSync
}  // namespace Quillane
