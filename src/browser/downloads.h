#pragma once

// Where the built-in browser keeps what it downloads: the browser saves into
// a landing folder of the program's own under a name of its own, and a
// finished download is then given its page's name in the folder it belongs
// to (the user's downloads folder of the program, or the workspace when an
// agent caused it).

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/root.h"

namespace browser {

inline constexpr std::size_t longest_download_name = 200;

// The page's suggested name as one plain name: no folders, no control
// characters, never "." or "..", at most `longest_download_name` bytes
// (cut on a character boundary, its extension kept whole, ".tar.gz" too,
// unless it alone would take half the bound).
std::string download_name(std::string_view suggested);

// "report.bin", then "report (1).bin", "report (2).bin" … for `number`;
// "a.tar.gz" numbers as "a (1).tar.gz".
std::string numbered_name(std::string_view name, int number);

// Gives the finished download at `landed` its name in `folder` beneath `root`
// (the workspace's held folder for an agent's download, the program's own
// downloads folder for the user's; `folder` made when missing, a link out of
// the root refused), under the first free numbered form of `name`, and
// removes the landed name. A hard link where the file systems allow it, else
// a copy. Touches the disk.
base::Result<std::filesystem::path> keep_download(const std::filesystem::path& landed, const platform::Root& root,
                                                  const std::filesystem::path& folder, std::string_view name);

}  // namespace browser
