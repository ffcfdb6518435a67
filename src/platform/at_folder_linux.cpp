#include "platform/at_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/landing.h"
#include "platform/path_facts.h"
#include "platform/path_looks.h"

namespace platform {

namespace {

std::expected<UniqueFd, int> opened_or_errno(int fd) {
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
}

// The refusal of a name that is no plain file, for a write.
base::Error not_written(const std::filesystem::path& path, unsigned mode) {
    std::string_view kind = kind_of_special_file(mode);
    if (kind.empty()) kind = "no plain file";
    return base::Error(PlatformErrorKind::Refused,
                       fmt::format("{} is {}, not a plain file, so it is not written.", path.string(), kind));
}

base::Error open_failed(int error) {
    return base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       base::errno_text(error));
}

}  // namespace

std::expected<UniqueFd, int> make_file_at(int folder, const char* name, mode_t mode) {
    return opened_or_errno(retry_on_eintr(
        [&] { return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); }));
}

std::expected<UniqueFd, int> open_folder_at(int folder, const char* name, FolderUse use, Links links) {
    int flags = (use == FolderUse::Holding ? O_PATH : O_RDONLY) | O_DIRECTORY | O_CLOEXEC;
    if (links == Links::Refused) flags |= O_NOFOLLOW;
    return opened_or_errno(retry_on_eintr([&] { return ::openat(folder, name, flags); }));
}

std::expected<UniqueFd, int> open_file_at(int folder, const char* name) {
    return opened_or_errno(retry_on_eintr(
        [&] { return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
}

namespace {

// The one look at a folder's entry. The kernel is asked to stop at a mount
// on the way (RESOLVE_NO_XDEV): a stat of a drive's top folder, or of what a
// link into a drive leads to, would wait on its server. Where it stops, the
// mount table at the folder's kernel name says whose mount it is; one on
// this computer is looked at as any entry is.
EntryOrDrive look_at_entry(int folder, const char* name, Links links) {
    if (std::string_view(name).find('/') != std::string_view::npos)
        return EntryOrDrive{.facts = std::unexpected(EINVAL), .drive = std::nullopt};
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | (links == Links::Refused ? O_NOFOLLOW : 0);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd = retry_on_eintr([&] { return ::syscall(SYS_openat2, folder, name, &how, sizeof how); });
    if (fd >= 0) {
        const UniqueFd entry(static_cast<int>(fd));
        struct stat facts {};
        if (::fstat(entry.get(), &facts) != 0) return EntryOrDrive{.facts = std::unexpected(errno), .drive = {}};
        return EntryOrDrive{.facts = facts, .drive = std::nullopt};
    }
    const int code = errno;
    if (code != EXDEV && code != ENOSYS) return EntryOrDrive{.facts = std::unexpected(code), .drive = std::nullopt};
    if (code != ENOSYS) {
        // A folder whose place the kernel cannot name makes a point that is
        // not absolute, which is taken for a drive's. A link followed may
        // cross a mount anywhere on its way: the kernel's landing walk says
        // where it ends.
        const base::Result<std::filesystem::path> at = path_of_open(folder);
        const std::filesystem::path place = at ? *at / name : std::filesystem::path(name);
        std::optional<Drive> drive = links == Links::Refused ? drive_mounted_at(place) : landing_of(place).drive;
        if (drive) return EntryOrDrive{.facts = std::unexpected(EXDEV), .drive = std::move(drive)};
    }
    // A mount on this computer, or a kernel without openat2.
    struct stat facts {};
    if (::fstatat(folder, name, &facts, links == Links::Refused ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return EntryOrDrive{.facts = std::unexpected(errno), .drive = std::nullopt};
    return EntryOrDrive{.facts = facts, .drive = std::nullopt};
}

}  // namespace

std::expected<struct stat, int> entry_facts(int folder, const char* name, Links links) {
    return look_at_entry(folder, name, links).facts;
}

EntryOrDrive entry_or_drive(int folder, const char* name) { return look_at_entry(folder, name, Links::Refused); }

base::Result<UniqueFd> hold_named_folder(const std::filesystem::path& path) {
    Looked held = QM_TRY(open_looked(path, O_PATH | O_DIRECTORY, 0, "hold_named_folder"));
    if (!held.fd) return base::fail(open_failed(held.error));
    return std::move(held.fd);
}

base::Result<UniqueFd> open_named_anew(const std::filesystem::path& path, mode_t mode) {
    // O_TRUNC leaves a pipe or a device as it is; the check below refuses them.
    Looked looked = QM_TRY(
        open_looked(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode, "open_named_anew"));
    UniqueFd opened = std::move(looked.fd);
    if (!opened.valid()) {
        const int error = looked.error;
        if (error == ELOOP) return base::fail(not_written(path, S_IFLNK));
        // A pipe with no reader, and a socket, refuse the open itself.
        if (error == ENXIO || error == ENODEV)
            if (base::Result<struct stat> info = path_facts(path, Links::Refused); info && !S_ISREG(info->st_mode))
                return base::fail(not_written(path, info->st_mode));
        return base::fail(open_failed(error));
    }
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0)
        return base::fail(base::Error(PlatformErrorKind::Io, base::errno_text(errno)));
    if (!S_ISREG(info.st_mode)) return base::fail(not_written(path, info.st_mode));
    const int flags = ::fcntl(opened.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK);
    return opened;
}

base::Result<int> mount_answer(const std::filesystem::path& path) {
    Looked looked = QM_TRY(open_looked(path, O_PATH, 0, "mount_answer"));
    if (!looked.fd) return looked.error;
    struct stat info {};
    if (::fstat(looked.fd.get(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return 0;
    UniqueFd folder = reopen_landed(looked.fd, O_RDONLY | O_DIRECTORY);
    if (!folder.valid()) return errno;
    DIR* listing = ::fdopendir(folder.get());
    if (!listing) return errno;
    (void)folder.release();
    errno = 0;
    const int error = ::readdir(listing) ? 0 : errno;
    ::closedir(listing);
    return error;
}

}  // namespace platform
