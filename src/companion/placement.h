#pragma once

// What a companion window is opened for, and the bounds that follow from it
// on a display: a new placement means a new window, while the work area
// alone moves nothing.

#include <cstdint>
#include <optional>
#include <string>

#include <QRectF>

namespace companion {

enum class MenuPage : std::uint8_t { Main = 0, Character = 1, Size = 2, Colour = 3, Corner = 4, Screen = 5 };
inline constexpr std::uint8_t menu_closed = 255;

// The rows of a page, which size the window: the main page has a "Screen"
// row only with two or more displays.
std::uint32_t menu_rows(MenuPage page, std::size_t displays);

inline constexpr std::uint32_t shown_cards = 3;
inline constexpr double edge_margin = 14.0;

struct Placement {
    // The display `screen` names while it is connected; none for the main one.
    std::optional<std::string> display = std::nullopt;
    // While the menu is open: the rows of its page.
    std::optional<std::uint32_t> menu_rows = std::nullopt;
    // The cards shown, at most three.
    std::uint32_t cards = 0;
    // The size of 1 rem.
    float font_size = 16.0f;
    // 0 bottom right, 1 bottom left.
    std::uint8_t corner = 0;
    bool more_cards = false;
    // 0 small, 1 medium, 2 large.
    std::uint8_t size = 1;
    friend bool operator==(const Placement&, const Placement&) = default;
};

QSizeF window_size(const Placement& placement);
// In the bottom corner of the work area, 14 pixels from both edges.
QRectF window_bounds(const Placement& placement, const QRectF& work_area);

}  // namespace companion
