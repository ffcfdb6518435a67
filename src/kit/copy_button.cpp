/*
 * Builds a button that copies a text and confirms it with a check mark. The setters store their
 * argument and return the button, so calls chain until build() turns the settings into an element.
 * The confirmation is a flag that the window keeps under a key, so it does not depend on this
 * short-lived builder. A click sets the flag and spawns a task that clears it once a timer has
 * ended.
 */
#include "kit/copy_button.h"

#include "kit/button.h"
#include "runtime/task.h"

namespace kit {

namespace {

struct CopiedFlag {
    bool copied = false;
};

// Each click has its own reset; holding the flag keeps it alive until the
// reset ran, even when the button is gone by then.
runtime::Task<void> reset_later(runtime::App& app, runtime::Entity<CopiedFlag> flag) {
    co_await app.timer(copied_duration);
    (void)flag.update(app, [](CopiedFlag& f, runtime::Context<CopiedFlag>& cx) {
        f.copied = false;
        cx.notify();
    });
}

}  // namespace

CopyButton::CopyButton(gui::Window& window, std::string id) : m_window(window), m_id(std::move(id)) {}

CopyButton& CopyButton::label(std::string text) {
    m_label = std::move(text);
    return *this;
}
CopyButton& CopyButton::tooltip(std::string text) {
    m_tooltip = std::move(text);
    return *this;
}
CopyButton& CopyButton::value(std::function<std::string(gui::Window&, runtime::App&)> fn) {
    m_value = std::move(fn);
    return *this;
}
CopyButton& CopyButton::state_key(std::string key) {
    m_state_key = std::move(key);
    return *this;
}
CopyButton& CopyButton::size(Size s) {
    m_size = s;
    return *this;
}
CopyButton& CopyButton::primary(bool on) {
    m_primary = on;
    return *this;
}
CopyButton& CopyButton::disabled(bool d) {
    m_disabled = d;
    return *this;
}

gui::Element CopyButton::build() const {
    // Without a state key the id serves as the key, so buttons with the same id and no key of
    // their own would ask for the same flag.
    auto flag = m_window.use_state<CopiedFlag>(m_state_key.empty() ? m_id : m_state_key, [] { return CopiedFlag{}; });
    const bool copied = flag.read(m_window.app()).copied;
    Button b(m_window, m_id);
    b.icon(copied ? "icons/check.svg" : "icons/copy.svg")
        .size(m_size)
        .variant(m_primary ? ButtonVariant::Primary : ButtonVariant::Ghost)
        .disabled(m_disabled);
    if (m_label)
        b.label(copied ? "Copied" : *m_label);
    else
        b.icon_only();
    if (m_tooltip) b.tooltip(*m_tooltip);
    // The handler takes copies of the flag and the value function, since it runs after this
    // builder may be gone.
    b.on_click([flag, value = m_value](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
        w.stop_propagation();
        const std::string text = value ? value(w, app) : std::string();
        w.clipboard().write(gui::ClipboardText{text, {}});
        (void)flag.update(app, [](CopiedFlag& f, runtime::Context<CopiedFlag>& cx) {
            f.copied = true;
            cx.notify();
        });
        app.spawn(reset_later(app, flag)).detach();
    });
    return b.build();
}

}  // namespace kit
