#pragma once

// A file an agent can change, read from a folder already opened.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace platform {

// A regular file at `relative` (one name or several, no "..") below the
// opened folder `folder`, read whole as `NamedFile` reads it, for a file an
// agent can change that the program takes only as it stands there: no link
// is followed, on the way or at the name, no mount is crossed, and a pipe is
// never waited for. `shown` names it in messages. A link, a mount, a ".." or
// an absolute path fail of kind Refused, a missing file of kind NotFound.
[[nodiscard]] base::Result<std::string> read_file_in_folder(int folder, const std::filesystem::path& relative,
                                                            std::size_t max_bytes, const std::filesystem::path& shown);

}  // namespace platform
