/*
 * Turns a placement into a window size and a position on a display. Each result depends on the
 * arguments alone, so equal placements on the same work area give equal bounds.
 */
#include "companion/placement.h"

#include <algorithm>

#include "companion/sprites.h"

namespace companion {

// Counts the back row too: six characters make 7, three sizes make 4.
std::uint32_t menu_rows(MenuPage page, std::size_t displays) {
    switch (page) {
        case MenuPage::Main:
            return displays >= 2 ? 7 : 6;
        case MenuPage::Character:
            return 7;
        case MenuPage::Size:
            return 4;
        case MenuPage::Colour:
        case MenuPage::Corner:
            return 3;
        case MenuPage::Screen:
            return static_cast<std::uint32_t>(displays) + 1;
    }
    return 6;
}

QSizeF window_size(const Placement& placement) {
    const double cell = cell_size(placement.size);
    // One unit is a sixteenth of a rem.
    const double unit = placement.font_size * 0.0625;
    double width = 16 * cell;
    double height = 18 * cell;
    // An open menu takes the place of the cards. At 16 pixels to the rem and medium size, 7 rows
    // add 28 * 7 + 12 = 208 to the height of 72, giving 216 by 280.
    if (placement.menu_rows) {
        height += (28.0 * *placement.menu_rows + 12) * unit;
        width = std::max(width, 216 * unit);
    } else if (placement.cards > 0) {
        const double n = placement.cards;
        height += ((n - 1) * 6 + n * 78 + 8) * unit;
        if (placement.more_cards) height += 26 * unit;
        width = std::max(width, 272 * unit);
    }
    return {width, height};
}

QRectF window_bounds(const Placement& placement, const QRectF& work_area) {
    const QSizeF size = window_size(placement);
    const double x = placement.corner == 1 ? work_area.x() + edge_margin
                                           : work_area.x() + work_area.width() - (edge_margin + size.width());
    const double y = work_area.y() + work_area.height() - (edge_margin + size.height());
    return {x, y, size.width(), size.height()};
}

}  // namespace companion
