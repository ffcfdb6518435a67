// The runtime's overhead next to bare loops doing the same work: tasks and
// posted jobs on the foreground executor against calls of std::function
// objects kept in a vector, and an entity update that notifies one observer
// against a direct callback call. The ratios are printed at the end.

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/test_app.h"

using runtime::App;
using runtime::Context;
using runtime::Task;
using runtime::TestApp;

namespace {

// Measures the runtime in pairs: one benchmark goes through the App, its twin does the same
// counting with plain function objects. The ratios compare time per iteration, so both halves of a
// pair must do equal work in one iteration: batch jobs for posted jobs and tasks, a single update
// for the observer. RatioReporter collects the times by benchmark name while the library runs
// them, and main then looks the pairs up by those names.
constexpr int batch = 1000;

// The coroutine keeps a reference, so the counter must outlive the task. BM_SpawnedTasks runs the
// app until idle before its counter goes out of scope.
Task<void> bump(int& counter) {
    ++counter;
    co_return;
}

void BM_BareFunctionCalls(benchmark::State& state) {
    int counter = 0;
    std::vector<std::function<void()>> jobs;
    jobs.reserve(batch);
    for (auto _ : state) {
        // Building the function objects is timed too, as the posted jobs are also created inside
        // the loop. clear keeps the vector's capacity, so its storage is allocated only once, by
        // reserve.
        for (int i = 0; i < batch; ++i) jobs.emplace_back([&counter] { ++counter; });
        for (auto& job : jobs) job();
        jobs.clear();
        benchmark::DoNotOptimize(counter);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_BareFunctionCalls);

void BM_PostedJobs(benchmark::State& state) {
    TestApp app;
    int counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) app.foreground().post([&counter] { ++counter; });
        app.run_until_idle();
        benchmark::DoNotOptimize(counter);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostedJobs);

void BM_SpawnedTasks(benchmark::State& state) {
    TestApp app;
    int counter = 0;
    for (auto _ : state) {
        // The handle that spawn returns dies at the end of this statement, so the task is detached
        // from it before run_until_idle.
        for (int i = 0; i < batch; ++i) app.spawn(bump(counter)).detach();
        app.run_until_idle();
        benchmark::DoNotOptimize(counter);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SpawnedTasks);

struct Counter {
    int n = 0;
};

void BM_DirectCallbacks(benchmark::State& state) {
    Counter counter;
    int seen = 0;
    std::function<void()> observer = [&seen] { ++seen; };
    for (auto _ : state) {
        ++counter.n;
        observer();
        benchmark::DoNotOptimize(counter.n);
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectCallbacks);

void BM_EntityNotify(benchmark::State& state) {
    TestApp app;
    auto counter = app.new_entity<Counter>();
    int seen = 0;
    auto observer = app.observe(counter, [&seen] { ++seen; });
    for (auto _ : state) {
        // No run_until_idle follows, so the time is that of update alone, including whatever it
        // does about the notification before it returns.
        counter.update(app, [](Counter& c, Context<Counter>& cx) {
            ++c.n;
            cx.notify();
        });
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EntityNotify);

// Keeps each benchmark's time per iteration so that the ratios can be told.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Leaves out aggregates such as the mean over repetitions; with repetitions, the last
            // run's time stays. The adjusted time is in the benchmark's own unit, so both halves
            // of a pair must be registered with the same one.
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when a filter left out either half, or when the bare time is zero. Names must
    // match exactly: registering with Iterations(5), for example, adds a suffix to the name and
    // the pair is no longer found. 30,000 ns against 10,000 ns prints 3.00x.
    auto ratio = [&](const char* runtime_name, const char* bare_name) {
        auto a = reporter.times.find(runtime_name);
        auto b = reporter.times.find(bare_name);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
        std::printf("%-16s / %-20s = %6.2fx\n", runtime_name, bare_name, a->second / b->second);
    };
    std::printf("\nruntime cost against a bare loop doing the same work:\n");
    ratio("BM_PostedJobs", "BM_BareFunctionCalls");
    ratio("BM_SpawnedTasks", "BM_BareFunctionCalls");
    ratio("BM_EntityNotify", "BM_DirectCallbacks");
    benchmark::Shutdown();
    return 0;
}
