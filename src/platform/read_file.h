#pragma once

// Reading a whole small file in one open: the file must be a regular file
// named directly (a link is refused, a pipe is never waited for) and no
// larger than the caller's limit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/folders.h"
#include "platform/root.h"
#include "platform/unique_fd.h"

namespace platform {

// A file the user or an agent names, opened for reading: with O_NONBLOCK,
// so that a FIFO, a socket or a device at the name never holds the thread,
// kept only when fstat finds a regular file, then made blocking again. Every
// read of such a file goes through here (a source check keeps `ifstream` and
// `fopen` of a named file out of the rest of the program).
class NamedFile {
public:
    enum class Links : std::uint8_t { Followed, Refused };
    // Fails with the system's words for the open's errno (of kind NotFound
    // or Io), for the caller to word with its path; or, of kind Refused, a
    // sentence of what the name is instead ("… is a named pipe (FIFO), not a
    // plain file, so it is not read.").
    [[nodiscard]] static base::Result<NamedFile> open(const std::filesystem::path& path, Links links = Links::Followed);
    // A descriptor opened elsewhere (beneath a root, say), checked the same way.
    [[nodiscard]] static base::Result<NamedFile> adopt(UniqueFd fd, const std::filesystem::path& path);

    int fd() const { return m_fd.get(); }
    // The size fstat gave when it was opened.
    std::uint64_t size() const { return m_size; }
    const std::filesystem::path& path() const { return m_path; }
    // A name that reaches this very file for as long as it stays open, for
    // a library that opens by name: whatever the named path holds by then,
    // the library reads the regular file checked here.
    std::filesystem::path reopening_path() const;
    // At most `max_bytes` from `offset`, fewer at the end of the file; a file
    // that grew since the open is read on up to the limit. A failed read is
    // the system's words.
    [[nodiscard]] base::Result<std::string> read_at(std::uint64_t offset, std::size_t max_bytes) const;
    // The first `max_bytes`.
    [[nodiscard]] base::Result<std::string> read_head(std::size_t max_bytes) const { return read_at(0, max_bytes); }
    // The whole file; refused when it holds more than `max_bytes`.
    [[nodiscard]] base::Result<std::string> read_all(std::size_t max_bytes) const;
    [[nodiscard]] UniqueFd release() && { return std::move(m_fd); }

private:
    NamedFile(UniqueFd fd, std::uint64_t size, std::filesystem::path path)
        : m_fd(std::move(fd)), m_size(size), m_path(std::move(path)) {}
    UniqueFd m_fd;
    std::uint64_t m_size = 0;
    std::filesystem::path m_path;
};

// The whole of a named file of at most `max_bytes`, as `NamedFile` reads it.
[[nodiscard]] base::Result<std::string> read_named_file(const std::filesystem::path& path, std::size_t max_bytes);

// What a file's mode says it is when it is no regular file, as words that
// follow "is" ("a named pipe (FIFO)", "a folder"); empty for a regular file.
[[nodiscard]] std::string_view kind_of_special_file(unsigned mode);
// The refusal of a name that is no regular file, of kind Refused.
[[nodiscard]] base::Error not_a_plain_file(const std::filesystem::path& path, unsigned mode);

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// A regular file reached from `root` without leaving it (`open_beneath`: a
// link on the way that leads out is refused), read whole as `NamedFile`
// reads it: a pipe is never waited for, and a file of more than `max_bytes`
// is refused with a sentence saying so. The failure is the system's words.
[[nodiscard]] base::Result<std::string> read_file_beneath(const Root& root, const std::filesystem::path& path,
                                                          std::size_t max_bytes);

// The files directly in a folder, read one by one the same way. The folder
// is opened once and never through a link; each file is opened relative to
// it, so that a folder renamed or replaced meanwhile is never followed.
class FolderFiles {
public:
    // The names of the first `most_entries` entries in the order the folder
    // lists them, without those the listing itself knows are no regular file
    // (links, folders, pipes); none when the folder cannot be opened.
    static std::optional<FolderFiles> open(const std::filesystem::path& folder, std::size_t most_entries);

    const std::vector<std::string>& names() const { return m_names; }
    // The file of that name read into `bytes`, which keeps its room from one
    // file to the next; false, the file unread, when it is no longer a
    // regular file named directly or is larger than `max_bytes`. Threads may
    // read files of one folder at once.
    bool read(const std::string& name, std::uintmax_t max_bytes, std::string& bytes) const;

private:
    FolderFiles(UniqueFd folder, std::vector<std::string> names)
        : m_folder(std::move(folder)), m_names(std::move(names)) {}
    UniqueFd m_folder;
    std::vector<std::string> m_names;
};

}  // namespace platform
