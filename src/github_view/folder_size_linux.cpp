#include "github_view/folder_size.h"

#include <sys/stat.h>

#include <system_error>

namespace github_view {

std::uint64_t folder_size(const std::filesystem::path& folder) {
    std::uint64_t total = 0;
    std::error_code failed;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     failed);
    for (const std::filesystem::recursive_directory_iterator end; !failed && it != end; it.increment(failed)) {
        struct stat facts {};
        if (::lstat(it->path().c_str(), &facts) == 0 && !S_ISDIR(facts.st_mode) && facts.st_size > 0)
            total += static_cast<std::uint64_t>(facts.st_size);
    }
    return total;
}

}  // namespace github_view
