/*
 * Replaces a file's contents by writing a temporary file in the target's own folder and renaming
 * it over the target's name. Both `create` overloads turn their target into an open folder
 * descriptor and meet in `create_in`; `write` then fills the file, and `commit` goes through
 * `commit_as`, which syncs, closes and renames in that order. Later steps work relative to the
 * folder descriptor, so moving the folder meanwhile does not redirect them. A non-empty
 * `m_temporary` means there is still a file to remove, and creation, moves, commit and `discard`
 * all keep to that rule. The free functions at the end run the whole sequence in one call.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

namespace platform {

namespace fs = std::filesystem;

namespace {

// The kind is Io whatever the errno, because callers may take Refused as leave to write in place;
// `create_in` builds that one error itself.
base::Error write_error(const fs::path& path, int code) {
    return base::Error(PlatformErrorKind::Io,
                       fmt::format("The file {} could not be written: {}.", path.string(), base::errno_text(code)));
}

// Room for ".", "." + 16 hex digits, "." + a process id and ".quillmarch"
// within a file name's limit: a long name is cut, never the part that
// tells the leftover and its writer.
constexpr std::size_t kept_name_bytes = NAME_MAX - 48;

std::uint64_t random_word() {
    std::uint64_t word = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&word);
    std::size_t got = 0;
    // `getrandom` may hand over fewer bytes than asked, so each round fills from where the last
    // one stopped.
    while (got < sizeof word) {
        const ssize_t n = retry_on_eintr([&] { return ::getrandom(bytes + got, sizeof word - got, 0); });
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return word;
}

// For "notes.txt" this gives ".notes.txt.", 16 hex digits, ".", the process id and ".quillmarch".
// The number is zero-padded, so its length is fixed: with a NAME_MAX of 255 at most 207 bytes of
// the name stay, and the rest adds 30 bytes plus the digits of the process id.
std::string temporary_name(std::string_view name) {
    return fmt::format(".{}.{:016x}.{}.quillmarch", name.substr(0, kept_name_bytes), random_word(), ::getpid());
}

// On a thread that must never wait the folder is the one the guard's walk
// reached; a link on the way shows as the kernel's name for it differing from
// the path as written.
int open_landed_folder(const fs::path& folder, FolderLinks links) {
    // Two failures are told apart: no result at all becomes EXDEV, while a result without a
    // descriptor carries the errno of the open. Both go out through errno with -1, as from a plain
    // `open`, since `create` reads errno next.
    base::Result<Looked> looked = open_looked(folder, O_PATH | O_DIRECTORY, 0, "an atomic write");
    if (!looked) {
        errno = EXDEV;
        return -1;
    }
    if (!looked->fd) {
        errno = looked->error;
        return -1;
    }
    if (links == FolderLinks::Refused) {
        std::error_code ec;
        fs::path written = fs::absolute(folder, ec).lexically_normal();
        // A trailing slash leaves an empty last part after normalising, and the kernel's name has
        // none, so "/home/u/a/" is compared as "/home/u/a". The bare "/" has no relative path and
        // stays as it is.
        if (!written.has_filename() && written.has_relative_path()) written = written.parent_path();
        char landed[PATH_MAX];
        const std::string own = fmt::format("/proc/self/fd/{}", looked->fd.get());
        const ssize_t length = ::readlink(own.c_str(), landed, sizeof landed);
        // `readlink` adds no terminating zero, hence the view by length. If "/data" links to
        // "/mnt/x", the written "/data/notes" lands as "/mnt/x/notes", the two differ, and the
        // answer is ELOOP.
        if (ec || length <= 0 || std::string_view(landed, static_cast<std::size_t>(length)) != written.native()) {
            errno = ELOOP;
            return -1;
        }
    }
    return looked->fd.release();
}

// The folder for the *at calls: O_PATH needs no permission on the folder
// itself, as a plain rename needs none to read it.
int open_folder(const fs::path& folder, FolderLinks links) {
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    if (never_blocking_role()) return open_landed_folder(folder, links);
    if (links == FolderLinks::Followed) return ::open(folder.c_str(), flags);
    // Each component on its own, none of them a link.
    UniqueFd at(::open(folder.is_absolute() ? "/" : ".", flags));
    if (!at) return -1;
    for (const fs::path& part : folder.relative_path()) {
        // A trailing slash yields an empty last part, which `openat` would fail on with ENOENT.
        if (part.empty() || part == ".") continue;
        UniqueFd next(::openat(at.get(), part.c_str(), flags | O_NOFOLLOW));
        if (!next) {
            // With O_DIRECTORY and O_NOFOLLOW the kernel answers ENOTDIR for a link as well as for
            // a plain file. The entry is looked at again so that a link is reported as ELOOP;
            // errno is saved first because that look may change it.
            int code = errno;
            if (const auto looked = entry_facts(at.get(), part.c_str());
                code == ENOTDIR && looked && S_ISLNK(looked->st_mode))
                code = ELOOP;
            errno = code;
            return -1;
        }
        at = std::move(next);
    }
    return at.release();
}

// Writes the pieces with as few calls as the kernel takes.
int write_pieces(int fd, std::span<const std::string_view> pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
    std::size_t next = 0;
    // After each round `skip` is less than the size of `pieces[next]`, unless `next` has reached
    // the end.
    std::size_t skip = 0;  // bytes of pieces[next] already written
    while (next < pieces.size()) {
        vectors.clear();
        for (std::size_t i = next; i < pieces.size() && vectors.size() < IOV_MAX; ++i) {
            std::string_view piece = i == next ? pieces[i].substr(skip) : pieces[i];
            if (!piece.empty()) vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
        }
        // Empty pieces take no slot, so an empty batch means that all the remaining pieces are
        // empty and the work is done.
        if (vectors.empty()) break;
        const ssize_t n =
            retry_on_eintr([&] { return ::writev(fd, vectors.data(), static_cast<int>(vectors.size())); });
        if (n < 0) return errno;
        // The batch holds at least one byte, so a write of zero made no progress and repeating it
        // could loop forever.
        if (n == 0) return EIO;
        drive_answered();
        // Steps past what a short write covered. With pieces "abc", "" and "defg" and 5 bytes
        // written, "abc" uses 3, the empty piece uses none, and the 2 left become `skip`, so the
        // next round starts at "fg".
        auto left = static_cast<std::size_t>(n);
        while (next < pieces.size() && left >= pieces[next].size() - skip) {
            left -= pieces[next].size() - skip;
            skip = 0;
            ++next;
        }
        skip += left;
    }
    return 0;
}

}  // namespace

base::Result<AtomicFile> AtomicFile::create(const Place& target, const AtomicWrite& how) {
    const fs::path path = target.path();
    // An empty relative path is the root folder itself, which a file cannot replace.
    if (target.relative().empty()) return base::fail(write_error(path, EISDIR));
    // A folder out of reach is Io whatever the reason, so that no caller
    // takes a way out of the root for a folder that only refused a
    // temporary file and writes in place through it.
    auto opened = open_folder_beneath(target.parent(), how.make_folders);
    if (!opened) return base::fail(base::Error(PlatformErrorKind::Io, opened.error().message()));
    return create_in(std::move(*opened), path, how);
}

base::Result<AtomicFile> AtomicFile::create(const Unconfined& target, const AtomicWrite& how) {
    // A bare "notes.txt" has no parent path, so its folder is the current one.
    const fs::path folder = target.path.has_parent_path() ? target.path.parent_path() : fs::path(".");
    QM_TRY(guard_look(target.path, "an atomic write"));
    UniqueFd opened(open_folder(folder, how.folder_links));
    if (!opened) return base::fail(write_error(target.path, errno));
    return create_in(std::move(opened), target.path, how);
}

base::Result<AtomicFile> AtomicFile::create_in(UniqueFd folder_fd, const fs::path& target, const AtomicWrite& how) {
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") return base::fail(write_error(target, EISDIR));
    // From here `file` owns the folder and whatever is created in it, so an early return cleans up
    // through its destructor.
    AtomicFile file;
    file.m_target = target;
    file.m_name = name;
    file.m_how = how;
    file.m_folder = std::move(folder_fd);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A name taken, by chance or by a planted link, is passed over.
    const mode_t first_mode = how.exact_mode ? 0600 : how.mode;
    // Starting at EEXIST lets the first attempt run; after that only a taken name earns another,
    // up to 16, and any other errno ends the loop at once.
    int code = EEXIST;
    for (int attempt = 0; attempt < 16 && code == EEXIST; ++attempt) {
        file.m_temporary = temporary_name(name);
        file.m_file = UniqueFd(::openat(file.m_folder.get(), file.m_temporary.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, first_mode));
        code = file.m_file ? 0 : errno;
    }
    if (code != 0) {
        // The name is taken out of `file` before it is destroyed. After EEXIST it belongs to
        // somebody else's entry, which `discard` would otherwise unlink.
        const fs::path tried = folder / std::exchange(file.m_temporary, {});
        // A full disk or quota is no refusal: it would cut a file written
        // in place as well.
        const bool full = code == ENOSPC || code == EDQUOT;
        return base::fail(base::Error(
            full ? PlatformErrorKind::Io : PlatformErrorKind::Refused,
            fmt::format("The temporary file {} could not be created: {}.", tried.string(), base::errno_text(code))));
    }
    if (how.owner) (void)::fchown(file.m_file.get(), how.owner->first, how.owner->second);
    // The umask narrows the mode given to `openat` but not this one: 0664 under a umask of 022
    // would come out as 0644 there. Until this call the file is 0600, so it is not open to others
    // while its owner is being set. It follows `fchown`, which can clear set-id bits.
    if (how.exact_mode && ::fchmod(file.m_file.get(), how.mode) != 0) return base::fail(write_error(target, errno));
    return file;
}

// `m_temporary` is exchanged rather than moved, since a moved-from string may keep its text and
// the old object's destructor would then try to unlink the file now owned here.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_file(std::move(other.m_file)),
      m_target(std::move(other.m_target)),
      m_name(std::move(other.m_name)),
      m_temporary(std::exchange(other.m_temporary, {})),
      m_how(other.m_how),
      m_closed(other.m_closed) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        // Must come before the members are replaced: this object's own unfinished file can only be
        // unlinked through the folder descriptor it still holds.
        discard();
        m_folder = std::move(other.m_folder);
        m_file = std::move(other.m_file);
        m_target = std::move(other.m_target);
        m_name = std::move(other.m_name);
        m_temporary = std::exchange(other.m_temporary, {});
        m_how = other.m_how;
        m_closed = other.m_closed;
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

// Can be called repeatedly, and after a successful commit it finds no name and unlinks nothing. It
// may change errno, so callers keep their code beforehand.
void AtomicFile::discard() {
    m_file.reset();
    if (!m_temporary.empty() && m_folder) (void)::unlinkat(m_folder.get(), m_temporary.c_str(), 0);
    m_temporary.clear();
}

// Uses the process id rather than "self", which in a child process would point at the child's own
// descriptors. The name works only while the descriptor is open, so not after a commit.
std::string AtomicFile::descriptor_path() const { return fmt::format("/proc/{}/fd/{}", ::getpid(), m_file.get()); }

fs::path AtomicFile::temporary_path() const {
    // Built from the target's path as written, so it may no longer lead to the file once the
    // folder has been moved; the code here works by descriptor instead.
    const fs::path folder = m_target.has_parent_path() ? m_target.parent_path() : fs::path(".");
    return folder / m_temporary;
}

// Repeated calls append, as the descriptor keeps its offset. After a commit the descriptor is gone
// and the answer is EBADF. A failure can leave part of the bytes in the temporary file, while the
// target stays untouched.
base::Result<void> AtomicFile::write(std::span<const std::string_view> pieces) {
    if (!m_file) return base::fail(write_error(m_target, EBADF));
    if (int code = write_pieces(m_file.get(), pieces); code != 0) return base::fail(write_error(m_target, code));
    return {};
}

int AtomicFile::commit_as(std::string_view name, bool replace) {
    if (m_temporary.empty()) return ENOENT;
    // Sync and close happen once. If the rename then fails, say with EEXIST for a taken name,
    // `m_closed` lets the next call with another name go straight to the rename.
    if (!m_closed) {
        // The contents must be on disk before the rename, or a power cut could leave the target's
        // name on a file whose bytes were lost.
        if (m_how.synced && retry_on_eintr([&] { return ::fsync(m_file.get()); }) != 0) return errno;
        if (::close(m_file.release()) != 0) return errno;
        m_closed = true;
    }
    const std::string to(name);
    const int renamed =
        replace ? ::renameat(m_folder.get(), m_temporary.c_str(), m_folder.get(), to.c_str())
                : ::renameat2(m_folder.get(), m_temporary.c_str(), m_folder.get(), to.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) return errno;
    // The temporary name no longer exists, so the destructor must not try to unlink it.
    m_temporary.clear();
    if (m_how.synced) {
        // The new name itself reaches the disk with its folder.
        if (UniqueFd dir(::openat(m_folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
            (void)::fsync(dir.get());
    }
    return 0;
}

base::Result<void> AtomicFile::commit() {
    // Unlike `commit_as`, a failure here leaves nothing to try again: the temporary file is
    // removed at once.
    if (int code = commit_as(m_name, true); code != 0) {
        discard();
        return base::fail(write_error(m_target, code));
    }
    return {};
}

namespace {

// One body for both kinds of target, the overload of `create` being chosen by type. A return on
// any failure destroys `file`, and its temporary file with it.
template <typename Target>
base::Result<void> write_whole(const Target& target, std::span<const std::string_view> pieces, const AtomicWrite& how) {
    AtomicFile file = QM_TRY(AtomicFile::create(target, how));
    QM_TRY(file.write(pieces));
    return file.commit();
}

}  // namespace

base::Result<void> write_file_atomically(const Place& target, std::span<const std::string_view> pieces,
                                         const AtomicWrite& how) {
    return write_whole(target, pieces, how);
}

base::Result<void> write_file_atomically(const Place& target, std::string_view bytes, const AtomicWrite& how) {
    const std::string_view pieces[] = {bytes};
    return write_whole(target, pieces, how);
}

base::Result<void> write_file_atomically(const Root& root, const fs::path& target, std::string_view bytes,
                                         const AtomicWrite& how) {
    // The path is placed first, so one the root refuses fails before any file is created.
    return write_file_atomically(QM_TRY(root.place(target)), bytes, how);
}

base::Result<void> write_file_atomically(const Unconfined& target, std::span<const std::string_view> pieces,
                                         const AtomicWrite& how) {
    return write_whole(target, pieces, how);
}

base::Result<void> write_file_atomically(const Unconfined& target, std::string_view bytes, const AtomicWrite& how) {
    const std::string_view pieces[] = {bytes};
    return write_whole(target, pieces, how);
}

base::Result<void> replace_file(const Unconfined& target, std::string_view bytes, mode_t mode) {
    // Fields not named keep their defaults, so the write is synced and the mode stays subject to
    // the umask.
    return write_file_atomically(target, bytes, {.mode = mode, .folder_links = FolderLinks::Followed});
}

base::Result<void> replace_file_unsynced(const Unconfined& target, std::string_view bytes, mode_t mode) {
    // Without `synced`, `commit_as` skips the sync of the file and that of its folder; the rename
    // is still a single step, so running readers see the old file or the whole new one.
    return write_file_atomically(target, bytes, {.mode = mode, .synced = false, .folder_links = FolderLinks::Followed});
}

}  // namespace platform
