#pragma once

// The include check: every component includes only its own headers and
// those of components of lower levels. The links a component declares are
// checked when CMake configures; headers are not, since a header can be
// reached through the include path without a link, so this reads the
// sources themselves, and the links added after a declaration, which the
// build lists for it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace include_check {

enum class CheckErrorKind {
    // The file of component levels does not read.
    Levels = 1,
    // The source tree cannot be read.
    Tree,
    // The file of component links does not read.
    Links,
};
constexpr std::string_view error_domain(CheckErrorKind) { return "include_check"; }

struct Component {
    int level = 0;
    // Relative to the source root, with "/" between parts.
    std::string folder;
    std::string target;
};

// One link that the build made from one of its targets to another.
struct Link {
    std::string from;
    std::string to;
};

struct Violation {
    // Relative to the source root.
    std::string file;
    std::size_t line = 0;
    std::string message;
};

// Reads the lines "<level> <folder> <target>" that the build writes; blank
// lines are skipped.
base::Result<std::vector<Component>> read_levels(std::string_view text);

// Reads the lines "<target> <linked target>" that the build writes; blank
// lines are skipped.
base::Result<std::vector<Link>> read_links(std::string_view text);

// Every link from a component to another of the same or a higher level, by
// whatever call it was made (the level test of the component declaration
// sees only its own list), directly or through targets of other names in
// between (a helper library a component links, which links a higher one).
// A testing library qm_<name>_testing stands at its component's level and
// may link that component; links from targets of neither kind are followed
// only on such a way. The violations name no file: CMake keeps no place for
// a link.
std::vector<Violation> check_links(const std::vector<Component>& components, const std::vector<Link>& links);

// The component that holds a file given relative to the source root: the one
// with the longest folder that contains it; none for shared helpers outside
// every component.
const Component* owner_of(const std::vector<Component>& components, std::string_view file);

// Every include of every source under `root` that reaches a component other
// than the file's own at the same or a higher level, in file and line order.
// A quoted include is looked up beside the file first, then under the root;
// one in angle brackets, when its first folder is a component's, under the
// root only (the compiler finds it there through the component's include
// path). One found in neither (a test's extra include folder, a system
// header) is not checked.
base::Result<std::vector<Violation>> check_tree(const std::filesystem::path& root,
                                                const std::vector<Component>& components);

}  // namespace include_check
