#pragma once

// A local path as a file URL: back-slashes become slashes and only space,
// "#", "%" and "?" are escaped; other characters stay as they are. The one
// definition lives with the paths, where the agents' notes reach it too.

#include "platform/path_text.h"

namespace ui {

using platform::file_url;

}  // namespace ui
