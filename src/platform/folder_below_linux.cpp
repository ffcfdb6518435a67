#include "platform/folder_below.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/log.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/drive_answers.h"
#include "platform/fd_io.h"
#include "platform/landing.h"
#include "platform/path_looks.h"

namespace platform {

namespace {

constexpr int listing_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The drive at `path` that the walk from `start` would cross into, if any.
std::optional<Drive> crossed(const std::optional<Drive>& reached, const WalkStart& start) {
    if (!reached || reached == start.drive) return std::nullopt;
    return reached;
}

}  // namespace

Crossing crossing_here() { return never_blocking_role() ? Crossing::LeftOut : Crossing::Entered; }

WalkStart walk_start(const std::filesystem::path& root) { return WalkStart{.drive = drive_at(root)}; }

FolderBelow open_folder_below(int parent, const char* name, const std::filesystem::path& path, const WalkStart& start,
                              Crossing crossing) {
    // A declared drive is a plain folder to the kernel: only its text tells.
    if (crossing == Crossing::LeftOut)
        if (std::optional<Drive> drive = crossed(drive_by_text(path), start))
            return FolderBelow{.folder = {}, .drive = std::move(drive), .error = 0};
    open_how how{};
    how.flags = listing_flags;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
    const long fd = retry_on_eintr([&] { return ::syscall(SYS_openat2, parent, name, &how, sizeof how); });
    if (fd >= 0) return FolderBelow{.folder = UniqueFd(static_cast<int>(fd)), .drive = std::nullopt, .error = 0};
    const int code = errno;
    // Which mount stands there is asked at the place the kernel gives the
    // folder, not at the walk's text of it, which a link on the way to the
    // root makes another.
    if (code == EXDEV && crossing == Crossing::LeftOut) {
        const base::Result<std::filesystem::path> at = path_of_open(parent);
        if (std::optional<Drive> drive = crossed(drive_mounted_at(at ? *at / name : path), start))
            return FolderBelow{.folder = {}, .drive = std::move(drive), .error = 0};
    }
    // A mount on this computer, one this walk may wait on, or a kernel
    // without openat2: one part with O_NOFOLLOW crosses no mount but the
    // one at the name.
    if (code != EXDEV && code != ENOSYS) return FolderBelow{.folder = {}, .drive = std::nullopt, .error = code};
    UniqueFd plain(retry_on_eintr([&] { return ::openat(parent, name, listing_flags); }));
    const int error = plain ? 0 : errno;
    return FolderBelow{.folder = std::move(plain), .drive = std::nullopt, .error = error};
}

std::expected<std::vector<FolderEntry>, int> entries_of_folder(int folder) {
    // A listing of its own, so the caller's descriptor stays open and unread.
    UniqueFd listed(retry_on_eintr([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!listed) return std::unexpected(errno);
    DIR* listing = ::fdopendir(listed.get());
    if (!listing) return std::unexpected(errno);
    (void)listed.release();
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        drive_answered();
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            const PathKind kind = entry->d_type == DT_DIR       ? PathKind::Folder
                                  : entry->d_type == DT_REG     ? PathKind::File
                                  : entry->d_type == DT_LNK     ? PathKind::Link
                                  : entry->d_type == DT_UNKNOWN ? PathKind::Nothing
                                                                : PathKind::Other;
            entries.push_back({std::string(name), kind});
        }
        errno = 0;
    }
    const int failed = errno;
    ::closedir(listing);
    if (failed != 0) return std::unexpected(failed);
    for (FolderEntry& entry : entries) {
        if (entry.kind != PathKind::Nothing) continue;
        const EntryOrDrive looked = entry_or_drive(folder, entry.name.c_str());
        entry.kind = looked.drive ? PathKind::Folder : looked.facts ? kind_of(*looked.facts) : PathKind::Nothing;
    }
    return entries;
}

void hand_drives_met_over(const std::vector<DriveLeftOut>& met, const char* caller) {
    for (const DriveLeftOut& one : met) {
        if (hand_drive_over(one.at, one.at, one.drive, caller)) continue;
        if (!never_blocking_role()) continue;
        // Outside a door that takes the note, the guard has its say: the
        // checked build stops, naming the caller; elsewhere the drive's part
        // is left out, as a folder that cannot be read is.
        if (base::Result<void> looked = guard_look(one.at, caller); !looked)
            QM_WARN("{}: {}", caller, looked.error().message());
    }
}

}  // namespace platform
