#include "ui/markdown/nesting.h"

#include <string>

#include "ui/markdown/checked_view.h"
#include "ui/markdown/guard.h"

namespace ui {

bool markdown_too_deep(std::string_view text) { return kit::markdown::nests_too_deep(text, nesting_limits); }

bool append_would_fall_back(std::string_view text, std::string_view chunk) {
    std::string_view tail = text;
    if (auto blank = tail.rfind("\n\n"); blank != std::string_view::npos) tail.remove_prefix(blank + 2);
    if (auto blank = tail.rfind("\n\r\n"); blank != std::string_view::npos) tail.remove_prefix(blank + 3);
    std::string combined;
    combined.reserve(tail.size() + chunk.size());
    combined.append(tail);
    combined.append(chunk);
    if (markdown_too_deep(combined)) return true;
    // A tail longer than a step is not tried whole here: the view's own
    // parse of it, a step a frame, tells.
    if (combined.size() > whole_check_bytes) return false;
    return !markdown_parses(combined);
}

}  // namespace ui
