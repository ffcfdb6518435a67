#pragma once

// What the store refused when the program ended (the database locked by
// another process, most often) waits in files of the program's own in a
// folder beside the database, until the next start stores it: the chats'
// unsaved turns and the forms' typed text alike. Each writer marks its
// files inside as its own; nothing else there is read or removed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/handle.h"

namespace store {

// The folder beside the database; none for a database without a file.
std::optional<std::filesystem::path> kept_beside_folder(const StoreHandle& store);

// A fresh name in that folder: "<start><ms>-<pid>-<n>.json", later names
// sorting after earlier ones of the same length.
std::string new_kept_beside_name(std::string_view start);

// Whether `bytes` more could be kept in the folder now: a file of that size
// is written and removed. The quit questions try it before they promise a
// keep (a full disk refuses it). Blocking; never on the UI thread.
[[nodiscard]] base::Result<void> try_keeping_beside(const StoreHandle& store, std::size_t bytes);

}  // namespace store
