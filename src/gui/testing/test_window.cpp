/*
 * Plays the user of a window: pointer and key input goes to the window's dispatch calls, dragged
 * URLs go as Qt events to its widget, and the app is then run until idle so that a test reads the
 * settled result. Elements are named by id, and most pointer actions aim at the centre of an
 * element's bounds. Queries built on get() fail the test when the id is missing, while those built
 * on find() answer false or nothing.
 */
#include "gui/testing/test_window.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QWidget>

namespace gui::testing {

void TestWindow::draw() {
    m_app.run_until_idle();
    // Only the very first frame is forced. Later ones have to come from running the app, so a
    // change that asks for no redraw stays undrawn. The second run lets work started by that first
    // frame finish.
    if (m_window->frame_number() == 0) m_window->draw_frame();
    m_app.run_until_idle();
}

void TestWindow::advance(runtime::Duration by) {
    m_app.advance_clock(by);
    draw();
}

bool TestWindow::focused(std::string_view id) const {
    // A missing id, an element without interactivity and one without a focus handle all read as
    // not focused, with no test failure.
    const FrameNode* n = find(id);
    const Interactivity* in = n ? n->interactivity() : nullptr;
    return in && in->focus && in->focus->is_focused(*m_window);
}

const FrameNode& TestWindow::get(std::string_view id) const {
    const FrameNode* n = find(id);
    if (!n) {
        // The failure does not stop the test, and a reference must still be returned. The blank
        // node is static so that the reference stays valid, and it has an element so that callers
        // can follow that pointer.
        ADD_FAILURE() << "No element with the id \"" << id << "\" was drawn.";
        static FrameNode missing = [] {
            FrameNode f;
            f.element = std::make_shared<ElementNode>();
            return f;
        }();
        return missing;
    }
    return *n;
}

QSizeF TestWindow::size_in_rem(std::string_view id) const {
    QSizeF s = bounds(id).size();
    // With a rem of 16 px, a box 32 px wide is 2 wide here.
    return s / m_window->rem_size();
}

std::string TestWindow::text(std::string_view id) const { return frame().text_of(get(id)); }

std::optional<std::string> TestWindow::tooltip_of(std::string_view id) const {
    // Reads the tooltip the element was given, whether or not it shows; tooltip_text() reads the
    // one that is drawn.
    const Interactivity* in = get(id).interactivity();
    if (!in) return std::nullopt;
    return in->tooltip_text;
}

bool TestWindow::visible(std::string_view id) const {
    const FrameNode* n = find(id);
    return n && m_window->is_shown(*n);
}

bool TestWindow::enabled(std::string_view id) const {
    const FrameNode* n = &get(id);
    // Climbs by parent index until a negative one ends the walk, so a disabled container disables
    // what is inside it. Ancestors without interactivity are passed over.
    for (; n; n = n->parent >= 0 ? &frame().nodes[std::size_t(n->parent)] : nullptr) {
        if (n->interactivity() && n->interactivity()->disabled) return false;
    }
    return true;
}

std::optional<std::string> TestWindow::tooltip_text() const {
    const FrameNode* n = find("tooltip");
    if (!n) return std::nullopt;
    return frame().text_of(*n);
}

void TestWindow::move_mouse(QPointF position) {
    m_window->dispatch_mouse_move(MouseMoveEvent{position, std::nullopt, {}});
    draw();
}

void TestWindow::hover(std::string_view id) { move_mouse(bounds(id).center()); }

void TestWindow::click(std::string_view id, Qt::KeyboardModifiers modifiers) {
    click_at(bounds(id).center(), modifiers);
}

void TestWindow::click_at(QPointF position, Qt::KeyboardModifiers modifiers) {
    // The pointer arrives before it presses, as a real one would. There is no draw() between press
    // and release; a test that needs one uses press_at and release_at.
    m_window->dispatch_mouse_move(MouseMoveEvent{position, std::nullopt, modifiers});
    m_window->dispatch_mouse_down(MouseDownEvent{position, MouseButton::Left, modifiers, 1});
    m_window->dispatch_mouse_up(MouseUpEvent{position, MouseButton::Left, modifiers, 1});
    draw();
}

void TestWindow::drag(QPointF from, QPointF to) {
    m_window->dispatch_mouse_move(MouseMoveEvent{from, std::nullopt, {}});
    m_window->dispatch_mouse_down(MouseDownEvent{from, MouseButton::Left, {}, 1});
    // One jump to the target, with no draw() until after the release. What should appear during a
    // drag is tested with press_at, move_pressed and release_at.
    m_window->dispatch_mouse_move(MouseMoveEvent{to, MouseButton::Left, {}});
    m_window->dispatch_mouse_up(MouseUpEvent{to, MouseButton::Left, {}, 1});
    draw();
}

void TestWindow::press_at(QPointF position) {
    m_window->dispatch_mouse_move(MouseMoveEvent{position, std::nullopt, {}});
    m_window->dispatch_mouse_down(MouseDownEvent{position, MouseButton::Left, {}, 1});
    draw();
}

void TestWindow::move_pressed(QPointF position) {
    m_window->dispatch_mouse_move(MouseMoveEvent{position, MouseButton::Left, {}});
    draw();
}

void TestWindow::release_at(QPointF position, Qt::KeyboardModifiers modifiers) {
    // Moved there with the button still down, so that the release comes where the pointer already
    // is.
    m_window->dispatch_mouse_move(MouseMoveEvent{position, MouseButton::Left, modifiers});
    m_window->dispatch_mouse_up(MouseUpEvent{position, MouseButton::Left, modifiers, 1});
    draw();
}

void TestWindow::drag_onto(std::string_view from, std::string_view to, Qt::KeyboardModifiers modifiers) {
    const QPointF start = bounds(from).center();
    press_at(start);
    // Past the threshold first, as a hand would, then to the target.
    move_pressed(start + QPointF(Window::drag_threshold + 1, 0));
    // Read only now, as the drag has been drawn by this point and may have shifted the layout.
    const QPointF end = bounds(to).center();
    move_pressed(end);
    release_at(end, modifiers);
}

namespace {

// Qt's drag events only read the data; it must outlive them.
std::unique_ptr<QMimeData> url_data(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

}  // namespace

bool TestWindow::drag_urls_over(std::string_view id, const QList<QUrl>& urls) {
    // Qt's enter and move events take whole pixels, so the centre is rounded.
    const QPoint at = bounds(id).center().toPoint();
    auto data = url_data(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_window->widget(), &enter);
    // Qt sends no moves to a widget that refused the enter, so none is sent here, and this way out
    // does not draw.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_window->widget(), &move);
    draw();
    return move.isAccepted();
}

void TestWindow::drag_urls_leave() {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(m_window->widget(), &leave);
    draw();
}

bool TestWindow::drop_urls(std::string_view id, const QList<QUrl>& urls) {
    // The answer is not looked at: the drop is sent even after a refusal, and the result is what
    // the drop itself reports.
    drag_urls_over(id, urls);
    // Made anew, since the data of the drag above was freed when that call returned.
    auto data = url_data(urls);
    QDropEvent drop(bounds(id).center(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_window->widget(), &drop);
    draw();
    return drop.isAccepted();
}

void TestWindow::scroll(std::string_view id, QPointF delta) { scroll_at(bounds(id).center(), delta); }

void TestWindow::scroll_at(QPointF position, QPointF delta, ScrollPhase phase) {
    m_window->dispatch_scroll_wheel(ScrollWheelEvent{position, delta, {}, true, phase});
    draw();
}

void TestWindow::press(std::string_view keystrokes) {
    auto parsed = parse_keystrokes(keystrokes);
    // The whole string is parsed before anything is sent, so one bad keystroke means that none is
    // dispatched.
    if (!parsed) {
        ADD_FAILURE() << parsed.error().message();
        return;
    }
    for (const Keystroke& k : *parsed) {
        QString text;
        // Text goes along only with a key named by a single byte and without control or alt: "a"
        // sends "a", while "space" sends none.
        if (k.key.size() == 1 && !k.modifiers.control && !k.modifiers.alt) text = QString::fromStdString(k.key);
        m_window->dispatch_keystroke(k, text);
    }
    draw();
}

void TestWindow::type(std::string_view text) {
    const QString all = QString::fromUtf8(text.data(), qsizetype(text.size()));
    for (QChar c : all) {
        Keystroke k;
        // An "A" is sent as key "a" with shift held and "A" as its character; a blank has the key
        // "space" and the character " ".
        k.key = c == u' ' ? std::string("space") : QString(c).toLower().toStdString();
        k.key_char = QString(c).toStdString();
        k.modifiers.shift = c.isUpper();
        m_window->dispatch_keystroke(k, QString(c));
    }
    // Drawn once, after the last character, so the keys arrive without a draw() between them.
    draw();
}

void TestWindow::input_method(const QString& preedit, const QString& commit) {
    QList<QInputMethodEvent::Attribute> attributes;
    // Puts the cursor after the last preedit character; the length of 1 keeps it visible, where 0
    // would hide it.
    attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1));
    QInputMethodEvent event(preedit, attributes);
    // A null commit sends the preedit alone, as in the middle of a composition.
    if (!commit.isNull()) event.setCommitString(commit);
    m_window->dispatch_input_method(event);
    draw();
}

void TestWindow::resize(QSizeF size) {
    m_window->resize(size);
    draw();
}

QImage TestWindow::screenshot() {
    // Changes still waiting are drawn first, so the picture is not a frame behind.
    draw();
    return m_window->widget()->grab().toImage();
}

}  // namespace gui::testing
