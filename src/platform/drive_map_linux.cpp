#include "platform/drive_map.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/format.h>

#include "base/checked_build.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/after_guard.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/landing.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

#ifdef QM_CHECKED_BUILD
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

thread_local const char* t_role = nullptr;
// The lane of the drive whose looks this thread makes, else empty.
thread_local std::string t_lane;

std::vector<std::string_view> text_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view piece = path.substr(at, slash - at);
        if (!piece.empty() && piece != ".") parts.push_back(piece);
        at = slash + 1;
    }
    return parts;
}

// How many of `path`'s names `root` covers, or none when the path is not under it.
std::optional<std::size_t> depth_under(std::string_view root, std::string_view path) {
    if (!lexically_holds(root, path)) return std::nullopt;
    return text_parts(fs::path(root).lexically_normal().native()).size();
}

// How many of `path`'s parts a declared drive covers, by its folder or by its
// folder's canonical form.
std::optional<std::size_t> depth_under_drive(const Drive& drive, std::string_view path) {
    std::optional<std::size_t> depth;
    if (drive.root.starts_with('/')) depth = depth_under(drive.root, path);
    if (!depth && drive.real.starts_with('/')) depth = depth_under(drive.real, path);
    return depth;
}

std::string unescape_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// The process's mount table, read again whenever the kernel marks it changed
// (the table's descriptor polls as POLLPRI then), so that a mount made or
// taken off while the program runs is known at the next question.
struct Mounts {
    std::vector<NetworkMount> every;
    std::vector<NetworkMount> network;
    // False when the table could not be read: then no crossing is known for a drive.
    bool known = false;
    // Each listed mount's id, sorted.
    std::vector<std::uint64_t> ids;
};

class MountTable {
public:
    std::shared_ptr<const Mounts> current() {
        std::lock_guard lock(m_mutex);
        if (!m_read || changed()) read();
        return m_mounts;
    }

private:
    bool changed() {
        if (!m_table) return false;
        pollfd watch{.fd = m_table.get(), .events = POLLPRI, .revents = 0};
        return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR)) != 0;
    }

    void read() {
        m_read = true;
        if (!m_table) m_table = UniqueFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        if (!m_table) {
            m_mounts = std::make_shared<const Mounts>();
            return;
        }
        // The table tells no size: it is read to its end from the start each time.
        std::string text;
        std::array<char, 16384> chunk{};
        if (::lseek(m_table.get(), 0, SEEK_SET) == 0) {
            for (;;) {
                const ssize_t got = retry_on_eintr([&] { return ::read(m_table.get(), chunk.data(), chunk.size()); });
                if (got <= 0) break;
                text.append(chunk.data(), static_cast<std::size_t>(got));
            }
        }
        auto mounts = std::make_shared<Mounts>();
        mounts->every = mounts_from_mountinfo(text);
        for (const NetworkMount& mount : mounts->every)
            if (network_file_system(mount.type)) mounts->network.push_back(mount);
        for (std::string_view line : base::split_lines(text)) {
            std::uint64_t id = 0;
            const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), id);
            if (error == std::errc() && end != line.data()) mounts->ids.push_back(id);
        }
        std::ranges::sort(mounts->ids);
        mounts->known = true;
        m_mounts = std::move(mounts);
    }

    std::mutex m_mutex;
    UniqueFd m_table;
    bool m_read = false;
    std::shared_ptr<const Mounts> m_mounts;
};

MountTable& mount_table() {
    static auto* table = new MountTable();
    return *table;
}

struct Declared {
    std::shared_mutex lock;
    std::vector<Drive> drives;
    // Absolute and normal.
    std::vector<std::string> own;
};

Declared& declared() {
    static auto* all = new Declared();
    return *all;
}

#ifdef QM_CHECKED_BUILD
[[noreturn]] void stop_at_bad_look(const fs::path& path, const fs::path& at, const Drive& drive, const char* caller) {
    const std::string through = at == path ? std::string() : fmt::format(" (reached through {})", path.string());
    const std::string from =
        t_role ? fmt::format("{}, which must never wait on a drive", t_role)
               : fmt::format("the thread of the network drive {}, which waits on that drive alone", t_lane);
    const std::string report = fmt::format(
        "bug: {} looked at {}{} on the network drive {} ({}) from {}; the look belongs on the drive's own "
        "thread; stopping",
        caller, at.string(), through, drive.name, drive.root, from);
    QM_ERROR("{}", report);
    base::log::flush();
    std::fprintf(stderr, "%s\n", report.c_str());
    __sanitizer_print_stack_trace();
    std::abort();
}
#endif

}  // namespace

