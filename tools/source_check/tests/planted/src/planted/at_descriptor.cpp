// A look from an open folder walks the path it is given and follows its
// links as a look by name does.
#include <sys/stat.h>
#include <unistd.h>

long planted_at_descriptor(int folder) {
    struct stat facts {};
    char target[64];
    return ::fstatat(folder, "a/../../b", &facts, 0) + ::readlinkat(folder, "link", target, sizeof target);
}
