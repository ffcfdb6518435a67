// A door compiled in one batch with a file that is none.
#include <fcntl.h>

int planted_batch_door(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }
