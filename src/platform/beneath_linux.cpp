#include "platform/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "platform/after_guard.h"
#include "platform/drive_answers.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/landing.h"
#include "platform/path_looks.h"
#include "platform/paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// As many links as the kernel itself follows on one path.
constexpr int max_links = 40;

base::Error outside(const fs::path& path, const fs::path& root) {
    return base::Error(PlatformErrorKind::Refused,
                       fmt::format("The path {} leads outside {}.", path.string(), root.string()));
}

base::Error open_failed(const fs::path& path, int code) {
    return base::Error(code == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       fmt::format("The path {} could not be opened: {}.", path.string(), base::errno_text(code)));
}

// The components that name something, "." and empty ones left out.
std::vector<std::string> parts_of(const fs::path& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : path) {
        std::string text = part.string();
        if (text.empty() || text == "." || text == "/") continue;
        parts.push_back(std::move(text));
    }
    return parts;
}

// What follows `prefix` in `path`, name by name, or nothing when `path`
// does not start with it. A ".." is kept as written for the walk, which
// climbs it from the folder the names before it really led to: only the
// names before the first one are compared, by the lexical check.
std::optional<std::vector<std::string>> after_prefix(const fs::path& path, const fs::path& prefix) {
    const std::vector<std::string> whole = parts_of(path);
    const auto up = std::ranges::find(whole, std::string(".."));
    fs::path head = path.root_path();
    for (auto part = whole.begin(); part != up; ++part) head /= *part;
    const std::optional<fs::path> below = lexically_below(prefix, head);
    if (!below) return std::nullopt;
    std::vector<std::string> rest = parts_of(*below);
    rest.insert(rest.end(), up, whole.end());
    return rest;
}

// The links on the way resolved by the kernel's walk, which stops at a
// drive's mount rather than asking it: a path that reaches a drive is below
// no root this look may follow.
std::optional<fs::path> resolved(const fs::path& path, bool whole) {
    Landing landing = landing_of(path);
    if (landing.drive || landing.path.empty() || (whole && landing.error != 0)) return std::nullopt;
    return std::move(landing.path);
}

std::optional<std::vector<std::string>> below_root(const fs::path& path, const fs::path& root) {
    if (auto rest = after_prefix(path, root)) return rest;
    const std::optional<fs::path> real = resolved(root, true);
    if (real && *real != root) return after_prefix(path, *real);
    return std::nullopt;
}

// Where an absolute path lies below the root once the links on its way are
// resolved: the root's own link named through another path still counts.
std::optional<std::vector<std::string>> below_root_resolved(const fs::path& path, const fs::path& root) {
    const std::optional<fs::path> real = resolved(path, false);
    if (!real || *real == path) return std::nullopt;
    return below_root(*real, root);
}

thread_local std::optional<Drive> t_drive_below;
// Where it was met, for the report of a job that left it.
thread_local fs::path t_met_at;

// The refusal of a drive met below a root, noted for the thread.
base::Error drive_below(base::Error refusal, const Drive& drive, const fs::path& at) {
    t_drive_below = drive;
    t_met_at = at;
    return std::move(refusal).with_kind(PlatformErrorKind::OnDrive);
}

// Whether the walk may go on into the mount on top at `name` in `folder`,
// where the kernel refused to cross: on a thread that must never wait only
// when the table says it is on this computer. The guard let the path by
// before the walk, so a drive met here was mounted since, or reached
// through a link swapped since.
base::Result<void> may_cross(int folder, const std::string& name, const fs::path& asked) {
    if (!guarded_role()) return {};
    base::Result<fs::path> at = path_of_open(folder);
    const fs::path point = at ? *at / name : fs::path();
    std::optional<Drive> drive = drive_mounted_at(point);
    if (!drive || !look_guarded_at(*drive)) return {};
    return base::fail(drive_below(drive_met_after_guard(asked, point, *drive, "a look beneath a root"), *drive, asked));
}

// `name`, one part, opened from `folder` as openat(2) opens it with
// O_NOFOLLOW, except that the kernel stops at a mount on the name rather
// than asking the file system behind it, and `may_cross` says whether the
// walk goes on into it.
base::Result<Looked> open_entry(int folder, const std::string& name, int flags, mode_t mode, const fs::path& asked) {
    open_how how{};
    how.flags = static_cast<__u64>(flags) | O_NOFOLLOW | O_CLOEXEC;
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd = retry_on_eintr([&] { return ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how); });
    if (fd >= 0) return Looked{.fd = UniqueFd(static_cast<int>(fd)), .error = 0};
    const int code = errno;
    if (code == EXDEV)
        QM_TRY(may_cross(folder, name, asked));
    else if (code != ENOSYS)
        return Looked{.fd = {}, .error = code};
    // One part taken with O_NOFOLLOW crosses no mount but the one at the name.
    UniqueFd plain(
        retry_on_eintr([&] { return ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode); }));
    const int error = plain ? 0 : errno;
    return Looked{.fd = std::move(plain), .error = error};
}

