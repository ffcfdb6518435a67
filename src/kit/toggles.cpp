/*
 * Builds checkboxes, radio buttons, switches and groups of radio buttons as elements for one
 * frame. Neither class changes its own checked or selected value on input: a click or key calls
 * the owner's handler with the wanted value, and the owner has to pass that value in when it
 * builds the next frame. A group builds its radio buttons from single toggles but keeps focus and
 * arrow keys to itself.
 */
#include "kit/toggles.h"

#include <algorithm>

#include "kit/label.h"
#include "kit/theme.h"

namespace kit {

namespace {

constexpr auto switch_motion = std::chrono::milliseconds(150);

// Matches the bare key only, so a combination such as shift and space is left to other handlers.
bool is_key(const gui::KeyDownEvent& event, std::string_view key) {
    return event.keystroke().modifiers.none() && event.keystroke().key == key;
}

}  // namespace

// The window is held by reference and must outlive the toggle. The id also prefixes the ids of the
// inner parts and names the thumb's animation, so two toggles in one window need different ids.
Toggle::Toggle(gui::Window& window, std::string id, ToggleKind kind)
    : m_window(window), m_id(std::move(id)), m_kind(kind) {}

Toggle& Toggle::checked(bool on) {
    m_checked = on;
    return *this;
}
Toggle& Toggle::label(std::string text) {
    m_label = std::move(text);
    return *this;
}
Toggle& Toggle::disabled(bool d) {
    m_disabled = d;
    return *this;
}
Toggle& Toggle::size(Size s) {
    m_size = s;
    return *this;
}
Toggle& Toggle::on_change(ToggleHandler handler) {
    m_on_change = std::move(handler);
    return *this;
}
Toggle& Toggle::ring(bool on) {
    m_ring = on;
    return *this;
}
Toggle& Toggle::track_focus(gui::FocusHandle handle) {
    m_focus = std::move(handle);
    return *this;
}

// Draws the box, circle or track without the label or input handling, which build() adds around
// it.
gui::Element Toggle::mark() const {
    const runtime::App& app = m_window.app();
    const theme::AppliedTheme& theme = active_theme(app);
    // The ring has two sources: the toggle's own focus handle, or the flag a group sets on its
    // item, since the group holds the focus there. Disabling overrides both.
    const bool focused = (m_ring || (m_focus && m_focus->is_focused(m_window))) && !m_disabled;
    const QColor on = color(app, "primary.background");
    const QColor edge = focused ? color(app, "ring") : (m_checked ? on : color(app, "input.border"));
    switch (m_kind) {
        case ToggleKind::Checkbox: {
            const float side = m_size.pick(12, 14, 16, 20);
            auto box = gui::div()
                           .id(m_id + "-box")
                           .flex_none()
                           .items_center()
                           .justify_center()
                           .size(rem_px(side))
                           .rounded(rem_px(std::min(theme.radius * 0.4f, side * 0.3f)))
                           .border(1)
                           .border_color(edge)
                           .text_color(color(app, "primary.foreground"));
            if (m_checked) box.bg(on).child(gui::svg("icons/check.svg").size(rem_px(side * 0.75f)));
            return box;
        }
        case ToggleKind::Radio: {
            const float side = m_size.pick(12, 14, 16, 20);
            auto circle = gui::div()
                              .id(m_id + "-circle")
                              .flex_none()
                              .items_center()
                              .justify_center()
                              .size(rem_px(side))
                              .rounded_full()
                              .border(1)
                              .border_color(edge);
            if (m_checked) circle.child(gui::div().size(rem_px(side * 0.5f)).rounded_full().bg(on));
            return circle;
        }
        case ToggleKind::Switch:
            // A switch is drawn below, after the cases that return.
            break;
    }
    const float height = m_size.pick(14, 16, 20, 24);
    const float width = height * 1.8f;
    // The thumb fills the height inside the inset. At height 20 the track is 36 wide and the thumb
    // 16, which leaves 36 - 4 - 16 = 16 to travel.
    const float inset = 2;
    const float thumb = height - 2 * inset;
    // Goes between 0 and 1 over the motion time when the checked value changes; the thumb's left
    // margin is this share of the travel, so 0.5 puts it 8 along in the example above.
    const float t = m_window.transition(m_id + "-thumb", m_checked ? 1.0f : 0.0f, switch_motion);
    return gui::div()
        .id(m_id + "-track")
        .flex_none()
        .items_center()
        .w(rem_px(width))
        .h(rem_px(height))
        .px(rem_px(inset))
        .rounded_full()
        .bg(m_checked ? on : color(app, "switch.background"))
        .border(focused ? 1.0f : 0.0f)
        .border_color(color(app, "ring"))
        .child(gui::div()
                   .id(m_id + "-thumb")
                   .flex_none()
                   .ml(rem_px(t * (width - 2 * inset - thumb)))
                   .size(rem_px(thumb))
                   .rounded_full()
                   .bg(color(app, "switch.thumb.background")));
}

gui::Element Toggle::build() const {
    const runtime::App& app = m_window.app();
    auto e = gui::div()
                 .id(m_id)
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .gap(rem_px(8))
                 .text_size(rem_px(text_pixels(m_size)))
                 .text_color(color(app, "foreground"))
                 .role(m_kind == ToggleKind::Radio ? gui::AccessRole::MenuItem : gui::AccessRole::CheckBox)
                 .label(m_label)
                 .checked(m_checked)
                 .child(mark());
    if (!m_label.empty()) e.child(gui::text(m_label));
    // Leaves before any handler is attached, so a disabled toggle answers neither click nor key
    // and takes no focus.
    if (m_disabled) return e.disabled().opacity(0.5f);
    e.cursor_pointer();
    // A radio button only ever turns on; choosing it again changes nothing.
    const bool next = m_kind == ToggleKind::Radio ? true : !m_checked;
    // False only for a radio button that is already on; it then gets no handler at all, so the
    // owner hears nothing.
    const bool changes = next != m_checked;
    if (m_on_change && changes)
        e.on_click(
            [fn = m_on_change, next](const gui::ClickEvent&, gui::Window& w, runtime::App& a) { fn(next, w, a); });
    // Focus is tracked even when no change is possible, so a chosen radio button can still hold
    // the keyboard.
    if (m_focus) {
        e.track_focus(*m_focus);
        if (m_on_change && changes)
            e.on_key_down([fn = m_on_change, next](gui::KeyDownEvent& event, gui::Window& w, runtime::App& a) {
                // Other keys are passed on; space is stopped here so that handlers further out
                // don't act on it too.
                if (!is_key(event, "space")) return;
                event.stop_propagation();
                fn(next, w, a);
            });
    }
    return e;
}

RadioGroup::RadioGroup(gui::Window& window, std::string id) : m_window(window), m_id(std::move(id)) {}

RadioGroup& RadioGroup::items(std::vector<std::string> labels) {
    m_items = std::move(labels);
    return *this;
}
RadioGroup& RadioGroup::selected(std::optional<std::size_t> index) {
    m_selected = index;
    return *this;
}
RadioGroup& RadioGroup::horizontal(bool on) {
    m_horizontal = on;
    return *this;
}
RadioGroup& RadioGroup::disabled(bool d) {
    m_disabled = d;
    return *this;
}
RadioGroup& RadioGroup::on_change(std::function<void(std::size_t, gui::Window&, runtime::App&)> handler) {
    m_on_change = std::move(handler);
    return *this;
}
RadioGroup& RadioGroup::track_focus(gui::FocusHandle handle) {
    m_focus = std::move(handle);
    return *this;
}

// Lays the items out in a row or column. Clicks are handled by the single items, arrow keys by the
// group, which has the one focus handle; both end in the same handler with an index.
gui::Element RadioGroup::build() const {
    auto e = gui::div().id(m_id).flex_none().gap(rem_px(m_horizontal ? 16 : 8));
    if (m_horizontal)
        e.flex_row().items_center();
    else
        e.flex_col();
    const bool focused = m_focus && m_focus->is_focused(m_window);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // The index makes each item's id unique within the group.
        Toggle item = radio(m_window, m_id + "-" + std::to_string(i));
        // The ring goes round the chosen item (the first when none is).
        item.label(m_items[i])
            .checked(m_selected == i)
            .disabled(m_disabled)
            .ring(focused && m_selected.value_or(0) == i);
        // The toggle's bool is dropped, because a radio button only ever reports true; the index
        // captured here says which item was chosen.
        if (m_on_change) item.on_change([fn = m_on_change, i](bool, gui::Window& w, runtime::App& a) { fn(i, w, a); });
        e.child(item.build());
    }
    if (m_focus && !m_disabled) {
        e.track_focus(*m_focus);
        // An empty group gets no key handler, since the modulo by the count below would divide by
        // zero.
        if (m_on_change && !m_items.empty())
            e.on_key_down([fn = m_on_change, count = m_items.size(), selected = m_selected, horizontal = m_horizontal](
                              gui::KeyDownEvent& event, gui::Window& w, runtime::App& a) {
                // Only the arrows along the group's direction count; the other pair passes through
                // to outer handlers.
                const bool back = is_key(event, horizontal ? "left" : "up");
                const bool forward = is_key(event, horizontal ? "right" : "down");
                if (!back && !forward) return;
                event.stop_propagation();
                std::size_t next = 0;
                // Wraps at both ends: with three items, forward from 2 gives 3 % 3 = 0 and back
                // from 0 gives (0 + 3 - 1) % 3 = 2. Adding the count first keeps the unsigned
                // index from going below zero. With nothing selected, forward starts at the first
                // item and back at the last.
                if (selected)
                    next = forward ? (*selected + 1) % count : (*selected + count - 1) % count;
                else
                    next = forward ? 0 : count - 1;
                fn(next, w, a);
            });
    }
    return e;
}

}  // namespace kit
