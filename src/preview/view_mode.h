#pragma once

// The view modes of a file that has a rendering, and the program's memory of
// the mode last chosen for each kind of file (for the run only, never saved).

#include <cstdint>
#include <span>
#include <string_view>

#include "preview/kind.h"

namespace preview {

enum class ViewMode : std::uint8_t { Source, Preview, Split };

struct ViewModeLabel {
    std::string_view label;
    std::string_view tooltip;
};
ViewModeLabel view_mode_label(ViewMode mode);

// The modes a kind offers, the default first; none for a kind without a
// rendering in the file view (it stays in Source).
std::span<const ViewMode> view_modes_for(PreviewKind kind);
bool offers_view_mode(PreviewKind kind, ViewMode mode);

// The mode chosen last for the kind in this run, else its default, else
// Source. Tables remember commas and tabs apart.
ViewMode remembered_view_mode(PreviewKind kind);

// Remembers the mode for every file of the kind opened afterwards; a mode
// that the kind does not offer is refused and changes nothing.
bool remember_view_mode(PreviewKind kind, ViewMode mode);

// Forgets every choice, as a restart does; for tests.
void forget_view_modes();

}  // namespace preview
