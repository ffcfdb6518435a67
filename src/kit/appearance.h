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

#include <QPointer>

#include "gui/window.h"
#include "runtime/app.h"
#include "theme/appearance.h"

class QMenuBar;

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

// Gives the framework the kit's look for what it draws on its own: text
// tooltips, notifications without a card, the scroll bars of scrolling
// elements, and shadows only while the theme's shadow switch is on. Every
// followed window installs it; installing it again changes nothing.
void install_framework_look(runtime::App& app);

// What a window takes from the applied theme for itself.
gui::WindowLook window_look(const theme::AppliedTheme& theme);

// Qt's own menu bar of a main window, and its menus, in the applied theme's
// colours, again whenever the applied theme changes. The bar may go first.
class MenuBarTheme {
public:
    MenuBarTheme(runtime::App& app, QMenuBar& bar);
    MenuBarTheme(const MenuBarTheme&) = delete;
    MenuBarTheme& operator=(const MenuBarTheme&) = delete;

private:
    void follow_theme();

    runtime::App& m_app;
    QPointer<QMenuBar> m_bar;
    runtime::Subscription m_theme_changed;
};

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
