#pragma once

// One page in the engine the program ships, offscreen, driven as a person
// would drive it: each step a script whose promise is awaited, the mouse
// and the keys handed to the view as the window's own input events, and
// the colours the view shows read from its pictures.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"

namespace webview::testing {

// Turns the Qt loop alone (the page tests that have no framework app).
inline bool turn_qt_until(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer bound(milliseconds);
    while (!done() && !bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

inline void turn_qt_for(int milliseconds) {
    turn_qt_until([] { return false; }, milliseconds);
}

class EnginePage {
public:
    // `page`, when given, is the view's page (a page of a profile of its
    // own, or one that answers the file chooser).
    explicit EnginePage(const std::string& address, QSize size = {1400, 860}, QWebEnginePage* page = nullptr) {
        if (page) view.setPage(page);
        view.resize(size);
        view.show();
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [this](bool ok) { loaded = ok; });
        view.page()->load(QUrl(QString::fromStdString(address)));
        m_clock.start();
    }

    // The step's value as JSON text ({"exception": ...} when it threw), or
    // nothing when the page did not load or did not answer in time.
    std::optional<std::string> run(const std::string& step, int seconds = 20) {
        if (!turn_qt_until([&] { return loaded; }, 30000)) return std::nullopt;
        const int number = ++m_steps;
        const std::string n = std::to_string(number);
        view.page()->runJavaScript(
            QString::fromStdString("Promise.resolve().then(() => (" + step + ")).then(v => { window.__step = [" + n +
                                   ", JSON.stringify(v === undefined ? null : v)]; }, e => { window.__step = [" + n +
                                   ", JSON.stringify({ exception: String(e) })]; }); 0"));
        // Answers to polls of an earlier step may still arrive: each poll
        // keeps what it is answered in a value of its own step.
        auto value = std::make_shared<std::optional<std::string>>();
        turn_qt_until(
            [&] {
                view.page()->runJavaScript("JSON.stringify(window.__step || null)", [value, number](const QVariant& v) {
                    auto read = base::parse_json(v.toString().toStdString());
                    if (read && read->is_array() && read->size() == 2 && (*read)[0] == number && (*read)[1].is_string())
                        *value = (*read)[1].get<std::string>();
                });
                return value->has_value();
            },
            seconds * 1000);
        if (!value->has_value()) return std::nullopt;
        auto parsed = base::parse_json(**value);
        return parsed ? parsed->dump(-1, ' ', true) : **value;
    }
    // A step's value read as JSON; null when there was none.
    base::Json value(const std::string& step, int seconds = 20) {
        const std::optional<std::string> text = run(step, seconds);
        if (!text) return nullptr;
        auto parsed = base::parse_json(*text);
        return parsed ? *parsed : base::Json(nullptr);
    }

    void move(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void press(QPointF at) { mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void release(QPointF at) { mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // A move with the left button held, as between a press and a release.
    void drag(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    // Pressed at one point, moved in steps to another and let go there.
    void drag_from(QPointF from, QPointF to, int steps = 8) {
        move(from);
        turn_qt_for(30);
        press(from);
        turn_qt_for(30);
        for (int n = 1; n <= steps; ++n) {
            drag(from + (to - from) * (double(n) / steps));
            turn_qt_for(30);
        }
        release(to);
        turn_qt_for(60);
    }
    // Two presses well within the double-click time, as a hand makes them.
    // The engine counts clicks by the events' times, so these are the
    // hand's, whatever a busy machine makes of the waits between them.
    void double_click(QPointF at) {
        move(at);
        turn_qt_for(60);
        const ulong start = stamp();
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, start);
        turn_qt_for(40);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, start + 40);
        turn_qt_for(90);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, start + 130);
        turn_qt_for(40);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, start + 170);
        turn_qt_for(100);
    }
    void key(Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(input(), &down);
        QCoreApplication::sendEvent(input(), &up);
        turn_qt_for(20);
    }
    void type(const QString& text) {
        for (const QChar c : text) key(c == ' ' ? Qt::Key_Space : Qt::Key(c.toUpper().unicode()), QString(c));
    }

    // The colour the view shows at a point once it shows what the page has
    // drawn so far: a page's new frame reaches the view some frames after
    // the page drew it, later still on a busy machine. The page turns a
    // marker in its corner to another colour; the frames reach the view in
    // order, so once the view shows the marker's new colour it shows all
    // that came before. Then the point is read until it holds still, for a
    // page that is still fading.
    QColor colour_at(QPoint at) {
        m_marker_lit = !m_marker_lit;
        const QColor marker = m_marker_lit ? QColor(255, 0, 255) : QColor(0, 255, 0);
        const base::Json placed = value(
            "(() => { let m = document.getElementById('qm-frame-marker'); if (!m) { m = document.createElement('div');"
            " m.id = 'qm-frame-marker'; m.style.cssText = 'position:fixed;left:0;top:0;width:2px;height:2px;"
            "z-index:2147483647;pointer-events:none'; document.documentElement.appendChild(m); }"
            " m.style.background = '" +
            marker.name().toStdString() + "'; return true; })()");
        if (placed != true) return {};
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
        };
        if (!turn_qt_until([&] { return near(shown_at({0, 0}), marker); }, 30000)) return {};
        QColor last = shown_at(at);
        for (int same = 0, looks = 0; same < 2 && looks < 40; ++looks) {
            turn_qt_for(30);
            const QColor now = shown_at(at);
            same = now == last ? same + 1 : 0;
            last = now;
        }
        return last;
    }

    // What the view shows now, kept as a PNG file; for looking at a page
    // a test drove.
    bool save_picture(const std::string& path) {
        turn_qt_for(300);
        return view.grab().save(QString::fromStdString(path), "PNG");
    }

    QWebEngineView view;
    bool loaded = false;
    // The keys held down while the mouse is used (Ctrl for a drag that
    // does not snap).
    Qt::KeyboardModifiers held = Qt::NoModifier;

private:
    QWidget* input() { return view.focusProxy() ? view.focusProxy() : &view; }
    QColor shown_at(QPoint at) {
        const QImage dot = view.grab(QRect(at, QSize(1, 1))).toImage();
        return dot.isNull() ? QColor() : dot.pixelColor(0, 0);
    }
    ulong stamp() const { return ulong(1000 + m_clock.elapsed()); }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               std::optional<ulong> at_time = std::nullopt) {
        QWidget* target = input();
        QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, held);
        // The engine counts clicks by these times.
        event.setTimestamp(at_time.value_or(stamp()));
        QCoreApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
    }

    int m_steps = 0;
    bool m_marker_lit = false;
    QElapsedTimer m_clock;
};

}  // namespace webview::testing
