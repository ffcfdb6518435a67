/*
 * Opens files by path, beneath a root or from an opened folder, and returns their bytes only when
 * fstat on the open descriptor finds a regular file. Because the check is made on the descriptor,
 * a name swapped after the open changes nothing. `NamedFile::adopt` and `read_all` serve the
 * callers that want a worded error; `read_open_file` serves `read_regular_file` and
 * `FolderFiles::read`, which say only that there is no text. Files are opened with O_NONBLOCK, so
 * that a FIFO cannot hold the thread before the check refuses it.
 */
#include "platform/read_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/drive_answers.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/landing.h"
#include "platform/path_facts.h"
#include "platform/read_in_folder.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

// Reads the open file into `text`, which keeps its room from one file to the
// next; false when it is not a regular file, is over the limit or fails.
bool read_open_file(int fd, std::uintmax_t max_bytes, std::string& text) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // Checked before the text is resized, so that an oversized file costs no allocation.
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return false;
    bool failed = false;
    // The buffer is filled without being zeroed first, and the count returned becomes the text's
    // length. A file that shrank since the fstat gives a shorter text; one that grew is read only
    // up to the size fstat gave.
    text.resize_and_overwrite(static_cast<std::size_t>(info.st_size), [&](char* buffer, std::size_t size) {
        std::size_t have = 0;
        while (have < size) {
            const ssize_t n = retry_on_eintr([&] { return ::read(fd, buffer + have, size - have); });
            // A failure part way leaves the bytes read so far in `text`, so the caller must go by
            // the result and not by the text.
            if (n < 0) failed = true;
            if (n <= 0) break;
            drive_answered();
            have += static_cast<std::size_t>(n);
        }
        return have;
    });
    return !failed;
}

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

std::string_view kind_of_special_file(unsigned mode) {
    // The mask drops the permission bits, so a whole `st_mode` may be passed as it is.
    switch (mode & S_IFMT) {
        case S_IFREG:
            return {};
        case S_IFIFO:
            return "a named pipe (FIFO)";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFDIR:
            return "a folder";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "no plain file";
    }
}

base::Error not_a_plain_file(const std::filesystem::path& path, unsigned mode) {
    std::string_view kind = kind_of_special_file(mode);
    if (kind.empty()) kind = "a plain file";
    return base::Error(PlatformErrorKind::Refused,
                       fmt::format("{} is {}, not a plain file, so it is not read.", path.string(), kind));
}

base::Result<NamedFile> NamedFile::open(const std::filesystem::path& path, Links links) {
    int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK;
    if (links == Links::Refused) flags |= O_NOFOLLOW;
    Looked looked = QM_TRY(open_looked(path, flags, 0, "NamedFile::open"));
    UniqueFd fd = std::move(looked.fd);
    if (!fd.valid()) {
        const int error = looked.error;
        // O_NOFOLLOW makes the open of a final link fail with ELOOP. Where links are followed,
        // ELOOP means too many of them and is reported below as an Io error.
        if (error == ELOOP && links == Links::Refused) return base::fail(not_a_plain_file(path, S_IFLNK));
        // A socket's name cannot be opened at all; say what it is rather
        // than the system's "no such device".
        if (error == ENXIO)
            if (base::Result<struct stat> info = path_facts(path); info && !S_ISREG(info->st_mode))
                return base::fail(not_a_plain_file(path, info->st_mode));
        return base::fail(base::Error(error == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                                      base::errno_text(error)));
    }
    return adopt(std::move(fd), path);
}

base::Result<NamedFile> NamedFile::adopt(UniqueFd fd, const std::filesystem::path& path) {
    struct stat info {};
    // Asked of the descriptor rather than the path, so that the file judged is the file later
    // read.
    if (::fstat(fd.get(), &info) != 0) return base::fail(base::Error(PlatformErrorKind::Io, base::errno_text(errno)));
    if (!S_ISREG(info.st_mode)) return base::fail(not_a_plain_file(path, info.st_mode));
    // A regular file never waits, but the reads below are written for a
    // descriptor that blocks.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // F_GETFL answers -1 on failure, which has every bit set, so the sign is tested before the
    // flag.
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return NamedFile(std::move(fd), static_cast<std::uint64_t>(info.st_size), path);
}

