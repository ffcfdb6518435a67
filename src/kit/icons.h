#pragma once

// The program's icon set: the SVG files of the icon data target, found by
// the framework's icon set under their names ("icons/plus.svg"). Programs
// and tests that draw icons link qm_kit_icon_data and call use_builtin_icons
// once; without the target every icon is missing (and logged as such).

#include <QString>

namespace kit {

// The resource folder that holds "icons/".
inline constexpr const char* icon_resource_root = ":/quillmarch";

// Puts the built-in icons first among the framework's icon roots.
void use_builtin_icons();

// Whether the built-in set has this icon ("icons/plus.svg").
bool has_builtin_icon(const QString& name);

}  // namespace kit
