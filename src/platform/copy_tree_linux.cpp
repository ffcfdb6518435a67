#include "platform/copy_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/drive_answers.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/unique_fd.h"

namespace platform {

namespace fs = std::filesystem;

// Its own namespace: the folder's other files, built with it in one unit,
// have helpers of the same names.
namespace copying {
namespace {

// Deeper trees than this are refused rather than holding a descriptor for
// every level.
constexpr int max_depth = 256;

base::Error failed(const fs::path& path, int code) {
    return base::Error(code == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       fmt::format("{} could not be copied: {}.", path.string(), base::errno_text(code)));
}

// A drive mounted inside the tree is never entered: its top folder alone
// would wait on its server.
base::Error drive_inside(const fs::path& path) {
    return base::Error(
        PlatformErrorKind::Refused,
        fmt::format("{} is a network drive mounted inside the folder, so it is not copied.", path.string()));
}

base::Error changed(const fs::path& path) {
    return base::Error(PlatformErrorKind::Refused,
                       fmt::format("{} was replaced while it was being copied (by a link or an entry of another "
                                   "kind), so the copy stopped there rather than follow it.",
                                   path.string()));
}

base::Error taken(const fs::path& path) {
    return base::Error(PlatformErrorKind::Refused, fmt::format("{} already exists.", path.string()));
}

// Sorted, so that a copy stopped half-way has made the same entries each time.
std::vector<std::string> sorted_names_in(int folder) {
    std::vector<std::string> names = names_in_folder(folder);
    std::ranges::sort(names);
    return names;
}

std::string_view kind_name(mode_t mode) {
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISFIFO(mode)) return "a pipe";
    return "a device";
}

std::optional<std::string> read_link(int folder, const std::string& name) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// A file's or folder's entry opened without following a link: a link or
// another kind found at the name is the entry replaced since it was looked at.
bool replaced(int code) { return code == ELOOP || code == ENOTDIR || code == ENXIO || code == EISDIR; }

class Copier {
public:
    Copier(const CopyEnds& ends, const CopyRules& rules) : m_ends(ends), m_rules(rules) {}

    base::Result<void> entry(int from, const std::string& name, int to, const std::string& as, const fs::path& relative,
                             int depth) {
        const fs::path source = relative.empty() ? m_ends.from_path : m_ends.from_path / relative;
        const fs::path target = relative.empty() ? m_ends.to_path : m_ends.to_path / relative;
        const auto looked = entry_facts(from, name.c_str());
        if (!looked) return base::fail(looked.error() == EXDEV ? drive_inside(source) : failed(source, looked.error()));
        const struct stat& st = *looked;
        if (m_rules.take && !QM_TRY(m_rules.take(relative, st))) return {};
        if (S_ISLNK(st.st_mode)) return link(from, name, to, as, source, target);
        if (S_ISDIR(st.st_mode)) return folder(from, name, to, as, relative, depth, source, target);
        if (S_ISREG(st.st_mode)) return file(from, name, to, as, source, target);
        return base::fail(base::Error(PlatformErrorKind::Refused, fmt::format("{} is {}, which cannot be copied.",
                                                                              source.string(), kind_name(st.st_mode))));
    }

private:
    base::Result<void> link(int from, const std::string& name, int to, const std::string& as, const fs::path& source,
                            const fs::path& target) {
        if (!m_rules.links) return {};
        const std::optional<std::string> text = read_link(from, name);
        // EINVAL: no link any more.
        if (!text) return base::fail(errno == EINVAL ? changed(source) : failed(source, errno));
        if (::symlinkat(text->c_str(), to, as.c_str()) != 0)
            return base::fail(errno == EEXIST ? taken(target) : failed(source, errno));
        return {};
    }

