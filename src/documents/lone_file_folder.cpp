/*
 * Wraps the path as a folder the user named and opens it.
 */
#include "documents/lone_file_folder.h"

namespace documents {

base::Result<platform::Root> open_lone_file_folder(const std::filesystem::path& folder) {
    return platform::Root::open(platform::NamedFolder::user_named(folder));
}

}  // namespace documents
