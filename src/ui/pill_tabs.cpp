/*
 * Lays out a row of tabs that decides from its own last measured width whether to collapse labels
 * into icons. An absolute child covering the row reports the width of a layout into MeasuredWidth,
 * and a changed width asks for another render. That render compares the width with an estimate
 * made from the labels alone, so collapsing the tabs does not alter the figures that led to it.
 */
#include "ui/pill_tabs.h"

#include <cmath>

#include "base/utf8.h"
#include "kit/theme.h"
#include "ui/tip.h"

namespace ui {

// Works in pixels at a 16-pixel rem: 7.6 per character, 20 for the two side paddings of 0.625 rem
// and 4 for the 0.25 rem gap between neighbours. Two tabs labelled Files give 58 each, 120 in all.
float pill_tabs_estimate(const std::vector<PillTab>& tabs) {
    // Returns early because size() - 1 would wrap around for an empty vector.
    if (tabs.empty()) return 0.0f;
    float sum = 0.0f;
    for (const auto& tab : tabs) sum += 7.6f * float(base::utf8_char_count(tab.label)) + 20.0f;
    return sum + 4.0f * float(tabs.size() - 1);
}

// Scales the measured pixels to a 16-pixel rem before comparing. At a rem of 20, 140 measured
// pixels count as 112, so an estimate of 120 is compact; at a rem of 16 they count as 140 and it
// is not. An equal width is not compact, and neither is a row with no measurement yet.
bool pill_tabs_compact(float estimate, std::optional<float> measured, float rem_size) {
    return measured && estimate > *measured / rem_size * 16.0f;
}

gui::Element PillTabs::render(gui::Window& window, runtime::App& app) const {
    auto measured = window.use_state<MeasuredWidth>(id, [] { return MeasuredWidth{}; });
    const bool compact = pill_tabs_compact(pill_tabs_estimate(tabs), measured.read(app).width, window.rem_size());
    const gui::Length radius = gui::rem(kit::active_theme(app).radius / 16.0f);
    const QColor foreground = kit::color(app, "foreground");
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor pill = kit::color(app, "secondary.background");

    gui::Element row = gui::div()
                           .id(id)
                           .role(gui::AccessRole::List)
                           .label("tab list")
                           .flex_row()
                           .items_center()
                           .w_full()
                           .min_w(gui::px(0))
                           .gap(gui::rem(0.25))
                           .overflow_x_scroll()
                           .relative();
    // Covers the row, so its layout is the row's width.
    row.child(gui::div()
                  .id(id + "-measure")
                  .absolute()
                  .inset(gui::px(0))
                  .on_layout([measured](const QRectF& bounds, gui::Window&, runtime::App& app) {
                      // Whole pixels, so that shifts of a fraction seldom count as a new width.
                      const float width = std::round(float(bounds.width()));
                      (void)measured.update(app, [&](MeasuredWidth& m, runtime::Context<MeasuredWidth>& cx) {
                          // Notifying on an unchanged width would make each layout ask for the
                          // next one.
                          if (m.width == width) return;
                          m.width = width;
                          cx.notify();
                      });
                  }));

    // Ids come from the keys, so two tabs of one row need different keys.
    for (const PillTab& tab : tabs) {
        const std::string tab_id = "pill-tab-" + tab.key;
        gui::Element box = gui::div()
                               .id(tab_id)
                               .group(tab_id)
                               .role(gui::AccessRole::Tab)
                               .label(tab.name)
                               .selected(tab.selected)
                               .flex_row()
                               .items_center()
                               .relative()
                               .flex_none()
                               .gap(gui::rem(0.375))
                               .py(gui::rem(0.25))
                               .px(gui::rem(0.625))
                               .rounded(radius)
                               .text_sm()
                               .whitespace_nowrap()
                               .cursor_pointer();
        if (tab.selected) {
            box.bg(pill).text_color(foreground).font_medium();
        } else {
            box.text_color(muted).hover(gui::paint().text_colored(foreground));
        }
        if (tab.on_click) box.on_click(tab.on_click);
        if (tab.icon && compact) box.child(gui::svg(*tab.icon).id(tab_id + "-icon").size(gui::rem(0.875)));
        // A tab without an icon keeps its label even in a compact row, since nothing else would
        // show what it is.
        const bool icon_only = tab.icon && compact && !tab.selected;
        if (icon_only)
            box.tooltip(text_tooltip(tab.name));
        else
            box.child(gui::text(tab.label));
        if (tab.on_close) {
            box.child(gui::div()
                          .id(tab.key + "-close")
                          .role(gui::AccessRole::Button)
                          .label("Close " + tab.name)
                          .absolute()
                          .top(gui::px(0))
                          .bottom(gui::px(0))
                          .right(gui::px(-5))
                          .flex()
                          .items_center()
                          .rounded(radius)
                          .bg(pill)
                          .text_color(muted)
                          .hover(gui::paint().text_colored(foreground))
                          .invisible()
                          .group_hover(tab_id, gui::paint().visible())
                          .tooltip(plain_tooltip("Close " + tab.name))
                          .on_click([close = *tab.on_close](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                              // Keeps the click from also reaching the on_click of the tab that
                              // this button sits in.
                              w.stop_propagation();
                              close(w, app);
                          })
                          .child(gui::svg("icons/close.svg").size(gui::rem(0.75))));
        }
        row.child(std::move(box));
    }
    return row;
}

}  // namespace ui
