// Each call here is banned behind a macro.
#include <fcntl.h>

#include <cstdio>
#include <fstream>

#define OPEN_FOR_READING(path) open(path, O_RDONLY)
#define STREAM_OF std::ifstream
#define QUIETLY(call) (call)

int planted_macro(const char* path) {
    STREAM_OF in(path);
    std::FILE* file = QUIETLY(fopen64(path, "r"));
    return OPEN_FOR_READING(path) + (file != nullptr) + in.is_open();
}
