// Checks that no component of the source tree includes a header of a
// component of its own or a higher level. Run by the tests as
//   qm_include_check <component levels file> <source root>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "include_check.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "Usage: qm_include_check <component levels file> <source root>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fmt::print(stderr, "The component levels file {} cannot be read.\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto components = include_check::read_levels(text.str());
    if (!components) {
        fmt::print(stderr, "{}\n", components.error().with_causes());
        return 2;
    }
    auto violations = include_check::check_tree(argv[2], *components);
    if (!violations) {
        fmt::print(stderr, "{}\n", violations.error().with_causes());
        return 2;
    }
    for (const include_check::Violation& v : *violations)
        fmt::print("{}/{}:{}: {}\n", argv[2], v.file, v.line, v.message);
    if (!violations->empty()) {
        fmt::print("Includes that point up or sideways: {}.\n", violations->size());
        return 1;
    }
    fmt::print("Every include of the {} components points down or stays inside its own component.\n",
               components->size());
    return 0;
}
