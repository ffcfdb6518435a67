/*
 * Opens a second window over a whole display for a player that already exists, and takes it away
 * again. open() wraps the same player entity in a black root element, copies title, text size,
 * look and appearance from the window the video came from, then shows the new window and gives it
 * the keyboard focus. An event filter on the widget reports a close from outside through a
 * deferred callback; hide() takes the filter off first, so that a close made by the program itself
 * is not reported.
 */
#include "documents/viewers/video_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include "gui/view.h"

namespace documents {

namespace {

// Tells of the desktop closing the window (its close button, a shortcut
// of the window manager), which the player does not see.
class CloseWatch final : public QObject {
public:
    CloseWatch(runtime::App& app, std::function<void(runtime::App&)> closed)
        : m_app(app), m_closed(std::move(closed)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The callback is put off because it may drop the VideoWindow, which owns both this filter
        // and the window whose event is being handled. It is copied into the deferred call so that
        // it outlives the filter.
        if (event->type() == QEvent::Close && m_closed)
            m_app.defer([closed = m_closed](runtime::App& app) { closed(app); });
        return QObject::eventFilter(watched, event);
    }

private:
    runtime::App& m_app;
    std::function<void(runtime::App&)> m_closed;
};

}  // namespace

gui::Element FullScreenVideo::render(gui::Window&, Cx&) {
    return gui::div().size_full().bg(QColor(Qt::black)).child(gui::view(m_player));
}

base::Result<std::unique_ptr<VideoWindow>> VideoWindow::open(runtime::App& app, runtime::Entity<MediaPlayer> player,
                                                             QScreen& screen, gui::Window& from,
                                                             std::function<void(runtime::App&)> closed) {
    // The display may have gone since the request was made.
    if (!QGuiApplication::screens().contains(&screen)) return base::fail("The display is no longer connected.");
    const QWidget* from_widget = from.widget();
    if (!from_widget) return base::fail("The window the video was in has closed.");
    // A window never put on screen (as in tests) gets a companion never put
    // on screen either.
    const bool headless = from_widget->testAttribute(Qt::WA_DontShowOnScreen);
    const gui::FocusHandle focus = player.read(app).focus_handle();
    runtime::Entity<FullScreenVideo> root = app.new_entity<FullScreenVideo>([&] { return FullScreenVideo(player); });
    std::unique_ptr<VideoWindow> opened(new VideoWindow());
    const QRect bounds = screen.geometry();
    opened->m_window = std::make_unique<gui::Window>(app, gui::AnyView(root),
                                                     gui::WindowOptions{.title = from.title(),
                                                                        .size = QSizeF(bounds.size()),
                                                                        .min_size = {0, 0},
                                                                        .centered = false,
                                                                        .rem_size = from.rem_size(),
                                                                        .headless = headless,
                                                                        .embedded = !headless});
    gui::Window& window = *opened->m_window;
    window.set_look(from.look());
    window.set_appearance(from.appearance());
    QWidget* widget = window.widget();
    if (!widget) return base::fail("The window for the video could not be made.");
    widget->setGeometry(bounds);
    opened->m_close_watch = std::make_unique<CloseWatch>(app, std::move(closed));
    widget->installEventFilter(opened->m_close_watch.get());
    if (!headless) {
        widget->showFullScreen();
        window.activate();
    }
    // The focus handle comes from the player, so the keys go on reaching it although it is now
    // drawn in another window.
    focus.focus(window);
    window.draw_frame();
    return opened;
}

void VideoWindow::hide() {
    // Nothing happens without a window or a widget, and a second call does no harm: the destructor
    // calls this again after an explicit hide.
    if (QWidget* widget = m_window ? m_window->widget() : nullptr) {
        // Closed by the player, which already knows.
        widget->removeEventFilter(m_close_watch.get());
        widget->hide();
    }
}

VideoWindow::~VideoWindow() {
    hide();
    // Left to themselves, the members would go in reverse order, the filter first; dropping the
    // window here lets the filter outlive the widget it is installed on.
    m_window.reset();
}

}  // namespace documents
