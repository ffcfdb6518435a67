#include "platform/root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/beneath.h"
#include "platform/drive_map.h"
#include "platform/folders.h"
#include "platform/landing.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace platform {

namespace fs = std::filesystem;

struct Root::State {
    fs::path path;
    UniqueFd folder;
    dev_t device = 0;
    ino_t inode = 0;
};

namespace {

// The roots the workspace model holds for the run, by their path. None of a
// workspace's is ever let go: a workspace's folder stays held to the folder
// it was when the workspace was added or loaded, however often its screens
// open and close. A folder the program made for an agent is let go by its
// maker when it is discarded.
struct Held {
    std::mutex lock;
    std::map<std::string, Root> roots;
    // Paths a hold found no folder at (missing when the list was read or the
    // workspace added): whatever the path leads to later was never recorded,
    // so it is taken only as the folder itself, reached without a link, and
    // held from then on.
    std::set<std::string> unrecorded;
    // Held by `hold_made`: the only ones `let_go` lets go.
    std::set<std::string> made;
};

Held& held_roots() {
    static Held* all = new Held();
    return *all;
}

// The root as it is named: absolute, normal, without a trailing separator.
fs::path key_of(const fs::path& root) {
    std::error_code ec;
    fs::path absolute = fs::absolute(root, ec);
    fs::path normal = (ec ? root : absolute).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool was_unrecorded(const std::string& key) {
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    return all.unrecorded.contains(key);
}

// The kernel's own name for an opened folder: every link on the way, and a
// "/proc/self/root" before it, read through.
std::optional<fs::path> kernel_name(int folder) {
    std::error_code ec;
    fs::path real = fs::read_symlink(fmt::format("/proc/self/fd/{}", folder), ec);
    if (ec || !real.is_absolute()) return std::nullopt;
    return real;
}

// Whether the opened folder is the one at `path` as written, no link on the
// way: the kernel's own name for it is that path.
bool reached_without_link(int folder, const fs::path& path) { return kernel_name(folder) == path; }

// The innermost held root that holds `key`, itself too when `itself`.
std::optional<Root> held_above(const fs::path& key, bool itself = false) {
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    const Root* best = nullptr;
    for (const auto& [path, root] : all.roots)
        if ((itself || path != key.string()) && lexically_holds(root.path(), key) &&
            (!best || best->path().string().size() < path.size()))
            best = &root;
    if (!best) return std::nullopt;
    return *best;
}

// A held root and the part below it that an opened folder is.
struct HeldWithin {
    Root root;
    fs::path below;
};

// A held root with the kernel's name for its folder, read once a walk.
struct HeldName {
    Root root;
    std::optional<fs::path> real;
};

std::vector<HeldName> held_names() {
    std::vector<HeldName> names;
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    // A root on a mount taken off since (a drive unmounted lazily under a
    // held workspace) is named by the kernel from that mount's own top, "/"
    // for the root itself, which would take every path for its own.
    for (const auto& [path, root] : all.roots)
        names.push_back(
            HeldName{root, on_listed_mount(root.descriptor()) ? kernel_name(root.descriptor()) : std::nullopt});
    return names;
}

// The held root the opened folder is (by device and inode) or lies in (by
// the kernel's names of both), the innermost, whatever name led to it: a
// link, a second name of the workspace, "/proc/self/root" before it.
std::optional<HeldWithin> held_within(int folder, const struct stat& opened, const std::vector<HeldName>& held) {
    const std::optional<fs::path> real = kernel_name(folder);
    std::optional<HeldWithin> best;
    std::size_t best_length = 0;
    for (const HeldName& one : held) {
        if (one.root.device() == opened.st_dev && one.root.inode() == opened.st_ino) return HeldWithin{one.root, {}};
        if (!real || !one.real) continue;
        std::optional<fs::path> below = lexically_below(*one.real, *real);
        if (below && (!best || one.real->string().size() > best_length)) {
            best = HeldWithin{one.root, std::move(*below)};
            best_length = one.real->string().size();
        }
    }
    return best;
}

// The path walked by the kernel a name at a time, links followed as the
// user named it, each name opened from the folder before it: the first
// folder on the way that is a held root or lies in one, under whatever name
// (a link, a second name of the workspace, "/proc/self/root" before it),
// takes the rest of the path beneath that root. So no second root of a
// workspace is minted, and none below it through a link an agent put there.
// None when no folder on the way is held.
std::optional<base::Result<Root>> through_held(const fs::path& path) {
    const std::vector<HeldName> held = held_names();
    if (held.empty()) return std::nullopt;
    const std::vector<fs::path> names(path.begin(), path.end());
    UniqueFd folder;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const int from = folder ? folder.get() : AT_FDCWD;
        folder = UniqueFd(::openat(from, names[k].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        // What cannot be opened is left to the open of the whole path to say.
        if (!folder || ::fstat(folder.get(), &st) != 0) return std::nullopt;
        std::optional<HeldWithin> within = held_within(folder.get(), st, held);
        if (!within) continue;
        fs::path below = std::move(within->below);
        for (std::size_t rest = k + 1; rest < names.size(); ++rest) below /= names[rest];
        if (below.empty()) return base::Result<Root>(std::move(within->root));
        base::Result<Place> place = within->root.place(below);
        if (!place) return base::Result<Root>(std::unexpected(std::move(place).error()));
        return within->root.open_folder(*place);
    }
    return std::nullopt;
}

}  // namespace

base::Result<Root> Root::open(const NamedFolder& folder) { return open_path(folder.path()); }

base::Result<Root> Root::open_path(const fs::path& folder) {
    if (folder.empty())
        return base::fail(base::Error(PlatformErrorKind::Refused, "No folder was given to work beneath."));
    if (std::optional<Root> kept = held(folder)) return std::move(*kept);
    if (std::optional<Root> above = held_above(key_of(folder))) {
        Place place = QM_TRY(above->place(key_of(folder)));
        return above->open_folder(place);
    }
    auto state = std::make_shared<State>();
    state->path = key_of(folder);
    const bool unrecorded = was_unrecorded(state->path.string());
    // On a thread that must never wait, the folder the guard's own walk
    // reached is the one opened: a link swapped in meanwhile cannot lead a
    // second open into a drive.
    Looked looked = QM_TRY(open_looked(state->path, O_PATH | O_DIRECTORY, 0, "Root::open"));
    const int code = looked.error;
    state->folder = std::move(looked.fd);
    // Only once the folder opened (on a thread that must never wait, the
    // guard's walk above met no drive on the way) is the path walked again
    // for a held folder on it.
    if (state->folder)
        if (std::optional<base::Result<Root>> held_on_the_way = through_held(state->path))
            return std::move(*held_on_the_way);
    if (state->folder && unrecorded && !reached_without_link(state->folder.get(), state->path))
        return base::fail(base::Error(PlatformErrorKind::Refused, root_missing_message(state->path)));
    if (!state->folder)
        return base::fail(base::Error(
            code == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
            fmt::format("The folder {} could not be opened: {}.", state->path.string(), base::errno_text(code))));
    struct stat st {};
    if (::fstat(state->folder.get(), &st) != 0)
        return base::fail(base::Error(
            PlatformErrorKind::Io,
            fmt::format("The folder {} could not be read: {}.", state->path.string(), base::errno_text(errno))));
    state->device = st.st_dev;
    state->inode = st.st_ino;
    Root opened(std::move(state));
    // The folder itself is back where it was missing: it is the workspace's
    // from now on.
    if (unrecorded) return keep(std::move(opened));
    return opened;
}

Root Root::keep(Root opened) {
    // A drive's folder before its drive is mounted is the bare folder the
    // mount will cover: kept, it would be what the workspace shows for the
    // rest of the run, so it is taken as not opened yet.
    const bool bare_mount_point = declared_drive_unmounted(opened.path());
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    if (bare_mount_point) {
        if (!all.roots.contains(opened.path().string())) all.unrecorded.insert(opened.path().string());
        return opened;
    }
    all.unrecorded.erase(opened.path().string());
    // A path held meanwhile by another thread keeps its first folder.
    return all.roots.try_emplace(opened.path().string(), std::move(opened)).first->second;
}

base::Result<Root> Root::hold(const NamedFolder& named) {
    const fs::path& folder = named.path();
    base::Result<Root> opened = open_path(folder);
    if (opened) return keep(std::move(*opened));
    // Missing, or not a folder one may open: nothing was recorded for it.
    if (!folder.empty()) {
        const std::string key = key_of(folder).string();
        Held& all = held_roots();
        std::lock_guard locked(all.lock);
        if (!all.roots.contains(key)) all.unrecorded.insert(key);
    }
    return opened;
}

base::Result<Root> Root::hold_made(const NamedFolder& named) {
    const Root opened = QM_TRY(open_path(named.path()));
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    auto [it, added] = all.roots.try_emplace(opened.path().string(), opened);
    // A workspace's own folder held already stays the workspace's.
    if (added) all.made.insert(it->first);
    return it->second;
}

void Root::let_go(const fs::path& folder) {
    const std::string key = key_of(folder).string();
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    if (all.made.erase(key) != 0) all.roots.erase(key);
}

std::optional<Root> Root::held(const fs::path& folder) {
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    if (auto it = all.roots.find(key_of(folder).string()); it != all.roots.end()) return it->second;
    return std::nullopt;
}

std::optional<base::Result<Place>> Root::held_place(const fs::path& path) {
    const fs::path key = key_of(path);
    for (fs::path folder = key; !folder.empty(); folder = folder.parent_path()) {
        bool governs = false;
        {
            Held& all = held_roots();
            std::lock_guard locked(all.lock);
            governs = all.roots.contains(folder.string()) || all.unrecorded.contains(folder.string());
        }
        if (governs) {
            base::Result<Root> root = open_path(folder);
            if (!root) return base::Result<Place>(std::unexpected(std::move(root).error()));
            return root->place(key);
        }
        if (folder == folder.root_path()) break;
    }
    return std::nullopt;
}

std::optional<Root> Root::held_holding(const fs::path& path) { return held_above(key_of(path), true); }

base::Result<Root> Root::held_folder(const fs::path& folder) {
    std::optional<base::Result<Place>> placed = held_place(folder);
    if (!placed)
        return base::fail(base::Error(PlatformErrorKind::Refused,
                                      fmt::format("The folder {} is in no open workspace.", key_of(folder).string())));
    const Place place = QM_TRY(std::move(*placed));
    return place.root().open_folder(place);
}

const fs::path& Root::path() const { return m_state->path; }
int Root::descriptor() const { return m_state->folder.get(); }
dev_t Root::device() const { return m_state->device; }
ino_t Root::inode() const { return m_state->inode; }

bool Root::replaced() const {
    // Not looked at from a thread that must not wait is not known replaced.
    base::Result<struct stat> st = path_facts(m_state->path);
    if (!st) return !st.error().is(PlatformErrorKind::Refused);
    return st->st_dev != m_state->device || st->st_ino != m_state->inode;
}

base::Result<void> Root::check() const {
    QM_TRY(guard_look(path(), "Root::check"));
    if (replaced()) return base::fail(base::Error(PlatformErrorKind::Refused, root_replaced_message(path())));
    return {};
}

base::Result<Root> Root::open_folder(const Place& place) const {
    if (place.relative().empty()) return *this;
    auto state = std::make_shared<State>();
    state->path = place.path();
    state->folder = QM_TRY(open_folder_beneath(place));
    struct stat st {};
    if (::fstat(state->folder.get(), &st) != 0)
        return base::fail(base::Error(
            PlatformErrorKind::Io,
            fmt::format("The folder {} could not be read: {}.", state->path.string(), base::errno_text(errno))));
    if (!S_ISDIR(st.st_mode))
        return base::fail(
            base::Error(PlatformErrorKind::Refused, fmt::format("{} is not a folder.", state->path.string())));
    state->device = st.st_dev;
    state->inode = st.st_ino;
    return Root(std::move(state));
}

fs::path Place::path() const { return m_relative.empty() ? m_root.path() : m_root.path() / m_relative; }

Place Place::parent() const { return Place(m_root, m_relative.parent_path()); }

std::string root_replaced_message(const fs::path& root) {
    // Opening the workspace again keeps the folder recorded, so only the
    // folder coming back, or a new run that records what is there then,
    // clears it.
    return fmt::format(
        "The folder {0} is no longer the folder this workspace had when it was added or the program started: it "
        "was moved, replaced or removed, so nothing is read or written there. Putting that folder back at {0} "
        "clears this, as does starting the program again with the folder now there.",
        root.string());
}

std::string root_missing_message(const fs::path& root) {
    return fmt::format(
        "The folder {0} was missing when the program started or this workspace was added, and what is at that path "
        "now is reached through a link, so nothing is read or written there. Putting the folder itself back at {0} "
        "clears this.",
        root.string());
}

base::Result<Root> open_own_folder(const std::filesystem::path& dir) {
    QM_TRY(make_own_folder(dir));
    return Root::open(NamedFolder::user_named(dir));
}

}  // namespace platform
