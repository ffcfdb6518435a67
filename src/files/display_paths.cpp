/*
 * Translates between absolute file paths and the short names shown for them, purely on the text of
 * the paths: the disk is not consulted, so a result may name nothing and links are not followed.
 * Roots named by make_roots feed both directions. display_path picks a root, strips its components
 * and composes the rest, while resolve_display_path relies on split_display_path to choose the
 * root and refuse escapes before it joins the parts.
 */
#include "files/display_paths.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/paths.h"

namespace files {
namespace fs = std::filesystem;

namespace {

// The components of a path: "/" first for an absolute path, then the names;
// empty parts and "." parts after the first are skipped.
std::vector<std::string_view> components(std::string_view text) {
    // "/a//b/./c" gives "/", "a", "b", "c", while "./a" keeps its leading ".". The views point
    // into `text`, which must outlive them. ".." is kept as an ordinary part.
    std::vector<std::string_view> out;
    if (text.starts_with('/')) out.push_back("/");
    std::size_t at = 0;
    while (at <= text.size()) {
        auto end = text.find('/', at);
        if (end == std::string_view::npos) end = text.size();
        auto part = text.substr(at, end - at);
        if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
        at = end + 1;
    }
    return out;
}

}  // namespace

bool path_holds(const fs::path& folder, const fs::path& path) { return platform::lexically_holds(folder, path); }

std::vector<WorkspaceRoot> make_roots(const std::vector<RootFolder>& folders) {
    std::vector<WorkspaceRoot> roots;
    auto taken = [&](const std::string& name) {
        return std::ranges::any_of(roots, [&](const WorkspaceRoot& r) { return r.name == name; });
    };
    for (const auto& folder : folders) {
        std::string base;
        if (folder.label) {
            base = *folder.label;
        } else {
            auto parts = components(folder.path.native());
            if (!parts.empty() && parts.back() != "/") base = base::lossy_utf8(parts.back());
        }
        if (base.empty()) base = "folder";
        auto name = base;
        // Each candidate is checked against the names already given, not just the bases: folders
        // "app", "app" and one labelled "app 2" become "app", "app 2" and "app 2 2".
        for (int n = 2; taken(name); ++n) name = fmt::format("{} {}", base, n);
        roots.push_back({.name = name, .path = folder.path});
    }
    return roots;
}

std::string compose_display_path(std::size_t root_count, const WorkspaceRoot& root, std::string_view relative) {
    if (root_count < 2) return std::string(relative);
    if (relative.empty()) return root.name;
    return root.name + "/" + std::string(relative);
}

std::optional<std::string> display_path(const std::vector<WorkspaceRoot>& roots, const fs::path& path) {
    const WorkspaceRoot* best = nullptr;
    // Roots that hold the same path lie one within another, so the longer text stands for the
    // deeper root.
    for (const auto& root : roots)
        if (path_holds(root.path, path) && (!best || root.path.native().size() >= best->path.native().size()))
            best = &root;
    if (!best) return std::nullopt;
    auto parts = components(path.native());
    auto skip = components(best->path.native()).size();
    std::string relative;
    for (std::size_t i = skip; i < parts.size(); ++i) {
        if (!relative.empty()) relative += '/';
        relative += parts[i];
    }
    return compose_display_path(roots.size(), *best, base::lossy_utf8(relative));
}

// The returned pointer goes into `roots` and the view into `display`, so both must outlive the
// result.
std::optional<std::pair<const WorkspaceRoot*, std::string_view>> split_display_path(
    const std::vector<WorkspaceRoot>& roots, std::string_view display) {
    if (roots.empty()) return std::nullopt;
    const WorkspaceRoot* root = &roots.front();
    std::string_view relative = display;
    if (roots.size() > 1) {
        auto slash = display.find('/');
        auto name = display.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : display.substr(slash + 1);
        root = nullptr;
        for (const auto& r : roots)
            if (r.name == name) {
                root = &r;
                break;
            }
        if (!root) return std::nullopt;
    }
    // With several roots, "app//etc" leaves "/etc" here and is refused, as is an absolute path
    // under a single root.
    if (relative.starts_with('/')) return std::nullopt;
    for (std::size_t at = 0; at <= relative.size();) {
        auto end = relative.find('/', at);
        if (end == std::string_view::npos) end = relative.size();
        // Just a whole ".." part is refused, even where "a/../b" would stay inside; a name such as
        // "..b" passes.
        if (relative.substr(at, end - at) == "..") return std::nullopt;
        at = end + 1;
    }
    return std::pair{root, relative};
}

std::optional<fs::path> resolve_display_path(const std::vector<WorkspaceRoot>& roots, std::string_view display) {
    auto split = split_display_path(roots, display);
    if (!split) return std::nullopt;
    fs::path out = split->first->path;
    auto relative = split->second;
    for (std::size_t at = 0; at <= relative.size();) {
        auto end = relative.find('/', at);
        if (end == std::string_view::npos) end = relative.size();
        auto part = relative.substr(at, end - at);
        // Appending an empty part would leave a trailing slash on the path, so "src//./a.cpp"
        // under /w becomes /w/src/a.cpp.
        if (!part.empty() && part != ".") out /= std::string(part);
        at = end + 1;
    }
    return out;
}

}  // namespace files
