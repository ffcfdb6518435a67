#include "x_typing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>

namespace app::testing {

struct XTyping::Connection {
    Display* display = nullptr;
};

std::unique_ptr<XTyping> XTyping::open(const std::string& display) {
    Display* opened = XOpenDisplay(display.c_str());
    if (!opened) return nullptr;
    return std::unique_ptr<XTyping>(new XTyping(std::make_unique<Connection>(Connection{opened})));
}

XTyping::XTyping(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) {}

XTyping::~XTyping() { XCloseDisplay(m_connection->display); }

namespace {

// A shown top-level window of that title, found among the root's children
// (no window manager puts frames around them here).
Window shown_window_named(Display* display, std::string_view title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool XTyping::focus_window_named(std::string_view title, std::chrono::milliseconds limit) {
    Display* display = m_connection->display;
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (Window window = shown_window_named(display, title)) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void XTyping::type(std::string_view text) {
    Display* display = m_connection->display;
    for (const char c : text) {
        const KeySym sym = c == ' '    ? XK_space
                           : c == '\n' ? XK_Return
                                       : static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
    }
    XSync(display, False);
}

}  // namespace app::testing
