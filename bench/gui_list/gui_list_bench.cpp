// The list state's cost per frame next to a bare loop over the same rows: a
// list of 10,000 rows of mixed heights scrolled end to end, where the bare
// loop finds the rows in view by a binary search over precomputed offsets,
// and a streamed list that grows its last row and gains rows while it
// follows the end. Measuring a row is the element's cost, so the measure
// callback only returns a known height. The ratios are printed at the end.

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/list/list_state.h"

namespace {

constexpr std::size_t kRows = 10'000;
constexpr float kViewport = 800;
constexpr float kOverdraw = 400;
constexpr float kStep = 53;  // px per wheel step

std::vector<float> mixed_heights() {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, 19);
    std::vector<float> heights(kRows);
    for (float& h : heights) {
        int kind = pick(rng);
        h = kind == 0 ? 0.0f : kind < 12 ? 24.0f : kind < 18 ? 72.0f + 4.0f * static_cast<float>(kind) : 480.0f;
    }
    return heights;
}

void BM_BareVisibleRows(benchmark::State& state) {
    std::vector<float> heights = mixed_heights();
    std::vector<double> tops{0};
    for (float h : heights) tops.push_back(tops.back() + h);
    double max = tops.back() - kViewport;
    double top = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        auto first = std::upper_bound(tops.begin(), tops.end(), top - kOverdraw) - tops.begin();
        auto end = std::lower_bound(tops.begin(), tops.end(), top + kViewport + kOverdraw) - tops.begin();
        float y = 0;
        for (auto i = std::max<std::ptrdiff_t>(first - 1, 0); i < std::min<std::ptrdiff_t>(end, kRows); ++i) {
            y += static_cast<float>(tops[static_cast<std::size_t>(i)] - top);
        }
        benchmark::DoNotOptimize(y);
        top = top + kStep > max ? 0 : top + kStep;
        ++frames;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_BareVisibleRows);

void BM_ListScrolledEndToEnd(benchmark::State& state) {
    std::vector<float> heights = mixed_heights();
    gui::ListState list(kRows, {.overdraw = kOverdraw});
    gui::ListViewport viewport{.width = 600, .height = kViewport};
    auto measure = [&](std::size_t i) { return heights[i]; };
    std::size_t frames = 0;
    for (auto _ : state) {
        gui::ListLayout layout = list.layout(viewport, measure);
        benchmark::DoNotOptimize(layout.items.data());
        if (list.scroll_by(kStep) == 0) list.scroll_to({0, 0});
        ++frames;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_ListScrolledEndToEnd);

void BM_ListFollowingAStream(benchmark::State& state) {
    gui::ListState list(kRows, {.follow = gui::ListFollow::End, .overdraw = kOverdraw});
    gui::ListViewport viewport{.width = 600, .height = kViewport};
    float last = 24;
    auto measure = [&](std::size_t i) { return i + 1 == list.item_count() ? last : 48.0f; };
    std::size_t frames = 0;
    for (auto _ : state) {
        // A chunk of the agent's reply grows the last row; now and then a new row starts.
        if (++frames % 40 == 0) {
            list.splice({list.item_count(), list.item_count()}, 1);
            last = 24;
        } else {
            last += 3;
            list.remeasure({list.item_count() - 1, list.item_count()});
        }
        gui::ListLayout layout = list.layout(viewport, measure);
        benchmark::DoNotOptimize(layout.items.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_ListFollowingAStream);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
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
    auto a = reporter.times.find("BM_ListScrolledEndToEnd");
    auto b = reporter.times.find("BM_BareVisibleRows");
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
        std::printf("\nlist state per frame against the bare loop: %.2fx\n", a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
