#pragma once

// What the database preview reads of a SQLite file, each read on its own
// read-only connection that closes when the read is done: the tables and
// views, and one of them as display texts. Nothing here ever writes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "documents/viewers/table_grid.h"

namespace documents {

struct DbObject {
    std::string name;
    // "table" or "view", as the schema says.
    std::string kind;
    friend bool operator==(const DbObject&, const DbObject&) = default;
};

struct DbTable {
    TableData table;
    std::optional<std::string> note;
};

inline constexpr std::size_t db_row_limit = 5000;
inline constexpr std::size_t db_text_limit = 2000;
inline constexpr std::chrono::seconds db_time_limit{10};

// The name in double quotes, each double quote in it doubled.
std::string quote_identifier(std::string_view name);

// The tables, then the views, each group by name in byte order; SQLite's
// own tables are left out.
[[nodiscard]] base::Result<std::vector<DbObject>> list_objects(const std::filesystem::path& path);

// The first rows of a table or view with its column names, and a note when
// it holds more; a read is interrupted once it has worked for the time limit
// (the processor time of the thread reading), or once far longer has passed
// while it waited.
[[nodiscard]] base::Result<DbTable> read_table(const std::filesystem::path& path, const std::string& name,
                                               std::chrono::milliseconds time_limit = db_time_limit);

}  // namespace documents
