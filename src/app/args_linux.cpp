#include "app/cli.h"

namespace app {

// Linux hands arguments over exactly as they were given, so there is nothing
// to mend: a trailing double quote is part of the argument.
std::vector<std::string> collect_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace app
