// Checkpoints and status reading beside bare git in the same run, on a
// generated tree of 100,000 files with 1,000 modified and 2,000 untracked.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "git/checkpoint.h"
#include "git/runner.h"
#include "git/status.h"
#include "git_bench_folder.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

using qm_bench::shell;

// Times checkpoints, restores and status reading against git commands that do comparable work, all
// on one generated repository. The tree is built on first use and shared, and the benchmarks
// change it as they go: some append to d0/f1.txt, others rewrite the f2.txt of each folder. What
// one leaves behind is therefore the starting point of the next.
struct Tree : qm_bench::GitBenchFolder {
    Tree() : GitBenchFolder("qm-git-bench") {
        for (int d = 0; d < 1000; ++d) {
            bench_support::scratch_folders(repo / fmt::format("d{}", d));
            for (int f = 0; f < 100; ++f)
                bench_support::scratch_stream(repo / fmt::format("d{}/f{}.txt", d, f))
                    << fmt::format("file {} {}\n", d, f);
        }
        // Without automatic gc: the first commit's 100,000 loose objects would
        // start one in the background, which would run beside the
        // measurements and write into the tree while it is removed.
        shell(repo,
              "git init -q && git config gc.auto 0 && git config maintenance.auto false && git add -A && "
              "git -c user.name=b -c user.email=b@b commit -qm init");
        // This has to follow the commit, or git add would have taken these files in. Appending to
        // a committed f0.txt makes 1,000 modified files, and new1.txt and new2.txt make 2,000
        // untracked ones.
        for (int d = 0; d < 1000; ++d) {
            bench_support::scratch_stream(repo / fmt::format("d{}/f0.txt", d), std::ios::app) << "modified\n";
            bench_support::scratch_stream(repo / fmt::format("d{}/new1.txt", d)) << "new\n";
            bench_support::scratch_stream(repo / fmt::format("d{}/new2.txt", d)) << "new\n";
        }
        // git status also refreshes the file times cached in the index, so the first measured
        // command does not pay for that.
        shell(repo, "git status -s > /dev/null");
    }
};

Tree& tree() {
    // Built by whichever benchmark runs first, before its timed loop, and kept for the rest of the
    // run.
    static Tree instance;
    return instance;
}

void BM_checkpoint(benchmark::State& state) {
    auto& t = tree();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round appends another number, so the checkpoint has a changed file to take in. The
        // timer is paused so that the write is not counted.
        bench_support::scratch_stream(t.repo / "d0/f1.txt", std::ios::app) << round++ << "\n";
        state.ResumeTiming();
        benchmark::DoNotOptimize(git::create_checkpoint(t.repo, "bench"));
    }
}
BENCHMARK(BM_checkpoint)->Unit(benchmark::kMillisecond);

void BM_bare_git_add_all_write_tree(benchmark::State& state) {
    auto& t = tree();
    // Works on a copy of the index, so the repository's own index stays as it was. The copy keeps
    // the cached file times, which spares git from hashing unchanged files again; the modified and
    // untracked ones are staged anew each round.
    for (auto _ : state)
        shell(t.repo,
              "cp .git/index ../tmp-index && GIT_INDEX_FILE=../tmp-index git add -A && "
              "GIT_INDEX_FILE=../tmp-index git write-tree > /dev/null");
}
BENCHMARK(BM_bare_git_add_all_write_tree)->Unit(benchmark::kMillisecond);

void BM_bare_git_stash_create(benchmark::State& state) {
    auto& t = tree();
    // git stash create makes the stash commit without touching the working tree or the stash list,
    // so it can be repeated. It leaves untracked files out.
    for (auto _ : state) shell(t.repo, "git stash create > /dev/null");
}
BENCHMARK(BM_bare_git_stash_create)->Unit(benchmark::kMillisecond);

void BM_idle_checkpoint(benchmark::State& state) {
    auto& t = tree();
    (void)git::create_checkpoint(t.repo, "bench");
    // The call before the loop takes in whatever earlier benchmarks changed, so the timed calls
    // find the tree as the last checkpoint saw it.
    for (auto _ : state) benchmark::DoNotOptimize(git::create_checkpoint(t.repo, "bench"));
}
BENCHMARK(BM_idle_checkpoint)->Unit(benchmark::kMillisecond);

void BM_bare_git_status(benchmark::State& state) {
    auto& t = tree();
    // Runs git and collects its output without parsing it, which is the base to hold
    // BM_status_parse against.
    for (auto _ : state) benchmark::DoNotOptimize(git::git_output(t.repo, {"status", "--porcelain=v2", "-z"}));
}
BENCHMARK(BM_bare_git_status)->Unit(benchmark::kMillisecond);

void BM_restore_1000_paths(benchmark::State& state) {
    auto& t = tree();
    // Taken once before the loop, so all rounds go back to the same state.
    auto id = git::create_checkpoint(t.repo, "bench").value().value();
    for (auto _ : state) {
        state.PauseTiming();
        // The restore undoes these writes, so they are made again each round; otherwise later
        // rounds would have nothing to put back.
        for (int d = 0; d < 1000; ++d)
            bench_support::scratch_stream(t.repo / fmt::format("d{}/f2.txt", d)) << "changed\n";
        state.ResumeTiming();
        benchmark::DoNotOptimize(git::restore_checkpoint(t.repo, id));
    }
}
BENCHMARK(BM_restore_1000_paths)->Unit(benchmark::kMillisecond);

void BM_bare_git_restore(benchmark::State& state) {
    auto& t = tree();
    // As in BM_restore_1000_paths, one checkpoint serves all rounds, and here git itself reads it
    // as the source of the restore.
    auto id = git::create_checkpoint(t.repo, "bench").value().value();
    for (auto _ : state) {
        state.PauseTiming();
        for (int d = 0; d < 1000; ++d)
            bench_support::scratch_stream(t.repo / fmt::format("d{}/f2.txt", d)) << "changed\n";
        state.ResumeTiming();
        // --worktree leaves the index alone, and the dot covers the whole repository, so git has
        // to find the 1,000 changed files itself.
        shell(t.repo, fmt::format("git restore --source={} --worktree -- .", id));
    }
}
BENCHMARK(BM_bare_git_restore)->Unit(benchmark::kMillisecond);

void BM_status_parse(benchmark::State& state) {
    auto& t = tree();
    // The call is given only the folder, so the time covers getting the status from the repository
    // as well as parsing it.
    for (auto _ : state) benchmark::DoNotOptimize(git::parse_status_v2(t.repo));
}
BENCHMARK(BM_status_parse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
