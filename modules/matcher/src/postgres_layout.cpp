// PostgresDbManager: telling collection tables from metadata tables by
// their columns.  Earlier releases let collections be named "..._metadata"
// and could leave one table of a collection's two behind; these tests keep
// such tables usable without ever dropping one table for another.
#include <set>
#include <string>

#include <pqxx/pqxx>

#include "postgres_db_manager.h"
#include "postgres_work.h"
#include "util/encoding/log_text.h"

namespace Quillane {

namespace {

// The columns of a table of the public schema; empty when there is none.
std::set<std::string> columnsOf(pqxx::transaction_base& work, const std::string& table) {
    const pqxx::result rows = work.exec(
        "SELECT column_name FROM information_schema.columns WHERE table_schema = 'public' AND table_name = " +
        work.quote(table));
    std::set<std::string> columns;
    for (const auto& row : rows) columns.insert(row[0].as<std::string>());
    return columns;
}

bool hasCollectionLayout(const std::set<std::string>& columns) { return columns.count("uuid") != 0; }

bool hasMetadataLayout(const std::set<std::string>& columns) {
    return columns.count("template_size") != 0 && columns.count("model_name") != 0 &&
           columns.count("model_options") != 0 && columns.count("uuid") == 0;
}

}  // namespace

bool PostgresDbManager::isCollectionTable(const std::string& name) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    PostgresWork work(*connection);
    const bool collection = hasCollectionLayout(columnsOf(work, name));
    work.commit();
    return collection;
}

bool PostgresDbManager::ownsMetadataTable(pqxx::transaction_base& work, const std::string& name) {
    return hasMetadataLayout(columnsOf(work, metadataTableNameOf(name)));
}

void PostgresDbManager::dropLeftoverMetadata(pqxx::transaction_base& work, const std::string& name) {
    const std::string metadataTable = metadataTableNameOf(name);
    if (!columnsOf(work, name).empty() || !hasMetadataLayout(columnsOf(work, metadataTable))) return;
    work.exec("DROP TABLE " + work.quote_name(metadataTable));
    logger->warn("Collection \"{}\" takes over the metadata table \"{}\" that was left without its collection",
                 Util::logText(name), Util::logText(metadataTable));
}

}  // namespace Quillane
