#pragma once

// The small icon in front of a file or folder name, decided from the name
// alone: a coloured picture for well-known kinds, else one of the kit's
// monochrome file icons with a tint.

#include <optional>
#include <string_view>

#include <QColor>

#include "gui/element.h"

namespace ui {

// One of the 66 file pictures, or none.
std::optional<std::string_view> file_icon_for_name(std::string_view name);
// One of the 17 folder pictures; "folder" when no name matches.
std::string_view folder_icon_for_name(std::string_view name);

struct FileIconStyle {
    // A kit icon: "icons/" + icon + ".svg".
    std::string_view icon;
    QColor color;
    friend bool operator==(const FileIconStyle&, const FileIconStyle&) = default;
};
// The glyph and tint for a file name; `file` in #8b93a1 when no rule matches.
FileIconStyle file_icon_style(std::string_view name);

// The picture of the file, `size` pixels square; the tinted kit icon of its
// style when it has none.
gui::Element file_icon(std::string_view name, float size);
gui::Element folder_icon(std::string_view name, float size);

// The picture of that name rendered for drawing; null for a name outside the
// table. Built once, shared by every element.
QImage file_picture(std::string_view picture);

}  // namespace ui
