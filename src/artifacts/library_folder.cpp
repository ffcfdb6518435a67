/*
 * Passes the library's path on as a user-named folder to hold.
 */
#include "artifacts/library_folder.h"

namespace artifacts {

base::Result<platform::Root> hold_library(const std::filesystem::path& library) {
    return platform::Root::hold(platform::NamedFolder::user_named(library));
}

}  // namespace artifacts
