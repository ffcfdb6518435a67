/*
 * Hands the release to the app's defer, so it runs later.
 */
#include "ui/release_image.h"

#include "gui/images.h"

namespace ui {

void release_image(runtime::App& app, std::uint64_t picture_id) {
    app.defer([picture_id] { gui::release_picture_everywhere(picture_id); });
}

}  // namespace ui
