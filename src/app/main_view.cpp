#include "app/main_view.h"

#include <QApplication>
#include <QMainWindow>

#include "theme/appearance.h"
#include "workspace/app_state.h"

namespace app {

namespace {

// Keeps the framework window as long as the main window lives.
class ViewHolder final : public QObject {
public:
    ViewHolder(QObject* parent, std::unique_ptr<gui::Window> window) : QObject(parent), m_window(std::move(window)) {}
    ~ViewHolder() override = default;
    gui::Window* window() const { return m_window.get(); }
    void keep(runtime::Subscription subscription) { m_follow = std::move(subscription); }

private:
    std::unique_ptr<gui::Window> m_window;
    runtime::Subscription m_follow;
};

}  // namespace

gui::Element PlaceholderView::render(gui::Window& window, runtime::Context<PlaceholderView>&) {
    const bool dark = window.appearance() == gui::Appearance::Dark;
    const QColor muted = dark ? QColor(160, 160, 170) : QColor(110, 110, 120);
    return gui::div()
        .id("main-placeholder")
        .flex_col()
        .size_full()
        .items_center()
        .justify_center()
        .gap(gui::rem(0.5))
        .bg(dark ? QColor(24, 24, 27) : QColor(250, 250, 252))
        .child(gui::div().id("main-title").text_size(gui::rem(1.5)).font_semibold().child("Quillmarch"))
        .child(gui::div().id("main-subtitle").text_sm().text_color(muted).child("No workspace is open yet."));
}

void install_main_view(QMainWindow& main, runtime::App& app) {
    auto view = app.new_entity<PlaceholderView>();
    auto window = std::make_unique<gui::Window>(app, gui::AnyView(view),
                                                gui::WindowOptions{.title = main.windowTitle(), .embedded = true});
    main.setCentralWidget(window->widget());
    // Every window opens in the stored choice, for its own light or dark look.
    runtime::Subscription follow;
    if (const auto* state = app.try_global<workspace::AppState>()) {
        theme::apply_appearance(app, workspace::load_appearance(state->store()),
                                window->appearance() == gui::Appearance::Dark);
        follow = workspace::AppState::follow_window_appearance(*window);
    }
    auto* holder = new ViewHolder(&main, std::move(window));
    holder->keep(std::move(follow));
}

gui::Window* framework_window(const QMainWindow& main) {
    auto* holder = main.findChild<ViewHolder*>(QString(), Qt::FindDirectChildrenOnly);
    return holder ? holder->window() : nullptr;
}

std::vector<gui::Window*> framework_windows() {
    std::vector<gui::Window*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(widget);
        if (!main) continue;
        if (gui::Window* window = framework_window(*main)) windows.push_back(window);
    }
    return windows;
}

}  // namespace app
