#pragma once

// Which local files the built-in browser may show: those inside the
// workspace's folders, found as the contained path finds them, and never the
// program's own data folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/handle.h"

namespace browser {

// Where a workspace's pages may read local files.
struct LocalFiles {
    std::vector<std::filesystem::path> folders;
    // The program's data folder: refused even inside a workspace folder that
    // holds it (a workspace at the home folder), unless the workspace folder
    // itself lies in it.
    std::filesystem::path data_folder;
};

// The workspace's folders, read from the store (which may wait on its lock).
LocalFiles local_files_of(const store::StoreHandle& store, std::int64_t project_id);

// The path a file: address names, its escapes decoded; none for another
// scheme, a host other than localhost, or an escaped NUL.
std::optional<std::filesystem::path> file_address_path(std::string_view address);

// Whether the file: address leads to a file or folder inside the folders.
// Links on the way are followed only while they stay inside, and a ".." is
// never taken, so a workspace file that is a link out is outside. A path
// that names nothing yet counts as inside: the browser only says it is
// missing. Touches the disk.
bool file_inside(std::string_view address, const LocalFiles& files);

// Whether agents may open the address: http, https, about:blank, data: and
// files inside the folders. Touches the disk for a file: address only.
bool agents_may_open(std::string_view address, const LocalFiles& files);
// Whether the answer needs the disk, so that callers can look it up off the
// interface thread.
bool is_file_address(std::string_view address);

// The refusal an agent gets for an address it may not open.
std::string agents_may_not_open_message(std::string_view address);

}  // namespace browser
