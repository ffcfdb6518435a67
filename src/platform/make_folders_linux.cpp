#include "platform/make_folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/after_guard.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/landing.h"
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

// The part `part` of `path` opened from the folder
// `at` before it. On a thread that must never wait the kernel is asked not
// to cross a mount, a link's target's included. Where it refuses, the drive
// map's walk takes the whole path again, as the guard took it: a drive on
// the way now (through a link swapped or a mount made since the guard) is
// refused with its sentence, and otherwise the part is entered as named. The
// whole path decides, not the part, since a part on the way may lie on a
// drive outside the program's own folder that the path lies in (a home
// mounted over the network).
base::Result<UniqueFd> open_part(int at, const fs::path& part, const fs::path& path, int flags) {
    const auto by_name = [&] { return UniqueFd(retry_on_eintr([&] { return ::openat(at, part.c_str(), flags); })); };
    if (!never_blocking_role()) return by_name();
    open_how how{};
    how.flags = static_cast<__u64>(flags);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd = retry_on_eintr([&] { return ::syscall(SYS_openat2, at, part.c_str(), &how, sizeof how); });
    if (fd >= 0 || (errno != EXDEV && errno != ENOSYS)) return UniqueFd(static_cast<int>(fd));
    QM_TRY(open_landed(path, "make_folders", LastLink::Followed, DriveMet::AfterGuard));
    return by_name();
}

}  // namespace

base::Result<void> make_folders(const fs::path& path, mode_t mode) {
    if (path.empty()) return base::fail(PlatformErrorKind::Io, "No folder was named to be made.");
    QM_TRY(guard_look(path, "make_folders"));
    after_guard();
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
        UniqueFd next = QM_TRY(open_part(at.get(), part, path, flags | follow));
        if (!next && errno == ENOENT) {
            // What is missing from here on is ours, so no link is followed below it.
            made_one = true;
            if (::mkdirat(at.get(), part.c_str(), mode) != 0 && errno != EEXIST)
                return base::fail(not_made(path, reached, at.get(), part, errno));
            next = QM_TRY(open_part(at.get(), part, path, flags | O_NOFOLLOW));
        }
        if (!next) return base::fail(not_made(path, reached, at.get(), part, errno));
        at = std::move(next);
    }
    return {};
}

}  // namespace platform
