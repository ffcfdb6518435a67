/*
 * Words the label of a drag: any count but one, even a null list's 0, reads as "items".
 */
#include "kit/dragged_entries.h"

#include <fmt/format.h>

namespace kit {

std::string dragged_label(const DraggedEntries& dragged) {
    if (dragged.size() != 1) return fmt::format("{} items", dragged.size());
    const std::string& only = dragged.entries->front();
    auto slash = only.rfind('/');
    return slash == std::string::npos ? only : only.substr(slash + 1);
}

}  // namespace kit
