/*
 * Builds divider, spinner and skeleton elements. The divider and the spinner are builders: their
 * setters store choices and return the builder, and build() reads the theme's colours, so the
 * window they refer to must still exist then. The spinner and the skeleton take their animation's
 * progress from the window under their id and turn it into an angle or an opacity.
 */
#include "kit/indicators.h"

#include <cmath>
#include <numbers>

#include <QPainter>

#include "kit/label.h"
#include "kit/theme.h"

namespace kit {

Divider::Divider(const gui::Window& window) : m_window(window) {}

Divider& Divider::vertical(bool on) {
    m_vertical = on;
    return *this;
}
Divider& Divider::label(std::string text) {
    m_label = std::move(text);
    return *this;
}
Divider& Divider::id(std::string id) {
    m_id = std::move(id);
    return *this;
}

gui::Element Divider::build() const {
    const QColor line = color(m_window.app(), "border");
    gui::Element e;
    // Vertical wins over a label, which is then not drawn. The line has no height of its own and
    // stretches to its row.
    if (m_vertical) {
        e = gui::div().flex_none().w(gui::px(1)).self_stretch().bg(line);
    } else if (m_label.empty()) {
        e = gui::div().flex_none().h(gui::px(1)).w_full().bg(line);
    } else {
        // Makes a new line for each side; both grow equally, which keeps the label centred.
        auto rule = [&] { return gui::div().flex_1().h(gui::px(1)).bg(line); };
        e = gui::div()
                .flex_row()
                .items_center()
                .w_full()
                .gap(rem_px(8))
                .text_size(rem_px(12))
                .text_color(color(m_window.app(), "muted.foreground"))
                .child(rule())
                .child(gui::div().flex_none().child(m_label))
                .child(rule());
    }
    if (!m_id.empty()) e.id(m_id);
    return e;
}

Spinner::Spinner(gui::Window& window, std::string id) : m_window(window), m_id(std::move(id)) {}

Spinner& Spinner::size(Size s) {
    m_size = s;
    return *this;
}
Spinner& Spinner::color(QColor c) {
    m_color = c;
    return *this;
}

gui::Element Spinner::build() const {
    const float side = m_size.pick(12, 14, 16, 24);
    const QColor ink = m_color.value_or(kit::color(m_window.app(), "muted.foreground"));
    const float turn = m_window.animation(m_id, {.duration = spinner_turn, .repeat = true});
    return gui::canvas([ink, turn](QPainter& p, const QRectF& bounds, const gui::Window&) {
               // An eighth of the width, but at least 1.5: a width of 16 gives 2, and below 12 the
               // minimum holds.
               const qreal pen = std::max(1.5, bounds.width() / 8.0);
               // Inset by half the pen, since a stroke is centred on its path and would otherwise
               // reach past the bounds.
               const QRectF ring = bounds.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
               QColor faint = ink;
               faint.setAlphaF(ink.alphaF() * 0.25);
               p.setPen(QPen(faint, pen));
               p.drawEllipse(ring);
               // The quarter arc starts at twelve o'clock for turn 0 and at three o'clock for
               // 0.25; its negative span runs clockwise.
               p.setPen(QPen(ink, pen, Qt::SolidLine, Qt::RoundCap));
               // Qt counts sixteenths of a degree, anticlockwise from three o'clock.
               p.drawArc(ring, int(std::lround((90.0 - turn * 360.0) * 16)), -90 * 16);
           })
        .id(m_id)
        .flex_none()
        .size(rem_px(side))
        .role(gui::AccessRole::Image)
        .label("Loading");
}

gui::Element skeleton(gui::Window& window, std::string id) {
    const float t = window.animation(id, {.duration = std::chrono::seconds(2), .repeat = true});
    // The cosine goes from 1 through 0 at half time and back to 1, so the repeat shows no jump.
    // The opacity moves between 1 and 0.5.
    const float breath = 0.5f + 0.5f * float(std::cos(2.0 * std::numbers::pi * t));
    return gui::div()
        .id(std::move(id))
        .rounded(rem_px(active_theme(window.app()).radius * 0.6f))
        .bg(color(window.app(), "skeleton.background"))
        .opacity(0.5f + 0.5f * breath);
}

}  // namespace kit
