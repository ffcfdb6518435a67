// A history page over 10,000 commits (every tenth a merge of a short side
// branch, so the graph has lanes): the commits read and their lanes laid
// out, beside the same git log with its output thrown away, in the same run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "git/log.h"
#include "git/runner.h"
#include "git_bench_folder.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int commit_count = 10000;

using qm_bench::shell;

struct History : qm_bench::GitBenchFolder {
    History() : GitBenchFolder("qm-history-bench") {
        // One fast-import stream: main commits, and every tenth merges a side commit.
        std::ofstream stream = bench_support::scratch_stream(root / "stream");
        int mark = 0;
        int main_tip = 0;
        for (int i = 0; i < commit_count;) {
            const bool merge = i % 10 == 9 && main_tip != 0;
            int side = 0;
            if (merge) {
                side = ++mark;
                stream << fmt::format(
                    "commit refs/heads/side\nmark :{}\ncommitter b <b@b> {} +0000\ndata 6\nside {}\nfrom :{}\n\n", side,
                    1000000 + i, i % 10, main_tip);
                ++i;
            }
            const int made = ++mark;
            stream << fmt::format("commit refs/heads/main\nmark :{}\ncommitter b <b@b> {} +0000\ndata 7\nc {:05}\n",
                                  made, 1000000 + i, i % 100000);
            if (main_tip != 0) stream << fmt::format("from :{}\n", main_tip);
            if (merge) stream << fmt::format("merge :{}\n", side);
            stream << "\n";
            main_tip = made;
            ++i;
        }
        stream.close();
        shell(repo,
              "git init -q && git config gc.auto 0 && git fast-import --quiet < ../stream && "
              "git symbolic-ref HEAD refs/heads/main");
    }
};

History& history() {
    static History instance;
    return instance;
}

void BM_history_page_with_lanes(benchmark::State& state) {
    auto& h = history();
    for (auto _ : state) {
        auto commits = git::log_graph(h.repo, commit_count, 0, true);
        if (commits.size() < static_cast<std::size_t>(commit_count - 10)) std::abort();
        benchmark::DoNotOptimize(git::graph_rows(commits));
    }
}
BENCHMARK(BM_history_page_with_lanes)->Unit(benchmark::kMillisecond);

void BM_bare_git_log_same_arguments(benchmark::State& state) {
    auto& h = history();
    for (auto _ : state)
        shell(h.repo, fmt::format("git log --topo-order --no-color "
                                  "'--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%s%x1f%D%x1e' --max-count={} --skip=0 "
                                  "--branches --remotes --tags HEAD > /dev/null",
                                  commit_count));
}
BENCHMARK(BM_bare_git_log_same_arguments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
