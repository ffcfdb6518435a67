#include "platform/folder_above.h"

#include <fmt/format.h>

#include "platform/folders.h"
#include "platform/paths.h"

namespace platform {

namespace fs = std::filesystem;

base::Result<Root> open_folder_above(const Root& held, const fs::path& above) {
    const auto refused = [&] {
        return base::fail(base::Error(PlatformErrorKind::Refused,
                                      fmt::format("{} does not hold {}.", above.string(), held.path().string())));
    };
    const std::optional<fs::path> below = lexically_below(above, held.path());
    if (!above.is_absolute() || !below) return refused();
    if (below->empty()) return held;
    const Root opened = QM_TRY(Root::open(NamedFolder::user_named(above)));
    const Place place = QM_TRY(opened.place(*below));
    // Reached from the folder opened above, a link on the way refused: the
    // folder there must be the held one, not another at the same path.
    const base::Result<Root> reached = opened.open_folder(place);
    if (!reached || reached->device() != held.device() || reached->inode() != held.inode()) return refused();
    return opened;
}

}  // namespace platform
