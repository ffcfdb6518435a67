#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/real_looks.h"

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

std::optional<std::filesystem::path> lexically_below(PathText folder_text, PathText path_text) {
    const fs::path folder(folder_text.text());
    const fs::path path(path_text.text());
    if (folder.empty() || path.empty() || folder.is_absolute() != path.is_absolute()) return std::nullopt;
    const fs::path outer = folder.lexically_normal();
    const fs::path inner = path.lexically_normal();
    auto i = inner.begin();
    if (outer == ".") {
        // A relative folder of no parts holds what does not climb out of it.
        if (*i == "..") return std::nullopt;
    } else {
        for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
            // The normal form keeps a trailing separator as an empty last part.
            if (o->empty()) break;
            if (i == inner.end() || *o != *i) return std::nullopt;
        }
    }
    fs::path rest;
    for (; i != inner.end(); ++i)
        if (!i->empty() && *i != ".") rest /= *i;
    return rest;
}

namespace {

// Whether the text is already in its normal form: no empty, "." or ".."
// part and no trailing separator, so that its parts are its text between
// separators.
bool plain(std::string_view text) {
    if (text.empty() || text.ends_with('/')) return text == "/";
    for (std::size_t at = text.starts_with('/') ? 1 : 0; at <= text.size();) {
        std::size_t end = text.find('/', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

bool lexically_holds(PathText folder, PathText path) {
    const std::string_view outer = folder.text();
    const std::string_view inner = path.text();
    // The normal form of a plain text is the text itself, so the parts
    // compare as the texts do up to a separator.
    if (plain(outer) && plain(inner)) {
        if (outer.starts_with('/') != inner.starts_with('/')) return false;
        if (outer == "/") return true;
        return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
    }
    return lexically_below(folder, path).has_value();
}

// Where the kernel's walk of `path` lands, for a path that need not be
// there yet: its longest leading part that is there resolved, then the
// missing names. A ".." that climbs back out of the first missing name
// lands in the resolved folder again, where the names after it may be links
// once more, so the rest is walked again from there. None when a name on
// the way is there but has no real place.
std::optional<fs::path> real_place(const fs::path& path, const RealLooks& looks) {
    if (path.empty() || !refuse_nul(path)) return std::nullopt;
    std::error_code failed;
    fs::path at = path.is_absolute() ? path : fs::absolute(path, failed);
    if (failed) return std::nullopt;
    for (;;) {
        fs::path above = at;
        std::vector<fs::path> missing;
        fs::path real;
        for (;;) {
            if (std::optional<fs::path> resolved = looks.canonical(above)) {
                real = std::move(*resolved);
                break;
            }
            // Only a name that is not there lets the walk go on up: one that
            // is there without a real place is a link that leads nowhere yet.
            if (looks.there(above) || !above.has_relative_path()) return std::nullopt;
            missing.push_back(above.filename());
            above = above.parent_path();
        }
        std::ranges::reverse(missing);
        int depth = 0;
        std::size_t out = missing.size();
        for (std::size_t k = 0; k < missing.size() && out == missing.size(); ++k) {
            if (missing[k] == "..") {
                // Nothing missing comes before a ".." the kernel could climb.
                if (k == 0) return std::nullopt;
                if (--depth == 0) out = k;
            } else if (!missing[k].empty() && missing[k] != ".") {
                ++depth;
            }
        }
        if (out == missing.size()) {
            for (const fs::path& name : missing) real /= name;
            return real.lexically_normal();
        }
        at = std::move(real);
        for (std::size_t k = out + 1; k < missing.size(); ++k) at /= missing[k];
    }
}

bool really_holds(const std::filesystem::path& folder, const std::filesystem::path& path, const RealLooks& looks) {
    const std::optional<fs::path> outer = looks.canonical(folder);
    if (!outer) return false;
    const std::optional<fs::path> inner = real_place(path, looks);
    return inner && lexically_holds(*outer, *inner);
}

bool really_holds(const std::filesystem::path& folder, const std::filesystem::path& path) {
    static const RealLooks here{
        .canonical = [](const fs::path& at) -> std::optional<fs::path> {
            base::Result<fs::path> canonical = canonical_path(at);
            if (!canonical) return std::nullopt;
            return std::move(*canonical);
        },
        .there =
            [](const fs::path& at) {
                base::Result<struct stat> facts = path_facts(at, Links::Refused);
                return facts || !facts.error().is(PlatformErrorKind::NotFound);
            },
    };
    return really_holds(folder, path, here);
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
