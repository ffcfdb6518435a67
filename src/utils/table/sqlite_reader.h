#pragma once

// The SQLite reader behind the SQLite browser and the `sqlite` utility: a
// path as a user or an agent gives it, checked and canonicalised, the file
// opened strictly read-only, its tables and views listed, or one statement
// that only reads run, holding at most 200 rows. Every operation opens its
// own connection, blocks its caller, and is stopped after 3 seconds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "utils/sqlite_access.h"

namespace utils::sqlite {

// A table or view as the listing gives it (`count` is the row count of a
// table, -1 when counting failed; a view has none).
using utils::TableInfo;

inline constexpr std::size_t row_cap = 200;

struct QueryColumn {
    std::string name;
    // The declared type of the table column the value comes from; none
    // for an expression.
    std::optional<std::string> decl_type;
    friend bool operator==(const QueryColumn&, const QueryColumn&) = default;
};

struct Null {
    friend bool operator==(Null, Null) = default;
};
// Only a blob's length is read, never its bytes.
struct BlobSize {
    std::uint64_t bytes = 0;
    friend bool operator==(BlobSize, BlobSize) = default;
};
using CellValue = std::variant<Null, std::int64_t, double, std::string, BlobSize>;

struct QueryResult {
    std::vector<QueryColumn> columns;
    std::vector<std::vector<CellValue>> rows;
    // The statement had a row past the cap, which was dropped.
    bool truncated = false;
};

// The text without surrounding white space, then without every leading
// and trailing double quote.
std::string clean_path(std::string_view text);

// The canonical path of the file the text names (links resolved), refused
// when it is empty, names another computer, or names nothing.
[[nodiscard]] base::Result<std::filesystem::path> resolve_path(std::string_view text);

// Opens a canonical path read-only; a link has already been resolved.
[[nodiscard]] base::Result<SqliteConnection> open_read_only(const std::filesystem::path& path);

// Tables first, then views, each by name; SQLite's own tables left out.
[[nodiscard]] base::Result<std::vector<TableInfo>> list_tables(const std::filesystem::path& path);

// One statement that only reads, without parameters.
[[nodiscard]] base::Result<QueryResult> query(const std::filesystem::path& path, std::string_view sql);

// A number as the table tools show it: the shortest decimal that reads
// back the same, never with an exponent and without a fraction when whole
// ("3", "0.0000001", "-0", "inf", "NaN").
std::string plain_decimal(double value);

// A cell's text: "NULL", the number, the text, or "<n bytes>" for a blob.
std::string cell_text(const CellValue& value);

}  // namespace utils::sqlite
