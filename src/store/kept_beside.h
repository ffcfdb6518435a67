#pragma once

// What the store refused when the program ended (the database locked by
// another process, most often) waits in files of the program's own in a
// folder beside the database, until the next start stores it: the chats'
// unsaved turns and the forms' typed text alike. Each writer marks its
// files inside as its own; nothing else there is read or removed.
//
// When that folder refuses a file (the data folder's disk is full), the file
// goes to a folder of the database's own in the user's runtime folder, most
// often another file system; the next start moves it back beside the
// database once that takes it. The runtime folder is cleared when the user
// logs out: a keep there lasts until then, which still beats losing it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/root.h"
#include "store/handle.h"

namespace store {

// The folder beside the database; none for a database without a file.
std::optional<std::filesystem::path> kept_beside_folder(const StoreHandle& store);

// Where a file goes when that folder refuses it; none without a database
// file or a runtime folder.
std::optional<std::filesystem::path> kept_elsewhere_folder(const StoreHandle& store);
// A kept folder as a keeper reads it: reading makes nothing, so the folder
// elsewhere is there only while it holds something kept.
struct KeptFolder {
    std::filesystem::path path;
    platform::Root root;
};
// The kept folders that are there, beside the database first, for a keeper
// reading its files at the start; one that cannot be opened is left out.
// Blocking.
std::vector<KeptFolder> open_kept_folders(const StoreHandle& store);
// One kept folder opened as it is, never made: none when it is not there.
// Blocking.
[[nodiscard]] base::Result<std::optional<platform::Root>> open_kept_folder(const std::filesystem::path& folder);

// The one door for a keeper's file: written atomically beside the database,
// else in the folder elsewhere; the folder it went to. Fails, with the
// reasons of both, when neither takes it. Blocking.
[[nodiscard]] base::Result<std::filesystem::path> keep_beside(const StoreHandle& store, const std::string& name,
                                                              std::string_view text);

// At the start, before any keeper reads its files: what a quit kept
// elsewhere is moved beside the database, each file bearing our mark once
// it is written there; a file that does not read as ours is left alone, and
// one the folder beside still refuses stays where it is for the keepers to
// read. The folder elsewhere, made only by a keep, is removed once empty
// (its name is this database's own; a folder with anything in it stays).
// Blocking: the start's own.
void adopt_kept_elsewhere(const StoreHandle& store);

// A fresh name in that folder: "<start><ms>-<pid>-<n>.json", later names
// sorting after earlier ones of the same length.
std::string new_kept_beside_name(std::string_view start);

// The names in an opened kept folder that `new_kept_beside_name(start)`
// could have made, oldest first (a keep of two quits ends with the later).
std::vector<std::string> kept_names_oldest_first(const platform::Root& folder, std::string_view start);

// Whether `bytes` more could be kept through `keep_beside` now: a file of
// that size is written and removed. The quit questions try it before they promise a
// keep (a full disk refuses it). Blocking; never on the UI thread.
[[nodiscard]] base::Result<void> try_keeping_beside(const StoreHandle& store, std::size_t bytes);

}  // namespace store
