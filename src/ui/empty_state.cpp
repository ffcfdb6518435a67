/*
 * Builds the placeholder from the top down: icon tile, texts, action. Each optional part is
 * appended only when it is set, and the column spaces just the children it was given, so a missing
 * part leaves no hole.
 */
#include "ui/empty_state.h"

#include "kit/theme.h"

namespace ui {

gui::Element EmptyState::render(gui::Window&, runtime::App& app) const {
    const auto& theme = kit::active_theme(app);
    const QColor muted_fg = kit::color(app, "muted.foreground");
    gui::Element column =
        gui::div().flex_col().size_full().items_center().justify_center().p(gui::rem(2)).gap(gui::rem(0.75));
    // The theme gives the corner radius as a number that is divided by 16 here to become rem: 8
    // turns into 0.5.
    if (icon) {
        column.child(gui::div()
                         .id("empty-state-icon")
                         .flex()
                         .items_center()
                         .justify_center()
                         .size(gui::rem(2.5))
                         .flex_none()
                         .rounded(gui::rem(theme.radius_lg / 16.0f))
                         .bg(kit::color(app, "muted.background"))
                         .text_color(muted_fg)
                         .child(gui::svg(*icon).size(gui::rem(1.25))));
    }
    // The texts form a column of their own, so title and description sit closer together (0.25
    // rem) than the parts around them (0.75 rem), and neither grows wider than 20 rem.
    gui::Element texts = gui::div()
                             .id("empty-state-texts")
                             .flex_col()
                             .items_center()
                             .gap(gui::rem(0.25))
                             .w_full()
                             .max_w(gui::rem(20))
                             .child(gui::div()
                                        .id("empty-state-title")
                                        .w_full()
                                        .flex_row()
                                        .justify_center()
                                        .text_center()
                                        .text_base()
                                        .font_medium()
                                        .child(title));
    // Tests presence, not content: a description set to an empty string still adds its element.
    if (description) {
        texts.child(gui::div()
                        .id("empty-state-description")
                        .w_full()
                        .flex_row()
                        .justify_center()
                        .text_center()
                        .text_sm()
                        .text_color(muted_fg)
                        .child(*description));
    }
    // Moved in only now, since the texts must hold the description first.
    column.child(std::move(texts));
    if (action) column.child(gui::div().id("empty-state-action").pt(gui::rem(0.25)).child(*action));
    return column;
}

}  // namespace ui
