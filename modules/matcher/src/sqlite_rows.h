// Row and statement helpers shared by the SQLite store's sources.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <string>

#include <spdlog/logger.h>

#include "sqlite_statement.h"
#include "util/encoding/log_text.h"

namespace Quillane {
namespace SqliteRows {

constexpr const char* kNotConnected = "Error, must connect to database before calling getCollectionNames";

// sqlite3_column_text must come before sqlite3_column_bytes: asking for the
// text may convert the value and change its byte count.
inline std::string columnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
                           : std::string();
}

// The schema forbids NULL, but a file may come from other software.  Such a
// row cannot be turned into a record, so it is left out with a WARN line
// instead of failing the whole collection.
inline bool skipRowWithNull(sqlite3_stmt* statement, std::initializer_list<int> columns, const std::string& table,
                     spdlog::logger& logger) {
    for (int column : columns) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
            logger.warn("Skipping a row of table \"{}\": column \"{}\" is NULL", Util::logText(table),
                        Util::logText(sqlite3_column_name(statement, column)));
            return true;
        }
    }
    return false;
}

// A change succeeds when it runs to completion and finalizes cleanly.
inline bool runChange(SqliteStatement& statement) {
    const bool done = statement.step() == SQLITE_DONE;
    return statement.finalize() && done;
}

}  // namespace SqliteRows
}  // namespace Quillane
