#include "app/pending.h"

#include <cstdio>

#include "store/records.h"
#include "store/sqlite.h"

namespace app::pending {

// No network drives can be mapped yet, so every folder is local.
std::optional<NetworkDrive> map_local_path(const std::filesystem::path&) { return std::nullopt; }

}  // namespace app::pending
