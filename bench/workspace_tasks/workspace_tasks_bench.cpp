// The disk work of tasks and copies beside bare runs of the same work, in the
// same run: a folder's size against `du -sb` on the same tree, a task's
// worktree against a bare `git worktree add -b`, and one housekeeping pass
// over 200 recognised copies that it must walk whole and keep against a bare
// readdir and stat walk of them.

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "git_bench_folder.h"
#include "scratch_files.h"
#include "set_up.h"
#include "store/handle.h"
#include "store/parallel.h"
#include "store/projects.h"
#include "test_support/environment.h"
#include "workspace/operations/copies.h"
#include "workspace/operations/storage_measure.h"
#include "workspace/operations/task_worktrees.h"

namespace {

namespace fs = std::filesystem;

// Compares three pieces of disk work with bare counterparts on real folders. Tree, Project and
// Copies each build their files through write_file, which makes the parent folders first, and each
// lives in a function's static, so both benchmarks of a pair work on the same instance. The
// accessors are called before the timed loops, which keeps the building out of the figures. The
// worktree benchmarks change their repository and undo it with the clock paused; the other two
// pairs leave their files in place from round to round.
void write_file(const fs::path& path, std::size_t bytes) {
    bench_support::scratch_folders(path.parent_path());
    bench_support::scratch_stream(path, std::ios::binary) << std::string(bytes, 'x');
}

// 100 folders of 40 files, some hard-linked, a few links.
struct Tree {
    qm_bench::GitBenchFolder folder{"qm-tree-bench"};
    Tree() {
        // Sizes run from 100 bytes for f0 to 490 for f39, so a folder holds 11,800 bytes and the
        // whole tree 1,180,000 before links and folders are counted.
        for (int d = 0; d < 100; ++d)
            for (int f = 0; f < 40; ++f) write_file(folder.repo / fmt::format("d{}/f{}", d, f), 100 + f * 10);
        // Ten further names for d0/f0, in d0, d10 and so on to d90. du counts such a file once;
        // adding up by name would count its 100 bytes eleven times.
        for (int d = 0; d < 100; d += 10)
            fs::create_hard_link(folder.repo / "d0/f0", folder.repo / fmt::format("d{}/hard", d));
        // A walk that followed this link would count d1 twice.
        fs::create_directory_symlink(folder.repo / "d1", folder.repo / "d0/link");
    }
};

Tree& tree() {
    static Tree instance;
    return instance;
}

void BM_folder_size(benchmark::State& state) {
    const fs::path root = tree().folder.repo;
    for (auto _ : state) benchmark::DoNotOptimize(workspace::storage::folder_size(root));
}
BENCHMARK(BM_folder_size)->Unit(benchmark::kMillisecond);

void BM_bare_du(benchmark::State& state) {
    // The quotes keep the path one word for the shell. The time includes starting the shell and
    // du.
    const std::string command = fmt::format("du -sb '{}' > /dev/null", tree().folder.repo.string());
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_bare_du)->Unit(benchmark::kMillisecond);

// A repository of 200 committed files for the worktrees.
struct Project {
    qm_bench::GitBenchFolder folder{"qm-task-bench"};
    fs::path tasks;
    Project() {
        qm_bench::shell(folder.root, "git config --global user.name Bench && git config --global user.email b@e.x");
        for (int f = 0; f < 200; ++f) write_file(folder.repo / fmt::format("src/f{}.txt", f), 2000);
        // The commit has to exist before any worktree is added, since the new branches start from
        // it; the name and email set above are what lets git make it.
        qm_bench::shell(folder.repo, "git init -q -b main && git add -A && git commit -q -m first");
        tasks = folder.root / "tasks";
    }
    // Undone outside the timing, so that every round makes the same.
    void undo(const fs::path& path, const std::string& branch) {
        // The worktree goes first, because git refuses to delete a branch that is checked out in
        // one. -D drops the branch without asking whether it was merged.
        qm_bench::shell(folder.repo,
                        fmt::format("git worktree remove --force '{}' && git branch -q -D {}", path.string(), branch));
    }
};

Project& project() {
    static Project instance;
    return instance;
}

void BM_create_task_worktree(benchmark::State& state) {
    Project& p = project();
    for (auto _ : state) {
        auto made = workspace::create_task_worktree(p.folder.repo, "bench task", p.tasks);
        if (!made) {
            // Marks the run as failed with the whole chain of causes; returning at once leaves
            // undo without a path that was never made.
            state.SkipWithError(made.error().with_causes().c_str());
            return;
        }
        state.PauseTiming();
        p.undo(made->path, made->branch);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_create_task_worktree)->Unit(benchmark::kMillisecond);

void BM_bare_worktree_add(benchmark::State& state) {
    Project& p = project();
    const fs::path path = p.tasks / "repo-bare";
    // The branch and path are the same each round, which works only because undo removes both
    // before the next.
    const std::string command = fmt::format("git worktree add -q -b task/bare '{}' HEAD", path.string());
    for (auto _ : state) {
        qm_bench::shell(p.folder.repo, command);
        state.PauseTiming();
        p.undo(path, "task/bare");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_bare_worktree_add)->Unit(benchmark::kMillisecond);

// 200 lane copies of an open run, each a few files, none changed for five
// days: the pass walks every one of them and keeps them all.
struct Copies {
    qm_bench::GitBenchFolder folder{"qm-copies-bench"};
    // Optional because it can be opened only in the constructor's body, after the data folder's
    // variable is set.
    std::optional<store::StoreHandle> store;
    fs::path worktrees;
    Copies() {
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", folder.root.string());
        store = store::StoreHandle::open(folder.root / "quillmarch.db").value();
        const std::int64_t workspace = store::open_project(*store, folder.repo).value().id;
        const std::int64_t run = store::add_parallel_run(*store, workspace, "bench", "base").value();
        worktrees = folder.root / "worktrees";
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 5);
        for (int c = 0; c < 200; ++c) {
            // The folder name joins the workspace, the run and the lane, as in 1-run1-a0 for ids
            // of 1, and the lane added below has the same a0 and this path.
            const fs::path copy = worktrees / fmt::format("{}-run{}-a{}", workspace, run, c);
            for (int f = 0; f < 5; ++f) write_file(copy / fmt::format("src/f{}", f), 100);
            for (int f = 0; f < 5; ++f) bench_support::scratch_set_modified(copy / fmt::format("src/f{}", f), old);
            // Folders are dated after their files are written, since creating an entry sets its
            // folder's time to now. Done earlier, the copy would look freshly changed.
            bench_support::scratch_set_modified(copy / "src", old);
            bench_support::scratch_set_modified(copy, old);
            bench_support::must(store::add_parallel_lane(*store, run, fmt::format("a{}", c), copy.string()),
                                "adding a lane");
        }
    }
};

Copies& copies() {
    static Copies instance;
    return instance;
}

void BM_tidy_copies(benchmark::State& state) {
    Copies& c = copies();
    // As the pass keeps all the copies, each round meets the same 200 folders and 1,000 files.
    for (auto _ : state) workspace::tidy_copies(*c.store);
}
BENCHMARK(BM_tidy_copies)->Unit(benchmark::kMillisecond);

void stat_walk(const std::string& path, std::size_t& seen) {
    DIR* dir = bench_support::bare_opendir(path);
    // A folder that can't be opened is passed over, and so is an entry whose lstat fails; neither
    // stops the walk.
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Without this the walk would go into the same folder again through "." and climb out of
        // the tree through "..".
        if (name == "." || name == "..") continue;
        const std::string child = path + "/" + name;
        struct stat info {};
        if (bench_support::bare_lstat(child, info) != 0) continue;
        ++seen;
        // lstat reports a link as a link, so the walk goes down only into real folders. A copy
        // adds seven to the count: itself, src and five files.
        if (S_ISDIR(info.st_mode)) stat_walk(child, seen);
    }
    ::closedir(dir);
}

void BM_bare_readdir_stat(benchmark::State& state) {
    const std::string root = copies().worktrees.string();
    for (auto _ : state) {
        std::size_t seen = 0;
        stat_walk(root, seen);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_bare_readdir_stat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
