#include "platform/make_folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/after_guard.h"
#include "platform/at_folder.h"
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
    const auto looked = entry_facts(at, part.c_str());
    const bool there = looked.has_value();
    if (code == ENOTDIR && there && S_ISLNK(looked->st_mode))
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

// What opening one part gave: the part's folder (or the errno of a failed
// open), or, where the kernel stopped at a mount, the drive map's walk of
// the whole path, which the rest of the making starts from.
struct Part {
    UniqueFd fd;
    int error = 0;
    std::optional<Partway> rewalked;
};

// The part `part` of `path` opened from the folder `at` before it. On a
// thread that must never wait the kernel is asked not to cross a mount, a
// link's target's included. Where it refuses, the drive map's walk takes the
// whole path again, as the guard took it: a drive on the way now (through a
// link swapped or a mount made since the guard) is refused with its
// sentence, and otherwise the making goes on from the folder that walk
// holds. The whole path decides, not the part, since a part on the way may
// lie on a drive outside the program's own folder that the path lies in (a
// home mounted over the network); there the walk cannot go on past the
// mount, and the part is entered as named.
base::Result<Part> open_part(int at, const fs::path& part, const fs::path& path, int flags) {
    const auto by_name = [&] {
        UniqueFd fd(retry_on_eintr([&] { return ::openat(at, part.c_str(), flags); }));
        const int error = fd ? 0 : errno;
        return Part{.fd = std::move(fd), .error = error, .rewalked = std::nullopt};
    };
    if (!never_blocking_role()) return by_name();
    open_how how{};
    how.flags = static_cast<__u64>(flags);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd = retry_on_eintr([&] { return ::syscall(SYS_openat2, at, part.c_str(), &how, sizeof how); });
    if (fd >= 0) return Part{.fd = UniqueFd(static_cast<int>(fd)), .error = 0, .rewalked = std::nullopt};
    if (errno != EXDEV && errno != ENOSYS) return Part{.fd = {}, .error = errno, .rewalked = std::nullopt};
    Partway rewalked = QM_TRY(open_partway(path, "make_folders"));
    after_rewalk();
    if (rewalked.error == EXDEV) return by_name();
    return Part{.fd = {}, .error = 0, .rewalked = std::move(rewalked)};
}

// The rest of `path` made from the folder the walk of the whole path
// reached, each part made there and opened without following a link: a
// link swapped in at a name since that walk is refused, never entered.
// `at` and `part` are where the kernel stopped, for a failure's sentence.
base::Result<void> make_rest(Partway rewalked, const fs::path& path, mode_t mode, int at, const fs::path& part) {
    constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (!rewalked.folder) return base::fail(not_made(path, path, at, part, rewalked.error));
    if (rewalked.rest.empty()) {
        struct stat st {};
        if (::fstat(rewalked.folder.get(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return base::fail(not_made(path, path, at, part, ENOTDIR));
    }
    // The rest is named as the caller named it: the folder reached stands for what comes before.
    std::vector<fs::path> named(path.begin(), path.end());
    fs::path reached;
    for (std::size_t i = 0; i + rewalked.rest.size() < named.size(); ++i) reached /= named[i];
    UniqueFd folder = std::move(rewalked.folder);
    for (const std::string& next : rewalked.rest) {
        if (next.empty() || next == ".") continue;
        reached /= next;
        if (::mkdirat(folder.get(), next.c_str(), mode) != 0 && errno != EEXIST)
            return base::fail(not_made(path, reached, folder.get(), next, errno));
        UniqueFd opened(retry_on_eintr([&] { return ::openat(folder.get(), next.c_str(), flags); }));
        if (!opened) return base::fail(not_made(path, reached, folder.get(), next, errno));
        folder = std::move(opened);
    }
    return {};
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
        Part next = QM_TRY(open_part(at.get(), part, path, flags | follow));
        if (next.rewalked) return make_rest(std::move(*next.rewalked), path, mode, at.get(), part);
        if (!next.fd && next.error == ENOENT) {
            // What is missing from here on is ours, so no link is followed below it.
            made_one = true;
            if (::mkdirat(at.get(), part.c_str(), mode) != 0 && errno != EEXIST)
                return base::fail(not_made(path, reached, at.get(), part, errno));
            next = QM_TRY(open_part(at.get(), part, path, flags | O_NOFOLLOW));
            if (next.rewalked) return make_rest(std::move(*next.rewalked), path, mode, at.get(), part);
        }
        if (!next.fd) return base::fail(not_made(path, reached, at.get(), part, next.error));
        at = std::move(next.fd);
    }
    return {};
}

}  // namespace platform
