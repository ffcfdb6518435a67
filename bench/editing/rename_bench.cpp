// A rename across 3,000 files, each named twice (two spellings), as a server
// answers it: the plan (folding the spellings by file identity and making
// every new text in memory) and the writes, each compared with the disk
// right before its replace. The files are rewritten back between runs.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "editing/rename_edits.h"
#include "scratch_files.h"
#include "scratch_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr int file_count = 3000;
const std::string old_text = "local x = compute(1)\nreturn compute(x)\n";

struct Project {
    bench_support::ScratchTree made{"qm-rename-bench"};
    fs::path dir = made.path();
    std::vector<editing::FileEdits> answer;

    Project() {
        const std::vector<editing::TextEdit> edits = {{{0, 10}, {0, 17}, "calc"}, {{1, 7}, {1, 14}, "calc"}};
        for (int i = 0; i < file_count; ++i) {
            const fs::path file = dir / fmt::format("m{}.lua", i);
            answer.push_back({file, edits, old_text});
            answer.push_back({dir / "." / file.filename(), edits, old_text});
        }
        reset();
    }
    void reset() const {
        for (int i = 0; i < file_count; ++i) bench_support::scratch_stream(dir / fmt::format("m{}.lua", i)) << old_text;
    }
};

void BM_rename_plan(benchmark::State& state) {
    const Project project;
    const platform::Root root = project.made.root();
    for (auto _ : state) {
        auto plan = editing::plan_rename(project.answer, project.dir / "tab.lua", "x", {}, root);
        if (!plan) state.SkipWithError(plan.error().message().c_str());
        benchmark::DoNotOptimize(plan);
    }
    state.counters["files"] = file_count;
}
BENCHMARK(BM_rename_plan)->Unit(benchmark::kMillisecond);

void BM_rename_plan_and_write(benchmark::State& state) {
    const Project project;
    const platform::Root root = project.made.root();
    for (auto _ : state) {
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
        auto plan = editing::plan_rename(project.answer, project.dir / "tab.lua", "x", {}, root);
        if (!plan) {
            state.SkipWithError(plan.error().message().c_str());
            break;
        }
        auto written = editing::write_rename(*plan);
        if (!written) state.SkipWithError(written.error().message().c_str());
    }
    state.counters["files"] = file_count;
}
BENCHMARK(BM_rename_plan_and_write)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
