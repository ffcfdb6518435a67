// A component's own code kept in a folder named `tests`: compiled into the
// component's library, it is the program's.
#include <cstdio>

bool planted_kept_beside(const char* path) { return std::fopen(path, "r") != nullptr; }
