#pragma once

// The appearance on the windows: the theme choice and the preferences laid
// over the applied theme, and each window following it.
//
//   auto window = gui::Window::open(app, root, {...});
//   kit::WindowTheme follow(*window, [](const runtime::App& app) { return stored_choice(app); });
//
// A followed window applies the appearance when it starts following (as a
// window does when it opens), applies it again when the framework reports
// that its light or dark appearance changed while the choice is "system",
// and draws every view again whenever the applied theme changes, with its
// background, text colour, font and rem size taken from the theme.

#include <functional>

#include "gui/window.h"
#include "runtime/app.h"
#include "theme/appearance.h"

namespace kit {

bool is_dark(const gui::Window& window);

// The choice becomes the theme in use, decided by this window's darkness,
// with the preferences over it; the window's background becomes opaque.
void apply_appearance(gui::Window& window, const theme::AppearanceChoice& choice);
// The same, decided by the system's darkness, for no window in particular.
void apply_appearance(runtime::App& app, const theme::AppearanceChoice& choice);
// Lays the current preferences over the theme in use again; a given window's
// background becomes opaque.
void apply_preferences(runtime::App& app, gui::Window* window = nullptr);

// What a window takes from the applied theme for itself.
gui::WindowLook window_look(const theme::AppliedTheme& theme);

class WindowTheme {
public:
    using ChoiceFn = std::function<theme::AppearanceChoice(const runtime::App&)>;
    // `choice` gives the appearance choice of the moment; without one the
    // choice is "system". The window must outlive this.
    explicit WindowTheme(gui::Window& window, ChoiceFn choice = {});
    WindowTheme(const WindowTheme&) = delete;
    WindowTheme& operator=(const WindowTheme&) = delete;

private:
    void follow_theme();

    gui::Window& m_window;
    ChoiceFn m_choice;
    runtime::Subscription m_theme_changed;
    runtime::Subscription m_appearance_changed;
};

}  // namespace kit
