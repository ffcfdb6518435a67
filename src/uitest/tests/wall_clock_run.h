#pragma once

// A replay run to its end on the test application while real programs (a
// browser, adb) work: the application's clock, on which the runner's waits
// run, is moved along with the wall clock.

#include <chrono>

#include "runtime/test_app.h"
#include "uitest/report.h"

namespace uitest::testing {

// (Or any other call's answer, such as a control method's.)
template <class T>
base::Result<T> finish_on_wall_clock(runtime::TestApp& app, runtime::Task<base::Result<T>> run) {
    using namespace std::chrono_literals;
    auto task = app.spawn(std::move(run));
    for (auto deadline = std::chrono::steady_clock::now() + 90s;
         task.is_pending() && std::chrono::steady_clock::now() < deadline;) {
        app.run_until([&] { return !task.is_pending(); }, 5ms);
        if (task.is_pending()) app.advance_clock(5ms);
    }
    auto value = task.take();
    if (!value) return base::fail("the run did not end");
    return std::move(*value);
}

}  // namespace uitest::testing
