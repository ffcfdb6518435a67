// Each call here is banned behind a macro.
#include <fcntl.h>

#include <cstdio>
#include <fstream>

#include "platform/root.h"

#define OPEN_FOR_READING(path) open(path, O_RDONLY)
#define STREAM_OF std::ifstream
#define QUIETLY(call) (call)
// The one name of the folder factory, pasted from two.
#define NAMED(path) platform::NamedFolder::user_##named(path)

int planted_macro(const char* path) {
    STREAM_OF in(path);
    std::FILE* file = QUIETLY(fopen64(path, "r"));
    const platform::NamedFolder named = NAMED(path);
    return OPEN_FOR_READING(path) + (file != nullptr) + in.is_open() + named.path().empty();
}
