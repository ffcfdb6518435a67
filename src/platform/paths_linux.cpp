#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/errno_text.h"
#include "platform/drive_map.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The system reads a path only up to a NUL, and would answer for the folder
// in front of it.
base::Result<void> refuse_nul(const fs::path& path) {
    if (auto nul = path.native().find('\0'); nul != std::string::npos)
        return base::fail(PlatformErrorKind::NotFound,
                          fmt::format("{}: the path holds a NUL character", path.native().substr(0, nul)));
    return {};
}

base::Error walk_failed(const fs::path& path, int code) {
    return base::Error(code == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       fmt::format("{}: {}", path.string(), base::errno_text(code)));
}

// As many links as the kernel itself follows on one path.
constexpr int most_links_walked = 40;

struct Resolved {
    fs::path path;
    // Set when the walk stopped at a folder on a drive.
    bool on_drive = false;
};

// The path's links resolved one part at a time from the root, stopping at
// the first folder on a drive, whose parts below are taken as written.
base::Result<Resolved> resolve_until_drive(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) return base::fail(walk_failed(path, ec.value()));
    std::deque<std::string> pending;
    for (const fs::path& part : absolute.relative_path()) pending.push_back(part.string());
    fs::path done = "/";
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            done = done.parent_path();
            continue;
        }
        fs::path next = done / part;
        if (std::optional<Drive> drive = drive_at(next)) {
            // Below the drive's folder as written, under its canonical form.
            fs::path below = next.lexically_relative(drive->root);
            fs::path on_drive = drive->real.empty() ? fs::path(drive->root) : fs::path(drive->real);
            if (!below.empty() && below != ".") on_drive /= below;
            for (std::string& rest : pending) on_drive /= rest;
            return Resolved{.path = on_drive.lexically_normal(), .on_drive = true};
        }
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return base::fail(walk_failed(next, errno));
        if (!S_ISLNK(st.st_mode)) {
            if (!pending.empty() && !S_ISDIR(st.st_mode)) return base::fail(walk_failed(next, ENOTDIR));
            done = std::move(next);
            continue;
        }
        if (++links > most_links_walked) return base::fail(walk_failed(absolute, ELOOP));
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(next.c_str(), buffer, sizeof buffer);
        if (length < 0) return base::fail(walk_failed(next, errno));
        const fs::path target(std::string(buffer, static_cast<std::size_t>(length)));
        std::vector<std::string> spliced;
        for (const fs::path& piece : target.relative_path()) spliced.push_back(piece.string());
        pending.insert(pending.begin(), spliced.begin(), spliced.end());
        if (target.is_absolute()) done = "/";
    }
    return Resolved{.path = done};
}

}  // namespace

base::Result<std::filesystem::path> canonical_until_drive(const std::filesystem::path& path) {
    QM_TRY(refuse_nul(path));
    return QM_TRY(resolve_until_drive(path)).path;
}

base::Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    QM_TRY(refuse_nul(path));
    QM_TRY(guard_look(path, "canonical_path"));
    // A thread that must not wait walks the links itself, so that one leading
    // into a drive is caught before it is followed there.
    if (never_blocking_role()) {
        Resolved resolved = QM_TRY(resolve_until_drive(path));
        if (resolved.on_drive) QM_TRY(guard_look(resolved.path, "canonical_path"));
    }
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer))
        return base::fail(errno == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                          fmt::format("{}: {}", path.string(), base::errno_text(errno)));
    return std::filesystem::path(buffer);
}

bool lexically_holds(const std::filesystem::path& folder, const std::filesystem::path& path) {
    if (folder.empty() || path.empty() || folder.is_absolute() != path.is_absolute()) return false;
    const std::filesystem::path outer = folder.lexically_normal();
    const std::filesystem::path inner = path.lexically_normal();
    // A relative folder of no parts holds what does not climb out of it.
    if (outer == ".") return *inner.begin() != "..";
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // The normal form keeps a trailing separator as an empty last part.
        if (o->empty()) return true;
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

std::optional<std::filesystem::path> lexically_below(const std::filesystem::path& folder,
                                                     const std::filesystem::path& path) {
    if (!lexically_holds(folder, path)) return std::nullopt;
    const std::filesystem::path outer = folder.lexically_normal();
    const std::filesystem::path inner = path.lexically_normal();
    auto i = inner.begin();
    if (outer != ".")
        for (auto o = outer.begin(); o != outer.end() && !o->empty() && i != inner.end(); ++o) ++i;
    std::filesystem::path rest;
    for (; i != inner.end(); ++i)
        if (!i->empty() && *i != ".") rest /= *i;
    return rest;
}

bool normal_holds(std::string_view folder, std::string_view path) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool really_holds(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto outer = canonical_path(folder);
    if (!outer) return false;
    auto inner = canonical_path(path);
    return inner && lexically_holds(*outer, *inner);
}

base::Result<std::filesystem::path> current_exe() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0)
        return base::fail(PlatformErrorKind::Io,
                          fmt::format("The program's own path is unknown: {}", base::errno_text(errno)));
    return std::filesystem::path(std::string(buffer, static_cast<size_t>(n)));
}

}  // namespace platform
