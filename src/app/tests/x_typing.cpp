/*
 * Finds windows of a running program by title on an X server and sends them keys, clicks and close
 * requests. The operations share one connection and look the window up again on every call, so no
 * window id is kept between them. Typing names no window: the keys go wherever the focus is, so
 * focus_window_named has to succeed first. Xlib buffers requests, which is why each sending
 * operation ends with XSync; that waits for the server to process them, not for the program to
 * react.
 */
#include "x_typing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <thread>

namespace app::testing {

// Closes nothing by itself; the destructor of XTyping does that.
struct XTyping::Connection {
    Display* display = nullptr;
};

std::unique_ptr<XTyping> XTyping::open(const std::string& display) {
    Display* opened = XOpenDisplay(display.c_str());
    if (!opened) return nullptr;
    // The constructor is private, so make_unique could not call it. A connection is wrapped only
    // once it is open, which lets the other methods use the display without a null check.
    return std::unique_ptr<XTyping>(new XTyping(std::make_unique<Connection>(Connection{opened})));
}

XTyping::XTyping(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) {}

XTyping::~XTyping() { XCloseDisplay(m_connection->display); }

namespace {

// The window's title as the program set it (UTF-8), else its plain name.
std::string title_of(Display* display, Window window) {
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so at most 4096 bytes of title are read. A missing property
    // also returns Success, hence the test of data; one of another type gives a count of 0 and
    // leaves the title empty for the fallback below.
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// A shown top-level window of that title, found among the root's children
// (no window manager puts frames around them here).
Window shown_window_named(Display* display, std::string_view title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    // Children come in stacking order from the bottom up, so of two shown windows with the same
    // title the lower one is found.
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (title_of(display, children[i]) == title) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// The window of that title once it is shown, or 0 when it is not within `limit`.
Window window_named_once_shown(Display* display, std::string_view title, std::chrono::milliseconds limit) {
    // Looks about every 20 ms on a clock that time changes do not move. A limit of zero ends the
    // loop before the first look, so even a window already shown gives 0.
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (Window window = shown_window_named(display, title)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

}  // namespace

bool XTyping::focus_window_named(std::string_view title, std::chrono::milliseconds limit) {
    Display* display = m_connection->display;
    const Window window = window_named_once_shown(display, title, limit);
    if (!window) return false;
    // The server refuses focus for a window that is not viewable, which is why the lookup waits
    // for a shown one.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    return true;
}

void XTyping::type(std::string_view text) {
    Display* display = m_connection->display;
    for (const char c : text) {
        // Keysyms of printable Latin-1 characters equal their codes, 'a' being 0x61, so a cast is
        // enough. The newline has no such match and is mapped to Return by hand.
        const KeySym sym = c == ' '    ? XK_space
                           : c == '\n' ? XK_Return
                                       : static_cast<KeySym>(static_cast<unsigned char>(c));
        // A keycode names the physical key without Shift, so 'A' would press the same key as 'a'
        // and type the small letter.
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
    }
    XSync(display, False);
}

bool XTyping::click_in_window_named(std::string_view title, double x, double y, std::chrono::milliseconds limit) {
    Display* display = m_connection->display;
    const Window window = window_named_once_shown(display, title, limit);
    if (!window) return false;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int at_x = 0;
    int at_y = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the point is translated from the window's
    // own. In a window 800 wide, x = 0.5 gives column 400, while 1.0 gives 800, one past the last
    // column; fractions should stay below 1.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), int(attributes.width * x),
                          int(attributes.height * y), &at_x, &at_y, &child);
    // A button event carries no position and lands where the pointer is, so the motion must come
    // first.
    XTestFakeMotionEvent(display, DefaultScreen(display), at_x, at_y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    return true;
}

// Looks once without waiting, unlike focusing and clicking. True means the request was sent; the
// program may still take time or keep its window, which shown() can tell.
bool XTyping::close_window_named(std::string_view title) {
    Display* display = m_connection->display;
    const Window window = shown_window_named(display, title);
    if (!window) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return true;
}

bool XTyping::shown(std::string_view title) { return shown_window_named(m_connection->display, title) != 0; }

}  // namespace app::testing
