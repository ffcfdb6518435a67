// Reading 2,000 changed files (about 100,000 diff lines) into the changes
// panel's listing and rows, beside the same git commands with their output
// thrown away, in the same run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "git/runner.h"
#include "git_bench_folder.h"
#include "repo/change_tree.h"
#include "repo/changes_panel.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

using qm_bench::shell;

// Even lines change, 25 of the 50, so a file's diff has 25 removed and 25 added lines. Over 2,000
// files that makes 100,000.
std::string file_text(int file, bool changed) {
    std::string text;
    for (int line = 0; line < 50; ++line)
        text += fmt::format("file {} line {}{}\n", file, line, changed && line % 2 == 0 ? " changed" : "");
    return text;
}

// Commits the plain text, then overwrites the files without staging them, so git sees 2,000
// working changes. They sit 100 to a folder: file 1999 is d19/f1999.txt.
struct Tree : qm_bench::GitBenchFolder {
    Tree() : GitBenchFolder("qm-repo-bench") {
        for (int f = 0; f < 2000; ++f) {
            const fs::path path = repo / fmt::format("d{}/f{}.txt", f / 100, f);
            bench_support::scratch_folders(path.parent_path());
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before git add runs.
            bench_support::scratch_stream(path) << file_text(f, false);
        }
        // Automatic gc and maintenance are off so that no housekeeping runs during the timings.
        // The identity is passed on the command line, so the commit needs no user configuration.
        shell(repo,
              "git init -q && git config gc.auto 0 && git config maintenance.auto false && git add -A && "
              "git -c user.name=b -c user.email=b@b commit -qm init");
        for (int f = 0; f < 2000; ++f)
            bench_support::scratch_stream(repo / fmt::format("d{}/f{}.txt", f / 100, f)) << file_text(f, true);
        // Lets git refresh its index once before timing, so the first benchmark does not bear that
        // cost.
        shell(repo, "git status -s > /dev/null");
    }
};

// Built on first use and shared, so both benchmarks read the same repository.
Tree& tree() {
    static Tree instance;
    return instance;
}

void BM_read_into_panel(benchmark::State& state) {
    auto& t = tree();
    for (auto _ : state) {
        auto read = repo::read_working_changes(t.repo);
        // Stops on a failed read and on one without a listing, as either would pass for a fast
        // result.
        if (!read || !*read) std::abort();
        const git::WorkingDiff& listing = **read;
        benchmark::DoNotOptimize(repo::build_change_rows(listing.files, !listing.untracked.empty(), true, {}));
    }
}
BENCHMARK(BM_read_into_panel)->Unit(benchmark::kMillisecond);

void BM_bare_git_same_commands(benchmark::State& state) {
    auto& t = tree();
    for (auto _ : state)
        shell(t.repo,
              "git rev-parse --show-toplevel > /dev/null && "
              "git diff --no-color --no-ext-diff --no-textconv --unified=3 > /dev/null && "
              "git ls-files --others --exclude-standard -z > /dev/null && "
              "git diff --cached --name-only -z > /dev/null");
}
BENCHMARK(BM_bare_git_same_commands)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
