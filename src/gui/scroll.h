#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>

namespace gui {

// What a ScrollHandle shares with the element it tracks.
struct ScrollState {
    QPointF offset;
    QPointF max_offset;
    QRectF bounds;
    std::vector<QRectF> child_bounds;  // relative to the content's origin
    std::optional<std::size_t> scroll_to_child;
    // Called when the user scrolls (not when a view sets the offset).
    std::function<void()> on_user_scroll;
};

struct FocusState {
    std::uint64_t id = 0;
};

}  // namespace gui
