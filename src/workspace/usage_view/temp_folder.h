#pragma once

// Whether a folder lies in one of the system's temporary folders, and the
// whole-component path prefix that workspace folders are matched by. Only
// "/" separates components here: a backslash is part of a file name.

#include <cstddef>
#include <optional>
#include <string_view>

namespace workspace {

// The number of components of `prefix` (the root counting as one) when
// `path` starts with all of them; none otherwise.
std::optional<std::size_t> path_prefix_depth(std::string_view prefix, std::string_view path);

// Under "/tmp", "/private/tmp", "/var/tmp", "/private/var/folders",
// "/var/folders" or the user's temporary folder as the system reports it now.
bool is_temp_folder(std::string_view path);

}  // namespace workspace
