#pragma once

// Fontconfig reads its configuration files and opens its caches the first
// time the text system lists the fonts, which the start does on the UI
// thread; done here on a thread of its own while the application object is
// made, that first listing finds it done.

#include <thread>

namespace theme {

class FontConfigWarmup {
public:
    // Starts the set-up; a thread that cannot start leaves it to the text
    // system's first use, as before.
    FontConfigWarmup();
    // Waits for the set-up to end; before anything lists the fonts, so that
    // the set-up is not made twice at once.
    void wait();

private:
    std::jthread m_thread;
};

}  // namespace theme
