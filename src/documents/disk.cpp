#include "documents/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/utf8.h"
#include "documents/lone_file_folder.h"
#include "platform/beneath.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "platform/unique_fd.h"

namespace documents {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

DiskStamp stamp_from(const struct stat& st) {
    const auto seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    const auto nanos = static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return DiskStamp{.modified_ns = seconds * 1'000'000'000ULL + nanos, .len = static_cast<std::uint64_t>(st.st_size)};
}

std::string system_text(int code) { return base::errno_text(code); }

// A buffer of `size` bytes that the read fills: zeroing 4 MiB first would
// cost a fifth of the read itself. What is not read is cut off again.
void size_for_reading(std::string& out, std::size_t size) {
    out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

// Reads up to `limit` bytes, retrying interrupted reads; the read stops
// at the end of the file, whatever its size said.
int read_up_to(int fd, std::string& out, std::size_t limit) {
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) {
            if (out.size() >= limit) break;
            size_for_reading(out, std::min(limit, std::max<std::size_t>(out.size() * 2, 64 * 1024)));
        }
        const ssize_t n = platform::retry_on_eintr([&] { return ::read(fd, out.data() + have, out.size() - have); });
        if (n < 0) return errno;
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    out.resize(have);
    return 0;
}

// Most files are ASCII: 64 bytes at a time, a loop the compiler turns into
// vector code, so the check costs little beside the read itself.
std::size_t ascii_prefix(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < 64; k += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i + k, 8);
            any |= word;
        }
        if (any & 0x8080808080808080ULL) break;
    }
    return i;
}

bool has_zero_byte(std::string_view bytes) {
    return std::memchr(bytes.data(), 0, std::min(bytes.size(), binary_window)) != nullptr;
}

}  // namespace

std::optional<DiskStamp> stamp_of(const fs::path& path) {
    auto facts = platform::path_facts(path);
    if (!facts) return std::nullopt;
    return stamp_from(*facts);
}

bool drop_byte_order_mark(std::string& bytes) {
    if (!std::string_view(bytes).starts_with(utf8_bom)) return false;
    bytes.erase(0, utf8_bom.size());
    return true;
}

LoadOutcome load_file(const fs::path& path) {
    const std::optional<DiskStamp> stamp = stamp_of(path);
    // A FIFO, a socket or a device at the name is refused at once rather
    // than hold the read up.
    auto opened = platform::NamedFile::open(path);
    if (!opened) {
        const base::Result<struct stat> facts = platform::path_facts(path);
        if (opened.error().is(platform::PlatformErrorKind::Refused) && facts && !S_ISREG(facts->st_mode))
            return load::Unreadable{"Not a regular file"};
        return load::Unreadable{opened.error().message()};
    }
    const std::uint64_t size = opened->size();
    const platform::UniqueFd fd = std::move(*opened).release();
    std::string bytes;
    if (size > text_limit) {
        size_for_reading(bytes, binary_window);
        if (int code = read_up_to(fd.get(), bytes, binary_window); code != 0)
            return load::Unreadable{system_text(code)};
        if (has_zero_byte(bytes)) return load::Binary{};
        return load::TooLarge{size};
    }
    // Sized from the metadata up front; one byte more tells a file that grew.
    size_for_reading(bytes, static_cast<std::size_t>(size) + 1);
    if (int code = read_up_to(fd.get(), bytes, text_limit + 1); code != 0) return load::Unreadable{system_text(code)};
    if (has_zero_byte(bytes)) return load::Binary{};
    if (bytes.size() > text_limit) return load::TooLarge{bytes.size()};

    load::Text text;
    text.stamp = stamp;
    text.bom = drop_byte_order_mark(bytes);
    const std::size_t ascii = ascii_prefix(bytes);
    if (base::is_valid_utf8(std::string_view(bytes).substr(ascii))) {
        text.text = std::move(bytes);
    } else {
        text.text = base::lossy_utf8(bytes);
        text.lossy = true;
    }
    return text;
}

