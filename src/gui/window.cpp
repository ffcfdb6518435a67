/*
 * Builds a window around a host widget, carries out changes to its size, look and activation, and
 * takes it apart again. Construction settles the system appearance and motion setting and ends by
 * asking for a first frame. Unless headless, a window also joins a process-wide list, through
 * which desktop changes reach it. Changes of appearance or activation store the new state first,
 * then call the subscribed functions inside an app update. Operations on the platform window do
 * nothing once the host is gone.
 */
#include "gui/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include "gui/accessibility.h"
#include "gui/appearance.h"
#include "gui/host.h"
#include "gui/motion.h"
#include "gui/window_floating.h"
#include "gui/window_kept.h"

// The window itself: its platform window, units and appearance.

namespace gui {

namespace {
// Ids start at 1. Relaxed ordering is enough, because the ids only have to differ and order no
// other memory.
std::uint64_t next_window_id() {
    // Windows live on the UI thread only, but the counter costs nothing to make safe.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// A headless window counts as active from the start; any other stays inactive until
// `activation_changed` says otherwise.
Window::Window(runtime::App& app, AnyView root, WindowOptions options)
    : m_app(app),
      m_id(next_window_id()),
      m_options(std::move(options)),
      m_root(std::move(root)),
      m_rem(m_options.rem_size),
      m_kept(std::make_unique<Kept>()),
      m_alive(std::make_shared<Window*>(this)),
      m_active(m_options.headless) {
    install_accessibility();
    m_text.set_estimates(true);
    m_access_changes = std::make_unique<AccessChanges>();
    // The callback holds the window weakly: once the destructor has reset `m_alive`, the lock
    // fails and a late call does nothing.
    m_images = std::make_unique<ImageCache>(m_app, [alive = std::weak_ptr<Window*>(m_alive)] {
        if (auto w = alive.lock()) (*w)->request_frame();
    });
    m_host = new HostWidget(*this);
    m_host->setWindowTitle(m_options.title);
    m_host->resize(int(std::lround(m_options.size.width())), int(std::lround(m_options.size.height())));
    // One positive side is enough: a minimum of 300 by 0 limits the width and leaves the height
    // free.
    if (m_options.min_size.width() > 0 || m_options.min_size.height() > 0) set_min_size(m_options.min_size);
    const QColor window_color = QGuiApplication::palette().color(QPalette::Window);
    // A first guess from the palette, which the watcher's answer below replaces if it has one.
    m_system_appearance = window_color.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
    if (m_options.floating && !m_options.headless && !m_options.embedded) make_floating(*m_host, *m_options.floating);
    if (m_options.centered && !m_options.headless && !m_options.embedded) center();
    if (m_options.headless) {
        m_host->setAttribute(Qt::WA_DontShowOnScreen, true);
    } else {
        // Shown windows follow the desktop's preference; tests set theirs.
        AppearanceWatcher& watcher = AppearanceWatcher::instance();
        if (auto dark = watcher.dark()) {
            m_appearance_service_active = true;
            m_system_appearance = *dark ? Appearance::Dark : Appearance::Light;
        }
        // The listener captures nothing and walks the open windows when it runs, so it doesn't
        // depend on the window that installed it. An empty value means the desktop gives no
        // preference, and each window falls back to the palette.
        watcher.set_listener([](std::optional<bool> dark) {
            for (Window* w : Window::open_windows()) {
                w->m_appearance_service_active = dark.has_value();
                if (dark) {
                    w->system_appearance_changed(*dark ? Appearance::Dark : Appearance::Light);
                } else {
                    w->palette_changed();
                }
            }
        });
        // Shown windows follow the desktop's animation setting too.
        MotionWatcher& motion = MotionWatcher::instance();
        m_reduced_motion = motion.reduced();
        motion.set_listener([](bool reduced) {
            for (Window* w : Window::open_windows()) w->set_reduced_motion(reduced);
        });
        // Headless windows never get here, so the listeners above don't touch them.
        open_windows().push_back(this);
    }
    request_frame();
}

std::vector<Window*>& Window::open_windows() {
    static std::vector<Window*> windows;
    return windows;
}

Window::~Window() {
    // Leaving the list comes first, so no desktop change can reach a window that is partly torn
    // down.
    std::erase(open_windows(), this);
    m_alive.reset();
    (void)m_tooltip.hide();
    m_animation = {};
    m_text_input.caret_timer = {};
    if (m_host) {
        m_host->detach();
        delete m_host.data();
    }
    m_views.clear();
    m_element_states.clear();
}

QWidget* Window::widget() const { return m_host.data(); }

void Window::show() {
    if (!m_host) return;
    m_host->show();
    // Draws at once instead of waiting for the requested frame.
    draw_frame();
}

void Window::close() {
    // `window()` is the top-level widget around the host, so for a host inside another widget this
    // closes the surrounding window.
    if (m_host) m_host->window()->close();
}
QString Window::title() const { return m_host ? m_host->window()->windowTitle() : QString(); }
void Window::set_title(const QString& title) {
    if (m_host) m_host->window()->setWindowTitle(title);
}
QSizeF Window::viewport_size() const {
    // Notes that the size was read, even when there is no host and the answer is empty.
    m_render.reads_size = true;
    return m_host ? QSizeF(m_host->size()) : QSizeF();
}

void Window::resize(QSizeF size) {
    if (!m_host) return;
    m_host->window()->resize(int(std::lround(size.width())), int(std::lround(size.height())));
    request_frame();
}

void Window::set_min_size(QSizeF size) {
    if (!m_host) return;
    m_host->setMinimumSize(int(std::lround(size.width())), int(std::lround(size.height())));
}

void Window::center() {
    if (!m_host) return;
    QWidget* top = m_host->window();
    QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    // The frame includes the title bar and borders, so the window is centred as seen. In an area
    // of 1920 by 1040 at the origin, an 800 by 600 frame lands at (560, 220).
    QRect frame = top->frameGeometry();
    frame.moveCenter(area.center());
    top->move(frame.topLeft());
}

void Window::activate() {
    if (!m_host) return;
    m_host->window()->raise();
    m_host->window()->activateWindow();
}

runtime::Subscription Window::on_activation_changed(std::function<void(bool, Window&, runtime::App&)> fn) {
    auto shared = std::make_shared<ActivationFn>(
        [fn = std::move(fn)](bool active, Window* w, runtime::App* app) { fn(active, *w, *app); });
    // The list and the subscription share one entry; entries no longer active are dropped at the
    // next activation change.
    m_activation_fns.push_back(shared);
    return runtime::Subscription(shared);
}

runtime::Subscription Window::on_appearance_changed(std::function<void(Appearance, Window&, runtime::App&)> fn) {
    auto shared = std::make_shared<AppearanceFn>(
        [fn = std::move(fn)](Appearance a, Window* w, runtime::App* app) { fn(a, *w, *app); });
    m_appearance_fns.push_back(shared);
    return runtime::Subscription(shared);
}

Appearance Window::system_appearance() {
    // The first listed window answers for all; with none open, the palette decides by lightness.
    if (!open_windows().empty()) return open_windows().front()->m_system_appearance;
    const QColor window_color = QGuiApplication::palette().color(QPalette::Window);
    return window_color.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

void Window::set_background(WindowBackground background) {
    if (background == m_background) return;
    m_background = background;
    if (m_host) {
        const bool clear = background == WindowBackground::Transparent;
        // An opaque paint event promises Qt that every pixel gets painted, which a transparent
        // background can't keep.
        m_host->setAttribute(Qt::WA_OpaquePaintEvent, !clear);
        // An embedded window leaves the surrounding top-level widget's translucency alone.
        if (!m_options.embedded) m_host->window()->setAttribute(Qt::WA_TranslucentBackground, clear);
    }
    repaint();
}

void Window::set_look(WindowLook look) {
    if (look == m_look) return;
    m_look = std::move(look);
    // Text at the root inherits from the look, so every view draws again.
    redraw();
}

void Window::set_rem_size(float px) {
    if (px <= 0 || px == m_rem) return;
    m_rem = px;
    // Every view must render again, since lengths already built may rest on the old rem.
    for (auto& [id, record] : m_views) record.dirty = true;
    request_frame();
}

Appearance Window::appearance() const { return m_appearance_override.value_or(m_system_appearance); }

void Window::set_appearance(std::optional<Appearance> appearance) {
    Appearance before = this->appearance();
    m_appearance_override = appearance;
    // Only a change in the effective appearance notifies. On a dark system, overriding with dark
    // does nothing, while overriding with light tells the subscribers light; the stored system
    // value is passed back unchanged.
    if (this->appearance() != before) system_appearance_changed(m_system_appearance);
}

void Window::system_appearance_changed(Appearance appearance) {
    m_system_appearance = appearance;
    // Subscribers get the effective appearance, so under an override they hear the override and
    // not the argument.
    Appearance now = this->appearance();
    std::erase_if(m_appearance_fns, [](const auto& f) { return !f->active(); });
    // Iterates over a copy, so a callback may subscribe to the list without upsetting the loop.
    auto fns = m_appearance_fns;
    m_app.update([&](runtime::App& app) {
        for (auto& f : fns) f->call(now, this, &app);
    });
    for (auto& [id, record] : m_views) record.dirty = true;
    request_frame();
}

void Window::activation_changed(bool active) {
    // Set before the callbacks run, so they already see the new state.
    m_active = active;
    // Releases that happen elsewhere never reach this window.
    if (!active) dispatch_modifiers_changed(Modifiers{});
    restart_caret_blink();
    std::erase_if(m_activation_fns, [](const auto& f) { return !f->active(); });
    auto fns = m_activation_fns;
    m_app.update([&](runtime::App& app) {
        for (auto& f : fns) f->call(active, this, &app);
    });
}

void Window::palette_changed() {
    // Without the desktop's appearance service the palette is all there is.
    const QColor window_color = QGuiApplication::palette().color(QPalette::Window);
    const Appearance from_palette = window_color.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
    // While the desktop service reports a preference, the palette is ignored; otherwise only a
    // switch between dark and light counts, not every palette change.
    if (!m_appearance_service_active && from_palette != m_system_appearance) system_appearance_changed(from_palette);
}

}  // namespace gui
