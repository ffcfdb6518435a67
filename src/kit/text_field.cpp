/*
 * Builds the frame around a framework text input, for one line or several. The setters only record
 * options and return the same object for chaining; build() then reads the theme and the focus and
 * assembles box, optional icon and input.
 */
#include "kit/text_field.h"

#include <algorithm>

#include "kit/label.h"
#include "kit/theme.h"

namespace kit {

// The window is kept by reference, so it must outlive this object.
TextField::TextField(const gui::Window& window, std::string id, gui::TextInput input, bool multi_line)
    : m_window(window), m_id(std::move(id)), m_input(std::move(input)), m_multi_line(multi_line) {}

TextField& TextField::size(Size s) {
    m_size = s;
    return *this;
}
TextField& TextField::prefix_icon(QString path) {
    m_icon = std::move(path);
    return *this;
}
TextField& TextField::disabled(bool d) {
    m_disabled = d;
    return *this;
}

gui::Element TextField::build() const {
    const runtime::App& app = m_window.app();
    const theme::AppliedTheme& theme = active_theme(app);
    // A disabled field shows no ring even if its input still holds the focus.
    const bool focused = m_input.focus_handle().is_focused(m_window) && !m_disabled;
    // The corner radius shrinks with the height: at 40 it is the theme's full radius, at 24 it is
    // 0.6 of it, but never under 2.
    const float height = m_size.pick(24, 28, 32, 40);
    const float padding = m_size.pick(6, 8, 10, 12);
    auto e = gui::div()
                 .id(m_id)
                 .flex_row()
                 .w_full()
                 .gap(rem_px(6))
                 .px(rem_px(padding))
                 .rounded(rem_px(std::max(2.0f, theme.radius * std::min(1.0f, height / 40.0f))))
                 .border(1)
                 .border_color(focused ? color(app, "ring") : color(app, "input.border"))
                 .bg(color(app, "background"))
                 .text_color(color(app, "foreground"))
                 .text_size(rem_px(text_pixels(m_size)))
                 .cursor(Qt::IBeamCursor);
    // Several lines set a minimum height and let the box grow; a single line has a fixed height
    // and centres its content.
    if (m_multi_line)
        e.items_start().py(rem_px(padding * 0.75f)).min_h(rem_px(height));
    else
        e.items_center().h(rem_px(height));
    if (!m_icon.isEmpty())
        e.child(gui::svg(m_icon)
                    .id(m_id + "-icon")
                    .flex_none()
                    .size(rem_px(text_pixels(m_size) + 2))
                    .text_color(color(app, "muted.foreground")));
    e.child(gui::text_input(m_input).id(m_id + "-input").flex_1().min_w(gui::px(0)));
    if (m_disabled) {
        e.disabled().opacity(0.5f);
    } else {
        // A click on the frame around the text still reaches the input.
        e.on_click([focus = m_input.focus_handle()](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
            // Focus is requested only when the input lacks it.
            if (!focus.is_focused(w)) focus.focus(w);
        });
    }
    return e;
}

}  // namespace kit
