/*
 * Turns a scroll position into the place of a bar's thumb along its track.
 */
#include "gui/framework_look.h"

#include <algorithm>

namespace gui {

std::pair<float, float> scroll_thumb(float track, float viewport, float max_offset, float offset, float min_thumb) {
    if (max_offset <= 0 || track <= 0) return {0, track};
    const float content = viewport + max_offset;
    // With track and viewport 100, max_offset 300 and offset 150, length is 25 and start 37.5.
    const float length = std::min(track, std::max(min_thumb, track * viewport / content));
    const float start = (track - length) * std::clamp(offset / max_offset, 0.0f, 1.0f);
    return {start, length};
}

}  // namespace gui
