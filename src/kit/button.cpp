/*
 * Collects a button's settings through chained setters and turns them into one element in build(),
 * which also runs when a Button converts to gui::Element. build() picks a palette from the variant
 * and the disabled flag, and metrics from the size, then attaches pointer and keyboard handlers
 * only if the button is neither disabled nor loading. It copies what the element needs and changes
 * nothing in the Button, so a setter called afterwards does not reach an element already built.
 */
#include "kit/button.h"

#include <algorithm>

#include "gui/overlay.h"
#include "kit/indicators.h"
#include "kit/theme.h"

namespace kit {

namespace {

// The colours of one look. `active` serves twice: as the fill while pressed and as the resting
// fill of a selected button. A colour with alpha 0 stands for no fill.
struct ButtonPalette {
    QColor background;
    QColor hover;
    QColor active;
    QColor foreground;
    QColor border;
};

ButtonPalette palette_of(const runtime::App& app, ButtonVariant variant) {
    auto c = [&](std::string_view key) { return color(app, key); };
    const QColor none(0, 0, 0, 0);
    switch (variant) {
        // Primary and danger use their own fill as border colour. The border is still there and
        // only blends in, so the focus ring can recolour it without shifting the layout.
        case ButtonVariant::Primary:
            return {c("button.primary.background"), c("button.primary.hover.background"),
                    c("button.primary.active.background"), c("button.primary.foreground"),
                    c("button.primary.background")};
        case ButtonVariant::Danger:
            return {c("button.danger.background"), c("button.danger.hover.background"),
                    c("button.danger.active.background"), c("button.danger.foreground"), c("button.danger.background")};
        case ButtonVariant::Ghost:
            return {none, c("secondary.hover.background"), c("secondary.active.background"), c("foreground"), none};
        case ButtonVariant::Outline:
            return {none, c("secondary.hover.background"), c("secondary.active.background"), c("foreground"),
                    c("border")};
        // Secondary leaves the switch for the return below, which also gives the function a value
        // on every path.
        case ButtonVariant::Secondary:
            break;
    }
    return {c("button.secondary.background"), c("button.secondary.hover.background"),
            c("button.secondary.active.background"), c("button.secondary.foreground"), c("border")};
}

// Every look turns the same quiet grey when disabled. Fading the look at
// rest instead keeps its hue, and a faded accent on a dark window still
// reads as a button to press.
ButtonPalette disabled_palette_of(const runtime::App& app, ButtonVariant variant) {
    const QColor fill = color(app, "muted.background");
    const QColor text = color(app, "muted.foreground");
    const QColor none(0, 0, 0, 0);
    switch (variant) {
        // Ghost and outline stay without a fill when disabled, selected or not, since `active` is
        // transparent here too.
        case ButtonVariant::Ghost:
            return {none, none, none, text, none};
        case ButtonVariant::Outline:
            return {none, none, none, text, color(app, "border")};
        case ButtonVariant::Primary:
        case ButtonVariant::Danger:
        case ButtonVariant::Secondary:
            break;
    }
    // The same grey in all three fills matters for a selected button, which rests in `active`: it
    // greys out like the others.
    return {fill, fill, fill, text, fill};
}

struct ButtonMetrics {
    float height;
    float padding;
    float text;
    float icon;
    float gap;
};

// A named size takes its values from the tables. An explicit pixel size scales them from the
// height: 40 gives padding 12, text 20, icon 22.8 and gap 8. Text never goes below 10, so a height
// of 16 gets 10 instead of 8.
ButtonMetrics metrics_of(Size size) {
    const float height = size.pick(20, 24, 28, 36);
    if (auto px = size.explicit_pixels())
        return {*px, std::round(*px * 0.3f), std::max(10.0f, *px * 0.5f), *px * 0.57f, *px * 0.2f};
    return {height, size.pick(6, 8, 12, 16), size.pick(12, 13, 14, 16), size.pick(12, 14, 16, 18),
            size.pick(4, 4, 6, 8)};
}

}  // namespace

Button::Button(gui::Window& window, std::string id) : m_window(window), m_animating(&window), m_id(std::move(id)) {}
// Leaves m_animating null, which is how build() knows it has no mutable window to give a Spinner.
Button::Button(const gui::Window& window, std::string id) : m_window(window), m_id(std::move(id)) {}

Button& Button::label(std::string text) {
    m_label = std::move(text);
    return *this;
}
Button& Button::icon(QString path) {
    m_icon = std::move(path);
    return *this;
}
Button& Button::tooltip(std::string text) {
    m_tooltip = std::move(text);
    return *this;
}
Button& Button::variant(ButtonVariant v) {
    m_variant = v;
    return *this;
}
Button& Button::size(Size s) {
    m_size = s;
    return *this;
}
Button& Button::disabled(bool d) {
    m_disabled = d;
    return *this;
}
Button& Button::selected(bool s) {
    m_selected = s;
    return *this;
}
Button& Button::on_click(gui::ClickHandler handler) {
    m_on_click = std::move(handler);
    return *this;
}
Button& Button::track_focus(gui::FocusHandle handle) {
    m_focus = std::move(handle);
    return *this;
}
Button& Button::loading(bool on) {
    m_loading = on;
    return *this;
}
Button& Button::icon_only(bool on) {
    m_icon_only = on;
    return *this;
}

gui::Element Button::build() const {
    const runtime::App& app = m_window.app();
    const theme::AppliedTheme& theme = active_theme(app);
    const ButtonPalette colors = m_disabled ? disabled_palette_of(app, m_variant) : palette_of(app, m_variant);
    const ButtonMetrics m = metrics_of(m_size);
    // Without a label, an icon or a spinner alone makes the button square. With neither of them it
    // keeps the padded form, unless icon_only() was set.
    const bool square = m_icon_only || (m_label.empty() && (!m_icon.isEmpty() || m_loading));
    // A disabled button shows no ring, even while its handle still holds the focus.
    const bool focused = m_focus && m_focus->is_focused(m_window) && !m_disabled;
    // The theme's radius suits a large control; smaller ones get less, so a
    // small button does not turn into a pill.
    const float radius = std::max(2.0f, theme.radius * std::min(1.0f, m.height / 36.0f));

    // With a theme radius of 6, a height of 24 gives 6 * 24 / 36 = 4, and heights of 36 or more
    // give the full 6. The minimum width equals the height, so a very short label never makes the
    // button narrower than it is tall.
    auto e = gui::div()
                 .id(m_id)
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .justify_center()
                 .h(rem_px(m.height))
                 .min_w(rem_px(m.height))
                 .gap(rem_px(m.gap))
                 .rounded(rem_px(radius))
                 .border(1)
                 .border_color(focused ? color(app, "ring") : colors.border)
                 .text_size(rem_px(m.text))
                 .font_medium()
                 .whitespace_nowrap()
                 .text_color(colors.foreground)
                 .role(gui::AccessRole::Button)
                 .label(!m_label.empty() ? m_label : m_tooltip.value_or(std::string()))
                 .selected(m_selected);
    if (square)
        e.w(rem_px(m.height));
    else
        e.px(rem_px(m.padding));
    // A selected button rests in the pressed colour and gets no hover paint below, so the pointer
    // does not undo that look.
    const QColor resting = m_selected ? colors.active : colors.background;
    if (resting.alpha() > 0) e.bg(resting);
    if (m_tooltip) e.tooltip(*m_tooltip);
    if (m_disabled) {
        e.disabled();
    } else if (m_loading) {
        // Loading blocks input just as disabled does but keeps the variant's own colours, because
        // the palette was chosen by m_disabled alone.
        e.disabled();
    } else {
        e.cursor_pointer();
        if (!m_selected) e.hover(gui::paint().bg(colors.hover));
        e.active(gui::paint().bg(colors.active));
        if (m_on_click) e.on_click(m_on_click);
        if (m_focus) {
            e.track_focus(*m_focus);
            // Keys need both a focus handle and a click handler. The handler is copied into the
            // callbacks, since the Button may be gone by the time a key arrives.
            if (m_on_click) {
                e.on_key_down([click = m_on_click](gui::KeyDownEvent& event, gui::Window& w, runtime::App& a) {
                    const auto& k = event.keystroke();
                    // Only bare Enter and Space click; with a modifier held the key is left for
                    // others to handle.
                    if (!k.modifiers.none() || (k.key != "enter" && k.key != "space")) return;
                    event.stop_propagation();
                    // A keyboard click passes a default ClickEvent, so a handler must not count on
                    // pointer details in it.
                    click(gui::ClickEvent{}, w, a);
                });
                // Inside a dialog Enter is the dialog's Confirm, which the
                // focused button takes before the dialog does.
                e.on_action<gui::menu::Confirm>(
                    [click = m_on_click](const gui::menu::Confirm&, gui::Window& w, runtime::App& a) {
                        click(gui::ClickEvent{}, w, a);
                    });
            }
        }
    }
    // The spinner wins over the icon and takes its size, so a button that has an icon keeps its
    // width when loading starts.
    if (m_loading && m_animating)
        e.child(Spinner(*m_animating, m_id + "-spinner").size(Size::pixels(m.icon)).color(colors.foreground));
    else if (m_loading)
        e.child(gui::svg("icons/loader-circle.svg").id(m_id + "-spinner").flex_none().size(rem_px(m.icon)));
    else if (!m_icon.isEmpty())
        e.child(gui::svg(m_icon).id(m_id + "-icon").flex_none().size(rem_px(m.icon)));
    // With icon_only() a label is not drawn, yet it still names the button for accessibility.
    if (!square && !m_label.empty()) e.child(gui::text(m_label));
    return e;
}

}  // namespace kit
