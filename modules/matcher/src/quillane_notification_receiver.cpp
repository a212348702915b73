#include "quillane_notification_receiver.h"

#include <stdexcept>
#include <utility>

#include "cpp_matcher.h"
#include "postgres_db_manager.h"

namespace Quillane {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next word of `payload` from `position` on: skips white space, then
// returns the word and leaves `position` just after it.  Empty at the end.
std::string nextWord(const std::string& payload, std::size_t& position) {
    while (position < payload.size() && isSpace(payload[position])) ++position;
    const std::size_t start = position;
    while (position < payload.size() && !isSpace(payload[position])) ++position;
    return payload.substr(start, position - start);
}

// The identity: everything after the one blank that ends the word before
// it.  Blanks, tabs and line ends of the identity itself stay as written.
std::string restAfter(const std::string& payload, std::size_t position) {
    return position < payload.size() ? payload.substr(position + 1) : std::string();
}

}  // namespace

QuillaneNotificationReceiver::QuillaneNotificationReceiver(pqxx::connection_base& connection,
                                                           std::string_view channel, PostgresDbManager& store_,
                                                           std::shared_ptr<spdlog::logger> logger_,
                                                           std::exception_ptr& errorSlot_,
                                                           std::atomic<bool>& errorFlag_)
    : pqxx::notification_receiver(connection, std::string(channel)),
      store(store_),
      logger(std::move(logger_)),
      errorSlot(errorSlot_),
      errorFlag(errorFlag_) {}

QuillaneNotificationReceiver::~QuillaneNotificationReceiver() = default;

std::vector<std::string> QuillaneNotificationReceiver::splitWords(const std::string& payload) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < payload.size()) {
        while (i < payload.size() && isSpace(payload[i])) ++i;
        const std::size_t start = i;
        while (i < payload.size() && !isSpace(payload[i])) ++i;
        if (i > start) words.emplace_back(payload, start, i - start);
    }
    return words;
}

void QuillaneNotificationReceiver::operator()(const std::string& payload, int /*backend_pid*/) {
    // Nothing may escape: the library would only report it as a notice and
    // the change would be lost without a trace.  The listener reports what
    // lands in the slot and ends after this drain.
    try {
        if (!handle(payload)) reportMalformed(payload);
    } catch (...) {
        errorSlot = std::current_exception();
        errorFlag = true;
    }
}

void QuillaneNotificationReceiver::reportMalformed(const std::string& payload) {
    // The payload may carry a template and an identity, sealed or not, and
    // may come from anyone who can connect: its content is never logged.
    // The line keeps its established start, which log watchers match on,
    // and describes the payload where it used to quote it.
    const std::vector<std::string> words = splitWords(payload);
    std::string operation = "unknown";
    if (words.size() >= 2 &&
        (words[1] == PostgresOperation::kInsertTemplate || words[1] == PostgresOperation::kDeleteByUUID ||
         words[1] == PostgresOperation::kDeleteByIdentity))
        operation = words[1];
    logger->error(
        "Error: Postgres notification payload of incorrect size, contains: {} words, {} bytes, operation {} "
        "(skipped; its content is not logged)",
        words.size(), payload.size(), operation);
}

std::shared_ptr<PostgresChange> QuillaneNotificationReceiver::decode(const std::string& payload) {
    std::size_t position = 0;
    nextWord(payload, position);  // the sender
    const std::string operation = nextWord(payload, position);
    if (operation.empty()) throw std::invalid_argument("too few words");
    auto change = std::make_shared<PostgresChange>();
    if (operation == PostgresOperation::kDeleteByIdentity) {
        // An empty identity leaves no word behind.
        change->kind = PostgresChange::Kind::RemoveByIdentity;
        change->identity = restAfter(payload, position);
        return change;
    }
    const std::string first = nextWord(payload, position);
    if (first.empty()) throw std::invalid_argument("too few words");
    if (operation == PostgresOperation::kDeleteByUUID) {
        if (!nextWord(payload, position).empty()) throw std::invalid_argument("a removal by UUID has three words");
        change->kind = PostgresChange::Kind::RemoveByUUID;
        change->UUID = first;
    } else if (operation == PostgresOperation::kInsertTemplate) {
        // sender, operation, UUID, template letters, identity.
        // The template and the identity are checked for shape only: the
        // listener applies the row as the table holds it.
        const std::string letters = nextWord(payload, position);
        if (letters.empty()) throw std::invalid_argument("an insertion has at least four words");
        if (letters.size() % 8 != 0) throw std::invalid_argument("template letters are not whole floats");
        change->kind = PostgresChange::Kind::Insert;
        change->UUID = first;
    } else {
        return nullptr;  // not one of ours
    }
    return change;
}

bool QuillaneNotificationReceiver::handle(const std::string& payload) {
    const std::vector<std::string> words = splitWords(payload);
    if (words.size() < 2) return false;
    if (words.size() == 2 && words[1] != PostgresOperation::kDeleteByIdentity) return false;

    // Our own change is in memory already.
    if (words[0] == store.getFingerprint()) return true;

    if (dynamic_cast<CppMatcher*>(store.registeredMatcher()) == nullptr)
        throw std::runtime_error("Matcher class if of wrong type");

    std::shared_ptr<PostgresChange> change;
    try {
        change = decode(payload);
    } catch (const std::invalid_argument&) {
        return false;
    }
    if (!change) return true;
    change->channel = channel();
    store.queueChange(std::move(change));
    return true;
}

}  // namespace Quillane
