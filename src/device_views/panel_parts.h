#pragma once

// What the devices panel's files share: how a device's name reads, the
// panel's key context and the width of a layout's coordinates.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/ui_tree.h"

namespace device_views {

inline constexpr std::string_view key_context = "DevicesPanel";

// adb and the emulator write names with underscores for spaces.
inline std::string spaced(std::string text) {
    for (auto& c : text)
        if (c == '_') c = ' ';
    return text;
}

// The width of the layout's coordinates: its widest node's right edge.
inline float layout_width(const std::vector<devices::UiNode>& nodes) {
    std::int32_t widest = 0;
    for (const auto& node : nodes) widest = std::max(widest, node.right);
    return widest > 0 ? static_cast<float>(widest) : 1.0f;
}

}  // namespace device_views
