#pragma once

#include <cstdint>

#include "runtime/app.h"

namespace ui {

// Drops the picture from the cache of every open window once the current
// update has ended, when no window draws it any more.
void release_image(runtime::App& app, std::uint64_t picture_id);

}  // namespace ui
