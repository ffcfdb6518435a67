#include "platform/make_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/unique_fd.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

base::Error not_made(const fs::path& path, const fs::path& reached, int at, const fs::path& part, int code) {
    // The cause stands apart from the folder asked for, so that a question
    // can say it alone without the path twice.
    const std::string folder = fmt::format("The folder {} could not be made.", path.string());
    struct stat st {};
    const bool there = ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (code == ENOTDIR && there && S_ISLNK(st.st_mode))
        return base::Error(PlatformErrorKind::Io, fmt::format("{} is a link, not a folder.", reached.string()))
            .context(folder);
    if (code == ENOTDIR && there)
        return base::Error(PlatformErrorKind::Io, fmt::format("{} is in the way.", reached.string())).context(folder);
    const PlatformErrorKind kind = code == ENOENT                    ? PlatformErrorKind::NotFound
                                   : code == EACCES || code == EPERM ? PlatformErrorKind::Refused
                                                                     : PlatformErrorKind::Io;
    return base::Error(kind, reached == path ? base::errno_text(code)
                                             : fmt::format("{} ({})", base::errno_text(code), reached.string()))
        .context(folder);
}

}  // namespace

base::Result<void> make_folders(const fs::path& path, mode_t mode) {
    if (path.empty()) return base::fail(PlatformErrorKind::Io, "No folder was named to be made.");
    QM_TRY(guard_look(path, "make_folders"));
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    UniqueFd at(retry_on_eintr([&] { return ::open(path.is_absolute() ? "/" : ".", flags); }));
    if (!at)
        return base::fail(PlatformErrorKind::Io,
                          fmt::format("The folder {} could not be made: {}.", path.string(), base::errno_text(errno)));
    fs::path reached = path.root_path();
    bool made_one = false;
    for (const fs::path& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        reached /= part;
        const int follow = made_one ? O_NOFOLLOW : 0;
        UniqueFd next(retry_on_eintr([&] { return ::openat(at.get(), part.c_str(), flags | follow); }));
        if (!next && errno == ENOENT) {
            // What is missing from here on is ours, so no link is followed below it.
            made_one = true;
            if (::mkdirat(at.get(), part.c_str(), mode) != 0 && errno != EEXIST)
                return base::fail(not_made(path, reached, at.get(), part, errno));
            next = UniqueFd(retry_on_eintr([&] { return ::openat(at.get(), part.c_str(), flags | O_NOFOLLOW); }));
        }
        if (!next) return base::fail(not_made(path, reached, at.get(), part, errno));
        at = std::move(next);
    }
    return {};
}

}  // namespace platform