enum class Expansion { NotLink, Expanded, Changed };

// The text of the link `link` (an O_PATH descriptor of the link itself).
std::optional<std::string> read_link(int link) {
    std::string text(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(link, "", text.data(), text.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// One walk from the root's opened folder: `folders` holds the folders
// entered, the root first, so that a ".." in a link's text goes back to the
// folder the walk came from and never above the root.
class Walk {
public:
    Walk(UniqueFd root_folder, fs::path root, fs::path asked) : m_root(std::move(root)), m_asked(std::move(asked)) {
        m_folders.push_back(std::move(root_folder));
    }

    int top() const { return m_folders.back().get(); }

    // Enters the folders of `pending` up to, but not including, its last
    // component when `stop_before_last`. Leaves the rest in `pending`.
    base::Result<void> enter(std::deque<std::string>& pending, bool stop_before_last, bool create, mode_t mode) {
        while (!pending.empty() && !(stop_before_last && pending.size() == 1)) {
            std::string part = std::move(pending.front());
            pending.pop_front();
            if (part == "..") {
                if (m_folders.size() == 1) return base::fail(outside(m_asked, m_root));
                m_folders.pop_back();
                continue;
            }
            QM_TRY(step(part, pending, create, mode));
        }
        return {};
    }

    // Replaces `part`, a link in the top folder, by its text in front of
    // `pending`. Answers NotLink when `part` is no link, Changed when the
    // entry became a folder or stopped being a link meanwhile, so that the
    // caller tries its step again.
    base::Result<Expansion> expand_link(const std::string& part, std::deque<std::string>& pending) {
        // The entry itself, opened without crossing a mount made on it since.
        Looked entry = QM_TRY(open_entry(top(), part, O_PATH, 0, m_asked));
        struct stat st {};
        if (!entry.fd) return entry.error == ENOENT ? Expansion::Changed : Expansion::NotLink;
        if (::fstat(entry.fd.get(), &st) != 0) return Expansion::NotLink;
        if (S_ISDIR(st.st_mode)) return Expansion::Changed;
        if (!S_ISLNK(st.st_mode)) return Expansion::NotLink;
        if (++m_links > max_links) return base::fail(open_failed(m_asked, ELOOP));
        std::optional<std::string> text = read_link(entry.fd.get());
        if (!text) return base::fail(open_failed(m_asked, errno));
        const fs::path target(*text);
        std::vector<std::string> parts;
        if (target.is_absolute()) {
            // Only a link that names a place inside the root, as the root is
            // written or where it really is, may be followed; the walk then
            // starts again at the root. A link whose text goes through
            // another link is taken where its folder really is; the place is
            // then walked from the root as any other, so what it names can
            // only ever be inside.
            auto rest = below_root(target, m_root);
            if (!rest) rest = below_root_resolved(target, m_root);
            if (!rest) return base::fail(outside(m_asked, m_root));
            m_folders.resize(1);
            parts = std::move(*rest);
        } else {
            parts = parts_of(target);
        }
        pending.insert(pending.begin(), parts.begin(), parts.end());
        return Expansion::Expanded;
    }

private:
    base::Result<void> step(const std::string& part, std::deque<std::string>& pending, bool create, mode_t mode) {
        // A few rounds at most: each one enters the folder, makes it, or
        // finds that the entry changed under it.
        for (int round = 0; round < max_links; ++round) {
            Looked next = QM_TRY(open_entry(top(), part, folder_flags, 0, m_asked));
            if (next.fd) {
                m_folders.push_back(std::move(next.fd));
                return {};
            }
            const int code = next.error;
            if (code == ENOENT && create) {
                if (::mkdirat(top(), part.c_str(), mode) == 0 || errno == EEXIST) continue;
                return base::fail(open_failed(m_asked, errno));
            }
            // O_PATH | O_NOFOLLOW opens a link itself, and O_DIRECTORY then
            // fails with ENOTDIR: a link's text takes the link's place.
            if (code == ENOTDIR || code == ELOOP) {
                const Expansion expansion = QM_TRY(expand_link(part, pending));
                if (expansion == Expansion::Expanded) return {};
                if (expansion == Expansion::Changed) continue;
            }
            return base::fail(open_failed(m_asked, code));
        }
        return base::fail(open_failed(m_asked, ELOOP));
    }

    fs::path m_root;
    fs::path m_asked;
    std::vector<UniqueFd> m_folders;
    int m_links = 0;

public:
    UniqueFd take_top() { return std::move(m_folders.back()); }
};

long openat2_beneath(int folder, const fs::path& relative, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<__u64>(flags) | O_CLOEXEC;
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    // No mount is crossed at once either: one met (EXDEV) is asked about by the walk.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    return ::syscall(SYS_openat2, folder, relative.empty() ? "." : relative.c_str(), &how, sizeof how);
}

struct Start {
    fs::path root;
    fs::path relative;
    UniqueFd folder;
};

// The walk's first folder: the root's own, once the folder at its path is
// still the one it opened.
thread_local bool t_handing_over = false;
// Whether a refusal of this hand-over's run was logged: a walk into a drive
// meets it at every name, and the run is handed over once.
thread_local bool t_drive_told = false;

// True for the first look that reaches a drive in a run handed over
// (`HandingDrivesOver`), and for every one outside such a run.
bool first_drive_of_run() { return !t_handing_over || !std::exchange(t_drive_told, true); }

base::Result<Start> start_at(const Place& place) {
    const Root& root = place.root();
    // A drive below a root on this computer is met, not asked for; a root
    // on a drive is the guard's, as any look at a drive is. One reached
    // through a link out of the root is refused as the walk would refuse
    // it, never handed to the drive's thread.
    if (guarded_role())
        if (std::optional<Drive> drive = drive_at(place.path()); drive && look_guarded_at(*drive)) {
            QM_TRY(guard_look(root.path(), "a look beneath a root"));
            const fs::path landed = landing_of(place.path()).path;
            const std::optional<fs::path> real_root = resolved(root.path(), true);
            if (!lexically_holds(root.path(), landed) && !(real_root && lexically_holds(*real_root, landed)))
                return base::fail(outside(place.path(), root.path()));
            if (first_drive_of_run())
                QM_INFO("a look beneath {} reached the network drive {} at {} from {}; left to the drive's own thread",
                        root.path().string(), drive->name, place.path().string(), guarded_role());
            return base::fail(
                drive_below(base::Error(PlatformErrorKind::Refused, drive_look_refused(place.path(), *drive)), *drive,
                            place.path()));
        }
    QM_TRY(root.check());
    after_guard();
    Start start;
    start.root = root.path();
    start.relative = place.relative();
    start.folder = UniqueFd(::openat(root.descriptor(), ".", folder_flags));
    if (!start.folder) return base::fail(open_failed(start.root, errno));
    return start;
}

base::Result<fs::path> path_beneath(const fs::path& base, const fs::path& path) {
    std::vector<std::string> rest;
    if (path.is_relative()) {
        rest = parts_of(path);
    } else if (auto below = after_prefix(path, base)) {
        rest = std::move(*below);
    } else if (!guard_look(base, "Root::place")) {
        return base::fail(outside(path, base));
    } else if (auto below = below_root(path, base)) {
        rest = std::move(*below);
    } else {
        return base::fail(outside(path, base));
    }
    fs::path relative;
    for (const std::string& part : rest) {
        if (part == "..") return base::fail(outside(path, base));
        relative /= part;
    }
    return relative;
}

}  // namespace

std::optional<Drive> take_drive_below() { return std::exchange(t_drive_below, std::nullopt); }

HandingDrivesOver::HandingDrivesOver()
    : m_outer(std::exchange(t_handing_over, true)), m_outer_told(std::exchange(t_drive_told, false)) {}
HandingDrivesOver::~HandingDrivesOver() {
    t_handing_over = m_outer;
    t_drive_told = m_outer_told;
}

std::optional<base::Error> hand_drive_over(const fs::path& path, const fs::path& at, const Drive& drive,
                                           const char* caller) {
    if (!t_handing_over || !look_guarded_at(drive)) return std::nullopt;
    if (first_drive_of_run())
        QM_INFO("{} reached the network drive {} at {} on the way to {} from {}; left to the drive's own thread",
                caller, drive.name, at.string(), path.string(), guarded_role());
    return drive_below(base::Error(PlatformErrorKind::Refused, drive_look_refused(path, drive)), drive, path);
}

void end_job_below_roots(std::string_view job) {
    std::optional<Drive> left = take_drive_below();
    if (!left || !guarded_role()) return;
    const std::string report = fmt::format(
        "bug: {} of {} met the network drive {} at {} below a folder on this computer and ended without handing "
        "the work to the drive's own thread; its answer is the drive's refusal",
        job, guarded_role(), left->name, t_met_at.string());
    if (!looks_stop_when_refused()) {
        QM_ERROR("{}", report);
        return;
    }
    QM_ERROR("{}; stopping", report);
    base::log::flush();
    std::fprintf(stderr, "%s; stopping\n", report.c_str());
    std::abort();
}

base::Result<Place> Root::place(const fs::path& path) const {
    return Place(*this, QM_TRY(path_beneath(this->path(), path)));
}

base::Result<UniqueFd> open_folder_beneath(const Root& root, const fs::path& folder, bool create, mode_t mode) {
    return open_folder_beneath(QM_TRY(root.place(folder)), create, mode);
}

base::Result<UniqueFd> open_beneath(const Root& root, const fs::path& path, int flags, mode_t mode) {
    return open_beneath(QM_TRY(root.place(path)), flags, mode);
}

base::Result<UniqueFd> open_folder_beneath(const Place& folder, bool create, mode_t mode) {
    Start start = QM_TRY(start_at(folder));
    if (start.relative.empty()) return std::move(start.folder);
    if (long fd = openat2_beneath(start.folder.get(), start.relative, folder_flags, 0); fd >= 0)
        return UniqueFd(static_cast<int>(fd));
    // The kernel's answer is final only when it found the folder; a link
    // that it refused (an absolute one may still lead inside), a missing
    // folder to be made or a kernel without openat2 take the walk.
    const fs::path asked = start.root / start.relative;
    Walk walk(std::move(start.folder), start.root, asked);
    std::deque<std::string> pending;
    for (std::string& part : parts_of(start.relative)) pending.push_back(std::move(part));
    QM_TRY(walk.enter(pending, false, create, mode));
    return walk.take_top();
}

base::Result<UniqueFd> open_beneath(const Place& file, int flags, mode_t mode) {
    Start start = QM_TRY(start_at(file));
    const fs::path asked = start.root / start.relative;
    if (start.relative.empty()) return base::fail(open_failed(asked, EISDIR));
    if (long fd = openat2_beneath(start.folder.get(), start.relative, flags, mode); fd >= 0)
        return UniqueFd(static_cast<int>(fd));
    const int kernel_code = errno;
    if (kernel_code == EEXIST) return base::fail(open_failed(asked, kernel_code));
    Walk walk(std::move(start.folder), start.root, asked);
    std::deque<std::string> pending;
    for (std::string& part : parts_of(start.relative)) pending.push_back(std::move(part));
    for (int round = 0;; ++round) {
        if (round > max_links) return base::fail(open_failed(asked, ELOOP));
        QM_TRY(walk.enter(pending, true, false, 0));
        if (pending.empty()) return base::fail(open_failed(asked, EISDIR));
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == "..") {
            pending.push_front(name);
            QM_TRY(walk.enter(pending, false, false, 0));
            return base::fail(open_failed(asked, EISDIR));
        }
        Looked opened = QM_TRY(open_entry(walk.top(), name, flags, mode, asked));
        UniqueFd file = std::move(opened.fd);
        int code = opened.error;
        // O_PATH | O_NOFOLLOW opens a link itself rather than failing: it is
        // followed as any other link at the name.
        struct stat st {};
        if (file && (flags & O_PATH) != 0 && ::fstat(file.get(), &st) == 0 && S_ISLNK(st.st_mode)) {
            file = UniqueFd();
            code = ELOOP;
        }
        if (file) return file;
        // A link at the file's own name is followed while it stays inside;
        // an entry changed meanwhile is opened again.
        if (code != ELOOP && code != ENOTDIR) return base::fail(open_failed(asked, code));
        const Expansion expansion = QM_TRY(walk.expand_link(name, pending));
        if (expansion == Expansion::NotLink) return base::fail(open_failed(asked, code));
        if (expansion == Expansion::Changed) pending.push_front(name);
    }
}

std::vector<std::string> names_in_folder(int folder) {
    std::vector<std::string> names;
    UniqueFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed) return names;
    DIR* listing = ::fdopendir(listed.get());
    if (!listing) return names;
    (void)listed.release();
    while (const dirent* entry = ::readdir(listing)) {
        drive_answered();
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

}  // namespace platform
