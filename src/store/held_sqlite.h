#pragma once

// SQLite opens a database by its name, and its own open waits for good on a
// pipe. A database the user or an agent names is checked first as a regular
// file (`platform::NamedFile`); this opens that very file, so that a name
// swapped for a pipe or another file between the check and the open is never
// followed. Every SQLite open of the program goes through this file or
// `Connection::open` (a source check keeps `sqlite3_open` out of the rest).

#include "platform/read_file.h"

struct sqlite3;

namespace store {

// Opens read-only the database `file` holds: SQLite is given the descriptor
// for the main file, and finds its journal and write-ahead log by the name
// it makes from `file.path()`, as it would have. `flags` are
// `sqlite3_open_v2`'s, SQLITE_OPEN_READONLY among them; the answer is its
// result code, with `*db` to close either way. Closing a descriptor of a
// file drops the locks SQLite holds on it, so `file` is closed no later than
// right after the open, or after the connection.
[[nodiscard]] int open_held_sqlite(const platform::NamedFile& file, sqlite3** db, int flags);

// Makes SQLite's own open of a file go through the hook above. Called by
// every open before SQLite touches a file, so that no thread is inside
// SQLite while the hook is put in.
void hold_sqlite_opens();

}  // namespace store
