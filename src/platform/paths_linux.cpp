#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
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

// The path's links resolved where the kernel lands them, up to the first
// folder on a drive, whose parts below are taken as written under the
// drive's canonical form.
base::Result<Landing> resolve_until_drive(const fs::path& path) {
    Landing landing = landing_of(path);
    if (landing.error != 0) return base::fail(walk_failed(path, landing.error));
    if (!landing.drive || landing.drive->real.empty()) return landing;
    if (std::optional<fs::path> below = lexically_below(landing.drive->root, landing.path)) {
        fs::path on_drive = landing.drive->real;
        if (!below->empty()) on_drive /= *below;
        landing.path = on_drive.lexically_normal();
    }
    return landing;
}

}  // namespace

base::Result<std::filesystem::path> canonical_until_drive(const std::filesystem::path& path) {
    QM_TRY(refuse_nul(path));
    return QM_TRY(resolve_until_drive(path)).path;
}

base::Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    QM_TRY(refuse_nul(path));
    QM_TRY(guard_look(path, "canonical_path"));
    // A thread that must not wait takes the walk's own answer rather than
    // resolving the path a second time, so that a link swapped in between
    // cannot lead the second resolution into a drive.
    if (never_blocking_role()) {
        Landing landing = landing_of(path);
        if (landing.drive)
            return base::fail(base::Error(PlatformErrorKind::Refused, drive_look_refused(path, *landing.drive)));
        if (landing.error != 0) return base::fail(walk_failed(path, landing.error));
        return landing.path;
    }
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer))
        return base::fail(errno == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                          fmt::format("{}: {}", path.string(), base::errno_text(errno)));
    return std::filesystem::path(buffer);
}

namespace {

// The longest leading part of `path` that exists taken by `resolve`, the
// missing names after it as written.
template <class Resolve>
base::Result<fs::path> weakly_by(const fs::path& path, Resolve resolve) {
    QM_TRY(refuse_nul(path));
    if (path.empty()) return base::fail(PlatformErrorKind::NotFound, "No path was given.");
    std::error_code failed;
    fs::path above = path.is_absolute() ? path : fs::absolute(path, failed);
    if (failed)
        return base::fail(PlatformErrorKind::Io,
                          fmt::format("{}: {}", path.string(), base::errno_text(failed.value())));
    std::vector<fs::path> missing;
    for (;;) {
        base::Result<fs::path> real = resolve(above);
        if (real) {
            fs::path out = std::move(*real);
            for (auto name = missing.rbegin(); name != missing.rend(); ++name) out /= *name;
            return out.lexically_normal();
        }
        if (!real.error().is(PlatformErrorKind::NotFound) || !above.has_relative_path()) return real;
        missing.push_back(above.filename());
        above = above.parent_path();
    }
}

}  // namespace

base::Result<std::filesystem::path> weakly_canonical_path(const std::filesystem::path& path) {
    return weakly_by(path, [](const fs::path& part) { return canonical_path(part); });
}

base::Result<std::filesystem::path> weakly_canonical_until_drive(const std::filesystem::path& path) {
    return weakly_by(path, [](const fs::path& part) { return canonical_until_drive(part); });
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
