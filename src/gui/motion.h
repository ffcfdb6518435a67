#pragma once

// Whether the desktop asks for reduced motion: GNOME's
// "org.gnome.desktop.interface" "enable-animations", read half a second
// after the first window shows and followed as it changes. Without that schema motion stays on. Private to
// the component: shown windows take it through the one watcher.

#include <functional>

namespace gui {

class MotionWatcher {
public:
    static MotionWatcher& instance();
    bool reduced() const { return m_reduced; }
    void set_listener(std::function<void(bool reduced)> listener) { m_listener = std::move(listener); }
    // The desktop's new answer.
    void changed(bool reduced);

private:
    MotionWatcher();
    void read();
    bool m_reduced = false;
    std::function<void(bool)> m_listener;
};

}  // namespace gui
