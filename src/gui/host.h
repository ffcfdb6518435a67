/*
 * Binds one widget to one window through a plain pointer: Qt calls the protected overrides, which
 * forward to that window until detach() cuts the link.
 */
#pragma once

// The Qt widget behind a Window: it hands Qt's events to the window and
// paints the window's frame. Private to the component.

#include <QWidget>

namespace gui {

class Window;

class HostWidget final : public QWidget {
public:
    explicit HostWidget(Window& window);
    // Has to run before the window is destroyed if the widget may outlive it; from then on events
    // are dropped or fall back to QWidget, and gui_window() returns null.
    void detach() { m_window = nullptr; }
    Window* gui_window() const { return m_window; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;

private:
    // Not owned, and null after detach(), so it is tested before each use.
    Window* m_window;
};

}  // namespace gui
