/*
 * Builds a text element from choices collected by chained setters. Colour and size are worked out
 * only in build(), so the order of the setters does not matter and the window must still exist
 * then.
 */
#include "kit/label.h"

#include "kit/theme.h"

namespace kit {

Label::Label(const gui::Window& window, std::string text) : m_window(window), m_text(std::move(text)) {}

Label& Label::id(std::string id) {
    m_id = std::move(id);
    return *this;
}
Label& Label::size(Size s) {
    m_size = s;
    return *this;
}
Label& Label::muted(bool on) {
    m_muted = on;
    return *this;
}
Label& Label::weight(int w) {
    m_weight = w;
    return *this;
}
Label& Label::truncate(bool on) {
    m_truncate = on;
    return *this;
}

gui::Element Label::build() const {
    auto e = gui::div()
                 .text_size(rem_px(text_pixels(m_size)))
                 .font_weight(m_weight)
                 .text_color(color(m_window.app(), m_muted ? "muted.foreground" : "foreground"))
                 .child(m_text);
    if (!m_id.empty()) e.id(m_id);
    // The zero minimum lets the label shrink below its text's width in a flex row.
    if (m_truncate) e.min_w(gui::px(0)).truncate();
    return e;
}

}  // namespace kit
