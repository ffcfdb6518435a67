// The typed reminder time as the to-do list reads it at every draw: 10,000
// phrases of every form, read against one fixed now, beside a bare loop that
// only lower-cases and splits the same phrases into words. The ratio of the
// two is the figure to watch.
//
//   build/bench/workspace_inbox/qm_workspace_inbox_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/text.h"
#include "workspace/inbox/reminder_time.h"

namespace {

const std::vector<std::string>& phrases() {
    static const std::vector<std::string> all = [] {
        const char* forms[] = {"in 10 min",     "In 2 Hours", "in 1d",           "14:30",     "9 pm",
                               "tomorrow 9 am", "fri 10:00",  "2025-03-15 8:00", "today 9am", "next monday 9am"};
        std::vector<std::string> out;
        for (int i = 0; i < 10'000; ++i) out.push_back(forms[i % std::size(forms)]);
        return out;
    }();
    return all;
}

// Wednesday 12 March 2025, 14:00 UTC.
constexpr workspace::inbox::ZonedTime now{1741788000, 0};

void BM_ParseReminderTime(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& phrase : phrases())
            benchmark::DoNotOptimize(workspace::inbox::parse_reminder_time(phrase, now));
}

void BM_LowerAndSplit(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& phrase : phrases()) {
            const std::string lower = base::ascii_lower(base::trim_unicode_space(phrase));
            benchmark::DoNotOptimize(base::split_unicode_space(lower));
        }
}

BENCHMARK(BM_ParseReminderTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerAndSplit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
