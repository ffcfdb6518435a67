#pragma once

// The program's own files compiled into it (":/quillmarch/…"): read from
// the program itself, never from a drive, so none of them is a file a user
// or an agent names. The one way the program reads them whole.
//
//   const std::optional<std::string> themes = runtime::own_resource(":/quillmarch/theme/themes.json");

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The bytes of the resource at `path` (UTF-8, beginning ":/"); none when the
// program holds no resource there, or `path` names none.
[[nodiscard]] std::optional<std::string> own_resource(std::string_view path);

// Every resource file below the resource folder `folder` (beginning ":/"),
// each named from it (below ":/x", ":/x/icons/close.svg" is
// "icons/close.svg"), sorted; none when `folder` names no resource folder or
// does not begin ":/".
[[nodiscard]] std::vector<std::string> own_resource_files(std::string_view folder);

}  // namespace runtime
