#include "base/assert.h"
#include "runtime/own_resources.h"
#include "theme/themes.h"

namespace theme {

std::string builtin_themes_text() {
    // The set is compiled into the program; failing to open it is a build fault.
    std::optional<std::string> text = runtime::own_resource(":/quillmarch/theme/themes.json");
    if (!QM_ASSERT(text)) return {};
    return std::move(*text);
}

}  // namespace theme
