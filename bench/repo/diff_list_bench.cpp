// The diff list of 5,000 files and 200,000 diff lines between two commits:
// git's text read, parsed and cut into drawable sections with their word
// ranges, beside the same `git diff` with its output thrown away, in the
// same run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "git/diff.h"
#include "git/runner.h"
#include "git_bench_folder.h"
#include "kit/diff/patch_sections.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

using qm_bench::shell;

constexpr int file_count = 5000;
// Every line changes, so each file adds as many removed as added lines.
constexpr int lines_per_file = 20;

std::string file_text(int file, bool changed) {
    std::string text;
    for (int line = 0; line < lines_per_file; ++line)
        text += fmt::format("file {} line {} {}\n", file, line, changed ? "after the change" : "before it");
    return text;
}

struct Commits : qm_bench::GitBenchFolder {
    Commits() : GitBenchFolder("qm-diff-list-bench") {
        write(false);
        shell(repo,
              "git init -q && git config gc.auto 0 && git config maintenance.auto false && git add -A && "
              "git -c user.name=b -c user.email=b@b commit -qm base && git tag base");
        write(true);
        shell(repo, "git add -A && git -c user.name=b -c user.email=b@b commit -qm changed");
    }
    void write(bool changed) const {
        for (int f = 0; f < file_count; ++f) {
            const fs::path path = repo / fmt::format("d{}/f{}.txt", f / 100, f);
            bench_support::scratch_folders(path.parent_path());
            bench_support::scratch_stream(path) << file_text(f, changed);
        }
    }
};

Commits& commits() {
    static Commits instance;
    return instance;
}

void BM_diff_list_of_two_commits(benchmark::State& state) {
    auto& c = commits();
    for (auto _ : state) {
        auto text = git::git_output_bytes(c.repo, {"diff", "--no-color", "--no-ext-diff", "base", "HEAD"});
        if (!text) std::abort();
        const std::vector<git::DiffFile> files = git::parse_unified_diff(*text);
        if (files.size() != file_count) std::abort();
        benchmark::DoNotOptimize(kit::patch_sections(files));
    }
}
BENCHMARK(BM_diff_list_of_two_commits)->Unit(benchmark::kMillisecond);

void BM_bare_git_diff(benchmark::State& state) {
    auto& c = commits();
    for (auto _ : state) shell(c.repo, "git diff --no-color --no-ext-diff base HEAD > /dev/null");
}
BENCHMARK(BM_bare_git_diff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
