#include "platform/path_facts.h"

#include <fcntl.h>

#include <cerrno>

#include "base/errno_text.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"

namespace platform {

namespace {

base::Error look_failed(const std::filesystem::path& path, int error) {
    return base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       path.string() + ": " + base::errno_text(error));
}

}  // namespace

base::Result<struct stat> path_facts(const std::filesystem::path& path, Links links) {
    QM_TRY(guard_look(path, "path_facts"));
    struct stat facts {};
    const int looked = links == Links::Refused ? ::lstat(path.c_str(), &facts) : ::stat(path.c_str(), &facts);
    if (looked != 0) return base::fail(look_failed(path, errno));
    return facts;
}

bool names_anything(const std::filesystem::path& path) { return path_facts(path, Links::Refused).has_value(); }

base::Result<void> may_write(const std::filesystem::path& path) {
    QM_TRY(guard_look(path, "may_write"));
    if (::access(path.c_str(), W_OK) != 0)
        return base::fail(
            base::Error(errno == ENOENT || errno == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Refused,
                        base::errno_text(errno)));
    return {};
}

base::Result<UniqueFd> open_named_folder(const std::filesystem::path& folder, Links links) {
    QM_TRY(guard_look(folder, "open_named_folder"));
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (links == Links::Refused) flags |= O_NOFOLLOW;
    UniqueFd opened(retry_on_eintr([&] { return ::open(folder.c_str(), flags); }));
    if (!opened.valid()) return base::fail(look_failed(folder, errno));
    return opened;
}

base::Result<UniqueFd> listable_folder(const UniqueFd& folder) {
    UniqueFd opened(retry_on_eintr([&] { return ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!opened.valid()) return base::fail(look_failed(".", errno));
    return opened;
}

base::Result<NamedFile> open_file_in_folder(const UniqueFd& folder, const char* name, NamedFile::Reads reads) {
    return open_file_in_folder(folder.get(), name, reads);
}

base::Result<NamedFile> open_file_in_folder(int folder, const char* name, NamedFile::Reads reads) {
    UniqueFd opened(retry_on_eintr(
        [&] { return ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK); }));
    if (!opened.valid()) return base::fail(look_failed(name, errno));
    return NamedFile::adopt(std::move(opened), name, reads);
}

base::Result<UniqueFd> open_named_for_writing(const std::filesystem::path& path, Creating creating, mode_t mode) {
    QM_TRY(guard_look(path, "open_named_for_writing"));
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (creating == Creating::OnlyNew) flags |= O_EXCL | O_NOFOLLOW;
    UniqueFd opened(retry_on_eintr([&] { return ::open(path.c_str(), flags, mode); }));
    if (opened.valid()) return opened;
    const int error = errno;
    if (error == EEXIST) return base::fail(base::Error(PlatformErrorKind::Busy, base::errno_text(error)));
    return base::fail(
        base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                    base::errno_text(error)));
}

}  // namespace platform
