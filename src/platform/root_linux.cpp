#include "platform/root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/beneath.h"
#include "platform/folders.h"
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

// The roots the workspace model holds for the run, by their path. None is
// ever let go: a workspace's folder stays held to the folder it was when the
// workspace was added or loaded, however often its screens open and close.
struct Held {
    std::mutex lock;
    std::map<std::string, Root> roots;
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

}  // namespace

base::Result<Root> Root::open(const fs::path& folder) {
    if (folder.empty())
        return base::fail(base::Error(PlatformErrorKind::Refused, "No folder was given to work beneath."));
    if (std::optional<Root> kept = held(folder)) return std::move(*kept);
    if (std::optional<Root> above = held_above(key_of(folder))) {
        Place place = QM_TRY(above->place(key_of(folder)));
        return above->open_folder(place);
    }
    auto state = std::make_shared<State>();
    state->path = key_of(folder);
    state->folder = UniqueFd(::open(state->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int code = errno;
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
    return Root(std::move(state));
}

base::Result<Root> Root::hold(const fs::path& folder) {
    Root opened = QM_TRY(open(folder));
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    // A path held meanwhile by another thread keeps its first folder.
    return all.roots.try_emplace(opened.path().string(), opened).first->second;
}

std::optional<Root> Root::held(const fs::path& folder) {
    Held& all = held_roots();
    std::lock_guard locked(all.lock);
    if (auto it = all.roots.find(key_of(folder).string()); it != all.roots.end()) return it->second;
    return std::nullopt;
}

std::optional<Root> Root::held_holding(const fs::path& path) { return held_above(key_of(path), true); }

const fs::path& Root::path() const { return m_state->path; }
int Root::descriptor() const { return m_state->folder.get(); }
dev_t Root::device() const { return m_state->device; }
ino_t Root::inode() const { return m_state->inode; }

bool Root::replaced() const {
    struct stat st {};
    return ::stat(m_state->path.c_str(), &st) != 0 || st.st_dev != m_state->device || st.st_ino != m_state->inode;
}

base::Result<void> Root::check() const {
    if (replaced()) return base::fail(base::Error(PlatformErrorKind::Refused, root_replaced_message(path())));
    return {};
}

bool Root::holds(const fs::path& path) const { return place(path).has_value(); }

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

}  // namespace platform