bool network_file_system(std::string_view type) {
    // FUSE helpers that answer from this machine: containers' views of /proc,
    // layered storage, the desktop's document portal, packed images.
    static constexpr std::string_view local_helpers[] = {"fuse.lxcfs", "fuse.fuse-overlayfs", "fuse.portal",
                                                         "fuse.squashfuse", "fuse.snapfuse"};
    if (std::ranges::find(local_helpers, type) != std::end(local_helpers)) return false;
    if (type == "fuse" || type.starts_with("fuse.")) return true;
    static constexpr std::string_view network[] = {"nfs",       "nfs4", "cifs",  "smb3", "smbfs", "9p",      "ceph",
                                                   "glusterfs", "afs",  "davfs", "coda", "ncpfs", "virtiofs"};
    return std::ranges::find(network, type) != std::end(network);
}

std::vector<NetworkMount> mounts_from_mountinfo(std::string_view table) {
    std::vector<NetworkMount> mounts;
    for (std::string_view line : base::split_lines(table)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::vector<std::string_view> fields = base::split_unicode_space(line);
        auto dash = std::ranges::find(fields, std::string_view("-"));
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) continue;
        std::string point = unescape_field(fields[4]);
        if (!point.starts_with('/')) continue;
        mounts.push_back(
            {.point = std::move(point), .type = std::string(*(dash + 1)), .source = unescape_field(*(dash + 2))});
    }
    return mounts;
}

bool on_listed_mount(int fd) {
    // The kernel's own word on the descriptor's mount, read without asking
    // the file system behind it anything.
    const std::expected<std::string, int> info = read_whole_file(fmt::format("/proc/self/fdinfo/{}", fd));
    if (!info) return true;
    const std::size_t at = info->find("mnt_id:");
    if (at == std::string::npos) return true;
    const std::string_view rest = base::trim_unicode_space_start(std::string_view(*info).substr(at + 7));
    std::uint64_t id = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), id).ec != std::errc()) return true;
    const std::shared_ptr<const Mounts> mounts = mount_table().current();
    return !mounts->known || std::ranges::binary_search(mounts->ids, id);
}

std::vector<NetworkMount> network_mounts_from_mountinfo(std::string_view table) {
    std::vector<NetworkMount> mounts = mounts_from_mountinfo(table);
    std::erase_if(mounts, [](const NetworkMount& mount) { return !network_file_system(mount.type); });
    return mounts;
}

std::vector<std::string> mount_points_inside_from_mountinfo(std::string_view table, const fs::path& folder) {
    std::vector<std::string> inside;
    fs::path within = folder.lexically_normal();
    if (!within.has_filename() && within.has_relative_path()) within = within.parent_path();
    for (std::string_view line : base::split_lines(table)) {
        std::vector<std::string_view> fields = base::split_unicode_space(line);
        if (fields.size() < 6) continue;
        std::string point = unescape_field(fields[4]);
        if (!point.starts_with('/')) continue;
        if (lexically_holds(within, fs::path(point)) && fs::path(point).lexically_normal() != within)
            inside.push_back(std::move(point));
    }
    return inside;
}

std::vector<std::string> mount_points_inside(const fs::path& folder) {
    UniqueFd table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table) return {};
    std::string text;
    std::array<char, 16384> chunk{};
    for (;;) {
        const ssize_t got = retry_on_eintr([&] { return ::read(table.get(), chunk.data(), chunk.size()); });
        if (got <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    // The table names mounts where the kernel placed them: a folder named
    // through a link is asked at its landing too.
    std::vector<std::string> inside = mount_points_inside_from_mountinfo(text, folder);
    const fs::path landed = landing_of(folder).path;
    if (!landed.empty() && landed != folder.lexically_normal())
        for (std::string& point : mount_points_inside_from_mountinfo(text, landed))
            if (std::ranges::find(inside, point) == inside.end()) inside.push_back(std::move(point));
    return inside;
}

void set_declared_drives(std::vector<Drive> drives) {
    Declared& all = declared();
    std::unique_lock lock(all.lock);
    all.drives = std::move(drives);
}

void set_own_folders(const std::vector<fs::path>& folders) {
    std::vector<std::string> own;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const fs::path absolute = folder.is_absolute() ? folder : fs::absolute(folder, ec);
        if (ec || folder.empty()) continue;
        own.push_back(absolute.lexically_normal().string());
        // Named through a link, a look lands at the folder's other form: that is the program's own too.
        if (std::string landed = landing_of(absolute).path.string(); !landed.empty() && landed != own.back())
            own.push_back(std::move(landed));
    }
    Declared& all = declared();
    std::unique_lock lock(all.lock);
    all.own = std::move(own);
}

