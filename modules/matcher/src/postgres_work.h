// The transaction every PostgresDbManager statement runs in, and the
// failure handling shared by the operations that write.
#pragma once

#include <utility>

#include <pqxx/pqxx>
#include <spdlog/logger.h>

#include "util/encoding/log_text.h"

namespace Quillane {

// Read-committed, read/write: "BEGIN" ... "COMMIT".
using PostgresWork = pqxx::transaction<pqxx::read_committed>;

// Runs `statements` inside `work` and commits.  A database failure, or a
// prepared statement that no load has prepared on this connection (libpqxx
// refuses that with argument_error rather than a database error), is logged
// at WARN with the library's message and answered with false; `work` then
// rolls back as it goes out of scope.  A failing commit is not caught.
template <typename Statements>
bool commitUnlessRefused(spdlog::logger& logger, PostgresWork& work, Statements&& statements) {
    try {
        std::forward<Statements>(statements)();
    } catch (const pqxx::failure& error) {
        logger.warn("{}", Util::logText(error.what()));
        return false;
    } catch (const pqxx::argument_error& error) {
        logger.warn("{}", Util::logText(error.what()));
        return false;
    }
    work.commit();
    return true;
}

}  // namespace Quillane
