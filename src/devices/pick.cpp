/*
 * Maps a point in the shown picture back to device pixels and describes the interface node found
 * there. The scale comes from the largest right edge among the nodes, so it is exact when some
 * node reaches the display's right side.
 */
#include "devices/pick.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace devices {

namespace {

std::int32_t to_device(float value) {
    if (std::isnan(value)) return 0;
    // Casting a float beyond the int32 range is undefined, so both ends saturate. As a float the
    // maximum rounds up to 2147483648, which is why equality is already too large.
    constexpr float low = static_cast<float>(std::numeric_limits<std::int32_t>::min());
    constexpr float high = static_cast<float>(std::numeric_limits<std::int32_t>::max());
    if (value <= low) return std::numeric_limits<std::int32_t>::min();
    if (value >= high) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

}  // namespace

Pick pick_element(const std::vector<UiNode>& nodes, float shown_width, float x, float y, std::string_view device_name) {
    // One keeps the scale finite and the division defined when the list is empty.
    std::int32_t device_width = 1;
    if (!nodes.empty()) {
        device_width = nodes.front().right;
        for (const UiNode& node : nodes) device_width = std::max(device_width, node.right);
    }
    Pick pick;
    // A 540 wide picture of a 1080 wide device gives 0.5, so x = 100 becomes device pixel 200. The
    // same scale serves y.
    pick.scale = shown_width / static_cast<float>(device_width);
    pick.device_point = {to_device(x / pick.scale), to_device(y / pick.scale)};
    if (auto node = ui_tree::node_at(nodes, pick.device_point.x, pick.device_point.y)) {
        std::size_t dot = node->class_name.rfind('.');
        // "android.widget.Button" becomes "Button"; a name without a dot stays whole.
        std::string kind = dot == std::string::npos ? node->class_name : node->class_name.substr(dot + 1);
        std::string name(device_name);
        std::ranges::replace(name, '_', ' ');
        pick.element = PickedElement{
            .node = *node,
            .label = kind + " element",
            .prompt = "Android element on " + name + " (device pixels):\n" + ui_node_line(*node),
        };
    }
    return pick;
}

}  // namespace devices
