/*
 * Turns a path into facts or an open descriptor. The functions taking a whole path go through
 * `open_looked`, which either fails outright, a failure handed on unchanged, or leaves a
 * descriptor or an errno value in `Looked`. Later questions go to that descriptor, so a name
 * swapped meanwhile cannot change the answer. The functions taking an open folder call `openat`
 * beneath it directly.
 */
#include "platform/path_facts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/errno_text.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/landing.h"

namespace platform {

namespace {

// ENOTDIR counts as NotFound too: for "/a/f/b" where "/a/f" is a plain file, nothing can exist at
// the name.
base::Error look_failed(const std::filesystem::path& path, int error) {
    return base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       path.string() + ": " + base::errno_text(error));
}

}  // namespace

base::Result<struct stat> path_facts(const std::filesystem::path& path, Links links) {
    const int no_follow = links == Links::Refused ? O_NOFOLLOW : 0;
    // O_PATH needs no read permission on the file and does not open a pipe or device behind the
    // name. Joined with O_NOFOLLOW it yields a final link itself instead of failing with ELOOP,
    // which gives `fstat` the answer of lstat.
    Looked looked = QM_TRY(open_looked(path, O_PATH | no_follow, 0, "path_facts"));
    if (!looked.fd) return base::fail(look_failed(path, looked.error));
    struct stat facts {};
    if (::fstat(looked.fd.get(), &facts) != 0) return base::fail(look_failed(path, errno));
    return facts;
}

base::Result<void> check_writable(const std::filesystem::path& path) {
    Looked looked = QM_TRY(open_looked(path, O_PATH, 0, "check_writable"));
    if (!looked.fd) return base::fail(look_failed(path, looked.error));
    // The descriptor's own link leads to the file reached, not to whatever the name holds by now.
    const std::string own = "/proc/self/fd/" + std::to_string(looked.fd.get());
    if (::access(own.c_str(), W_OK) != 0)
        return base::fail(base::Error(PlatformErrorKind::Refused, base::errno_text(errno)));
    return {};
}

// A look that fails for lack of permission also gives false, so false does not prove the name
// free.
bool names_anything(const std::filesystem::path& path) { return path_facts(path, Links::Refused).has_value(); }

base::Result<UniqueFd> open_named_folder(const std::filesystem::path& folder, Links links) {
    int flags = O_RDONLY | O_DIRECTORY;
    if (links == Links::Refused) flags |= O_NOFOLLOW;
    Looked looked = QM_TRY(open_looked(folder, flags, 0, "open_named_folder"));
    if (!looked.fd) return base::fail(look_failed(folder, looked.error));
    return std::move(looked.fd);
}

base::Result<UniqueFd> listable_folder(const UniqueFd& folder) {
    // An O_PATH descriptor cannot be read for entries; opening "." beneath it gives a fresh one
    // that can, with its own listing position.
    UniqueFd opened(retry_on_eintr([&] { return ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!opened.valid()) return base::fail(look_failed(".", errno));
    return opened;
}

base::Result<NamedFile> open_file_in_folder(const UniqueFd& folder, const char* name) {
    return open_file_in_folder(folder.get(), name);
}

base::Result<NamedFile> open_file_in_folder(int folder, const char* name) {
    // O_NONBLOCK lets a pipe without a writer open at once, and O_NOCTTY keeps a terminal from
    // becoming the process's controlling one.
    UniqueFd opened(retry_on_eintr(
        [&] { return ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK); }));
    if (!opened.valid()) return base::fail(look_failed(name, errno));
    return NamedFile::adopt(std::move(opened), name);
}

base::Result<UniqueFd> open_named_for_writing(const std::filesystem::path& path, Creating creating, mode_t mode) {
    // A pipe with no reader fails here with ENXIO, reported as Io, instead of waiting for one.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY;
    if (creating == Creating::OnlyNew) flags |= O_EXCL | O_NOFOLLOW;
    Looked looked = QM_TRY(open_looked(path, flags, mode, "open_named_for_writing"));
    if (looked.fd) return std::move(looked.fd);
    const int error = looked.error;
    if (error == EEXIST) return base::fail(base::Error(PlatformErrorKind::Busy, base::errno_text(error)));
    return base::fail(
        base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                    base::errno_text(error)));
}

}  // namespace platform
