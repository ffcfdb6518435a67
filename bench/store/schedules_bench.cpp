// The next run of 10,000 daily timings beside a bare loop that turns the same
// moments into local time and back once each. The ratio of the two times is
// the figure to watch.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "store/schedules.h"
#include "test_support/environment.h"

namespace {

constexpr int timings = 10'000;
constexpr std::int64_t first_moment = 1'781'074'800'000;  // a June morning
constexpr std::int64_t step_ms = 7 * 60'000 + 13'000;

void use_berlin_time() {
    qm_test::set_env_var("TZ", "Europe/Berlin");
    ::tzset();
}

void BM_NextScheduleRun(benchmark::State& state) {
    use_berlin_time();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < timings; ++i) {
            const store::When when = store::Daily{static_cast<std::uint8_t>(i % 24), static_cast<std::uint8_t>(i % 60)};
            sum += store::next_schedule_run(when, first_moment + i * step_ms).value();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_BareLocalTime(benchmark::State& state) {
    use_berlin_time();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < timings; ++i) {
            const std::time_t at = static_cast<std::time_t>((first_moment + i * step_ms) / 1000);
            std::tm tm{};
            localtime_r(&at, &tm);
            tm.tm_hour = i % 24;
            tm.tm_min = i % 60;
            tm.tm_sec = 0;
            tm.tm_isdst = -1;
            sum += static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_NextScheduleRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLocalTime)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
