#pragma once

// The database schema as an ordered list of steps. A file records in
// `PRAGMA user_version` how many it has had; opening runs the rest, each in a
// transaction of its own together with its new version number.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/sqlite.h"

namespace store {

// The program's steps; the schema version is their number.
std::span<const std::string_view> migration_steps();
inline constexpr std::int64_t schema_version = 20;

// Reads the file's version; copies the file aside when it holds an older
// schema; runs the missing steps of `steps`. A file of a later version is
// left unchanged with a warning.
[[nodiscard]] base::Result<void> run_migrations(Connection& conn,
                                                std::span<const std::string_view> steps = migration_steps());

// Writes a copy of the open database beside its file, named by the file's
// name, ".", the label and ".bak", and keeps the three newest copies of the
// same kind. Does nothing for a database without a file.
[[nodiscard]] base::Result<void> backup_database(Connection& conn, std::string_view label);

// The part of a backup label that decides which copies are of one kind: the
// label without a final "v" and the digits after it.
std::string_view backup_label_stem(std::string_view label);

[[nodiscard]] base::Result<std::int64_t> read_user_version(Connection& conn);

}  // namespace store