std::optional<Drive> drive_among(const std::vector<Drive>& declared_drives, const std::vector<NetworkMount>& mounts,
                                 const fs::path& path, const std::vector<std::string>& own) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    // Made absolute against the working folder as the text stands: no look.
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) return std::nullopt;
    const std::string normal = absolute.lexically_normal().string();
    std::optional<Drive> best;
    std::size_t best_depth = 0;
    for (const Drive& drive : declared_drives) {
        auto depth = depth_under_drive(drive, normal);
        if (depth && (!best || *depth > best_depth)) {
            best = drive;
            best_depth = *depth;
        }
    }
    for (const NetworkMount& mount : mounts) {
        auto depth = depth_under(mount.point, normal);
        if (depth && (!best || *depth > best_depth)) {
            best = Drive{.root = mount.point, .name = mount.source, .lane = mount.point};
            best_depth = *depth;
        }
    }
    // An own folder outweighs the drive it lies on, but not one mounted inside it.
    for (const std::string& folder : own) {
        auto depth = depth_under(folder, normal);
        if (best && depth && *depth >= best_depth) return std::nullopt;
    }
    return best;
}

namespace {

// As many links as the kernel itself follows on one path.
constexpr int most_links_walked = 40;

long open_without_crossing(int folder, const char* name) {
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    return ::syscall(SYS_openat2, folder, name, &how, sizeof how);
}

// `rest` opened from `folder` in one call, links followed, no mount
// crossed; where it landed, or none when the kernel stopped.
std::optional<fs::path> land_at_once(int folder, const std::deque<std::string>& rest, bool follow_last,
                                     UniqueFd* kept) {
    std::string relative;
    for (const std::string& part : rest) {
        if (!relative.empty()) relative += '/';
        relative += part;
    }
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | (follow_last ? 0 : O_NOFOLLOW);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd = retry_on_eintr([&] { return ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how); });
    if (fd < 0) return std::nullopt;
    UniqueFd landed(static_cast<int>(fd));
    char buffer[PATH_MAX];
    const std::string link = fmt::format("/proc/self/fd/{}", landed.get());
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || buffer[0] != '/') return std::nullopt;
    if (kept) *kept = std::move(landed);
    return fs::path(std::string(buffer, static_cast<std::size_t>(length)));
}

// The mount on top at `point`, where the kernel refused to cross, when it
// may wait on a server: a network, FUSE or automount mount, or one the table
// does not list yet, which may be anything; with no table at all, none, as
// before the table was read.
std::optional<NetworkMount> drive_mount_at(const std::vector<NetworkMount>& every, bool known,
                                           const std::string& point) {
    // The last mount at a folder is the one on top, the one reached.
    const auto at = std::ranges::find_if(every.rbegin(), every.rend(),
                                         [&](const NetworkMount& mount) { return mount.point == point; });
    if (at == every.rend()) {
        if (!known) return std::nullopt;
        return NetworkMount{.point = point, .type = {}, .source = point};
    }
    if (network_file_system(at->type) || at->type == "autofs") return *at;
    return std::nullopt;
}

fs::path joined(const fs::path& from, const std::deque<std::string>& rest) {
    fs::path out = from;
    for (const std::string& part : rest) out /= part;
    return out.lexically_normal();
}

