#include "kit/appearance.h"

#include "kit/theme.h"

namespace kit {

bool is_dark(const gui::Window& window) { return window.appearance() == gui::Appearance::Dark; }

void apply_appearance(gui::Window& window, const theme::AppearanceChoice& choice) {
    theme::apply_appearance(window.app(), choice, is_dark(window));
    window.set_background(gui::WindowBackground::Opaque);
}

void apply_appearance(runtime::App& app, const theme::AppearanceChoice& choice) {
    theme::apply_appearance(app, choice, gui::Window::system_appearance() == gui::Appearance::Dark);
}

void apply_preferences(runtime::App& app, gui::Window* window) {
    theme::apply_preferences(app);
    if (window) window->set_background(gui::WindowBackground::Opaque);
}

gui::WindowLook window_look(const theme::AppliedTheme& theme) {
    return {qcolor(theme.color("background")), qcolor(theme.color("foreground")), theme.font_family};
}

WindowTheme::WindowTheme(gui::Window& window, ChoiceFn choice) : m_window(window), m_choice(std::move(choice)) {
    runtime::App& app = window.app();
    m_theme_changed = app.observe_global<theme::AppliedTheme>([this] { follow_theme(); });
    m_appearance_changed = window.on_appearance_changed([this](gui::Appearance, gui::Window& w, runtime::App& a) {
        const theme::AppearanceChoice now = m_choice ? m_choice(a) : theme::AppearanceChoice::system();
        if (now.kind == theme::AppearanceChoice::Kind::System) apply_appearance(w, now);
    });
    apply_appearance(window, m_choice ? m_choice(app) : theme::AppearanceChoice::system());
    follow_theme();
}

void WindowTheme::follow_theme() {
    const theme::AppliedTheme& theme = active_theme(m_window.app());
    m_window.set_rem_size(theme.font_size);
    m_window.set_look(window_look(theme));
    m_window.refresh();
}

}  // namespace kit
