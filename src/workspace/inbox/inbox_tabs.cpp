/*
 * Builds small pieces of interface from the arguments alone: a pill-shaped tab with an optional
 * count badge, and a small muted heading. It also looks up a project's name through a weak handle
 * to the window's root view. The tab bar's owner passes in which key is current and is told of a
 * click through a callback, so a tab changes its look when the owner draws again with a new
 * current key.
 */
#include "workspace/inbox/inbox_tabs.h"

#include "kit/theme.h"
#include "workspace/root/workspace.h"

namespace workspace {

// Goes from id to root view to project and gives up at the first one absent, so callers can pass
// an unset id or a handle whose view is gone. The name is returned as a copy, which stays valid if
// the project list changes later.
std::optional<std::string> project_name_of(const runtime::WeakEntity<Workspace>& workspace,
                                           std::optional<std::int64_t> id, const runtime::App& app) {
    if (!id) return std::nullopt;
    const runtime::Entity<Workspace> root = workspace.upgrade();
    if (!root) return std::nullopt;
    const store::Project* project = root.read(app).find_workspace(*id);
    if (!project) return std::nullopt;
    return project->name;
}

}  // namespace workspace

namespace workspace::inbox {

gui::Element tab_button(const TabLook& look, std::string id, std::string_view label, std::uint64_t count,
                        std::uint8_t key, std::function<void(std::uint8_t, gui::Window&, runtime::App&)> select,
                        const runtime::App& app) {
    const bool selected = look.current == key;
    auto text = gui::div().child(std::string(label));
    text.style([&](gui::Style& s) { s.text.refine(look.text); }).text_size(gui::rem(0.875));
    const std::string count_id = id + "-count";
    auto tab = gui::div()
                   .id(std::move(id))
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.375))
                   .h(gui::rem(1.75))
                   .px(gui::rem(0.75))
                   .rounded_full()
                   .cursor_pointer()
                   .on_click([select = std::move(select), key](const gui::ClickEvent&, gui::Window& w,
                                                               runtime::App& a) { select(key, w, a); });
    if (selected) {
        text.text_color(look.selected_text).font_weight(500);
        tab.bg(look.selected_background).shadow(gui::BoxShadow{QColor(0, 0, 0, 13), QPointF(0, 1), 2.0f, 0.0f});
    } else {
        // An unselected tab takes the selected text colour while hovered, but not the background.
        text.text_color(look.other_text);
        gui::PaintStyle hovered;
        hovered.text_color = look.selected_text;
        tab.hover(hovered);
    }
    tab.child(std::move(text));
    if (count > 0) {
        const QColor accent = kit::color(app, "primary.background");
        QColor back = accent;
        // Scales the accent's own alpha instead of replacing it, so a translucent theme colour
        // stays in proportion: an alpha of 0.5 becomes 0.09 on the selected tab and 0.06 on
        // another.
        back.setAlphaF(accent.alphaF() * (selected ? 0.18f : 0.12f));
        tab.child(gui::div()
                      .id(count_id)
                      .px(gui::rem(0.375))
                      .rounded_full()
                      .bg(back)
                      .text_color(accent)
                      .text_size(gui::rem(0.75))
                      .child(std::to_string(count)));
    }
    return tab;
}

gui::Element section_heading(std::string_view text, const runtime::App& app) {
    return gui::div()
        .text_size(gui::rem(0.75))
        .font_weight(500)
        .text_color(kit::color(app, "muted.foreground"))
        .child(std::string(text));
}

}  // namespace workspace::inbox
