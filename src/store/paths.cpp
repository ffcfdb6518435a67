/*
 * Works out where the program keeps its files and tells whether a path lies among its copies of
 * repositories. Nearly all of it starts from data_dir, which looks at the environment on each
 * call. The copies location is read from a small text file once and then held in a process-wide
 * cache, which set_copies_location also updates; the canonical form of the roots is kept in a
 * second memo with a lock of its own. A check such as is_copy_path gets the canonical roots first
 * and then compares paths by their text alone.
 */
#include "store/paths.h"

#include <mutex>
#include <shared_mutex>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "store/sqlite.h"

namespace store {

namespace fs = std::filesystem;

namespace {

// Iterating a path yields an empty last part for a trailing separator; that and "." are dropped,
// so "/a/./b/" and "/a/b" both give "/", "a", "b". A ".." is kept, so "/a/../b" does not equal
// "/b".
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path) {
        std::string text = part.string();
        if (text.empty() || text == ".") continue;
        out.push_back(std::move(text));
    }
    return out;
}

// Compares pairwise: the same roots in another order count as different.
bool same_roots(const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_path(a[i], b[i])) return false;
    return true;
}

// An empty location means that the file has not been consulted yet, not that there is no location.
struct CopiesCache {
    std::shared_mutex lock;
    std::optional<fs::path> location;
};
CopiesCache& copies_cache() {
    static CopiesCache cache;
    return cache;
}

// Holds one pair, the roots as written and their canonical form. A changed copies location no
// longer matches the first half, so the pair needs no explicit clearing.
struct RootsMemo {
    std::mutex lock;
    std::optional<std::pair<std::vector<fs::path>, std::vector<fs::path>>> memo;
};
RootsMemo& roots_memo() {
    static RootsMemo memo;
    return memo;
}

fs::path copies_location_file() { return data_dir() / "copies-location"; }

// Gives none for a file that cannot be read, is not UTF-8, is blank or holds a relative path; the
// caller then falls back to the data folder.
std::optional<fs::path> read_copies_location_file() {
    auto read = platform::read_named_file(copies_location_file(), 64 * 1024);
    if (!read) return std::nullopt;
    std::string text = std::move(*read);
    // path_text turns invalid bytes into U+FFFD, so text that comes back changed was not valid.
    if (path_text(fs::path(text)) != text) return std::nullopt;  // not UTF-8
    std::string trimmed(base::trim_unicode_space(text));
    if (trimmed.empty() || trimmed.front() != '/') return std::nullopt;
    return fs::path(trimmed);
}

}  // namespace

fs::path data_dir() {
    if (auto value = platform::env_var("QUILLMARCH_DATA_DIR")) return fs::path(*value);
    if (auto home = platform::data_home()) return *home / "Quillmarch";
    return platform::temp_dir() / "Quillmarch";
}

base::Result<platform::OwnFolder> make_data_dir() { return platform::make_own_folder(data_dir()); }

fs::path database_path() { return data_dir() / "quillmarch.db"; }
fs::path workspaces_dir() { return data_dir() / "workspaces"; }
fs::path helpers_dir() { return data_dir() / "helpers"; }

fs::path pipe_name_file(std::string_view name) { return data_dir() / (std::string(name) + ".pipe"); }

// A Unix socket address has room for only about a hundred bytes, so a long data folder cannot hold
// the socket. A path of 60 bytes still stays in the data folder, one of 61 moves out.
fs::path ipc_endpoint_path(std::string_view name) {
    fs::path in_data = data_dir() / std::string(name);
    if (in_data.native().size() <= 60) return in_data;
    if (auto runtime = platform::env_var("XDG_RUNTIME_DIR"))
        return fs::path(*runtime) / "quillmarch" / std::string(name);
    std::string user = "user";
    if (auto value = platform::env_var("USER"); value && path_text(fs::path(*value)) == *value) user = *value;
    return platform::temp_dir() / ("quillmarch-" + user) / std::string(name);
}

fs::path copies_location() {
    auto& cache = copies_cache();
    {
        // This lock must end before the unique lock below is taken: a thread that still held it
        // would wait for itself.
        std::shared_lock lock(cache.lock);
        if (cache.location) return *cache.location;
    }
    fs::path result = read_copies_location_file().value_or(data_dir());
    {
        std::unique_lock lock(cache.lock);
        cache.location = result;
    }
    return result;
}

// The folder is made first, then the file written, and the cache changed last, so a failure at
// either step leaves the cached location as it was.
base::Result<void> set_copies_location(const std::optional<fs::path>& path) {
    auto& cache = copies_cache();
    if (path) {
        if (auto made = platform::make_folders(*path); !made)
            return base::fail(std::move(made).error().with_kind(StoreErrorKind::Io));
        if (auto written = platform::replace_file(platform::Unconfined{copies_location_file()}, path_text(*path));
            !written)
            return base::fail(base::Error(StoreErrorKind::Io, written.error().message()));
        std::unique_lock lock(cache.lock);
        cache.location = *path;
        return {};
    }
    std::error_code ec;
    fs::remove(copies_location_file(), ec);
    // A file that was not there counts as removed, so resetting twice succeeds.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return base::fail(StoreErrorKind::Io, fmt::format("removing {}: {}", copies_location_file().string(),
                                                          base::errno_text(ec.value())));
    std::unique_lock lock(cache.lock);
    cache.location = data_dir();
    return {};
}

std::vector<fs::path> copies_roots() {
    fs::path location = copies_location();
    fs::path data = data_dir();
    if (same_path(location, data)) return {data};
    return {location, data};
}

// Two roots that differ as written but lead to one folder through a link give a single entry.
std::vector<fs::path> canonical_copies_roots() {
    std::vector<fs::path> roots = copies_roots();
    auto& memo = roots_memo();
    std::lock_guard lock(memo.lock);
    if (memo.memo && same_roots(memo.memo->first, roots)) return memo.memo->second;
    std::vector<fs::path> canonical;
    bool all = true;
    for (const auto& root : roots) {
        auto normalized = normalize_path(root);
        if (!normalized) {
            // One failed root keeps the result out of the memo, so the next call tries again and
            // finds a folder that has appeared since.
            all = false;
            continue;
        }
        bool seen = false;
        for (const auto& c : canonical) seen = seen || same_path(c, *normalized);
        if (!seen) canonical.push_back(*normalized);
    }
    if (all) memo.memo = std::make_pair(roots, canonical);
    return canonical;
}

// The roots are canonical but the path is compared as given: one that reaches a copy through a
// link is not recognised unless the caller has normalized it first.
bool is_copy_path(const fs::path& path) {
    for (const auto& root : canonical_copies_roots())
        if (path_starts_with(path, root)) return true;
    return false;
}

bool is_github_copy_path(const fs::path& path) {
    for (const auto& root : canonical_copies_roots())
        if (path_starts_with(path, root / "github")) return true;
    return false;
}

base::Result<fs::path> normalize_path(const fs::path& path) {
    // The links on this computer are followed, one into a network drive
    // too; below a drive's folder the path is taken as written, so that
    // matching a path to a workspace never waits on a drive.
    auto canonical = platform::canonical_until_drive(path);
    if (!canonical) return base::fail(base::Error(StoreErrorKind::Io, canonical.error().message()));
    return *canonical;
}

bool same_path(const fs::path& a, const fs::path& b) {
    if (a.is_absolute() != b.is_absolute()) return false;
    return components(a) == components(b);
}

bool path_starts_with(const fs::path& path, const fs::path& root) { return platform::lexically_holds(root, path); }

}  // namespace store
