/*
 * Opens top-level windows and keeps each one in the `OwnWindows` global, keyed by window id, until
 * a close goes through. Later steps carry the id and look the window up again, so one that runs
 * after the close finds null instead of a dangling pointer. A close arrives as a Qt Close event at
 * `CloseWatch`: the guard may refuse it; otherwise a deferred step takes the entry out of the map,
 * and dropping it destroys the window.
 */
#include "workspace/companion/own_windows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "kit/appearance.h"
#include "workspace/app_state.h"
#include "workspace/error.h"

namespace workspace {

// Asks the guard at each close the system requests, and lets go of the
// window once a close went through.
class CloseWatch final : public QObject {
public:
    CloseWatch(QWidget* top, std::function<bool()> may_close, std::function<void()> closed)
        : m_may_close(std::move(may_close)), m_closed(std::move(closed)) {
        top->installEventFilter(this);
    }

protected:
    // Returning true stops the event before the widget sees it, and `ignore` tells Qt that the
    // close was refused; returning false lets the close run on. `m_closed` runs while Qt is still
    // handling the event, so it must not destroy the window or this filter on the spot.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        if (m_may_close && !m_may_close()) {
            event->ignore();
            return true;
        }
        m_closed();
        return false;
    }

private:
    std::function<bool()> m_may_close;
    std::function<void()> m_closed;
};

struct OwnWindow {
    // The theme and the watch follow the window, so they go first.
    std::unique_ptr<gui::Window> window;
    std::unique_ptr<kit::WindowTheme> theme;
    std::unique_ptr<CloseWatch> watch;
    ~OwnWindow() {
        watch.reset();
        theme.reset();
        window.reset();
    }
};

base::Result<gui::Window*> open_own_window(runtime::App& app, gui::AnyView root, gui::WindowOptions options,
                                           CloseGuard guard) {
    if (!QGuiApplication::instance() || QGuiApplication::screens().isEmpty())
        return base::fail("There is no display to open a window on.");
    auto held = std::make_shared<OwnWindow>();
    held->window = std::make_unique<gui::Window>(app, std::move(root), std::move(options));
    gui::Window* window = held->window.get();
    const std::uint64_t id = window->id();
    // Without an `AppState` there is no store to read, so the default appearance is used.
    held->theme = std::make_unique<kit::WindowTheme>(*window, [](const runtime::App& a) {
        const auto* state = a.try_global<AppState>();
        return state ? load_appearance(state->store()) : theme::AppearanceChoice{};
    });
    runtime::App* self = &app;
    held->watch = std::make_unique<CloseWatch>(
        window->widget()->window(),
        [self, id, guard = std::move(guard)] {
            // A window no longer in the map, or one opened without a guard, closes freely.
            gui::Window* w = find_own_window(*self, id);
            return !w || !guard || guard(*w, *self);
        },
        // Not inside Qt's close: the window goes once the event is over.
        [self, id] {
            self->defer([id](runtime::App& a) {
                std::shared_ptr<OwnWindow> gone;
                if (a.has_global<OwnWindows>()) {
                    a.update_global<OwnWindows>([&](OwnWindows& w) {
                        if (auto it = w.open.find(id); it != w.open.end()) {
                            gone = std::move(it->second);
                            w.open.erase(it);
                        }
                    });
                }
                // Released outside the global's update: the root view's
                // release hooks may read the globals.
                gone.reset();
            });
        });
    if (!app.has_global<OwnWindows>()) app.set_global(OwnWindows{});
    // Registered before `show`, so that a lookup by id, the guard's included, already finds the
    // window when its first events arrive.
    app.update_global<OwnWindows>([&](OwnWindows& w) { w.open.insert_or_assign(id, std::move(held)); });
    window->show();
    return window;
}

gui::Window* find_own_window(const runtime::App& app, std::uint64_t id) {
    const auto* windows = app.try_global<OwnWindows>();
    if (!windows) return nullptr;
    auto it = windows->open.find(id);
    return it == windows->open.end() ? nullptr : it->second->window.get();
}

base::Result<void> activate_own_window(runtime::App& app, std::uint64_t id) {
    gui::Window* window = find_own_window(app, id);
    if (!window) return base::fail(WorkspaceErrorKind::Gone, "window not found");
    if (QWidget* widget = window->widget()) {
        QWidget* top = widget->window();
        // Activating does not restore a minimized window, so that is done first.
        if (top->isMinimized()) top->showNormal();
    }
    window->activate();
    return {};
}

void request_close(runtime::App& app, std::uint64_t id) {
    // The lookup happens when the deferred step runs, so a window that closed in the meantime is
    // skipped.
    app.defer([id](runtime::App& a) {
        if (gui::Window* window = find_own_window(a, id)) window->close();
    });
}

std::optional<QSizeF> primary_display_size() {
    if (!QGuiApplication::instance()) return std::nullopt;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    // The available geometry leaves out the space that panels and docks reserve.
    return QSizeF(screen->availableGeometry().size());
}

}  // namespace workspace
