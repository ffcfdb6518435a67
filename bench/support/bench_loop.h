#pragma once

// The end of a benchmark's own event loop once its runs are done: the bench
// is no program of the user's, with no quit road to take.

#include <QCoreApplication>

namespace bench_support {

inline void end_benchmark_loop() { QCoreApplication::quit(); }

}  // namespace bench_support
