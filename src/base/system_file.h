#pragma once

// The files base itself reads or writes by name (the system's own tables
// under /proc and /sys, the log file the user chose), opened the way
// platform's NamedFile opens a named file: never waiting on a pipe or a
// device at the name, and only a regular file kept. Base sits below
// platform, so it has this door of its own.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace base {

// At most `max_bytes` of the file (the tables under /proc report no size,
// so it is read to its end); none when it is missing, no regular file, or
// unreadable.
std::optional<std::string> read_system_file(const std::string& path, std::size_t max_bytes);

// The file opened for appending (made when missing, as the umask allows),
// as a stdio stream; null with errno set when it cannot be, or when the
// name is no regular file (errno EINVAL).
std::FILE* open_appended_file(const std::string& path);

}  // namespace base
