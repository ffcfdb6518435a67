#include "app/hot_keys.h"

#include "app/hot_keys_portal.h"
#include "app/logs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/environment.h"

namespace app {

namespace {

using workspace::HotKeyErrorKind;
using workspace::HotKeyId;
using workspace::KeyCombination;

// Xlib reports a refused grab only through the process's error handler,
// after a round trip; the handler notes it for the connection that asked.
std::mutex error_lock;
Display* error_display = nullptr;
bool access_refused = false;
int (*previous_handler)(Display*, XErrorEvent*) = nullptr;

int note_error(Display* display, XErrorEvent* event) {
    if (display == error_display) {
        if (event->error_code == BadAccess) access_refused = true;
        return 0;
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

std::optional<KeySym> keysym_of(const std::string& key) {
    static const std::map<std::string, KeySym, std::less<>> named = {
        {"Space", XK_space}, {"Enter", XK_Return},  {"Delete", XK_Delete}, {"Backspace", XK_BackSpace},
        {"Tab", XK_Tab},     {"Escape", XK_Escape}, {"Insert", XK_Insert}, {"Home", XK_Home},
        {"End", XK_End},     {"PageUp", XK_Prior},  {"PageDown", XK_Next}, {"Up", XK_Up},
        {"Down", XK_Down},   {"Left", XK_Left},     {"Right", XK_Right},   {"Print", XK_Print},
        {"Pause", XK_Pause}, {"Menu", XK_Menu},     {"'", XK_apostrophe},  {",", XK_comma},
        {"-", XK_minus},     {".", XK_period},      {"/", XK_slash},       {";", XK_semicolon},
        {"=", XK_equal},     {"[", XK_bracketleft}, {"\\", XK_backslash},  {"]", XK_bracketright},
        {"`", XK_grave},
    };
    if (auto it = named.find(key); it != named.end()) return it->second;
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
    if (key.size() >= 2 && key[0] == 'F') {
        const int number = std::atoi(key.c_str() + 1);
        if (number >= 1 && number <= 35) return XK_F1 + (number - 1);
    }
    return std::nullopt;
}

unsigned modifier_mask(const KeyCombination& c) {
    return (c.ctrl ? ControlMask : 0u) | (c.alt ? Mod1Mask : 0u) | (c.shift ? ShiftMask : 0u) |
           (c.super ? Mod4Mask : 0u);
}

// A grab holds one exact set of modifiers: with Caps Lock or Num Lock on the
// press carries them too, so each key is grabbed with all four.
constexpr std::array<unsigned, 4> lock_variants = {0u, LockMask, Mod2Mask, LockMask | Mod2Mask};

class X11HotKeys final : public workspace::HotKeyService {
public:
    X11HotKeys(Display* display, int wake_read, int wake_write)
        : m_display(display), m_wake_read(wake_read), m_wake_write(wake_write) {
        // Held keys repeat as presses alone, so one press is one press.
        XkbSetDetectableAutoRepeat(m_display, True, nullptr);
        // The X server gone ends this listener; the process ends by the
        // display's loss (`display_connection_lost`), never by Xlib's exit().
        XSetIOErrorExitHandler(m_display, &X11HotKeys::connection_broke, this);
        m_thread = std::jthread([this] { listen(); });
    }
    ~X11HotKeys() override {
        m_stop = true;
        const char byte = 0;
        (void)::write(m_wake_write, &byte, 1);
        m_thread.join();
        {
            std::lock_guard lock(m_lock);
            if (!m_broken.load(std::memory_order_relaxed))
                for (const auto& [id, grab] : m_grabs) ungrab(grab);
            XCloseDisplay(m_display);
        }
        ::close(m_wake_read);
        ::close(m_wake_write);
    }
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    void set_listener(std::function<void(bool)> listener) override {
        std::lock_guard lock(m_lock);
        m_listener = std::move(listener);
    }

    void register_key(const KeyCombination& combination, Registered done) override { done(grab(combination)); }

    base::Result<HotKeyId> grab(const KeyCombination& combination) {
        auto sym = keysym_of(combination.key);
        if (!sym) return base::fail(fmt::format("the X server has no key named {}", combination.key));
        std::lock_guard lock(m_lock);
        const KeyCode code = XKeysymToKeycode(m_display, *sym);
        if (code == 0) return base::fail(fmt::format("no key of this keyboard types {}", combination.key));
        const Grab grab{code, modifier_mask(combination)};
        const Window root = DefaultRootWindow(m_display);
        bool refused = false;
        {
            std::lock_guard errors(error_lock);
            XSync(m_display, False);
            error_display = m_display;
            access_refused = false;
            previous_handler = XSetErrorHandler(note_error);
            for (unsigned variant : lock_variants)
                XGrabKey(m_display, grab.code, grab.modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
            XSync(m_display, False);
            refused = access_refused;
            XSetErrorHandler(previous_handler);
            error_display = nullptr;
        }
        if (refused) {
            // Another program holds one of the four: the ones had are given back.
            ungrab(grab);
            XSync(m_display, False);
            return base::fail(HotKeyErrorKind::Taken, "another program holds it");
        }
        const HotKeyId id = ++m_next_id;
        m_grabs.emplace(id, grab);
        wake();
        return id;
    }

    void unregister_key(HotKeyId id) override {
        std::lock_guard lock(m_lock);
        auto it = m_grabs.find(id);
        if (it == m_grabs.end()) return;
        const Grab grab = it->second;
        m_grabs.erase(it);
        // Another id may hold the same key, which stays grabbed.
        for (const auto& [other, held] : m_grabs)
            if (held.code == grab.code && held.modifiers == grab.modifiers) return;
        ungrab(grab);
        // A round trip, so that the key is free for others once this returns;
        // events it read meanwhile wait in Xlib's queue for the listener.
        XSync(m_display, False);
        wake();
    }

private:
    struct Grab {
        KeyCode code = 0;
        unsigned modifiers = 0;
    };

    // Called with m_lock held.
    void ungrab(const Grab& grab) {
        const Window root = DefaultRootWindow(m_display);
        for (unsigned variant : lock_variants) XUngrabKey(m_display, grab.code, grab.modifiers | variant, root);
    }

    void wake() {
        const char byte = 0;
        (void)::write(m_wake_write, &byte, 1);
    }

    static void connection_broke(Display*, void* self) {
        static_cast<X11HotKeys*>(self)->m_broken.store(true, std::memory_order_relaxed);
    }

    void listen() {
        const int x_fd = ConnectionNumber(m_display);
        while (!m_stop && !m_broken.load(std::memory_order_relaxed)) {
            handle_pending();
            std::array<pollfd, 2> fds = {pollfd{x_fd, POLLIN, 0}, pollfd{m_wake_read, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[1].revents & POLLIN) {
                char drain[64];
                (void)::read(m_wake_read, drain, sizeof drain);
            }
        }
    }

    void handle_pending() {
        std::vector<bool> changes;
        std::function<void(bool)> listener;
        {
            std::lock_guard lock(m_lock);
            while (!m_broken.load(std::memory_order_relaxed) && XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != KeyPress && event.type != KeyRelease) continue;
                const unsigned held = event.xkey.state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
                const bool ours = std::ranges::any_of(m_grabs, [&](const auto& entry) {
                    return entry.second.code == event.xkey.keycode && entry.second.modifiers == held;
                });
                const bool pressed = event.type == KeyPress;
                if (pressed && (!ours || m_down.contains(event.xkey.keycode))) continue;
                if (!pressed && !m_down.erase(event.xkey.keycode)) continue;
                if (pressed) m_down.insert(event.xkey.keycode);
                changes.push_back(pressed);
            }
            listener = m_listener;
        }
        if (listener)
            for (bool pressed : changes) listener(pressed);
    }

    Display* m_display;
    int m_wake_read;
    int m_wake_write;
    std::mutex m_lock;
    std::function<void(bool)> m_listener;
    std::map<HotKeyId, Grab> m_grabs;
    std::set<unsigned> m_down;
    HotKeyId m_next_id = 0;
    std::atomic<bool> m_stop = false;
    // Set by Xlib once the connection broke; nothing is asked of it again.
    std::atomic<bool> m_broken = false;
    std::jthread m_thread;
};

}  // namespace

// Xlib's own handler of a broken connection calls exit() on whichever
// thread noticed (this listener's, most often), which runs the static
// destructors while the UI thread still works: the display's loss is the
// quit road's instead. Process-wide, for every Xlib connection.
namespace {
int on_connection_broken(Display*) { display_connection_lost(); }
}  // namespace

base::Result<std::shared_ptr<workspace::HotKeyService>> open_x11_hot_keys(const char* display_name) {
    XSetIOErrorHandler(on_connection_broken);
    Display* display = XOpenDisplay(display_name);
    if (!display) return base::fail(fmt::format("the X display {} cannot be opened", display_name ? display_name : ""));
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(display);
        return base::fail("a pipe to wake the key listener cannot be made");
    }
    return std::shared_ptr<workspace::HotKeyService>(std::make_shared<X11HotKeys>(display, wake[0], wake[1]));
}

workspace::HotKeys desktop_hot_keys() {
    constexpr std::string_view hint =
        "bind the command quillmarch quick-chat to a key in the desktop's keyboard settings";
    const auto session = platform::env_var("XDG_SESSION_TYPE");
    const auto display = platform::env_var("DISPLAY");
    const bool wayland = session && *session == "wayland";
    // On an X11 desktop the grab is known to work, and the portal there would
    // only ask the user what the X server grants at once.
    if (!wayland && display && !display->empty()) {
        auto opened = open_x11_hot_keys(display->c_str());
        if (opened) return {.service = std::move(*opened), .unavailable_reason = {}};
        QM_WARN("system-wide keys are not available: {}", opened.error().with_causes());
        if (auto portal = open_portal_hot_keys(QDBusConnection::sessionBus()))
            return {.service = std::move(portal), .unavailable_reason = {}};
        return {.service = nullptr, .unavailable_reason = fmt::format("{}; {}", opened.error().message(), hint)};
    }
    if (auto portal = open_portal_hot_keys(QDBusConnection::sessionBus()))
        return {.service = std::move(portal), .unavailable_reason = {}};
    if (wayland)
        return {.service = nullptr,
                .unavailable_reason = fmt::format("a Wayland desktop keeps its keys to itself; {}", hint)};
    return {.service = nullptr, .unavailable_reason = fmt::format("there is no X display; {}", hint)};
}

}  // namespace app
