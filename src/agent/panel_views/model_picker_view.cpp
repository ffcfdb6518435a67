/*
 * Draws the model picker as a search field over a scrolling list of grouped rows, and sends what
 * the user does back to the chat panel. The panel owns the search text, the rows and the
 * highlight; this view holds just the text field and a subscription. Typing goes to the panel,
 * whose change notice comes back through the observer, which brings the field into line and asks
 * for a redraw. Keys and clicks take the same route, through weak handles that do nothing once the
 * panel is gone.
 */
#include "agent/panel_views/model_picker_view.h"
#include "agent/panel/chat_panel.h"

#include <fmt/format.h>

#include "agent/setup_views/agent_icon.h"
#include "kit/button.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace agent {

using gui::px;
using gui::rem;
using runtime::App;

namespace {}  // namespace

// Joins the field and the panel in both directions: the field's event handler writes to the panel,
// and the observer writes the panel's text back into the field.
runtime::Entity<ModelPickerView> ModelPickerView::create(App& app, runtime::Entity<ChatPanel> panel) {
    return app.new_entity<ModelPickerView>([&](runtime::Context<ModelPickerView>& cx) {
        ModelPickerView view{.panel = panel,
                             .search = gui::TextInput({.mode = gui::InputMode::SingleLine,
                                                       .placeholder = "Filter models",
                                                       .rows = {1, 1},
                                                       .enter = gui::EnterKey::Submits}),
                             .panel_observation = {},
                             .renders = 0};
        // Starts the field from the panel's current search, before the handler below is attached,
        // so this first fill isn't reported back as typing.
        view.search.model().set_text(panel.read(app).picker_search());
        view.search.on_event(
            [weak = panel.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
                // Only text changes are passed on here. Enter reaches the panel through the action
                // captured in render.
                if (event == gui::TextInputEvent::Changed)
                    weak.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.set_picker_search(text, cx); });
            });
        view.panel_observation = cx.observe(panel, [](ModelPickerView& self, runtime::Context<ModelPickerView>& cx) {
            const std::string& text = self.panel.read(cx.app()).picker_search();
            // The comparison keeps an echo from resetting the field. Typing "op" stores "op" in
            // the panel, and the notice that follows finds equal texts and leaves the field alone;
            // if the panel clears its search, they differ and the field is cleared too.
            if (self.search.text() != text) self.search.model().set_text(text);
            // Needed even when the text is unchanged, since the rows and the highlight also come
            // from the panel.
            cx.notify();
        });
        return view;
    });
}

gui::Element ModelPickerView::render(gui::Window& window, runtime::Context<ModelPickerView>& cx) {
    App& app = cx.app();
    ++renders;
    const ChatPanel& p = panel.read(app);
    const runtime::WeakEntity<ChatPanel> weak = panel.downgrade();
    // Focus moves only when the panel asks for the picker's search and the field lacks it, so
    // repeated renders don't focus it again.
    if (p.focus() == PanelFocus::PickerSearch && !search.focus_handle().is_focused(window))
        search.focus_handle().focus(window);
    // Read once for the whole render, so the empty text, groups and rows all come from the same
    // state.
    const ModelPickerFrame frame = p.model_picker_frame(app);
    const QColor muted = kit::color(app, "muted.foreground");

    // Builds a handler for one picker key. The generic first parameter lets the same lambda serve
    // four different action types, and the handler captures a weak panel handle and the key, never
    // this view.
    auto key = [weak](PickerKey k) {
        return [weak, k](const auto&, gui::ActionEvent& event, gui::Window&, App& app) {
            weak.update_if_live(app, [&](ChatPanel& panel, ChatPanel::Cx& pcx) { panel.picker_key(k, pcx); });
            event.stop_propagation();
        };
    };
    gui::Element field = kit::text_field(window, "model-picker-search", search).small();
    gui::Element card = gui::div()
                            .id("model-picker-card")
                            .flex_col()
                            .w(rem(18))
                            .gap(rem(0.25))
                            .capture_action<gui::MoveDown>(key(PickerKey::Next))
                            .capture_action<gui::MoveUp>(key(PickerKey::Previous))
                            .capture_action<gui::Enter>(key(PickerKey::Pick))
                            .capture_action<gui::Indent>(key(PickerKey::NextAgent))
                            .child(std::move(field));
    // Only this element scrolls, so the search field above it stays in place. The limit of 22 rem
    // is 352 px at a 16-px rem.
    gui::Element list =
        gui::div().id("model-picker-rows").flex_col().max_h(rem(22)).overflow_y_scroll().gap(rem(0.125));
    if (frame.empty_text)
        list.child(gui::div().px(rem(0.5)).py(rem(0.375)).text_xs().text_color(muted).child(*frame.empty_text));
    for (const PickerGroupFrame& group : frame.groups) {
        gui::Element heading = gui::div()
                                   .flex_row()
                                   .items_center()
                                   .gap(rem(0.375))
                                   .px(rem(0.5))
                                   .pt(rem(0.375))
                                   .text_xs()
                                   .font_semibold()
                                   .text_color(muted);
        if (group.agent) heading.child(agent_icon(*group.agent, 0.875f));
        heading.child(group.name);
        // A group with an empty badge text gets no badge element. The weight of 400 sets the badge
        // apart from the semibold heading around it.
        if (const std::string_view badge = picker_badge_text(group.badge); !badge.empty())
            heading.child(gui::div().font_weight(400).child(std::string(badge)));
        list.child(std::move(heading));
        for (const PickerRowFrame& row : group.rows) {
            gui::Element line =
                gui::div()
                    .id(row.id)
                    .flex_col()
                    .px(rem(0.5))
                    .py(rem(0.25))
                    .rounded(px(kit::active_theme(app).radius))
                    .cursor_pointer()
                    .text_sm()
                    .on_click([weak, pick = row.row](const gui::ClickEvent&, gui::Window&, App& app) {
                        // The click comes after render has returned and its frame is gone, so the
                        // handler works from its own copy of the row value.
                        weak.update_if_live(
                            app, [&](ChatPanel& panel, ChatPanel::Cx& pcx) { panel.pick_model_row(pick, pcx); });
                    })
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .gap(rem(0.375))
                               .child(row.title)
                               .when(row.current,
                                     [](gui::Element& e) { e.child(gui::svg("icons/check.svg").size(rem(0.75))); }));
            if (row.description) line.child(gui::div().text_xs().text_color(muted).truncate().child(*row.description));
            // The highlight and the check mark are separate: the check follows row.current and
            // this background follows row.highlighted, so one row can show both.
            if (row.highlighted) line.bg(kit::color(app, "list.hover.background"));
            list.child(std::move(line));
        }
    }
    return card.child(std::move(list));
}

}  // namespace agent
