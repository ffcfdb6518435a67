// The schedule engine's two costs that grow with the user's data, each
// beside its bare baseline in the same run; the ratios are the figures to
// watch:
//   - one tick over 500 stored schedules, none due, against the bare
//     "SELECT … WHERE enabled AND next_run <= ?" it starts with;
//   - the files-change evaluation of 10,000 changed paths for three
//     schedules, against a bare sort and substring loop over the same paths.
//
//   build/bench/workspace_schedules/qm_workspace_schedules_bench

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"
#include "scratch_store.h"
#include "store/schedules.h"
#include "theme/themes.h"
#include "workspace/app_state.h"
#include "workspace/schedules/automation.h"

namespace {

// Times two pairs of benchmarks, each pair over equal data built before its timed loop. The
// files-change pair gets its paths and schedules from changed_paths() and files_schedules(), while
// each tick benchmark fills a TickStore of its own in a scratch folder. This id joins the data
// together: the schedules carry it, and files_change_runs is asked about the same project.
constexpr std::int64_t project_id = 1;

std::vector<std::filesystem::path> changed_paths() {
    std::vector<std::filesystem::path> paths;
    // Since 7919 shares no factor with 10,000, the part numbers come out shuffled and without
    // repeats: i = 1 gives /w/docs/part-07919.cpp and i = 2 gives /w/docs/part-05838.cpp. The sort
    // therefore has real work to do.
    for (int i = 0; i < 10'000; ++i)
        paths.emplace_back(fmt::format("/w/{}/part-{:05}.{}", i % 7 == 0 ? "src" : "docs", (i * 7919) % 10'000,
                                       i % 3 == 0 ? "md" : "cpp"));
    return paths;
}

std::vector<store::Schedule> files_schedules() {
    std::vector<store::Schedule> loaded;
    // The id is read from the size before the push, so the three schedules get 1, 2 and 3.
    for (const char* pattern : {".md", "src/", ""})
        loaded.push_back(store::Schedule{.id = static_cast<std::int64_t>(loaded.size() + 1),
                                         .project_id = project_id,
                                         .name = "Files",
                                         .job = store::AgentJob{"go"},
                                         .timing = store::FilesChange{std::string(pattern)},
                                         .next_run = store::waits_for_event});
    return loaded;
}

void BM_FilesChangeRuns(benchmark::State& state) {
    const auto paths = changed_paths();
    const auto loaded = files_schedules();
    for (auto _ : state) benchmark::DoNotOptimize(workspace::schedules::files_change_runs(project_id, paths, loaded));
}

void BM_BareSortAndFind(benchmark::State& state) {
    const auto paths = changed_paths();
    const auto loaded = files_schedules();
    for (auto _ : state) {
        // A fresh copy each round, inside the timing: sorting in place would hand the later rounds
        // paths already in order.
        auto sorted = paths;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        std::size_t found = 0;
        for (const auto& schedule : loaded) {
            // Both the std::get and the unchecked dereference of the pattern below rely on
            // files_schedules() giving each schedule a FilesChange with a pattern set.
            const auto& pattern = std::get<store::FilesChange>(schedule.timing).pattern;
            for (const auto& path : sorted) found += path.string().find(*pattern) != std::string::npos ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
}

// 500 timed schedules, all a day away.
struct TickStore {
    TickStore()
        : folder(bench_support::fresh_folder("workspace-schedules", "tick")), store(bench_support::open_store(folder)) {
        // 1440 minutes are one day, so no schedule falls due while the benchmark runs.
        for (int i = 0; i < 500; ++i)
            if (!store::add_schedule(store, project_id, fmt::format("Schedule {}", i), store::AgentJob{"go"},
                                     store::EveryMinutes{1440}))
                std::abort();
    }
    ~TickStore() { std::filesystem::remove_all(folder); }
    // Must stay declared above store: members are initialised in this order, and the store is
    // opened from the folder.
    std::filesystem::path folder;
    store::StoreHandle store;
};

void BM_TickNoneDue(benchmark::State& state) {
    TickStore scratch;
    runtime::TestApp app;
    theme::Themes::init(app);
    gui::testing::FakeServices().install(app);
    workspace::AppState::load_at_start(app, scratch.store,
                                       workspace::AppWindows{.open = [] { return std::vector<gui::Window*>{}; },
                                                             .main = []() -> gui::Window* { return nullptr; }});
    auto engine = workspace::schedules::Automation::global(app);
    for (auto _ : state) {
        engine.update(
            app, [](workspace::schedules::Automation& a, workspace::schedules::Automation::Cx& cx) { a.tick(cx); });
        // Work the tick has queued is run here, so its cost counts in the same round and doesn't
        // pile up for the next.
        app.run_until_idle();
    }
}

void BM_BareDueSelect(benchmark::State& state) {
    TickStore scratch;
    // Read once, so that each round asks the same question. The rows lie a day ahead of it, so the
    // list comes back empty and the row reader isn't called.
    const std::int64_t now = scratch.store.now_ms();
    for (auto _ : state) {
        // Taken and released within each round, so the baseline includes the cost of the lock.
        auto conn = scratch.store.lock_conn();
        auto rows = conn->query_list(
            "SELECT id, project_id, name, job, timing, enabled, next_run, last_run, last_result, last_session FROM "
            "schedules WHERE enabled = 1 AND next_run <= ?1 ORDER BY next_run",
            [](const store::Row& row) { return row.i64("id"); }, now);
        benchmark::DoNotOptimize(rows);
    }
}

BENCHMARK(BM_FilesChangeRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSortAndFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickNoneDue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDueSelect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
