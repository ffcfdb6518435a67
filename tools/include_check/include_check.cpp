#include "include_check.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace include_check {
namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < s.size()) {
        const auto start = s.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        auto end = s.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        at = end;
    }
    return out;
}

// The quoted name of an include directive, or empty for any other line
// (angle-bracket includes name headers outside the tree).
std::string_view quoted_include(std::string_view line) {
    line = trim(line);
    if (!line.starts_with('#')) return {};
    line = trim(line.substr(1));
    if (!line.starts_with("include")) return {};
    line = trim(line.substr(7));
    if (!line.starts_with('"')) return {};
    const auto close = line.find('"', 1);
    if (close == std::string_view::npos) return {};
    return line.substr(1, close - 1);
}

bool is_source(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc";
}

bool inside(std::string_view file, std::string_view folder) {
    if (folder.empty() || folder == ".") return true;
    return file.size() > folder.size() && file.starts_with(folder) && file[folder.size()] == '/';
}

// The included file relative to the root, when it is inside the tree.
std::optional<std::string> resolve(const std::filesystem::path& root, const std::filesystem::path& including,
                                   std::string_view name) {
    std::error_code ec;
    for (const std::filesystem::path& base : {including.parent_path(), root}) {
        const std::filesystem::path candidate = (base / name).lexically_normal();
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        const std::filesystem::path relative = candidate.lexically_relative(root);
        if (relative.empty() || *relative.begin() == "..") return std::nullopt;
        return relative.generic_string();
    }
    return std::nullopt;
}

}  // namespace

base::Result<std::vector<Component>> read_levels(std::string_view text) {
    std::vector<Component> components;
    std::size_t number = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++number;
        if (line.empty()) continue;
        const std::vector<std::string_view> parts = words(line);
        Component component;
        const std::string_view level = parts.empty() ? std::string_view{} : parts[0];
        const auto [end, ec] = std::from_chars(level.data(), level.data() + level.size(), component.level);
        if (parts.size() != 3 || ec != std::errc{} || end != level.data() + level.size())
            return base::fail(
                CheckErrorKind::Levels,
                fmt::format("Line {} of the component levels is not a level, a folder and a target.", number));
        component.folder = std::string(parts[1]);
        component.target = std::string(parts[2]);
        components.push_back(std::move(component));
    }
    return components;
}

const Component* owner_of(const std::vector<Component>& components, std::string_view file) {
    const Component* best = nullptr;
    for (const Component& component : components) {
        if (!inside(file, component.folder)) continue;
        if (!best || component.folder.size() > best->folder.size()) best = &component;
    }
    return best;
}

base::Result<std::vector<Violation>> check_tree(const std::filesystem::path& root,
                                                const std::vector<Component>& components) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && is_source(it->path())) files.push_back(it->path());
    }
    if (ec)
        return base::fail(CheckErrorKind::Tree,
                          fmt::format("The source tree {} cannot be read: {}.", root.string(), ec.message()));
    std::ranges::sort(files);

    std::vector<Violation> violations;
    for (const std::filesystem::path& path : files) {
        const std::string file = path.lexically_relative(root).generic_string();
        const Component* own = owner_of(components, file);
        if (!own) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return base::fail(CheckErrorKind::Tree, fmt::format("The source file {} cannot be read.", path.string()));
        std::string line;
        std::size_t number = 0;
        while (std::getline(in, line)) {
            ++number;
            const std::string_view name = quoted_include(line);
            if (name.empty()) continue;
            const std::optional<std::string> included = resolve(root, path, name);
            if (!included) continue;
            const Component* other = owner_of(components, *included);
            if (!other || other == own || other->level < own->level) continue;
            violations.push_back(
                {file, number,
                 fmt::format("{} (level {}) includes {} of {} (level {}); a component includes only its own headers "
                             "and those of lower levels.",
                             own->target, own->level, name, other->target, other->level)});
        }
    }
    return violations;
}

}  // namespace include_check
