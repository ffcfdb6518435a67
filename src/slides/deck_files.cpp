#include "slides/deck_files.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "artifacts/manifest.h"
#include "base/utf8.h"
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

// The file's bytes, none when it is absent, or the error of a reading that failed.
base::Result<std::optional<std::string>> read_one(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (means_gone(errno)) return std::nullopt;
        return base::fail(read_failure(path, errno));
    }
    // A link is not followed: the deck's files stay inside its folder.
    if (!S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > page_file_limit) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (means_gone(errno) || errno == ELOOP) return std::nullopt;
        return base::fail(read_failure(path, errno));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return base::fail(read_failure(path, error));
        }
        if (got == 0) break;
        bytes.append(buffer, std::size_t(got));
        // Grown past what a deck holds while it was read.
        if (bytes.size() > page_file_limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    if (!base::is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
}

void read_into(const fs::path& site, FolderReading& reading, const std::string& name) {
    auto read = read_one(site / name);
    if (!read)
        reading.failed.emplace_back(name, std::move(read.error()));
    else if (*read)
        reading.files[name] = std::make_shared<const std::string>(std::move(**read));
}

}  // namespace

void load_deck_file(const fs::path& site, FileMap& map, const std::string& name) {
    auto read = read_one(site / name);
    if (read && *read) map[name] = std::make_shared<const std::string>(std::move(**read));
}

FolderReading read_deck_folder(const fs::path& site) {
    FolderReading reading;
    read_into(site, reading, "deck.json");
    read_into(site, reading, "deck.css");
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(site / "slides", error), end; !error && it != end; it.increment(error)) {
        std::string name = "slides/" + it->path().filename().string();
        if (is_page_file(name)) names.push_back(std::move(name));
    }
    if (error && !means_gone(error.value())) {
        reading.slides_unlisted = read_failure(site / "slides", error.value());
        return reading;
    }
    for (const std::string& name : names) read_into(site, reading, name);
    return reading;
}

FileMap read_page_files(const fs::path& site) { return read_deck_folder(site).files; }

base::Result<void> write_page_file(const fs::path& site, std::string_view name,
                                   const std::optional<std::string_view>& content) {
    QM_TRY(safe_relative_path(name));
    const fs::path path = site / std::string(name);
    if (content) {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) return base::fail(SlidesError::Write, error.message());
        if (auto written = artifacts::write_file_atomically(path, *content); !written)
            return base::fail(std::move(written.error()).context(fmt::format("could not change {}", name)));
        return {};
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return base::fail(SlidesError::Write,
                          fmt::format("could not remove {}: {}", path.string(), std::strerror(errno)));
    return {};
}

base::Result<void> write_starting_files(const fs::path& site, std::string_view title, std::string_view look_id) {
    for (const auto& [name, bytes] : new_deck_files(title, look_id))
        if (auto written = artifacts::write_file_atomically(site / name, bytes); !written)
            return base::fail(std::move(written.error()));
    return {};
}

}  // namespace slides
