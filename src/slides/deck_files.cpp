#include "slides/deck_files.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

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

void load_deck_file(const fs::path& site, FileMap& map, const std::string& name) {
    const fs::path path = site / name;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) return;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > page_file_limit) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string bytes(size, '\0');
    in.read(bytes.data(), std::streamsize(size));
    if (std::uint64_t(in.gcount()) != size) return;
    // One more byte means the file grew while it was read: leave it for the next reading.
    if (in.peek() != std::char_traits<char>::eof()) return;
    if (!base::is_valid_utf8(bytes)) return;
    map[name] = std::make_shared<const std::string>(std::move(bytes));
}

FileMap read_page_files(const fs::path& site) {
    FileMap map;
    load_deck_file(site, map, "deck.json");
    load_deck_file(site, map, "deck.css");
    std::error_code error;
    for (fs::directory_iterator it(site / "slides", error), end; !error && it != end; it.increment(error)) {
        const std::string name = "slides/" + it->path().filename().string();
        if (is_page_file(name)) load_deck_file(site, map, name);
    }
    return map;
}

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
