#pragma once

// The include check: every component includes only its own headers and
// those of components of lower levels. Linking is checked when CMake
// configures; headers are not, since a header can be reached through the
// include path without a link, so this reads the sources themselves.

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
};
constexpr std::string_view error_domain(CheckErrorKind) { return "include_check"; }

struct Component {
    int level = 0;
    // Relative to the source root, with "/" between parts.
    std::string folder;
    std::string target;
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

// The component that holds a file given relative to the source root: the one
// with the longest folder that contains it; none for shared helpers outside
// every component.
const Component* owner_of(const std::vector<Component>& components, std::string_view file);

// Every quoted include of every source under `root` that reaches a component
// other than the file's own at the same or a higher level, in file and line
// order. An include is looked up beside the file first, then under the root;
// one found in neither (a test's extra include folder) is not checked.
base::Result<std::vector<Violation>> check_tree(const std::filesystem::path& root,
                                                const std::vector<Component>& components);

}  // namespace include_check
