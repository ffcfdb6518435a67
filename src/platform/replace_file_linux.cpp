#include "platform/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/folders.h"
#include "platform/unique_fd.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

base::Error write_error(const fs::path& path, int code) {
    return base::Error(PlatformErrorKind::Io,
                       fmt::format("The file {} could not be written: {}.", path.string(), std::strerror(code)));
}

// Threads and processes that replace the same file at once each write a
// temporary file of their own, so that none renames another's half-written one.
fs::path temporary_beside(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    fs::path temporary = path;
    temporary += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
    return temporary;
}

enum class Durability { Synced, Unsynced };

int write_and_sync(int fd, std::string_view bytes, Durability durability) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (durability == Durability::Unsynced) return 0;
    while (::fsync(fd) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// Writes the pieces with as few calls as the kernel takes, then syncs.
int write_pieces_and_sync(int fd, std::span<const std::string_view> pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
    std::size_t next = 0;
    std::size_t skip = 0;  // bytes of pieces[next] already written
    while (next < pieces.size()) {
        vectors.clear();
        for (std::size_t i = next; i < pieces.size() && vectors.size() < IOV_MAX; ++i) {
            std::string_view piece = i == next ? pieces[i].substr(skip) : pieces[i];
            if (!piece.empty()) vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
        }
        if (vectors.empty()) break;
        ssize_t n = ::writev(fd, vectors.data(), static_cast<int>(vectors.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        auto left = static_cast<std::size_t>(n);
        while (next < pieces.size() && left >= pieces[next].size() - skip) {
            left -= pieces[next].size() - skip;
            skip = 0;
            ++next;
        }
        skip += left;
    }
    while (::fsync(fd) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

}  // namespace

namespace {

base::Result<void> replace_with(const fs::path& path, const fs::path& temporary, int open_flags, std::string_view bytes,
                                mode_t mode, Durability durability = Durability::Synced) {
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | open_flags, mode));
    if (!fd) return base::fail(write_error(path, errno));
    int code = write_and_sync(fd.get(), bytes, durability);
    if (code == 0 && ::close(fd.release()) != 0) code = errno;
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temporary.c_str());
        return base::fail(write_error(path, code));
    }
    if (durability == Durability::Unsynced) return {};
    // The new name itself reaches the disk with its folder.
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) (void)::fsync(dir.get());
    return {};
}

}  // namespace

base::Result<void> replace_file(const fs::path& path, std::string_view bytes, mode_t mode) {
    return replace_with(path, temporary_beside(path), O_EXCL, bytes, mode);
}

base::Result<void> replace_file_unsynced(const fs::path& path, std::string_view bytes, mode_t mode) {
    return replace_with(path, temporary_beside(path), O_EXCL, bytes, mode, Durability::Unsynced);
}

base::Result<void> replace_file_through(const fs::path& path, const fs::path& temporary, std::string_view bytes,
                                        mode_t mode) {
    return replace_with(path, temporary, O_TRUNC, bytes, mode);
}

base::Result<void> replace_file_through(const fs::path& path, const fs::path& temporary,
                                        std::span<const std::string_view> pieces, mode_t mode,
                                        std::optional<std::pair<uid_t, gid_t>> owner) {
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) {
        int code = errno;
        return base::fail(base::Error(
            PlatformErrorKind::Refused,
            fmt::format("The temporary file {} could not be created: {}.", temporary.string(), std::strerror(code))));
    }
    if (owner) (void)::fchown(fd.get(), owner->first, owner->second);
    int code = ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
    if (code == 0) code = write_pieces_and_sync(fd.get(), pieces);
    if (code == 0 && ::close(fd.release()) != 0) code = errno;
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temporary.c_str());
        return base::fail(write_error(path, code));
    }
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) (void)::fsync(dir.get());
    return {};
}

}  // namespace platform
