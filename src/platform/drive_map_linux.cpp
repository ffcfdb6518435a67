#include "platform/drive_map.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_CHECKED_LOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_CHECKED_LOOKS 1
#endif
#endif
#ifdef QM_CHECKED_LOOKS
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

thread_local const char* t_role = nullptr;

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

// How many of `path`'s parts `root` covers, or none when the path is not under it.
std::optional<std::size_t> depth_under(std::string_view root, const std::vector<std::string_view>& path) {
    const std::vector<std::string_view> head = text_parts(root);
    if (head.size() > path.size() || !std::equal(head.begin(), head.end(), path.begin())) return std::nullopt;
    return head.size();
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
class MountTable {
public:
    std::shared_ptr<const std::vector<NetworkMount>> current() {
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
            m_mounts = std::make_shared<const std::vector<NetworkMount>>();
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
        m_mounts = std::make_shared<const std::vector<NetworkMount>>(network_mounts_from_mountinfo(text));
    }

    std::mutex m_mutex;
    UniqueFd m_table;
    bool m_read = false;
    std::shared_ptr<const std::vector<NetworkMount>> m_mounts;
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

#ifdef QM_CHECKED_LOOKS
[[noreturn]] void stop_at_bad_look(const fs::path& path, const Drive& drive, const char* caller) {
    const std::string report = fmt::format(
        "bug: {} looked at {} on the network drive {} ({}) from {}, which must never wait on a drive; the look "
        "belongs on the drive's own thread; stopping",
        caller, path.string(), drive.name, drive.root, t_role);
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

std::vector<NetworkMount> network_mounts_from_mountinfo(std::string_view table) {
    std::vector<NetworkMount> mounts;
    for (std::string_view line : base::split_lines(table)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::vector<std::string_view> fields = base::split_unicode_space(line);
        auto dash = std::ranges::find(fields, std::string_view("-"));
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) continue;
        const std::string_view type = *(dash + 1);
        if (!network_file_system(type)) continue;
        std::string point = unescape_field(fields[4]);
        if (!point.starts_with('/')) continue;
        mounts.push_back({.point = std::move(point), .type = std::string(type), .source = unescape_field(*(dash + 2))});
    }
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
    return mount_points_inside_from_mountinfo(text, folder);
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
        if (!ec && !folder.empty()) own.push_back(absolute.lexically_normal().string());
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
    const std::vector<std::string_view> parts = text_parts(normal);
    std::optional<Drive> best;
    std::size_t best_depth = 0;
    for (const Drive& drive : declared_drives) {
        if (!drive.root.starts_with('/')) continue;
        auto depth = depth_under(drive.root, parts);
        if (depth && (!best || *depth > best_depth)) {
            best = drive;
            best_depth = *depth;
        }
    }
    for (const NetworkMount& mount : mounts) {
        auto depth = depth_under(mount.point, parts);
        if (depth && (!best || *depth > best_depth)) {
            best = Drive{.root = mount.point, .name = mount.source, .lane = mount.point};
            best_depth = *depth;
        }
    }
    // An own folder outweighs the drive it lies on, but not one mounted inside it.
    for (const std::string& folder : own) {
        auto depth = depth_under(folder, parts);
        if (best && depth && *depth >= best_depth) return std::nullopt;
    }
    return best;
}

std::optional<Drive> drive_at(const fs::path& path) {
    std::shared_ptr<const std::vector<NetworkMount>> mounts = mount_table().current();
    Declared& all = declared();
    std::shared_lock lock(all.lock);
    return drive_among(all.drives, *mounts, path, all.own);
}

void mark_never_blocking(const char* role) { t_role = role; }
const char* never_blocking_role() { return t_role; }

MayBlockHere::MayBlockHere() : m_role(std::exchange(t_role, nullptr)) {}
MayBlockHere::~MayBlockHere() { t_role = m_role; }

std::string drive_look_refused(const fs::path& path, const Drive& drive) {
    return fmt::format(
        "{} lies on the network drive {}, which is read only on its own thread, so that a drive that stops "
        "answering holds up nothing else; it was not looked at here.",
        path.string(), drive.name);
}

bool looks_stop_when_refused() {
#ifdef QM_CHECKED_LOOKS
    return true;
#else
    return false;
#endif
}

base::Result<void> guard_look(const fs::path& path, const char* caller) {
    if (!t_role) return {};
    std::optional<Drive> drive = drive_at(path);
    if (!drive) return {};
#ifdef QM_CHECKED_LOOKS
    stop_at_bad_look(path, *drive, caller);
#else
    QM_ERROR("bug: {} was asked to look at {} on the network drive {} from {}", caller, path.string(), drive->name,
             t_role);
    return base::fail(base::Error(PlatformErrorKind::Refused, drive_look_refused(path, *drive)));
#endif
}

}  // namespace platform
