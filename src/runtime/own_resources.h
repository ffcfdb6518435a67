#pragma once

// The program's own files compiled into it (":/quillmarch/…"): read from
// the program itself, never from a drive, so none of them is a file a user
// or an agent names. The one way the program reads them whole.
//
//   const std::optional<std::string> themes = runtime::own_resource(":/quillmarch/theme/themes.json");

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The bytes of the resource at `path` (UTF-8, beginning ":/"); none when the
// program holds no resource there, or `path` names none.
[[nodiscard]] std::optional<std::string> own_resource(std::string_view path);

}  // namespace runtime
