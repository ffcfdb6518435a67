#include "platform/path_facts.h"

#include <cerrno>

#include "base/errno_text.h"
#include "platform/drive_map.h"
#include "platform/folders.h"

namespace platform {

base::Result<struct stat> path_facts(const std::filesystem::path& path, Links links) {
    QM_TRY(guard_look(path, "path_facts"));
    struct stat facts {};
    const int looked = links == Links::Refused ? ::lstat(path.c_str(), &facts) : ::stat(path.c_str(), &facts);
    if (looked != 0) {
        const int error = errno;
        return base::fail(
            base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                        path.string() + ": " + base::errno_text(error)));
    }
    return facts;
}

bool names_anything(const std::filesystem::path& path) { return path_facts(path, Links::Refused).has_value(); }

}  // namespace platform
