#pragma once

#include <cstddef>

#include "runtime/app.h"

namespace runtime {

// The application driven by Qt's event loop: posted jobs run from queued
// calls on the object thread, timers from one precise QTimer. Create it on the
// main thread after the QCoreApplication (or QApplication, for windows) and
// destroy it before; run the loop with the Qt application's exec(). quit()
// leaves that loop. This binding needs no display and never creates a
// QGuiApplication itself.
class QtApp final : public App {
public:
    struct Options {
        // 0: one per processor, at least 2 and at most 16.
        std::size_t background_threads = 0;
    };
    QtApp();
    explicit QtApp(Options options);
    ~QtApp() override;
};

}  // namespace runtime
