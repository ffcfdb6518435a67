// Compiled in one batch with a door; its own call is its own.
#include <fcntl.h>

int planted_batch_member(const char* path) { return ::openat(AT_FDCWD, path, O_RDONLY); }
