#pragma once

#include <cstddef>
#include <memory>

#include "runtime/app.h"

namespace runtime {

// The application driven by Qt's event loop: posted jobs run from queued
// calls on the object thread, timers from one precise QTimer. Create it on the
// main thread after the QCoreApplication (or QApplication, for windows) and
// destroy it before; run the loop with the Qt application's exec(). quit()
// leaves that loop. This binding needs no display and never creates a
// QGuiApplication itself.
//
// An event loop that runs while an update does (a dialog's or a menu's
// exec(), processEvents) is logged as a bug, once per update: it delivers
// input and posted jobs in the middle of a change, which the effect cycle
// cannot order.
class QtApp final : public App {
public:
    struct Options {
        // 0: one per processor, at least 2 and at most 16.
        std::size_t background_threads = 0;
        // The system clock when empty; the program shares its clock with the store.
        std::shared_ptr<const Clock> clock;
    };
    QtApp();
    explicit QtApp(Options options);
    ~QtApp() override;

private:
    class LoopWatch;
    std::unique_ptr<LoopWatch> m_watch;
};

}  // namespace runtime