namespace {

std::optional<fs::path> real_path(const fs::path& path) {
    auto real = platform::canonical_path(path);
    if (!real) return std::nullopt;
    return std::move(*real);
}

// The file itself, links resolved: an existing file's real path, a new
// file's name in its folder's real path. The write then follows no link, so
// one put on the way since cannot lead it elsewhere.
fs::path real_target(const fs::path& path) {
    if (auto real = real_path(path)) return *real;
    if (auto folder = real_path(path.has_parent_path() ? path.parent_path() : fs::path(".")))
        return *folder / path.filename();
    return path;
}

std::string not_saved_into(const fs::path& path, mode_t mode) {
    return fmt::format("{} is {}, not a plain file, so nothing was written.", path.string(),
                       platform::kind_of_special_file(mode));
}

// Whether `path` lies under the root; never for the user's own file.
bool beneath(const Within& within, const fs::path& path) {
    const auto* root = std::get_if<platform::Root>(&within);
    return root && root->place(path).has_value();
}

}  // namespace

fs::path home_folder(const DocumentHome& home) {
    if (const auto* workspace = std::get_if<InWorkspace>(&home)) return workspace->folder;
    if (const auto* lone = std::get_if<LoneFileFolder>(&home)) return lone->folder;
    return {};
}

base::Result<Within> open_home(const DocumentHome& home) {
    if (const auto* own = std::get_if<platform::Unconfined>(&home)) return Within{*own};
    if (const auto* workspace = std::get_if<InWorkspace>(&home))
        return Within{QM_TRY(platform::Root::held_folder(workspace->folder))};
    return Within{QM_TRY(open_lone_file_folder(std::get<LoneFileFolder>(home).folder))};
}

std::optional<fs::path> place_of(const fs::path& path, const Within& within) {
    fs::path place = real_target(path);
    if (beneath(within, path) && !beneath(within, place)) return std::nullopt;
    return place;
}

namespace {

// Writes bytes [from, to) of the pieces joined at their own offsets.
int write_range(int fd, const std::vector<std::string_view>& pieces, std::uint64_t from, std::uint64_t to) {
    std::uint64_t at = 0;
    for (std::string_view piece : pieces) {
        const std::uint64_t end = at + piece.size();
        if (end > from && at < to) {
            const std::uint64_t first = std::max(at, from);
            std::string_view part = piece.substr(first - at, std::min(end, to) - first);
            auto offset = static_cast<off_t>(first);
            while (!part.empty()) {
                const ssize_t n =
                    platform::retry_on_eintr([&] { return ::pwrite(fd, part.data(), part.size(), offset); });
                if (n < 0) return errno;
                if (n == 0) return EIO;
                part.remove_prefix(static_cast<std::size_t>(n));
                offset += n;
            }
        }
        at = end;
    }
    return 0;
}

// The road for a folder where no temporary file can be made: the target
// written in place, without the rename's guarantee. The room for the new
// text is taken before a byte of the old one is touched, so that a full
// disk or a size limit leaves the file as it was, its time too: the next
// save must not take this refusal for someone else's change.
int write_in_place(platform::UniqueFd fd, const std::vector<std::string_view>& pieces) {
    if (!fd) return errno;
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) return errno;
    std::uint64_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    const auto old = static_cast<std::uint64_t>(before.st_size);
    const auto undo = [&](int code) {
        if (total > old) (void)::ftruncate(fd.get(), static_cast<off_t>(old));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        (void)::futimens(fd.get(), times);
        return code;
    };
    bool tail_written = total <= old;
    if (total > 0 && ::fallocate(fd.get(), 0, 0, static_cast<off_t>(total)) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) return undo(errno);
        // Where nothing can be reserved, what lies past the old end goes
        // first: refused, it is cut off and the old bytes were never touched.
        if (!tail_written)
            if (int code = write_range(fd.get(), pieces, old, total); code != 0) return undo(code);
        tail_written = true;
    }
    if (int code = write_range(fd.get(), pieces, 0, std::min(old, total)); code != 0) return code;
    if (!tail_written)
        if (int code = write_range(fd.get(), pieces, old, total); code != 0) return code;
    if (::ftruncate(fd.get(), static_cast<off_t>(total)) != 0) return errno;
    if (::close(fd.release()) != 0) return errno;
    return 0;
}

}  // namespace

