#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include "base/log.h"
#include "platform/drive_map.h"
#include "runtime/qt_app.h"

namespace runtime {

namespace {

class QtDriver final : public detail::Driver {
public:
    QtDriver() {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_object, [this] {
            if (auto queue = m_queue.lock()) queue->fire_due_timers();
        });
    }

    // Called under the queue's lock from any thread: only posts an event.
    void wake() override {
        QMetaObject::invokeMethod(
            &m_object,
            [queue = m_queue] {
                if (auto locked = queue.lock()) locked->run_pending();
            },
            Qt::QueuedConnection);
    }

    void schedule_timer(Instant deadline) override {
        auto queue = m_queue.lock();
        if (!queue) return;
        const auto wait = deadline - queue->clock().now();
        // Round up: a timer that fires early finds nothing due and re-arms.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        m_timer.start(static_cast<int>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000)));
    }

    void quit() override { QCoreApplication::exit(0); }

private:
    QObject m_object;
    QTimer m_timer;
};

App::Setup qt_setup(QtApp::Options options) {
    QM_ASSERT(QCoreApplication::instance() != nullptr);
    App::Setup setup;
    setup.clock = options.clock ? std::move(options.clock) : std::make_shared<SystemClock>();
    setup.driver = std::make_unique<QtDriver>();
    setup.background_threads = options.background_threads;
    return setup;
}

}  // namespace

// The dispatcher of the UI thread announces every pass of every event loop;
// at the outermost loop no update is ever running, since updates run to
// their end inside one event. So a pass during an update is a nested loop.
class QtApp::LoopWatch {
public:
    explicit LoopWatch(QtApp& app) : m_app(app) {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher) return;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_object, [this] { pass(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_object, [this] { pass(); });
    }

private:
    void pass() {
        if (!m_app.is_updating()) return;
        if (std::exchange(m_reported, m_app.outermost_update()) == m_app.outermost_update()) return;
        QM_ERROR(
            "bug: an event loop ran inside an update; dialogs and menus must open and answer through callbacks, "
            "never through exec()");
    }

    QtApp& m_app;
    QObject m_object;
    std::uint64_t m_reported = 0;
};

QtApp::QtApp() : QtApp(Options{}) {}
QtApp::QtApp(Options options) : App(qt_setup(std::move(options))), m_watch(std::make_unique<LoopWatch>(*this)) {
    // The window answers nothing while this thread waits on a drive.
    platform::mark_never_blocking("the UI thread");
}
QtApp::~QtApp() { platform::mark_never_blocking(nullptr); }

}  // namespace runtime