// The walk itself: one part at a time from the root, each opened from the
// folder before it without crossing a mount, so that the kernel stops with
// EXDEV at every mount, a link's target included, before asking the file
// system behind it anything. A mount the table says is on this computer is
// entered; at any other, and at a declared drive's folder, the walk ends and
// the rest is taken as written. Links are read from their opened entry and
// followed by the walk, ".." steps back along the folders walked.
Landing walk(const std::vector<Drive>& declared_drives, const std::vector<NetworkMount>& every, bool known,
             const fs::path& path, bool follow_last, std::optional<NetworkMount>& crossed, UniqueFd* kept,
             Partway* partway) {
    Landing out;
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) {
        out.path = path.lexically_normal();
        out.error = ec.value();
        return out;
    }
    std::deque<std::string> pending;
    for (const fs::path& part : absolute.relative_path()) pending.push_back(part.string());
    struct Step {
        UniqueFd folder;
        fs::path path;
    };
    std::vector<Step> walked;
    walked.push_back({UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"});
    if (!walked.back().folder) {
        out.path = absolute.lexically_normal();
        out.error = errno;
        return out;
    }
    int links = 0;
    // The parts at the end of `pending` that the path itself names: a link's
    // text goes in front of them.
    std::size_t named_left = pending.size();
    while (!pending.empty()) {
        // The whole rest asked of the kernel at once first, its links followed
        // there: an answer means it stayed on the folder's own mount all the
        // way, which is what most paths do, and the kernel names where it
        // landed. Else (a mount crossed, a part missing) one part is taken.
        if (std::optional<fs::path> landed = land_at_once(walked.back().folder.get(), pending, follow_last, kept)) {
            out.path = std::move(*landed);
            return out;
        }
        const bool named = pending.size() == named_left;
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (named) --named_left;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (walked.size() > 1) walked.pop_back();
            continue;
        }
        const fs::path next = walked.back().path / part;
        const std::string next_text = next.string();
        if (std::ranges::any_of(declared_drives,
                                [&](const Drive& drive) { return depth_under_drive(drive, next_text).has_value(); })) {
            out.path = joined(next, pending);
            return out;
        }
        const int folder = walked.back().folder.get();
        long fd = retry_on_eintr([&] { return open_without_crossing(folder, part.c_str()); });
        if (fd < 0 && errno == ENOSYS) {
            // A kernel without openat2 cannot be asked to stop at a mount: the text is all there is.
            out.path = absolute.lexically_normal();
            return out;
        }
        if (fd < 0 && errno == EXDEV) {
            if ((crossed = drive_mount_at(every, known, next_text))) {
                out.path = joined(next, pending);
                return out;
            }
            fd = retry_on_eintr([&] { return ::openat(folder, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        }
        if (fd < 0) {
            out.error = errno;
            out.path = joined(next, pending);
            // Missing inside a link's text, the name the caller gave is a
            // link, which is not where a folder is made.
            if (partway && out.error == ENOENT && named) {
                partway->folder = std::move(walked.back().folder);
                partway->rest.assign(1, std::move(part));
                partway->rest.insert(partway->rest.end(), pending.begin(), pending.end());
            }
            return out;
        }
        UniqueFd opened(static_cast<int>(fd));
        struct stat st {};
        if (::fstat(opened.get(), &st) != 0) {
            out.error = errno;
            out.path = joined(next, pending);
            return out;
        }
        if (S_ISLNK(st.st_mode) && (follow_last || !pending.empty())) {
            char buffer[PATH_MAX];
            const ssize_t length =
                ++links > most_links_walked ? -1 : ::readlinkat(opened.get(), "", buffer, sizeof buffer);
            if (length < 0) {
                out.error = links > most_links_walked ? ELOOP : errno;
                out.path = joined(next, pending);
                return out;
            }
            const fs::path target(std::string(buffer, static_cast<std::size_t>(length)));
            std::vector<std::string> spliced;
            for (const fs::path& piece : target.relative_path()) spliced.push_back(piece.string());
            pending.insert(pending.begin(), spliced.begin(), spliced.end());
            if (target.is_absolute()) walked.resize(1);
            continue;
        }
        if (!pending.empty() && !S_ISDIR(st.st_mode)) {
            out.error = ENOTDIR;
            out.path = joined(next, pending);
            return out;
        }
        walked.push_back({std::move(opened), next});
    }
    out.path = walked.back().path;
    if (kept) *kept = std::move(walked.back().folder);
    return out;
}

Landing land(const std::vector<Drive>& declared_drives, const std::vector<NetworkMount>& every,
             const std::vector<NetworkMount>& network, bool known, const fs::path& path,
             const std::vector<std::string>& own, UniqueFd* kept = nullptr, bool follow_last = true,
             Partway* partway = nullptr) {
    // An empty path names nothing, not the working folder.
    if (path.empty()) return Landing{.path = {}, .drive = std::nullopt, .error = ENOENT};
    std::optional<NetworkMount> crossed;
    Landing out = walk(declared_drives, every, known, path, follow_last, crossed, kept, partway);
    if (!crossed) {
        out.drive = drive_among(declared_drives, network, out.path, own);
        return out;
    }
    std::vector<NetworkMount> reached = network;
    reached.push_back(std::move(*crossed));
    out.drive = drive_among(declared_drives, reached, out.path, own);
    return out;
}

}  // namespace

Landing landing_among(const std::vector<Drive>& declared_drives, const std::vector<NetworkMount>& mounts,
                      const fs::path& path, const std::vector<std::string>& own) {
    std::vector<NetworkMount> network = mounts;
    std::erase_if(network, [](const NetworkMount& mount) { return !network_file_system(mount.type); });
    return land(declared_drives, mounts, network, true, path, own);
}

Landing landing_of(const fs::path& path) {
    std::shared_ptr<const Mounts> mounts = mount_table().current();
    Declared& all = declared();
    std::shared_lock lock(all.lock);
    return land(all.drives, mounts->every, mounts->network, mounts->known, path, all.own);
}

std::optional<Drive> drive_mounted_at(const fs::path& point) {
    // A point whose place could not be told is taken for a drive's.
    if (!point.is_absolute()) return Drive{.root = point.string(), .name = point.string(), .lane = point.string()};
    std::shared_ptr<const Mounts> mounts = mount_table().current();
    Declared& all = declared();
    std::shared_lock lock(all.lock);
    std::vector<NetworkMount> reached = mounts->network;
    if (std::optional<NetworkMount> mount =
            drive_mount_at(mounts->every, mounts->known, point.lexically_normal().string()))
        reached.push_back(std::move(*mount));
    return drive_among(all.drives, reached, point, all.own);
}

bool declared_drive_unmounted(const fs::path& folder) {
    const std::string at = folder.lexically_normal().string();
    std::shared_ptr<const Mounts> mounts = mount_table().current();
    if (!mounts->known) return false;
    Declared& all = declared();
    std::shared_lock lock(all.lock);
    const bool declared_here = std::ranges::any_of(
        all.drives, [&](const Drive& drive) { return drive.root == at || (!drive.real.empty() && drive.real == at); });
    if (!declared_here) return false;
    return std::ranges::none_of(mounts->every, [&](const NetworkMount& mount) { return mount.point == at; });
}

namespace {

struct Reached {
    Drive drive;
    fs::path at;
};

// The text first, which costs nothing; then the walk, for the links on the way.
std::optional<Reached> drive_reached(const fs::path& path) {
    std::shared_ptr<const Mounts> mounts = mount_table().current();
    Declared& all = declared();
    std::shared_lock lock(all.lock);
    if (std::optional<Drive> drive = drive_among(all.drives, mounts->network, path, all.own))
        return Reached{.drive = std::move(*drive), .at = path};
    Landing landing = land(all.drives, mounts->every, mounts->network, mounts->known, path, all.own);
    if (!landing.drive) return std::nullopt;
    return Reached{.drive = std::move(*landing.drive), .at = std::move(landing.path)};
}

}  // namespace

std::optional<Drive> drive_by_text(const fs::path& path) {
    std::shared_ptr<const Mounts> mounts = mount_table().current();
    Declared& all = declared();
    std::shared_lock lock(all.lock);
    return drive_among(all.drives, mounts->network, path, all.own);
}

std::optional<Drive> drive_at(const fs::path& path) {
    std::optional<Reached> reached = drive_reached(path);
    if (!reached) return std::nullopt;
    return std::move(reached->drive);
}

namespace {

thread_local std::function<void()> t_after_guard;
thread_local std::function<void()> t_after_rewalk;

void run_between(std::function<void()>& held) {
    if (!held) return;
    // Taken out while it runs: what it does may pass a guard itself.
    std::function<void()> between = std::exchange(held, nullptr);
    between();
    held = std::move(between);
}

}  // namespace

void set_after_guard_for_tests(std::function<void()> between) { t_after_guard = std::move(between); }
void after_guard() { run_between(t_after_guard); }
void set_after_rewalk_for_tests(std::function<void()> between) { t_after_rewalk = std::move(between); }
void after_rewalk() { run_between(t_after_rewalk); }

void mark_never_blocking(const char* role) { t_role = role; }
const char* never_blocking_role() { return t_role; }

MayBlockHere::MayBlockHere() : m_role(std::exchange(t_role, nullptr)) {}
MayBlockHere::~MayBlockHere() { t_role = m_role; }

OnDriveLane::OnDriveLane(std::string lane) : m_outer(std::exchange(t_lane, std::move(lane))) {}
OnDriveLane::~OnDriveLane() { t_lane = std::move(m_outer); }

AcrossDrives::AcrossDrives() : m_lane(std::exchange(t_lane, std::string())) {}
AcrossDrives::~AcrossDrives() { t_lane = std::move(m_lane); }

const std::string& own_drive_lane() { return t_lane; }

bool look_guarded_at(const Drive& drive) { return t_role != nullptr || (!t_lane.empty() && drive.lane != t_lane); }

const char* guarded_role() {
    if (t_role) return t_role;
    return t_lane.empty() ? nullptr : "the thread of another network drive";
}

std::string drive_look_refused(const fs::path& path, const Drive& drive) {
    return fmt::format(
        "{} lies on the network drive {}, which is read only on its own thread, so that a drive that stops "
        "answering holds up nothing else; it was not looked at here.",
        path.string(), drive.name);
}

bool looks_stop_when_refused() {
#ifdef QM_CHECKED_BUILD
    return true;
#else
    return false;
#endif
}

base::Error drive_met_after_guard(const fs::path& path, const fs::path& at, const Drive& drive, const char* caller) {
    QM_WARN(
        "{} met the network drive {} at {} on the way to {} from {} after the guard had let it by (a link swapped "
        "or a mount made since); refused",
        caller, drive.name, at.string(), path.string(), t_role ? t_role : "a thread that may wait");
    return base::Error(PlatformErrorKind::Refused, drive_look_refused(path, drive));
}

base::Result<Landed> open_landed(const fs::path& path, const char* caller, LastLink last, DriveMet met) {
    Landed landed;
    Landing landing;
    {
        std::shared_ptr<const Mounts> mounts = mount_table().current();
        Declared& all = declared();
        std::shared_lock lock(all.lock);
        landing = land(all.drives, mounts->every, mounts->network, mounts->known, path, all.own, &landed.place,
                       last == LastLink::Followed);
        // The text's drive too, so that a path written on a drive is never opened here.
        if (!landing.drive) landing.drive = drive_among(all.drives, mounts->network, path, all.own);
    }
    if (!landing.drive) {
        // A walk that stopped without an error ended at a mount that is no
        // drive for this look (the program's own folder on a network home):
        // the name is opened there as on a local disk.
        landed.error = landed.place ? 0 : (landing.error != 0 ? landing.error : EXDEV);
        return landed;
    }
    landed.place = {};
    landed.error = EXDEV;
    if (!look_guarded_at(*landing.drive)) return landed;
    if (met == DriveMet::AfterGuard)
        return base::fail(drive_met_after_guard(path, landing.path, *landing.drive, caller));
    if (auto handed = hand_drive_over(path, landing.path, *landing.drive, caller))
        return base::fail(std::move(*handed));
#ifdef QM_CHECKED_BUILD
    stop_at_bad_look(path, landing.path, *landing.drive, caller);
#else
    QM_ERROR("bug: {} was asked to open {} (at {}) on the network drive {} from {}", caller, path.string(),
             landing.path.string(), landing.drive->name, guarded_role());
    return base::fail(base::Error(PlatformErrorKind::Refused, drive_look_refused(path, *landing.drive)));
#endif
}

base::Result<Partway> open_partway(const fs::path& path, const char* caller) {
    Partway partway;
    UniqueFd whole;
    Landing landing;
    {
        std::shared_ptr<const Mounts> mounts = mount_table().current();
        Declared& all = declared();
        std::shared_lock lock(all.lock);
        landing =
            land(all.drives, mounts->every, mounts->network, mounts->known, path, all.own, &whole, true, &partway);
        if (!landing.drive) landing.drive = drive_among(all.drives, mounts->network, path, all.own);
    }
    if (landing.drive) {
        if (!look_guarded_at(*landing.drive)) return Partway{.folder = {}, .rest = {}, .error = EXDEV};
        return base::fail(drive_met_after_guard(path, landing.path, *landing.drive, caller));
    }
    if (whole) return Partway{.folder = std::move(whole), .rest = {}, .error = 0};
    if (partway.folder) {
        partway.error = ENOENT;
        return partway;
    }
    return Partway{.folder = {}, .rest = {}, .error = landing.error != 0 ? landing.error : EXDEV};
}

UniqueFd reopen_landed(const UniqueFd& place, int flags) {
    // The descriptor's own magic link leads to that very file without a
    // name being walked; O_NOFOLLOW would refuse the magic link itself.
    const std::string own = fmt::format("/proc/self/fd/{}", place.get());
    return UniqueFd(retry_on_eintr([&] { return ::open(own.c_str(), (flags & ~O_NOFOLLOW) | O_CLOEXEC); }));
}

namespace {

Looked open_by_name(const fs::path& path, int flags, mode_t mode) {
    UniqueFd fd(retry_on_eintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
    const int error = fd ? 0 : errno;
    return Looked{.fd = std::move(fd), .error = error};
}

// A file made where the walk found none: its folder is the walk's, and the
// name is opened from there without crossing a mount or following a link
// out of it, so a name made a link or a mount since cannot lead it away.
Looked create_in_landed(const fs::path& path, int flags, mode_t mode, const char* caller, base::Result<void>& refused) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return Looked{.fd = {}, .error = ENOENT};
    base::Result<Landed> folder = open_landed(path.parent_path().empty() ? fs::path(".") : path.parent_path(), caller);
    if (!folder) {
        refused = base::fail(std::move(folder).error());
        return {};
    }
    if (!folder->place && folder->error == EXDEV) return open_by_name(path, flags, mode);
    if (!folder->place) return Looked{.fd = {}, .error = folder->error};
    open_how how{};
    how.flags = static_cast<__u64>(flags) | O_CLOEXEC;
    how.mode = mode;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd =
        retry_on_eintr([&] { return ::syscall(SYS_openat2, folder->place.get(), name.c_str(), &how, sizeof how); });
    if (fd < 0) return Looked{.fd = {}, .error = errno};
    return Looked{.fd = UniqueFd(static_cast<int>(fd)), .error = 0};
}

}  // namespace

base::Result<Looked> open_looked(const fs::path& path, int flags, mode_t mode, const char* caller) {
    // A thread that may wait opens the name as it stands; a drive's own
    // thread once the name is not another drive's.
    if (!t_role) {
        if (!t_lane.empty()) QM_TRY(guard_look(path, caller));
        return open_by_name(path, flags, mode);
    }
    const bool follow = (flags & O_NOFOLLOW) == 0;
    Landed landed = QM_TRY(open_landed(path, caller, follow ? LastLink::Followed : LastLink::Opened));
    if (!landed.place && landed.error == EXDEV) return open_by_name(path, flags, mode);
    if (!landed.place) {
        if (landed.error != ENOENT || (flags & O_CREAT) == 0) return Looked{.fd = {}, .error = landed.error};
        base::Result<void> refused;
        Looked made = create_in_landed(path, flags, mode, caller, refused);
        if (!refused) return base::fail(std::move(refused).error());
        return made;
    }
    struct stat st {};
    if (::fstat(landed.place.get(), &st) != 0) return Looked{.fd = {}, .error = errno};
    // What open(2) itself answers for what is there, in its order.
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return Looked{.fd = {}, .error = EEXIST};
    if (S_ISLNK(st.st_mode) && (flags & O_PATH) == 0) return Looked{.fd = {}, .error = ELOOP};
    if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(st.st_mode)) return Looked{.fd = {}, .error = ENOTDIR};
    if ((flags & O_PATH) != 0) return Looked{.fd = std::move(landed.place), .error = 0};
    UniqueFd fd = reopen_landed(landed.place, flags & ~(O_CREAT | O_EXCL));
    const int error = fd ? 0 : errno;
    return Looked{.fd = std::move(fd), .error = error};
}

base::Result<void> guard_look(const fs::path& path, const char* caller) {
    if (!t_role && t_lane.empty()) return {};
    std::optional<Reached> reached = drive_reached(path);
    if (!reached || !look_guarded_at(reached->drive)) return {};
    if (auto handed = hand_drive_over(path, reached->at, reached->drive, caller)) return base::fail(std::move(*handed));
#ifdef QM_CHECKED_BUILD
    stop_at_bad_look(path, reached->at, reached->drive, caller);
#else
    QM_ERROR("bug: {} was asked to look at {} (at {}) on the network drive {} from {}", caller, path.string(),
             reached->at.string(), reached->drive.name, guarded_role());
    return base::fail(base::Error(PlatformErrorKind::Refused, drive_look_refused(path, reached->drive)));
#endif
}

}  // namespace platform
