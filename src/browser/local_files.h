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

#include "base/json.h"
#include "platform/root.h"
#include "store/handle.h"

namespace browser {

// Where a workspace's pages may read local files.
struct LocalFiles {
    // As the workspace model holds them, so that a page reads beneath the
    // folder recorded for the workspace, never one put at its path since.
    std::vector<platform::Root> folders;
    // The program's data folder: refused even inside a workspace folder that
    // holds it (a workspace at the home folder), unless the workspace folder
    // itself lies in it.
    std::filesystem::path data_folder;
};

// The workspace's folders, read from the store (which may wait on its lock);
// for a page of an agent of a parallel run's lane (`agent_folder`, the folder
// its tool server was started for), that lane's copy alone, and none when
// the store cannot tell.
LocalFiles local_files_of(const store::StoreHandle& store, std::int64_t project_id, std::string_view agent_folder = {});

// The path a file: address names, its escapes decoded; none for another
// scheme, a host other than localhost, or an escaped NUL.
std::optional<std::filesystem::path> file_address_path(std::string_view address);

// Whether the file: address leads to a file or folder inside the folders.
// Links on the way are followed only while they stay inside, and a ".." is
// never taken, so a workspace file that is a link out is outside. A path
// that names nothing yet counts as inside: the browser only says it is
// missing. Touches the disk.
bool file_inside(std::string_view address, const LocalFiles& files);

// How a held-back file: request of a page is answered: the file or folder is
// opened once, beneath the workspace folder it lies in, and what the page is
// given is read from that very descriptor, so that a link swapped in after
// the check is never what the page reads.
struct FileAnswer {
    // A Fetch command for the paused request: fulfilled from the bytes read,
    // or failed.
    std::string method;
    base::Json params;
    // Why the page was not given the file, for its console; empty when it was.
    std::string note;
};
// The largest file a page is given whole; a larger one is not shown.
inline constexpr std::uint64_t largest_served_file = 64u << 20;
// Touches the disk.
FileAnswer answer_file_request(std::string_view request_id, std::string_view address, const LocalFiles& files);
// The type a file's name gives it, as the browser would take it from the
// name; empty where the page's bytes should decide.
std::string_view file_type_of(std::string_view name);

// Whether agents may open the address: http, https, about:blank, data: and
// files inside the folders. Touches the disk for a file: address only.
bool agents_may_open(std::string_view address, const LocalFiles& files);
// Whether the answer needs the disk, so that callers can look it up off the
// interface thread.
bool is_file_address(std::string_view address);

// The refusal an agent gets for an address it may not open.
std::string agents_may_not_open_message(std::string_view address);

}  // namespace browser
