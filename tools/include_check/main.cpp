// Checks that no component of the source tree includes a header of a
// component of its own or a higher level, nor links one. Run by the tests as
//   qm_include_check <component levels file> <component links file> <source root>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "include_check.h"

namespace {

// Returns the whole content, or prints which file failed and returns nothing. `what` is the
// wording for that message, so the caller need not print its own. An empty file is no failure and
// gives an empty text.
std::optional<std::string> read_file(const char* path, std::string_view what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fmt::print(stderr, "The {} file {} cannot be read.\n", what, path);
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The exit status tells the cases apart: 0 when nothing was found, 1 when there are violations, 2
// when the check could not be carried out.
int main(int argc, char** argv) {
    if (argc != 4) {
        fmt::print(stderr, "Usage: qm_include_check <component levels file> <component links file> <source root>\n");
        return 2;
    }
    const std::optional<std::string> levels = read_file(argv[1], "component levels");
    const std::optional<std::string> links_text = read_file(argv[2], "component links");
    // Tested after both reads, so one run names both files when neither can be opened.
    if (!levels || !links_text) return 2;
    auto components = include_check::read_levels(*levels);
    if (!components) {
        fmt::print(stderr, "{}\n", components.error().with_causes());
        return 2;
    }
    auto links = include_check::read_links(*links_text);
    if (!links) {
        fmt::print(stderr, "{}\n", links.error().with_causes());
        return 2;
    }
    auto violations = include_check::check_tree(argv[3], *components);
    if (!violations) {
        fmt::print(stderr, "{}\n", violations.error().with_causes());
        return 2;
    }
    for (const include_check::Violation& v : *violations)
        fmt::print("{}/{}:{}: {}\n", argv[3], v.file, v.line, v.message);
    // The links are checked even when the includes already failed, and the status is decided after
    // both lists are printed, so one run shows everything found.
    const std::vector<include_check::Violation> upward_links = include_check::check_links(*components, *links);
    // A link violation carries no file or line, so the links file stands in their place.
    for (const include_check::Violation& v : upward_links) fmt::print("{}: {}\n", argv[2], v.message);
    if (!violations->empty() || !upward_links.empty()) {
        fmt::print("Includes and links that point up or sideways: {}.\n", violations->size() + upward_links.size());
        return 1;
    }
    // The number of components shows how much the result covers; an empty levels file would report
    // 0 here.
    fmt::print("Every include and link of the {} components points down or stays inside its own component.\n",
               components->size());
    return 0;
}
