#pragma once

// The main() of a benchmark that draws windows: a QApplication on the
// offscreen platform unless another one is asked for, around Google
// Benchmark's own run.

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

inline int run_window_benchmarks(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
