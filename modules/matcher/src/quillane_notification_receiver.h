// Receives the change notifications of the loaded collection's channel.
//
// Every enrolment and removal that a process writes is announced in the
// same transaction as "sender operation arguments..." (see
// PostgresDbManager::enrollIdentity and the removals).  The database library
// calls this receiver for each notification it takes from the listening
// session: in the listener's drain, and on a loading thread just before it
// reads the rows.  All of those callers hold the store's connection mutex,
// so the receiver must not wait for the matcher's collection lock:
// it only decodes the change and queues it (PostgresChangeQueue); the
// listener applies the queue after releasing the mutex.
//
// Any role that may connect can NOTIFY on the channel, so a change is only
// a hint: the listener applies an insertion as its row reads and a removal
// only where the rows are gone.  A payload that cannot be parsed is logged
// (its shape, never its content: it may carry a template or an identity)
// and skipped; the listener goes on.  Other
// failures never escape either: the receiver stores the exception in the
// store's error slot and sets the error flag, the drain goes on with the
// next notification, and the listener ends after that drain.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pqxx/connection_base>
#include <pqxx/errorhandler>
#include <pqxx/notification>
#include <spdlog/logger.h>

#include "postgres_change_queue.h"

namespace Quillane {

class PostgresDbManager;

class QuillaneNotificationReceiver : public pqxx::notification_receiver {
public:
    QuillaneNotificationReceiver(pqxx::connection_base& connection, std::string_view channel,
                                 PostgresDbManager& store, std::shared_ptr<spdlog::logger> logger,
                                 std::exception_ptr& errorSlot, std::atomic<bool>& errorFlag);
    ~QuillaneNotificationReceiver() override;

    void operator()(const std::string& payload, int backend_pid) override;

    // The payload split at runs of white space (blanks, tabs, line ends);
    // leading and trailing white space is dropped.
    static std::vector<std::string> splitWords(const std::string& payload);

    // The change that a payload announces (the sender word is not looked
    // at): the words before the identity are split at white space; the
    // identity of a removal, last, is the rest of the payload after the
    // single blank that follows them, exactly as the sender wrote it.  An
    // insertion's template letters are checked for their count only (the
    // row gives the template).  Null for an operation word that is not one
    // of the store's; std::invalid_argument for a malformed payload.
    static std::shared_ptr<PostgresChange> decode(const std::string& payload);

private:
    // Decodes one payload and queues its change; false for a malformed one.
    bool handle(const std::string& payload);
    // Logs a payload that cannot be used by its shape only.
    void reportMalformed(const std::string& payload);

    PostgresDbManager& store;
    std::shared_ptr<spdlog::logger> logger;
    std::exception_ptr& errorSlot;
    std::atomic<bool>& errorFlag;
};

// Tells the listener that it has taken every notification committed before
// a load's read ended.  The load sends its token on a channel of this store
// alone, in the transaction of its read; the server delivers a session's
// notifications in commit order, so the token comes after every change that
// the read may have missed.  Other processes never listen there, so the
// collection's payloads stay as they are.
class PostgresLoadMarker : public pqxx::notification_receiver {
public:
    PostgresLoadMarker(pqxx::connection_base& connection, const std::string& channel, const std::string& expected,
                       std::atomic<bool>& pending)
        : pqxx::notification_receiver(connection, channel), expected(expected), pending(pending) {}
    void operator()(const std::string& payload, int) override {
        ++taken;
        if (payload == expected) pending = false;
    }
    // Tokens taken so far, which the listener leaves out of its count of
    // the collection's notifications.
    long long taken = 0;

private:
    const std::string& expected;  // the store's, written under its connection mutex
    std::atomic<bool>& pending;
};

// Keeps the last fatal message that the server sent on the listening
// session outside an answer: a server that ends a session says why (an
// idle timeout, an administrator's command, a shutdown) just before it
// closes it, and the database library hands that only to its handlers.
class PostgresServerFarewell : public pqxx::errorhandler {
public:
    explicit PostgresServerFarewell(pqxx::connection_base& connection) : pqxx::errorhandler(connection) {}
    bool operator()(const char message[]) noexcept override {
        try {
            if (std::string_view(message).rfind("FATAL:", 0) == 0) last = message;
        } catch (...) {
        }
        return true;
    }
    std::string last;  // written and read under the store's connection mutex
};

}  // namespace Quillane