    base::Result<void> folder(int from, const std::string& name, int to, const std::string& as,
                              const fs::path& relative, int depth, const fs::path& source, const fs::path& target) {
        if (depth >= max_depth)
            return base::fail(base::Error(PlatformErrorKind::Refused,
                                          fmt::format("{} lies too deep to be copied.", source.string())));
        UniqueFd in(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) return base::fail(replaced(errno) ? changed(source) : failed(source, errno));
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return base::fail(failed(source, errno));
        // The owner may always write in it while it is filled; its own mode
        // comes last.
        const mode_t mode = st.st_mode & 07777;
        if (::mkdirat(to, as.c_str(), mode | S_IRWXU) != 0)
            return base::fail(errno == EEXIST ? taken(target) : failed(source, errno));
        UniqueFd out(::openat(to, as.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out) return base::fail(replaced(errno) ? changed(target) : failed(target, errno));
        for (const std::string& child : sorted_names_in(in.get()))
            QM_TRY(entry(in.get(), child, out.get(), child, relative / child, depth + 1));
        if ((mode & S_IRWXU) != S_IRWXU && ::fchmod(out.get(), mode) != 0) return base::fail(failed(target, errno));
        return {};
    }

    base::Result<void> file(int from, const std::string& name, int to, const std::string& as, const fs::path& source,
                            const fs::path& target) {
        // O_NONBLOCK: a pipe swapped in meanwhile is never waited for.
        UniqueFd in(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!in) return base::fail(replaced(errno) ? changed(source) : failed(source, errno));
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return base::fail(failed(source, errno));
        if (!S_ISREG(st.st_mode)) return base::fail(changed(source));
        UniqueFd out(
            ::openat(to, as.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
        if (!out) return base::fail(errno == EEXIST ? taken(target) : failed(target, errno));
        if (const int code = copy_file_data(in.get(), out.get()); code != 0) return base::fail(failed(source, code));
        if (m_rules.keep_mode_and_times) {
            // The mode again, past the umask; then the times, last.
            if (::fchmod(out.get(), st.st_mode & 07777) != 0) return base::fail(failed(target, errno));
            const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
            if (::futimens(out.get(), times.data()) != 0) return base::fail(failed(target, errno));
        }
        if (::close(out.release()) != 0) return base::fail(failed(target, errno));
        return {};
    }

    const CopyEnds& m_ends;
    const CopyRules& m_rules;
};

}  // namespace
}  // namespace copying

int copy_file_data(int in, int out) {
    for (;;) {
        // In pieces a drive answers well within its deadline, so that a long
        // copy from a drive that answers is never taken for a silent one.
        const ssize_t n =
            retry_on_eintr([&] { return ::copy_file_range(in, nullptr, out, nullptr, std::size_t(16) << 20, 0); });
        if (n == 0) return 0;
        if (n > 0) {
            drive_answered();
            continue;
        }
        // Nothing was copied yet by this call: the rest goes through a buffer
        // where the file systems do not let the kernel do it.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
        break;
    }
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return ::read(in, buffer.data(), buffer.size()); });
        if (n < 0) return errno;
        if (n == 0) return 0;
        drive_answered();
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = retry_on_eintr([&] { return ::write(out, buffer.data() + done, std::size_t(n - done)); });
            if (w < 0) return errno;
            done += w;
        }
    }
}

namespace {

// `name` in the folder `at` (AT_FDCWD for a path), `shown` in what is said.
base::Result<void> hold_file_at(int file, int at, const fs::path& name, const fs::path& shown) {
    const std::string opened = fmt::format("/proc/self/fd/{}", file);
    if (::linkat(AT_FDCWD, opened.c_str(), at, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno == EEXIST) return base::fail(copying::taken(shown));
    UniqueFd out(::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return base::fail(errno == EEXIST ? copying::taken(shown) : copying::failed(shown, errno));
    // A copy that could not be finished (a full disk most often) leaves no
    // part of the file under its name, nor the room it took.
    auto give_up = [&](int code) {
        out.reset();
        (void)::unlinkat(at, name.c_str(), 0);
        return base::fail(copying::failed(shown, code));
    };
    // From the start, whoever read it before.
    if (::lseek(file, 0, SEEK_SET) < 0) return give_up(errno);
    if (const int code = copy_file_data(file, out.get()); code != 0) return give_up(code);
    if (::close(out.release()) != 0) return give_up(errno);
    return {};
}

}  // namespace

base::Result<void> hold_file_as(int file, const fs::path& target) {
    return hold_file_at(file, AT_FDCWD, target, target);
}

base::Result<void> hold_file_in(int file, int folder, const std::string& name, const fs::path& shown_folder) {
    return hold_file_at(file, folder, name, shown_folder / name);
}

base::Result<void> copy_tree_at(const CopyEnds& ends, const CopyRules& rules) {
    copying::Copier copier(ends, rules);
    return copier.entry(ends.from, ends.name, ends.to, ends.as, {}, 0);
}

}  // namespace platform
