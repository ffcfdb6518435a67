#pragma once

// For the programs that run the web engine offscreen (tests and
// benchmarks): the engine's flags before the application object, its
// storage in a folder of the run's own, and a turn of the Qt loop with the
// framework's until something holds.

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>

#include "platform/process_environment.h"
#include "runtime/test_app.h"
#include "webview/webview.h"

namespace webview::testing {

// The engine answers through the Qt loop, in processes of its own; the
// bound only keeps a broken engine from hanging the run, and leaves room
// for a machine whose processors other engines share.
template <class Done>
bool turn_until(runtime::TestApp& app, Done&& done, int seconds = 120) {
    QDeadlineTimer bound(std::chrono::seconds{seconds});
    while (!done() && !bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        app.run_until_idle();
        QThread::msleep(2);
    }
    return done();
}

// Runs `body` (the tests, or the benchmarks) in an application the engine
// can start in. Discovery runs the program without the tests' environment.
template <class Body>
int run_with_web_engine(int argc, char** argv, Body&& body) {
    // Set while the program is still one thread, as the start sets them.
    platform::EnvChanges changes;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) changes.push_back({"QT_QPA_PLATFORM", "offscreen"});
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty())
        changes.push_back({"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"});
    platform::change_environment_before_threads(changes);
    platform::change_environment_before_threads(web_engine_environment());
    QApplication application(argc, argv);
    QTemporaryDir data;
    set_data_folder(data.path().toStdString());
    return body(argc, argv);
}

}  // namespace webview::testing
