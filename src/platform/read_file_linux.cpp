#include "platform/read_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errno_text.h"
#include "platform/beneath.h"
#include "platform/drive_map.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

// Reads the open file into `text`, which keeps its room from one file to the
// next; false when it is not a regular file, is over the limit or fails.
bool read_open_file(int fd, std::uintmax_t max_bytes, std::string& text) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return false;
    bool failed = false;
    text.resize_and_overwrite(static_cast<std::size_t>(info.st_size), [&](char* buffer, std::size_t size) {
        std::size_t have = 0;
        while (have < size) {
            const ssize_t n = ::read(fd, buffer + have, size - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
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

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    if (!guard_look(path, "read_regular_file")) return std::nullopt;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    if (!read_open_file(fd.get(), max_bytes, text)) return std::nullopt;
    return text;
}

std::optional<FolderFiles> FolderFiles::open(const std::filesystem::path& folder, std::size_t most_entries) {
    if (!guard_look(folder, "FolderFiles::open")) return std::nullopt;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    // The listing reads through a descriptor of its own, so that the folder's
    // stays for the opens.
    UniqueFd listed(::dup(fd.get()));
    if (!listed.valid()) return std::nullopt;
    std::unique_ptr<DIR, CloseFolder> listing(::fdopendir(listed.get()));
    if (!listing) return std::nullopt;
    (void)listed.release();
    std::vector<std::string> names;
    std::size_t looked = 0;
    while (looked < most_entries) {
        const dirent* entry = ::readdir(listing.get());
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++looked;
        // The entry itself, not what a link names; the open refuses a link
        // put there since, and takes the size before reading a byte.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        } else if (entry->d_type != DT_REG) {
            continue;
        }
        names.emplace_back(name);
    }
    return FolderFiles(std::move(fd), std::move(names));
}

bool FolderFiles::read(const std::string& name, std::uintmax_t max_bytes, std::string& bytes) const {
    UniqueFd file(::openat(m_folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return file.valid() && read_open_file(file.get(), max_bytes, bytes);
}

base::Result<std::string> read_file_beneath(const Root& root, const std::filesystem::path& path) {
    auto opened = open_beneath(root, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) return base::fail(std::move(opened.error()));
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0) return base::fail(base::errno_text(errno));
    if (!S_ISREG(info.st_mode)) return base::fail(std::string("it is not a plain file"));
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = ::read(opened->get(), bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return base::fail(base::errno_text(errno));
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace platform
