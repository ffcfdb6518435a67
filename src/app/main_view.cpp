/*
 * Fills a main window with a placeholder drawn by the element framework and collects such windows
 * again for callers. Installing creates the view entity, wraps it in an embedded window, makes
 * that window's widget the central one and leaves the window to a holder object parented to the
 * main window.
 */
#include "app/main_view.h"

#include <QApplication>
#include <QMainWindow>

#include "kit/appearance.h"
#include "kit/theme.h"
#include "workspace/app_state.h"

namespace app {

namespace {

theme::AppearanceChoice stored_choice(const runtime::App& app) {
    // Asked through the app each time, so it works before any application state is installed; the
    // default choice stands in until then.
    if (const auto* state = app.try_global<workspace::AppState>()) return workspace::load_appearance(state->store());
    return {};
}

// Keeps the framework window as long as the main window lives, following
// the stored appearance choice (the system's while no application state is
// installed).
class ViewHolder final : public QObject {
public:
    ViewHolder(QObject* parent, std::unique_ptr<gui::Window> window)
        : QObject(parent),
          m_window(std::move(window)),
          m_theme(std::make_unique<kit::WindowTheme>(*m_window, stored_choice)) {}
    ~ViewHolder() override = default;
    gui::Window* window() const { return m_window.get(); }

private:
    std::unique_ptr<gui::Window> m_window;
    // Declared after the window because it is built from a reference to it: members are destroyed
    // in reverse order, so the theme goes first.
    std::unique_ptr<kit::WindowTheme> m_theme;
};

}  // namespace

gui::Element PlaceholderView::render(gui::Window& window, runtime::Context<PlaceholderView>&) {
    const QColor muted = kit::color(window.app(), "muted.foreground");
    return gui::div()
        .id("main-placeholder")
        .flex_col()
        .size_full()
        .items_center()
        .justify_center()
        .gap(gui::rem(0.5))
        .bg(kit::color(window.app(), "background"))
        .child(gui::div().id("main-title").text_size(gui::rem(1.5)).font_semibold().child("Quillmarch"))
        .child(gui::div().id("main-subtitle").text_sm().text_color(muted).child("No workspace is open yet."));
}

void install_main_view(QMainWindow& main, runtime::App& app) {
    auto view = app.new_entity<PlaceholderView>();
    auto window = std::make_unique<gui::Window>(app, gui::AnyView(view),
                                                gui::WindowOptions{.title = main.windowTitle(), .embedded = true});
    // Must come before the next line, which moves the window away and leaves this pointer null.
    main.setCentralWidget(window->widget());
    // Not a leak: the QObject parent deletes the holder, and with it the window and theme.
    new ViewHolder(&main, std::move(window));
}

gui::Window* framework_window(const QMainWindow& main) {
    auto* holder = main.findChild<ViewHolder*>(QString(), Qt::FindDirectChildrenOnly);
    return holder ? holder->window() : nullptr;
}

std::vector<gui::Window*> framework_windows() {
    std::vector<gui::Window*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(widget);
        // Dialogs, menus and other top-level widgets are passed over.
        if (!main) continue;
        if (gui::Window* window = framework_window(*main)) windows.push_back(window);
    }
    return windows;
}

}  // namespace app
