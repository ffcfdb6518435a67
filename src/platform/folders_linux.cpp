/*
 * Finds the user's standard folders from the environment and makes folders and files that belong
 * to this user alone. The lookups prefer a variable and fall back to a fixed place, with the home
 * folder underneath the data and cache ones. Two ways of making a folder differ in strictness: the
 * private one refuses a folder that others could enter, while the own one accepts what is there
 * and reports its mode. The runtime folder is built on the strict one, since its fallback lies in
 * a place shared between users.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "platform/at_folder.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/landing.h"
#include "platform/make_folders.h"
#include "platform/unique_fd.h"

namespace platform {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
    // An empty HOME counts as unset.
    if (auto home = env_var("HOME"); home && !home->empty()) return fs::path(*home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit; 16384 bytes are used then.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null `result` when the user has no entry, so both are checked.
    // pw_dir points into `buffer`, and the path copies it before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return fs::path(result->pw_dir);
    return std::nullopt;
}

// A relative value is passed over like a missing one, since it would mean another folder whenever
// the working directory changed. Empty when the fallback is needed and no home is known.
static std::optional<fs::path> xdg_folder(const char* variable, const char* fallback) {
    if (auto value = env_var(variable); value && !value->empty() && fs::path(*value).is_absolute())
        return fs::path(*value);
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / fallback;
}

std::optional<fs::path> data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> cache_home() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

fs::path temp_dir() {
    if (auto tmp = env_var("TMPDIR"); tmp && !tmp->empty()) return fs::path(*tmp);
    return fs::path("/tmp");
}

// Only the last part is made, so a missing parent is an Io failure. An existing entry is not an
// error yet: the checks below decide on it exactly as on a new one.
base::Result<void> make_private_folder(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return base::fail(PlatformErrorKind::Io, fmt::format("The folder {} could not be created: {}.", dir.string(),
                                                             base::errno_text(errno)));
    struct stat st {};
    // lstat looks at the entry itself, so a link to a good folder fails the folder test.
    if (::lstat(dir.c_str(), &st) != 0)
        return base::fail(PlatformErrorKind::Io,
                          fmt::format("The folder {} could not be read: {}.", dir.string(), base::errno_text(errno)));
    // 0077 covers the bits of group and others: 0750 & 0077 is 0050 and is refused, 0700 & 0077 is
    // 0 and passes.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return base::fail(PlatformErrorKind::Refused,
                          fmt::format("The folder {} is not a private folder of this user (mode 0700).", dir.string()));
    return {};
}

base::Result<OwnFolder> make_own_folder(const fs::path& dir) {
    if (dir.empty()) return base::fail(PlatformErrorKind::Io, "No folder was named.");
    // A trailing slash leaves a path without a file name: "/a/b/" becomes "/a/b" here, so that the
    // parent is "/a" and the name to make is "b".
    const fs::path own = dir.has_filename() ? dir : dir.parent_path();
    const auto as_found = [&](const struct stat& st, bool created) -> base::Result<OwnFolder> {
        if (!S_ISDIR(st.st_mode))
            return base::fail(PlatformErrorKind::Io, fmt::format("{} is not a folder.", dir.string()));
        return OwnFolder{.created = created, .mode = static_cast<unsigned>(st.st_mode & 0777)};
    };
    // A folder that is there is all that is looked at: the program's own
    // folder may be looked at where its parents, on a drive, may not.
    const Looked there = QM_TRY(open_looked(own, O_PATH, 0, "make_own_folder"));
    if (struct stat st{}; there.fd && ::fstat(there.fd.get(), &st) == 0) return as_found(st, false);
    // The code comes from fstat when the open succeeded and from the open otherwise. Only a
    // missing path goes on to the making; any other failure, such as a denied permission, ends
    // here so that nothing is made over a folder that could not be seen.
    if (const int code = there.fd ? errno : there.error; code != ENOENT && code != ENOTDIR)
        return base::fail(PlatformErrorKind::Io,
                          fmt::format("The folder {} could not be read: {}.", dir.string(), base::errno_text(code)));
    // A bare name such as "logs" has no parent path, and its parent is the working directory.
    const fs::path parent = own.has_parent_path() ? own.parent_path() : fs::path(".");
    const std::string not_made = fmt::format("The folder {} could not be created.", dir.string());
    QM_TRY_CONTEXT(make_folders(parent), not_made);
    // Made and looked at in the parent as it was reached, never by the whole
    // path again.
    const UniqueFd above = QM_TRY_CONTEXT(hold_named_folder(parent), not_made);
    const fs::path name = own.filename();
    // EEXIST means something appeared under the name since the first look. It is then read as
    // found, with `created` false, so the caller does not take it for its own making.
    const bool created = ::mkdirat(above.get(), name.c_str(), 0700) == 0;
    if (!created && errno != EEXIST)
        return base::fail(PlatformErrorKind::Io, fmt::format("The folder {} could not be created: {}.", dir.string(),
                                                             base::errno_text(errno)));
    // The program's own folder may be a link to a network home, which is
    // read where it is: held and asked, rather than looked at as an entry.
    const auto held = open_folder_at(above.get(), name.c_str(), FolderUse::Holding, Links::Followed);
    if (!held && held.error() == ENOTDIR)
        return base::fail(PlatformErrorKind::Io, fmt::format("{} is not a folder.", dir.string()));
    struct stat st {};
    // fstat on the held descriptor describes the very folder that was opened, and the reported
    // mode is the real one, after the umask.
    if (!held || ::fstat(held->get(), &st) != 0)
        return base::fail(PlatformErrorKind::Io, fmt::format("The folder {} could not be read: {}.", dir.string(),
                                                             base::errno_text(held ? errno : held.error())));
    return as_found(st, created);
}

base::Result<bool> create_private_file(const fs::path& path) {
    // O_EXCL makes the check and the creation one step, so of two callers racing for the path just
    // one gets true. It also makes a link there count as existing, even one that leads nowhere.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // False says only that the name is taken, not that a file of this user lies there.
    if (errno == EEXIST) return false;
    return base::fail(PlatformErrorKind::Io,
                      fmt::format("The file {} could not be created: {}.", path.string(), base::errno_text(errno)));
}

base::Result<fs::path> runtime_dir() {
    if (auto xdg = env_var("XDG_RUNTIME_DIR"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
        fs::path dir = fs::path(*xdg) / "quillmarch";
        QM_TRY(make_private_folder(dir));
        return dir;
    }
    // The user id in the name keeps users of the shared folder apart. Anyone could have made that
    // name first, which is why the owner and mode are checked.
    fs::path dir = fs::path("/tmp") / fmt::format("quillmarch-{}", getuid());
    QM_TRY(make_private_folder(dir));
    return dir;
}

bool out_of_room(const std::filesystem::path& path) {
    struct statvfs fs {};
    // f_bavail counts the blocks an ordinary user may take, so it can reach 0 while blocks
    // reserved for root are still free.
    if (::statvfs(path.c_str(), &fs) != 0) return false;
    // A file system that counts no files (f_files 0) has no limit on them.
    return fs.f_bavail == 0 || (fs.f_files != 0 && fs.f_favail == 0);
}

}  // namespace platform
