#include "github_view/folder_size.h"

#include <sys/stat.h>

#include <set>
#include <system_error>
#include <utility>

#include "platform/path_facts.h"

namespace github_view {

std::uint64_t folder_size(const std::filesystem::path& folder) {
    std::uint64_t total = 0;
    // A file with several hard links takes its space once: removing the
    // folder frees it once.
    std::set<std::pair<dev_t, ino_t>> linked;
    std::error_code failed;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     failed);
    for (const std::filesystem::recursive_directory_iterator end; !failed && it != end; it.increment(failed)) {
        const base::Result<struct stat> facts = platform::path_facts(it->path(), platform::Links::Refused);
        if (!facts || S_ISDIR(facts->st_mode) || facts->st_size <= 0) continue;
        if (facts->st_nlink > 1 && !linked.emplace(facts->st_dev, facts->st_ino).second) continue;
        total += static_cast<std::uint64_t>(facts->st_size);
    }
    return total;
}

}  // namespace github_view
