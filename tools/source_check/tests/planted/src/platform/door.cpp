// The door itself names what it opens.
#include <fcntl.h>

#include <filesystem>

int planted_door(const char* path) { return std::filesystem::exists(path) ? ::open(path, O_RDONLY) : -1; }
