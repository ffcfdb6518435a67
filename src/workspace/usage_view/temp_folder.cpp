#include "workspace/usage_view/temp_folder.h"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace workspace {

namespace {

// The root ("/") when the path is absolute, then every non-empty name.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!path.empty() && path.front() == '/') parts.emplace_back("/");
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

}  // namespace

std::optional<std::size_t> path_prefix_depth(std::string_view prefix, std::string_view path) {
    const std::vector<std::string_view> head = components(prefix);
    const std::vector<std::string_view> whole = components(path);
    if (head.empty() || head.size() > whole.size()) return std::nullopt;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (head[i] != whole[i]) return std::nullopt;
    return head.size();
}

bool is_temp_folder(std::string_view path) {
    static constexpr std::array<std::string_view, 5> fixed = {"/tmp", "/private/tmp", "/var/tmp",
                                                              "/private/var/folders", "/var/folders"};
    for (std::string_view folder : fixed)
        if (path_prefix_depth(folder, path)) return true;
    // The throwing form ends the program when TMPDIR names a missing or a
    // relative folder; an error only leaves this test out.
    std::error_code error;
    const std::filesystem::path own = std::filesystem::temp_directory_path(error);
    if (error || own.empty()) return false;
    return path_prefix_depth(own.native(), path).has_value();
}

}  // namespace workspace
