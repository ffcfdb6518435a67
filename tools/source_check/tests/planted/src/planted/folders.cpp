// Each call here makes folders by a path, under a name of its own.
#include <filesystem>
#include <system_error>

namespace made = std::filesystem;

bool planted_folders(const made::path& path) {
    using std::filesystem::create_directories;
    bool (*one)(const made::path&, std::error_code&) = &made::create_directory;
    std::error_code error;
    return create_directories(path / "a", error) || one(path / "b", error);
}
