/*
 * Builds the Qt main window around each workspace window and finds those windows again later.
 * `open` makes the frame, embeds the framework window's widget in it and hands ownership to a
 * `ViewHolder`, a child object of the frame. The lookups keep no list of their own: they walk Qt's
 * top-level widgets and search each main window's children for that holder. Pointers they return
 * are borrowed and end with the frame.
 */
#include "app/window_frame.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include "app/start.h"
#include "base/log.h"
#include "gui/keys/action.h"
#include "kit/appearance.h"
#include "kit/widget_style.h"
#include "workspace/app_state.h"

namespace app {

namespace {

theme::AppearanceChoice stored_choice(const runtime::App& app) {
    if (const auto* state = app.try_global<workspace::AppState>()) return workspace::load_appearance(state->store());
    return {};
}

// Keeps the framework window as long as its frame lives, following the
// stored appearance choice.
class ViewHolder final : public QObject {
public:
    // `menuBar()` creates an empty bar when the frame has none yet, so the holder can be made
    // before the menus are installed. The themes refer to `*m_window`, which is why it is declared
    // and initialised before them.
    ViewHolder(QMainWindow* parent, std::unique_ptr<gui::Window> window)
        : QObject(parent),
          m_window(std::move(window)),
          m_theme(std::make_unique<kit::WindowTheme>(*m_window, stored_choice)),
          m_menu_bar_theme(std::make_unique<kit::MenuBarTheme>(m_window->app(), *parent->menuBar())) {}
    ~ViewHolder() override {
        // The themes follow the window, so they go first.
        m_menu_bar_theme.reset();
        m_theme.reset();
        m_window.reset();
    }
    gui::Window* window() const { return m_window.get(); }

private:
    std::unique_ptr<gui::Window> m_window;
    std::unique_ptr<kit::WindowTheme> m_theme;
    std::unique_ptr<kit::MenuBarTheme> m_menu_bar_theme;
};

// Each menu entry sends its action into the frame's window, as its key would.
void connect_menu_actions(QMainWindow& frame, gui::Window& window) {
    // The entries are collected once, so the menus must be installed before this runs. The
    // connection has the frame as its context and ends with it, which bounds the use of the
    // captured `window` reference.
    for (QAction* action : frame.menuBar()->findChildren<QAction*>()) {
        const std::string name = action->objectName().toStdString();
        if (name.empty() || name.starts_with("input::")) continue;
        QObject::connect(action, &QAction::triggered, &frame, [&window, name] {
            auto built = gui::ActionRegistry::global().build(name, nullptr);
            // The action is built anew at each trigger, so an unknown name shows up as a warning
            // on use and not while the window opens.
            if (!built) {
                QM_WARN("the menu entry's action {} is unknown: {}", name, built.error().with_causes());
                return;
            }
            (void)window.dispatch_action(*built);
        });
    }
}

void place(QMainWindow& frame, const gui::WindowOptions& options) {
    frame.resize(options.size.toSize());
    frame.setMinimumSize(options.min_size.toSize());
    if (!options.centered) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        frame.move(0, 0);
        return;
    }
    // Measured after the resize, as centring needs the final size. On an available area of 1920 by
    // 1040 at the origin, a frame of 1200 by 800 lands at (360, 120).
    QRect bounds = frame.frameGeometry();
    bounds.moveCenter(screen->availableGeometry().center());
    frame.move(bounds.topLeft());
}

}  // namespace

gui::Window* framework_window(const QMainWindow& main) {
    // The holder has no meta-object of its own, so Qt's casts cannot tell it
    // from any other child.
    for (QObject* child : main.children())
        if (auto* holder = dynamic_cast<ViewHolder*>(child)) return holder->window();
    return nullptr;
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

// The menus are copied into `open`, but `app` is held by reference and must outlive the returned
// frames.
workspace::WindowFrames main_window_frames(runtime::App& app, const std::vector<Menu>& menus) {
    return workspace::WindowFrames{
        .open = [&app, menus](runtime::App&, const runtime::Entity<workspace::Workspace>& root,
                              const gui::WindowOptions& options) -> base::Result<gui::Window*> {
            if (!QGuiApplication::instance() || QGuiApplication::screens().isEmpty())
                return base::fail("There is no display to open a window on.");
            kit::install_widget_style();
            auto* frame = new QMainWindow;
            // Closing the frame deletes it, and its child holder then releases the framework
            // window, so `raw` is valid only while the frame is open.
            frame->setAttribute(Qt::WA_DeleteOnClose);
            frame->setWindowTitle(options.title);
            // Only the copy is marked embedded; `place` still reads the size and centring from the
            // caller's options.
            gui::WindowOptions embedded = options;
            embedded.embedded = true;
            auto window = std::make_unique<gui::Window>(app, gui::AnyView(root), embedded);
            gui::Window* raw = window.get();
            frame->setCentralWidget(raw->widget());
            new ViewHolder(frame, std::move(window));
            install_menus(*frame, menus,
                          [raw](const std::string& action) { return workspace_menu_keys(raw->keymap(), action); });
            connect_menu_actions(*frame, *raw);
            place(*frame, options);
            frame->show();
            frame->raise();
            frame->activateWindow();
            return raw;
        },
        .find = [](std::uint64_t id) -> gui::Window* {
            for (gui::Window* window : framework_windows())
                if (window->id() == id) return window;
            return nullptr;
        },
        .active = []() -> gui::Window* {
            // `qobject_cast` passes null through, so having no active window gives null here as
            // well.
            auto* main = qobject_cast<QMainWindow*>(QApplication::activeWindow());
            return main ? framework_window(*main) : nullptr;
        },
        // Desktops here bring a program forward through the window it
        // activates; the callers activate theirs.
        .activate_application = [] {},
    };
}

}  // namespace app