SaveOutcome save_file(const SaveRequest& request) {
    // A document is saved where it was read from: a folder swapped for a
    // link since, or a link out of the workspace, is asked about first.
    const fs::path target = real_target(request.path);
    const bool moved = request.place ? target != *request.place : !place_of(request.path, request.within);
    if (moved) return save::Moved{target, stamp_of(target)};
    const base::Result<struct stat> facts = platform::path_facts(request.path);
    const bool exists = facts.has_value();
    struct stat st {};
    if (facts) st = *facts;
    if (!exists && request.stamp && !request.explicit_save) return save::Gone{};
    // A pipe, socket or device at the name is no change to write over: the
    // save says so at once, whatever the stamp.
    if (exists && !S_ISREG(st.st_mode)) return save::Failed{not_saved_into(request.path, st.st_mode)};
    if (exists && request.stamp && stamp_from(st) != *request.stamp) return save::Changed{stamp_from(st)};
    // A rename would replace a file nobody may write: refuse it as a write
    // would be refused (also for root, who could write it).
    if (exists && ((st.st_mode & 0222) == 0 || !platform::check_writable(request.path)))
        return save::Failed{"The file is read-only."};

    std::vector<std::string_view> pieces;
    if (request.bom) pieces.push_back(utf8_bom);
    request.text.for_each_chunk(0, request.text.size(), [&](editor::Chunk chunk) {
        pieces.push_back(chunk.text);
        return true;
    });
    const mode_t mode = exists ? (st.st_mode & 07777) : 0644;
    std::optional<std::pair<uid_t, gid_t>> owner;
    if (exists) owner = std::pair{st.st_uid, st.st_gid};
    // Inside the workspace the folder is reached from it, so that a link
    // put on the way since the check leads nowhere outside.
    // Outside it the file is the user's own, written where it is.
    std::optional<platform::Place> within;
    if (beneath(request.within, target)) {
        auto place = std::get<platform::Root>(request.within).place(target);
        if (!place) return save::Failed{place.error().message()};
        within = std::move(*place);
    }
    const platform::AtomicWrite how{.mode = mode, .exact_mode = true, .owner = owner};
    auto written = within ? platform::write_file_atomically(*within, pieces, how)
                          : platform::write_file_atomically(platform::Unconfined{target}, pieces, how);
    if (!written) {
        if (!written.error().is(platform::PlatformErrorKind::Refused)) return save::Failed{written.error().message()};
        // Opened without truncating: the old bytes stay until the new ones
        // have room; without waiting, so that a pipe put there since the
        // check cannot hold the save.
        constexpr int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        platform::UniqueFd fd;
        if (!within) {
            auto opened = platform::open_named_for_writing(request.path, platform::Creating::IfMissing, 0644);
            if (!opened) return save::Failed{opened.error().message()};
            fd = std::move(*opened);
        } else {
            auto opened = platform::open_beneath(*within, flags, 0644);
            if (!opened) return save::Failed{opened.error().message()};
            fd = std::move(*opened);
            // A file of other names, which an agent can make with a link to
            // a file anywhere, would be changed under each of them: asked
            // about first, as a change on disk is.
            struct stat opened_st {};
            if (::fstat(fd.get(), &opened_st) != 0) return save::Failed{system_text(errno)};
            const FileIdentity identity{static_cast<std::uint64_t>(opened_st.st_dev),
                                        static_cast<std::uint64_t>(opened_st.st_ino)};
            if (opened_st.st_nlink > 1 && request.shared_confirmed != identity) return save::Shared{identity};
        }
        struct stat written_st {};
        if (fd && ::fstat(fd.get(), &written_st) == 0 && !S_ISREG(written_st.st_mode))
            return save::Failed{not_saved_into(request.path, written_st.st_mode)};
        if (int code = write_in_place(std::move(fd), pieces); code != 0) return save::Failed{system_text(code)};
    }
    return save::Saved{stamp_of(request.path)};
}

}  // namespace documents
