#pragma once

// A file that a folder's listing showed as regular, opened to be read
// through once, as the text search reads every file of a tree. Nothing is
// looked at before the first read: `NamedFile`'s fstat (and the fcntl that
// makes its descriptor blocking again) cost a sixth of a search of many
// small files, and the reads themselves say all the search needs.
//
//   auto file = platform::ListedFile::open(folder_fd, entry->d_name);
//   auto got = file->read(buffer, room);  // fewer than `room`: the whole file

#include <cstddef>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace platform {

class ListedFile {
public:
    // `name` directly in the open folder `folder`, opened with O_NOFOLLOW (a
    // link put at the name since the listing is refused) and O_NONBLOCK (a
    // pipe or device put there never holds the thread). Fails with the
    // system's words, for the caller to word with its path.
    [[nodiscard]] static base::Result<ListedFile> open(int folder, const char* name);

    // Up to `room` bytes into `into`. Fewer than asked is the end of the
    // file: a regular file's read comes back short only there, and whatever
    // else stands at the name has given what it had without waiting. A read
    // that would wait is asked about: a regular file (on a file system that
    // answers so) is made blocking and read again; anything else fails, of
    // kind Refused, with a sentence of what it is. Other failures are the
    // system's words.
    [[nodiscard]] base::Result<std::size_t> read(char* into, std::size_t room);

    int fd() const { return m_fd.get(); }

private:
    explicit ListedFile(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

}  // namespace platform
