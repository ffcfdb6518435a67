#pragma once

// The export dialog's pieces that stand on their own: the format menu and
// the estimate line.

#include <string>

#include "gui/element.h"
#include "kit/menu.h"
#include "runtime/app.h"
#include "studio/document.h"

namespace studio {

// The seven formats, "PNG  ·  Exact; best for screenshots" first, the
// current one checked; a row makes its format the document's.
kit::PopupMenu picture_format_menu(kit::PopupMenu menu, const runtime::Entity<ImageDocument>& document, Format current);

// The estimate for the document's current settings, or "Working out the
// size…" while none is made for them.
std::string estimate_text(const ImageDocument& document);

// One labelled row of an export dialog: the label in a column of the given
// width, then its control.
gui::Element dialog_row(std::string label, gui::Element content, float label_rem = 4.5f);

}  // namespace studio
