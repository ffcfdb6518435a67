/*
 * Reads a whole file into memory through a raw descriptor. The second function wraps the first and
 * folds a missing file and a failed read into the same empty optional, for callers that need no
 * reason.
 */
#include "git/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace git {

base::Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
    // A FIFO or device put in a repository is refused rather than waited on.
    base::Result<platform::NamedFile> opened = platform::NamedFile::open(path);
    if (!opened) {
        if (opened.error().is(platform::PlatformErrorKind::NotFound)) return std::optional<std::string>();
        return base::fail(opened.error().message());
    }
    const platform::UniqueFd owned = std::move(*opened).release();
    std::string bytes;
    char buffer[65536];
    // A read may return fewer bytes than asked for, so only 0 counts as the end; an error drops
    // what was gathered so far.
    for (;;) {
        ssize_t n = platform::retry_on_eintr([&] { return ::read(owned.get(), buffer, sizeof buffer); });
        if (n < 0) return base::fail(base::errno_text(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(bytes));
}

// An empty file still gives an empty string, not none.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    auto read = read_file_if_exists(path);
    if (!read) return std::nullopt;
    return std::move(*read);
}

}  // namespace git
