#include "runtime/app.h"

#include <algorithm>
#include <thread>

namespace runtime {

namespace {

std::size_t default_background_threads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);
}

}  // namespace

App::App(Setup setup)
    : m_clock(std::move(setup.clock)),
      m_driver(std::move(setup.driver)),
      m_foreground(std::make_shared<detail::ForegroundQueue>(m_clock)),
      m_background(std::make_shared<detail::BackgroundPool>(
          setup.background_mode,
          setup.background_threads ? setup.background_threads : default_background_threads(), m_foreground.queue())) {
    m_driver->attach(m_foreground.queue());
    m_foreground.queue()->attach(m_driver.get());
}

App::~App() { shutdown(); }

void App::shutdown() {
    if (m_shut_down) return;
    m_shut_down = true;
    QM_ASSERT(is_foreground_thread());
    auto& q = *queue();
    // Dropping tasks and jobs can drop further tasks; repeat until calm.
    for (int round = 0; round < 64; ++round) {
        bool any = q.cancel_live_tasks();
        any = q.drop_pending() || any;
        if (!any) break;
    }
    q.close();
    pool()->stop();
    q.close();
}

}  // namespace runtime
