/*
 * Turns a widget into a frameless tool window that stays on top and takes no focus, at a fixed
 * size and a rounded position. The window flags are set first, because on X11 the last step
 * creates the native window to write its states on. Those states ask the window manager to leave
 * it out of the taskbar and pager.
 */
#include "gui/window_floating.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>

namespace gui {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // Without a reply the caller gets XCB_ATOM_NONE; a reply is malloc'ed by xcb and freed here.
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
}

// Qt keeps the window states it finds on a window it maps and adds its own,
// so these stay.
void keep_out_of_taskbar(QWidget& widget) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    // winId() creates the native window if there is none yet, so the property can be set before
    // the window is mapped.
    const auto window = static_cast<xcb_window_t>(widget.winId());
    const std::array<xcb_atom_t, 3> states = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                              atom(connection, "_NET_WM_STATE_SKIP_PAGER"),
                                              atom(connection, "_NET_WM_STATE_ABOVE")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(states.size()), states.data());
    xcb_flush(connection);
}

}  // namespace

void make_floating(QWidget& widget, QPointF position) {
    widget.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    widget.setAttribute(Qt::WA_ShowWithoutActivating);
    widget.setAttribute(Qt::WA_TranslucentBackground);
    // The size is frozen as it is now, so the widget must have its final size before this call.
    widget.setFixedSize(widget.size());
    widget.move(int(std::lround(position.x())), int(std::lround(position.y())));
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) keep_out_of_taskbar(widget);
}

}  // namespace gui
