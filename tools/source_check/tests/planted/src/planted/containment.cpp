// Each call here takes the part of a path below a folder by hand, under a
// name of its own.
#include <filesystem>
#include <system_error>

namespace where = std::filesystem;

bool planted_containment(const where::path& folder, const where::path& path) {
    using std::filesystem::relative;
    where::path (*near)(const where::path&, const where::path&) = &where::proximate;
    std::error_code error;
    const where::path rest = relative(path, folder, error);
    return !rest.empty() && *rest.begin() != ".." && !near(path, folder).empty() &&
           !path.lexically_proximate(folder).empty();
}