std::filesystem::path NamedFile::reopening_path() const {
    // The entry under /proc/self/fd is this process's own: the name means nothing in another
    // process, and once the descriptor is closed its number may belong to another file.
    return std::filesystem::path("/proc/self/fd") / std::to_string(m_fd.get());
}

base::Result<std::string> NamedFile::read_at(std::uint64_t offset, std::size_t max_bytes) const {
    std::string bytes;
    // An offset at or past the known end gives 0 here instead of wrapping round; the loop still
    // tries a read there, in case the file grew.
    const std::uint64_t left = offset < m_size ? m_size - offset : 0;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, max_bytes)));
    std::size_t filled = 0;
    while (true) {
        // A full buffer does not prove the end of the file, so it grows until a read returns
        // nothing or the limit is reached. With a size of 10000 and a limit of 65536, the first
        // read fills 10000 bytes, the buffer grows to 20000, the next read returns 0 and the text
        // is cut back to 10000. A file whose size is given as 0 starts with a buffer of 4096, or
        // the limit if that is less.
        if (filled == bytes.size()) {
            if (bytes.size() >= max_bytes) break;
            bytes.resize(std::min(max_bytes, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        // pread leaves the descriptor's own position alone, so reads at different offsets do not
        // disturb one another.
        const ssize_t got = retry_on_eintr([&] {
            return ::pread(m_fd.get(), bytes.data() + filled, bytes.size() - filled,
                           static_cast<off_t>(offset + filled));
        });
        if (got < 0) return base::fail(base::Error(PlatformErrorKind::Io, base::errno_text(errno)));
        if (got == 0) break;
        drive_answered();
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

base::Result<std::string> NamedFile::read_all(std::size_t max_bytes) const {
    const auto too_large = [&](std::uint64_t size) {
        return base::Error(PlatformErrorKind::Refused, fmt::format("{} holds {} bytes, more than the {} read at most.",
                                                                   m_path.string(), size, max_bytes));
    };
    // Refused by the size known from the open, before anything is read.
    if (m_size > max_bytes) return base::fail(too_large(m_size));
    // One byte more tells a file that grew past the limit since the open.
    std::string bytes = QM_TRY(read_at(0, max_bytes + 1));
    // Reading stopped one byte past the limit, so the size in this message is the limit plus one
    // and not the file's whole size.
    if (bytes.size() > max_bytes) return base::fail(too_large(bytes.size()));
    return bytes;
}

base::Result<std::string> read_named_file(const std::filesystem::path& path, std::size_t max_bytes) {
    NamedFile file = QM_TRY(NamedFile::open(path));
    return file.read_all(max_bytes);
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    base::Result<Looked> looked = open_looked(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, "read_regular_file");
    // A missing file, a link and a failed open all give the same empty answer.
    if (!looked || !looked->fd) return std::nullopt;
    const UniqueFd fd = std::move(looked->fd);
    std::string text;
    if (!read_open_file(fd.get(), max_bytes, text)) return std::nullopt;
    return text;
}

namespace {

// Used both for openat2 and for the last name of the walk by names, so that either way the file is
// opened alike.
constexpr int in_folder_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

// The same walk a name at a time, for a kernel without openat2: each folder
// opened from the one before with its link refused, on the device the walk
// started on.
std::expected<UniqueFd, int> open_in_folder_by_names(int folder, const std::filesystem::path& relative) {
    struct stat start {};
    if (::fstat(folder, &start) != 0) return std::unexpected(errno);
    // For "a/b/c", "a" and "b" are opened as folders with O_PATH, which needs no permission to
    // list them, and only "c" is opened for reading.
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    UniqueFd at;
    int current = folder;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int flags = last ? in_folder_flags : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        UniqueFd next(retry_on_eintr([&] { return ::openat(current, parts[i].c_str(), flags); }));
        if (!next) return std::unexpected(errno);
        struct stat info {};
        if (::fstat(next.get(), &info) != 0) return std::unexpected(errno);
        // EXDEV is also what openat2 gives for a crossed mount, so the caller words both the same
        // way.
        if (info.st_dev != start.st_dev) return std::unexpected(EXDEV);
        // Moving `next` in closes the folder before it, which must stay open until the openat
        // above is done. The caller's `folder` is never held by `at` and so stays open.
        at = std::move(next);
        current = at.get();
    }
    return at;
}

}  // namespace

base::Result<std::string> read_file_in_folder(int folder, const std::filesystem::path& relative, std::size_t max_bytes,
                                              const std::filesystem::path& shown) {
    const auto refused = [&](std::string_view why) {
        return base::fail(
            base::Error(PlatformErrorKind::Refused, fmt::format("{} {}, so it is not read.", shown.string(), why)));
    };
    if (relative.empty() || relative.is_absolute()) return refused("is not a name below its folder");
    // Refused even where it would stay inside, as in "a/../b": the walk by names opens each part
    // as it stands and relies on there being no "..".
    for (const auto& part : relative)
        if (part == "..") return refused("leads out of its folder");
    open_how how{};
    how.flags = in_folder_flags;
    // The kernel applies these to every step of the path, so a folder swapped for a link during
    // the walk is refused too.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long opened =
        retry_on_eintr([&] { return ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how); });
    std::expected<UniqueFd, int> fd =
        opened >= 0 ? std::expected<UniqueFd, int>(UniqueFd(static_cast<int>(opened))) : std::unexpected(errno);
    // Only a kernel that lacks the call leads to the walk by names; a refusal by openat2 is final.
    if (!fd && fd.error() == ENOSYS) fd = open_in_folder_by_names(folder, relative);
    if (!fd) {
        switch (fd.error()) {
            case ELOOP:
                return refused("is reached through a symbolic link");
            case EXDEV:
                return refused("lies on another mount");
            case ENOENT:
                return base::fail(base::Error(PlatformErrorKind::NotFound, base::errno_text(ENOENT)));
            case ENXIO:
                return refused("is a socket, not a plain file");
            default:
                return base::fail(base::Error(PlatformErrorKind::Io, base::errno_text(fd.error())));
        }
    }
    // A FIFO or a device opens without waiting and gets this far; `adopt` is what refuses it.
    NamedFile file = QM_TRY(NamedFile::adopt(std::move(*fd), shown));
    return file.read_all(max_bytes);
}

std::optional<FolderFiles> FolderFiles::open(const std::filesystem::path& folder, std::size_t most_entries) {
    base::Result<Looked> opened = open_looked(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, "FolderFiles::open");
    if (!opened || !opened->fd) return std::nullopt;
    UniqueFd fd = std::move(opened->fd);
    // The listing reads through a descriptor of its own, so that the folder's
    // stays for the opens.
    UniqueFd listed(::dup(fd.get()));
    if (!listed.valid()) return std::nullopt;
    // On success the stream owns the descriptor, so `listed` gives it up after the check;
    // otherwise it would be closed twice. On failure `listed` still closes it.
    std::unique_ptr<DIR, CloseFolder> listing(::fdopendir(listed.get()));
    if (!listing) return std::nullopt;
    (void)listed.release();
    std::vector<std::string> names;
    std::size_t looked = 0;
    while (looked < most_entries) {
        const dirent* entry = ::readdir(listing.get());
        if (!entry) break;
        drive_answered();
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Entries skipped below count towards the limit as well, which bounds the work and not the
        // names. With a limit of 3, a folder holding a link, a folder and two files, listed in
        // that order, gives one name.
        ++looked;
        // The entry itself, not what a link names; the open refuses a link
        // put there since, and takes the size before reading a byte.
        if (entry->d_type == DT_UNKNOWN) {
            // Some file systems do not give the type in the listing, so the entry is looked up
            // instead.
            const auto info = entry_facts(fd.get(), entry->d_name);
            if (!info || !S_ISREG(info->st_mode)) continue;
        } else if (entry->d_type != DT_REG) {
            continue;
        }
        names.emplace_back(name);
    }
    return FolderFiles(std::move(fd), std::move(names));
}

bool FolderFiles::read(const std::string& name, std::uintmax_t max_bytes, std::string& bytes) const {
    // Each call opens a descriptor of its own and changes nothing in the object, so threads can
    // share it as long as each passes its own `bytes`.
    UniqueFd file(::openat(m_folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return file.valid() && read_open_file(file.get(), max_bytes, bytes);
}

base::Result<std::string> read_file_beneath(const Root& root, const std::filesystem::path& path,
                                            std::size_t max_bytes) {
    UniqueFd opened = QM_TRY(open_beneath(root, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // The joined path is only for messages; the file was already reached through `open_beneath`.
    NamedFile file = QM_TRY(NamedFile::adopt(std::move(opened), root.path() / path));
    return file.read_all(max_bytes);
}

}  // namespace platform
