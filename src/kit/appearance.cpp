/*
 * Carries the applied theme onto windows and onto Qt's own menu bar. The free functions hand the
 * choice or the preferences to the theme module, and those given a window also make its background
 * opaque. WindowTheme and MenuBarTheme share one pattern: subscribe to the AppliedTheme global,
 * then call follow_theme() once directly, so the first look does not wait for a change.
 * WindowTheme also listens to the window's light or dark appearance and asks for the choice afresh
 * each time.
 */
#include "kit/appearance.h"

#include <QMenuBar>
#include <QPalette>

#include "gui/framework_look.h"
#include "kit/notification.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"
#include "kit/tooltip.h"

namespace kit {

// The global itself is the guard: whichever look is set first stays, even one set by other code.
// The scroll bar width is read once here, while the shadow switch is looked up in the active theme
// at each call.
void install_framework_look(runtime::App& app) {
    if (app.try_global<gui::FrameworkLook>()) return;
    app.set_global(gui::FrameworkLook{
        .tooltip = [](const std::string& text, gui::Window&, runtime::App& app) { return tooltip_view(app, text); },
        .notification = &notification_card,
        .scroll_bar = &paint_scroll_bar,
        .scroll_bar_width = scroll_bar_width(),
        .shadows = [](const runtime::App& app) { return active_theme(app).shadow; },
    });
}

bool is_dark(const gui::Window& window) { return window.appearance() == gui::Appearance::Dark; }

void apply_appearance(gui::Window& window, const theme::AppearanceChoice& choice) {
    theme::apply_appearance(window.app(), choice, is_dark(window));
    window.set_background(gui::WindowBackground::Opaque);
}

void apply_appearance(runtime::App& app, const theme::AppearanceChoice& choice) {
    theme::apply_appearance(app, choice, gui::Window::system_appearance() == gui::Appearance::Dark);
}

// Takes no choice, so light or dark is not decided again here.
void apply_preferences(runtime::App& app, gui::Window* window) {
    theme::apply_preferences(app);
    if (window) window->set_background(gui::WindowBackground::Opaque);
}

gui::WindowLook window_look(const theme::AppliedTheme& theme) {
    return {qcolor(theme.color("background")), qcolor(theme.color("foreground")), theme.font_family};
}

MenuBarTheme::MenuBarTheme(runtime::App& app, QMenuBar& bar) : m_app(app), m_bar(&bar) {
    // The callback holds a bare `this`, so the object has to stay at its address while subscribed;
    // deleting the copy operations rules out moves too.
    m_theme_changed = app.observe_global<theme::AppliedTheme>([this] { follow_theme(); });
    follow_theme();
}

void MenuBarTheme::follow_theme() {
    // The QPointer turns null when Qt destroys the bar, and later theme changes then do nothing.
    // The app is a plain reference and must outlive this object.
    if (!m_bar) return;
    const QColor background = color(m_app, "background");
    const QColor text = color(m_app, "foreground");
    const QColor menu = color(m_app, "popover.background");
    const QColor menu_text = color(m_app, "popover.foreground");
    const QColor chosen = color(m_app, "accent.background");
    const QColor chosen_text = color(m_app, "accent.foreground");
    const QColor muted = color(m_app, "muted.foreground");
    const QColor border = color(m_app, "border");
    // Starts from the bar's present palette, so roles not listed below keep their colours.
    QPalette palette = m_bar->palette();
    for (auto [role, c] : {std::pair{QPalette::Window, background},
                           {QPalette::WindowText, text},
                           {QPalette::Button, background},
                           {QPalette::ButtonText, text},
                           {QPalette::Base, menu},
                           {QPalette::Text, menu_text},
                           {QPalette::Highlight, chosen},
                           {QPalette::HighlightedText, chosen_text}})
        palette.setColor(role, c);
    // setColor without a group writes the disabled group as well, so the muted entries must come
    // after the loop or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, muted);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    m_bar->setPalette(palette);
    // Some desktop styles draw the bar from their own colours, not the
    // palette; a style sheet holds for all of them, and for the menus too.
    auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    // The arguments fill the places by number: %1 and %2 the bar, %3 and %4 the menus, %5 and %6
    // the chosen item in both, %7 disabled items, %8 borders and separators. HexArgb puts alpha
    // first, so opaque black reads #ff000000.
    m_bar->setStyleSheet(QString("QMenuBar { background: %1; color: %2; border-bottom: 1px solid %8; }"
                                 "QMenuBar::item { background: transparent; padding: 4px 8px; }"
                                 "QMenuBar::item:selected { background: %5; color: %6; }"
                                 "QMenu { background: %3; color: %4; border: 1px solid %8; padding: 4px 0; }"
                                 "QMenu::item { padding: 4px 24px 4px 12px; }"
                                 "QMenu::item:selected { background: %5; color: %6; }"
                                 "QMenu::item:disabled { color: %7; }"
                                 "QMenu::separator { height: 1px; background: %8; margin: 4px 8px; }")
                             .arg(css(background), css(text), css(menu), css(menu_text), css(chosen), css(chosen_text),
                                  css(muted), css(border)));
}

WindowTheme::WindowTheme(gui::Window& window, ChoiceFn choice) : m_window(window), m_choice(std::move(choice)) {
    runtime::App& app = window.app();
    install_framework_look(app);
    m_theme_changed = app.observe_global<theme::AppliedTheme>([this] { follow_theme(); });
    m_appearance_changed = window.on_appearance_changed([this](gui::Appearance, gui::Window& w, runtime::App& a) {
        const theme::AppearanceChoice now = m_choice ? m_choice(a) : theme::AppearanceChoice::system();
        // A fixed light or dark choice ignores the change; only "system" is applied again.
        if (now.kind == theme::AppearanceChoice::Kind::System) apply_appearance(w, now);
    });
    apply_appearance(window, m_choice ? m_choice(app) : theme::AppearanceChoice::system());
    // Called outright, so the window takes its look even if applying the choice left the theme as
    // it was.
    follow_theme();
}

void WindowTheme::follow_theme() {
    const theme::AppliedTheme& theme = active_theme(m_window.app());
    // The theme's font size becomes the rem, so lengths given in rem scale with it.
    m_window.set_rem_size(theme.font_size);
    m_window.set_look(window_look(theme));
    m_window.redraw();
}

}  // namespace kit
