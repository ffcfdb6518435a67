#pragma once

// The end of an element pick on a device's mirrored screen: the node under
// the picked point, and what is offered to the chat for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/ui_tree.h"

namespace devices {

struct PickedElement {
    UiNode node;
    // "Button element"
    std::string label;
    // "Android element on {device} (device pixels):\n{node line}"
    std::string prompt;
};

struct Pick {
    // View pixels per device pixel.
    float scale = 1.0f;
    ui_tree::Point device_point;
    std::optional<PickedElement> element;
};

// `shown_width` is the picture's width as shown, (x, y) the point in it.
Pick pick_element(const std::vector<UiNode>& nodes, float shown_width, float x, float y, std::string_view device_name);

}  // namespace devices
