#pragma once

// The one-sentence state of a whole-file preview (reading, or why the file
// cannot be shown), centred in its pane.

#include <string>

#include "gui/element.h"
#include "runtime/app.h"

namespace documents {

gui::Element centered_message(const runtime::App& app, std::string id, std::string text);

}  // namespace documents
