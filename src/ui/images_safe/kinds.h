#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/images_safe/picture.h"

namespace ui {

// Pictures are at most 64 MiB; readers stop one byte past it.
inline constexpr std::size_t picture_size_limit = 67'108'864;

// The kind told by the first bytes; nothing when no signature matches
// (the data may then be a drawing).
std::optional<PictureKind> picture_kind(std::string_view bytes);

// The bytes of a data link, or nothing when it has no comma or its Base64
// is not canonical. The media type is not looked at.
std::optional<std::string> decode_data_uri(std::string_view uri);

}  // namespace ui
