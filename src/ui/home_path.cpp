#include "ui/home_path.h"

#include <string_view>

#include "base/utf8.h"
#include "platform/environment.h"

namespace ui {

namespace {

// Where the next component of the text starts at or after `at`, past any
// run of separators.
std::size_t skip_separators(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == '/') ++at;
    return at;
}

}  // namespace

std::string home_path_label(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
    std::string text = base::lossy_utf8(path.native());
    if (!home || home->empty() || text.empty()) return text;
    std::string_view h = home->native();
    std::string_view p = text;
    // Both must be absolute or both relative, and the home folder must name
    // at least one folder: "/" would make every path "~".
    if ((h.front() == '/') != (p.front() == '/')) return text;
    std::size_t hi = skip_separators(h, 0);
    std::size_t pi = skip_separators(p, 0);
    if (hi == h.size()) return text;
    while (hi < h.size()) {
        pi = skip_separators(p, pi);
        std::size_t h_end = std::min(h.find('/', hi), h.size());
        std::size_t p_end = std::min(p.find('/', pi), p.size());
        if (h.substr(hi, h_end - hi) != p.substr(pi, p_end - pi)) return text;
        hi = skip_separators(h, h_end);
        pi = p_end;
    }
    std::size_t rest = skip_separators(p, pi);
    if (rest == p.size()) return "~";
    return "~/" + std::string(p.substr(rest));
}

std::string home_path_label(const std::filesystem::path& path) {
    std::optional<std::filesystem::path> home;
    if (auto value = platform::env_var("HOME")) home = std::filesystem::path(*value);
    return home_path_label(path, home);
}

}  // namespace ui
