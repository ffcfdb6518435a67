/*
 * Builds the companion's window content and paints the character. Each render takes the placement,
 * the cards and the pose of the moment, keeps the cards it drew, and stacks either the menu or the
 * latest cards above the character, aligned to the corner it sits in. The handlers hold a weak
 * reference and go back through the entity's update, so they change state there and not while
 * drawing. The fixed sizes used here must agree with the ones the window's bounds are worked out
 * from, or the content no longer fits its window.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <QPainter>
#include <QPainterPath>

#include "companion/companion.h"
#include "companion/menu.h"
#include "companion/sprites.h"
#include "companion/view.h"
#include "kit/theme.h"

namespace companion {

namespace {

constexpr auto card_entrance = std::chrono::milliseconds(260);

// Finished leaves the switch, so the success colour is also the answer for a value outside the
// enum.
QColor dot_colour(CardKind kind, runtime::App& app) {
    switch (kind) {
        case CardKind::Stopped:
            return kit::color(app, "danger.background");
        case CardKind::Waiting:
            return kit::color(app, "warning.background");
        case CardKind::Finished:
            break;
    }
    return kit::color(app, "success.background");
}

// A card has a fixed 17 by 4.875 rem, 272 by 78 px at a 16 px font, which the window's height
// counts on; long text is therefore cut, the title to one line and the detail to two. The key
// makes the element's id, so two cards drawn together need different keys.
gui::Element card_element(const Card& card, const runtime::WeakEntity<Companion>& self, runtime::App& app) {
    const theme::AppliedTheme& theme = kit::active_theme(app);
    const std::string id = "companion-bubble-" + card.key;
    return gui::div()
        .id(id)
        .flex_row()
        .items_start()
        .flex_none()
        .w(gui::rem(17.0f))
        .h(gui::rem(4.875f))
        .gap(gui::rem(0.5f))
        .py(gui::rem(0.5f))
        .px(gui::rem(0.75f))
        .rounded(gui::px(theme.radius_lg))
        .border(1.0f)
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "popover.background"))
        .text_color(kit::color(app, "popover.foreground"))
        .cursor_pointer()
        .on_click([self, key = card.key](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            (void)self.update(a, [&](Companion& c, Companion::Cx& cx) { c.open_card(key, cx); });
        })
        .child(gui::div()
                   .w(gui::rem(0.5f))
                   .h(gui::rem(0.5f))
                   .rounded(gui::px(9999))
                   .mt(gui::rem(0.375f))
                   .flex_none()
                   .bg(dot_colour(card.kind, app)))
        .child(gui::div()
                   .flex_col()
                   .grow(1)
                   .shrink(1)
                   .basis(gui::px(0))
                   .min_w(gui::px(0))
                   .child(gui::div()
                              .whitespace_nowrap()
                              .overflow_hidden()
                              .truncate()
                              .text_size(gui::rem(0.875f))
                              .font_medium()
                              .child(card.title))
                   .child(gui::div()
                              .text_size(gui::rem(0.75f))
                              .text_color(kit::color(app, "muted.foreground"))
                              .line_clamp(2)
                              .overflow_hidden()
                              .child(card.detail)))
        .child(gui::div()
                   .id(id + "-close")
                   .flex_none()
                   .p(gui::rem(0.125f))
                   .rounded(gui::px(theme.radius))
                   .text_color(kit::color(app, "muted.foreground"))
                   .hover(gui::PaintStyle().bg(kit::color(app, "list.hover.background")))
                   .on_click([self, card](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                       // The close button lies inside the card, whose own click opens it; without
                       // this a dismissal would open the card too.
                       w.stop_propagation();
                       (void)self.update(a, [&](Companion& c, Companion::Cx& cx) { c.dismiss_card(card, cx); });
                   })
                   .child(gui::svg("icons/close.svg").size(gui::rem(0.875f))));
}

}  // namespace

void paint_sprite(const Pose& pose, const QRectF& bounds, QPainter& painter) {
    if (!pose.sprite) return;
    // The frame number may run past the two frames; its lowest bit picks one, so 7 draws frame 1.
    const auto& frame = pose.sprite->frames[pose.frame & 1];
    // The element is 18 cells high and the sprite 16, so lift 2 puts it at the top and lift 0 two
    // cells lower, 8 px at 4 px a cell. A lift above 2 would paint above the element.
    const double dy = (2.0 - pose.lift) * pose.cell;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const auto rgb = palette_colour(*pose.sprite, frame[r][c]);
            if (!rgb) continue;
            // fromRgb ignores the alpha byte, which is 0 in a plain 0xRRGGBB value, and gives an
            // opaque colour.
            QColor fill = QColor::fromRgb(QRgb(*rgb));
            if (pose.grey) fill = QColor::fromHslF(0.0f, 0.0f, grey_lightness(*rgb), 0.7f);
            painter.fillRect(QRectF(bounds.x() + c * pose.cell, bounds.y() + r * pose.cell + dy, pose.cell, pose.cell),
                             fill);
        }
    }
}

void paint_card_pointer(const CardPointer& pointer, const QRectF& bounds, QPainter& painter) {
    // The offset counts from the side the character sits on: with 32 in a box 272 wide, the tip is
    // at x 32 on the left and 240 on the right.
    const double x = pointer.left ? bounds.x() + pointer.offset : bounds.x() + bounds.width() - pointer.offset;
    // Starts one pixel up, over the card's bottom border, so that no border line parts the pointer
    // from the card.
    const double top = bounds.y() - 1;
    QPainterPath path;
    path.moveTo(x - pointer.half_width, top);
    path.lineTo(x + pointer.half_width, top);
    path.lineTo(x, top + pointer.height);
    path.closeSubpath();
    // The painter's opacity is the element's, so the pointer fades in with its card.
    painter.fillPath(path, pointer.colour);
}

gui::Element Companion::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    window.set_background(gui::WindowBackground::Transparent);
    const theme::AppliedTheme& theme = kit::active_theme(app);
    const Placement placement = drawn_placement(window, theme.font_size);
    const runtime::Instant now = cx.now();
    const auto self = cx.weak_entity();
    const bool left = placement.corner == 1;

    gui::Element column = gui::div().flex_col().flex_none().gap(gui::px(placement.font_size * 6.0f / 16.0f));
    if (left)
        column.items_start();
    else
        column.items_end();
    const std::vector<Card> all = cards(now);
    // The click handler reads this list, so it opens the last card that was drawn even if the
    // cards have changed since.
    drawn_cards = all;
    // Both are needed: a menu opened while the placement has no rows for it is not drawn.
    if (placement.menu_rows && menu_open()) {
        column.child(render_menu(*this, MenuPage(menu_page), self, window, app));
    } else {
        // The sizes are unsigned, so the comparison keeps the difference from wrapping when there
        // are fewer cards than places. Five cards with three places hide 2, and the loop below
        // starts at index 2 to show the latest.
        const std::size_t hidden = all.size() > placement.cards ? all.size() - placement.cards : 0;
        if (placement.more_cards && hidden > 0)
            column.child(gui::div()
                             .flex_none()
                             .h(gui::rem(1.25f))
                             .px(gui::rem(0.5f))
                             .text_size(gui::rem(0.75f))
                             .text_color(kit::color(app, "muted.foreground"))
                             .child(fmt::format("+{} more", hidden)));
        for (std::size_t i = hidden; i < all.size(); ++i) {
            const Card& card = all[i];
            const std::string id = "companion-bubble-" + card.key;
            // Each card fades in and rises 10 px once, the first time it shows.
            const float t = window.animation(id + "-entrance", {.duration = card_entrance});
            // Fast at first, then slow: halfway through, e is 1 - 0.5^5 = 0.97 and the card is 0.3
            // px from its place.
            const float e = 1.0f - std::pow(1.0f - t, 5.0f);
            gui::Element wrapper = gui::div()
                                       .flex_col()
                                       .flex_none()
                                       .opacity(e)
                                       .relative()
                                       .top(gui::px((1.0f - e) * 10.0f))
                                       .child(card_element(card, self, app));
            // The pointer goes inside the last card's wrapper, so that the two share one fade and
            // the column's gap does not part them. At a 16 px font it is 8 px high and 12 px wide.
            if (i + 1 == all.size()) {
                const float height = placement.font_size * 0.5f;
                const CardPointer pointer{.offset = pointer_offset(placement.size),
                                          .half_width = 0.75f * height,
                                          .height = height,
                                          .colour = kit::color(app, "popover.background"),
                                          .left = left};
                wrapper.child(gui::canvas([pointer](QPainter& painter, const QRectF& bounds, const gui::Window&) {
                                  paint_card_pointer(pointer, bounds, painter);
                              })
                                  .w_full()
                                  .h(gui::px(height)));
            }
            column.child(std::move(wrapper));
        }
    }

    Pose shown = pose(now);
    // Taken from the placement, like the pointer's offset, so that the tip stays over the middle
    // of the character.
    shown.cell = cell_size(placement.size);
    // The box is 18 cells high for a sprite of 16: the two spare rows are room for the lift.
    gui::Element character =
        gui::div()
            .id("companion")
            .flex_none()
            .w(gui::px(16 * shown.cell))
            .h(gui::px(18 * shown.cell))
            .cursor_pointer()
            .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                (void)self.update(a, [](Companion& c, Cx& ccx) {
                    // With the menu open, a click closes it and opens no card.
                    if (c.menu_open()) {
                        c.set_menu_page(menu_closed, ccx);
                        return;
                    }
                    std::optional<std::string> last;
                    // With nothing drawn, open_card still runs, but without a key.
                    if (!c.drawn_cards.empty()) last = c.drawn_cards.back().key;
                    c.open_card(last, ccx);
                });
            })
            .on_mouse_down([self](const gui::MouseDownEvent& event, gui::Window&, runtime::App& a) {
                // Left presses come through here too and must not toggle the menu.
                if (event.button != gui::MouseButton::Right) return;
                (void)self.update(a, [](Companion& c, Cx& ccx) { c.toggle_menu(ccx); });
            })
            .child(gui::canvas([shown](QPainter& painter, const QRectF& bounds, const gui::Window&) {
                       paint_sprite(shown, bounds, painter);
                   }).size_full());

    // The content is pushed to the bottom, so cards and menu grow upwards while the character
    // keeps its place. The hover covers the whole window, so moving from the menu to the character
    // does not count as leaving.
    gui::Element root =
        gui::div()
            .id("companion-window")
            .size_full()
            .flex_col()
            .justify_end()
            .font_family(theme.font_family)
            .on_hover([self](bool hovered, gui::Window&, runtime::App& a) {
                (void)self.update(a, [hovered](Companion& c, Cx& ccx) { c.menu_hover_changed(hovered, ccx); });
            })
            .child(std::move(column))
            .child(std::move(character));
    if (left)
        root.items_start();
    else
        root.items_end();
    return root;
}

}  // namespace companion
