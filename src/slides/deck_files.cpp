#include "slides/deck_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "artifacts/manifest.h"
#include "base/utf8.h"
#include "platform/beneath.h"
#include "platform/folders.h"
#include "slides/error.h"
#include "slides/looks.h"

namespace slides {
namespace fs = std::filesystem;

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string mark_of(std::string_view bytes) { return fmt::format("{:016x}", fnv1a(bytes)); }

std::string mark_of(const Content& content) { return content ? mark_of(std::string_view(*content)) : std::string(); }

bool is_page_file(std::string_view path) {
    if (path == "deck.json" || path == "deck.css") return true;
    if (!path.starts_with("slides/") || !path.ends_with(".html")) return false;
    const std::string_view stem = path.substr(7, path.size() - 12);
    if (stem.empty() || stem.size() > 80 || path.size() < 13) return false;
    for (const char c : stem) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

base::Result<std::string> safe_relative_path(std::string_view name) {
    auto refuse = [&] {
        return base::fail(SlidesError::NotAPageFile, fmt::format("{} is not a file of the deck", name));
    };
    if (name.empty() || name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.front() == '/')
        return refuse();
    std::size_t from = 0;
    while (from <= name.size()) {
        std::size_t end = name.find('/', from);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(from, end - from);
        if (part.empty() || part.front() == '.') return refuse();
        from = end + 1;
    }
    return std::string(name);
}

namespace {

// Only these say that a file is not there; any other failure passes.
bool means_gone(int error) { return error == ENOENT || error == ENOTDIR; }

base::Error read_failure(const fs::path& path, int error) {
    return base::Error(SlidesError::Write, fmt::format("{}: {}", path.string(), std::strerror(error)));
}

bool means_gone(const base::Error& error) {
    // A folder that leads out of the deck's root holds nothing of the deck.
    return error.is(platform::PlatformErrorKind::NotFound) || error.is(platform::PlatformErrorKind::Refused);
}

// The file's bytes, none when it is absent, or the error of a reading that
// failed. Opened relative to its folder's descriptor, and not followed when
// it is a link: the deck's files stay inside its folder. Never blocks on a
// pipe that stands where a file should.
// `shown` names the file in an error; made only then.
template <class Shown>
base::Result<bool> read_one(int folder, const char* name, const Shown& shown, std::string& bytes) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (means_gone(errno) || errno == ELOOP) return false;
        return base::fail(read_failure(shown(), errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return base::fail(read_failure(shown(), errno));
    if (!S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > page_file_limit) return false;
    // One byte more than the size asks whether the file grew while it was read.
    bytes.resize(std::size_t(info.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(std::min<std::size_t>(bytes.size() * 2, page_file_limit + 1));
        const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return base::fail(read_failure(shown(), errno));
        if (got == 0) break;
        have += std::size_t(got);
        if (have > page_file_limit) return false;
    }
    bytes.resize(have);
    return true;
}

// Bytes the deck already holds are taken as they are; only new ones are
// checked and copied.
void keep(FileMap& files, const FileMap* known, const std::string& name, const std::string& bytes) {
    if (known)
        if (auto held = known->find(name); held != known->end() && held->second && *held->second == bytes) {
            files.emplace_hint(files.end(), name, held->second);
            return;
        }
    if (base::is_valid_utf8(bytes)) files[name] = std::make_shared<const std::string>(bytes);
}

// A folder of the deck to read files in, reached from the deck's root
// without leaving it; none with the reason when it cannot be opened.
struct Folder {
    platform::UniqueFd fd;
    std::optional<base::Error> error;
    Folder(const fs::path& site, const fs::path& relative) {
        auto opened = platform::open_folder_beneath(deck_root(site), site / relative);
        if (opened)
            fd = std::move(*opened);
        else
            error = std::move(opened.error());
    }
    bool gone() const { return error && means_gone(*error); }
};

struct Reader {
    const fs::path& site;
    const FileMap* known;
    FolderReading& reading;
    std::string buffer;

    void read(int folder, const std::string& name, const char* relative) {
        auto read = read_one(
            folder, relative, [&] { return site / name; }, buffer);
        if (!read)
            reading.failed.emplace_back(name, std::move(read.error()));
        else if (*read)
            keep(reading.files, known, name, buffer);
    }
};

}  // namespace

fs::path deck_root(const fs::path& site) { return site.has_parent_path() ? site.parent_path() : fs::path("."); }

void load_deck_file(const fs::path& site, FileMap& map, const std::string& name) {
    std::string bytes;
    const fs::path path = site / name;
    const Folder folder(site, fs::path(name).parent_path());
    if (!folder.fd) return;
    auto read = read_one(
        folder.fd.get(), path.filename().c_str(), [&] { return path; }, bytes);
    if (read && *read) keep(map, nullptr, name, bytes);
}

FolderReading read_deck_folder(const fs::path& site, const FileMap* known) {
    FolderReading reading;
    Reader reader{site, known, reading, {}};
    const Folder top(site, {});
    if (top.error && !top.gone()) {
        for (const char* name : {"deck.json", "deck.css"}) reading.failed.emplace_back(name, *top.error);
        reading.slides_unlisted = *top.error;
        return reading;
    }
    if (top.error) return reading;
    reader.read(top.fd.get(), "deck.json", "deck.json");
    reader.read(top.fd.get(), "deck.css", "deck.css");
    const Folder slides(site, "slides");
    if (slides.error) {
        if (!slides.gone()) reading.slides_unlisted = *slides.error;
        return reading;
    }
    // The listing gets a descriptor of its own, opened for reading from the
    // one that was reached: closing it leaves ours open.
    const int listing_fd = ::openat(slides.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (!listing) {
        const int error = errno;
        if (listing_fd >= 0) ::close(listing_fd);
        reading.slides_unlisted = read_failure(site / "slides", error);
        return reading;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = std::string("slides/") + entry->d_name;
        if (is_page_file(name)) names.push_back(std::move(name));
        errno = 0;
    }
    const int listed = errno;
    ::closedir(listing);
    if (listed != 0) {
        reading.slides_unlisted = read_failure(site / "slides", listed);
        return reading;
    }
    // In name order, so that the map is built from its end.
    std::ranges::sort(names);
    for (const std::string& name : names) reader.read(slides.fd.get(), name, name.c_str() + 7);
    return reading;
}

FileMap read_page_files(const fs::path& site) { return read_deck_folder(site).files; }

base::Result<void> write_page_file(const fs::path& site, std::string_view name,
                                   const std::optional<std::string_view>& content) {
    QM_TRY(safe_relative_path(name));
    const fs::path path = site / std::string(name);
    if (content) {
        if (auto written = artifacts::write_file_beneath(deck_root(site), path, *content); !written)
            return base::fail(std::move(written.error()).context(fmt::format("could not change {}", name)));
        return {};
    }
    // The entry itself goes, in the folder reached from the root: never a
    // file that a link on the way leads to.
    const Folder folder(site, fs::path(std::string(name)).parent_path());
    if (folder.error) {
        if (folder.error->is(platform::PlatformErrorKind::NotFound)) return {};
        return base::fail(base::Error(*folder.error).context(fmt::format("could not remove {}", name)));
    }
    if (::unlinkat(folder.fd.get(), path.filename().c_str(), 0) != 0 && errno != ENOENT)
        return base::fail(SlidesError::Write,
                          fmt::format("could not remove {}: {}", path.string(), std::strerror(errno)));
    return {};
}

base::Result<void> write_starting_files(const fs::path& site, std::string_view title, std::string_view look_id) {
    for (const auto& [name, bytes] : new_deck_files(title, look_id))
        if (auto written = artifacts::write_file_beneath(deck_root(site), site / name, bytes); !written)
            return base::fail(std::move(written.error()));
    return {};
}

}  // namespace slides
