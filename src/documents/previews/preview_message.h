#pragma once

// The one-sentence state of a preview (reading, empty, or why the file
// cannot be shown), centred in its pane and wrapped within 35 rem. Every
// preview shows its waiting and failure texts through it.

#include <string>

#include "gui/element.h"
#include "runtime/app.h"

namespace documents {

gui::Element centered_message(const runtime::App& app, std::string id, std::string text);

}  // namespace documents
