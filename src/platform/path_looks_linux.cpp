#include "platform/path_looks.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/drive_map.h"
#include "platform/folders.h"

namespace platform {

namespace {

base::Error look_failed(const std::filesystem::path& path, int error) {
    return base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       path.string() + ": " + base::errno_text(error));
}

PathKind kind_of_listed(unsigned char type) {
    switch (type) {
        case DT_REG:
            return PathKind::File;
        case DT_DIR:
            return PathKind::Folder;
        case DT_LNK:
            return PathKind::Link;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
            return PathKind::Other;
        default:
            return PathKind::Nothing;
    }
}

// A link's contents, read whole however long it is.
base::Result<std::filesystem::path> read_link(const char* name, const std::filesystem::path& shown) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(name, target.data(), target.size());
        if (length < 0) return base::fail(look_failed(shown, errno));
        if (std::size_t(length) < target.size()) {
            target.resize(std::size_t(length));
            return std::filesystem::path(std::move(target));
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

PathKind kind_of(const struct stat& facts) {
    if (S_ISREG(facts.st_mode)) return PathKind::File;
    if (S_ISDIR(facts.st_mode)) return PathKind::Folder;
    if (S_ISLNK(facts.st_mode)) return PathKind::Link;
    return PathKind::Other;
}

PathKind path_kind(const std::filesystem::path& path, Links links) {
    const base::Result<struct stat> facts = path_facts(path, links);
    return facts ? kind_of(*facts) : PathKind::Nothing;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    const base::Result<struct stat> first = path_facts(a, Links::Followed);
    if (!first) return false;
    const base::Result<struct stat> second = path_facts(b, Links::Followed);
    return second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

std::chrono::system_clock::time_point written_at(const struct stat& facts) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec)));
}

base::Result<std::vector<FolderEntry>> folder_entries(const std::filesystem::path& folder, Links links) {
    base::Result<UniqueFd> opened = open_named_folder(folder, Links::Followed);
    if (!opened) return base::fail(std::move(opened).error());
    DIR* listing = ::fdopendir(opened->get());
    if (!listing) return base::fail(look_failed(folder, errno));
    (void)opened->release();
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({std::string(name), kind_of_listed(entry->d_type)});
        errno = 0;
    }
    const int failed = errno;
    ::closedir(listing);
    if (failed != 0) return base::fail(look_failed(folder, failed));
    // A kind the listing did not tell, or the place a link leads, is asked
    // by the entry's whole path, so that the guard sees where it lands.
    for (FolderEntry& entry : entries) {
        if (entry.kind == PathKind::Nothing) entry.kind = path_kind(folder / entry.name, Links::Refused);
        if (entry.kind == PathKind::Link && links == Links::Followed)
            entry.kind = path_kind(folder / entry.name, Links::Followed);
    }
    return entries;
}

base::Result<std::filesystem::path> link_target(const std::filesystem::path& path) {
    QM_TRY(guard_look(path, "link_target"));
    return read_link(path.c_str(), path);
}

base::Result<std::filesystem::path> path_of_open(int fd) {
    const std::string own = fmt::format("/proc/self/fd/{}", fd);
    return read_link(own.c_str(), own);
}

}  // namespace platform
