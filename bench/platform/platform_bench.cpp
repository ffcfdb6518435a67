/*
 * Times opening a file at the bottom of sixteen nested folders, first with a plain open and then
 * through the platform layer's own calls, and times asking for folders that already exist. The
 * benchmarks share one tree, built on first use before any timed loop. Most run both with and
 * without the calling thread marked as never blocking, chosen by their first argument, so the cost
 * of the mark can be read off.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "platform/beneath.h"
#include "platform/drive_map.h"
#include "platform/landing.h"
#include "platform/make_folders.h"
#include "platform/root.h"
#include "scratch_files.h"
#include "scratch_tree.h"

namespace {

namespace fs = std::filesystem;

// Sixteen folders deep below a temporary folder, a file at the bottom, and a
// link half way down, as a project's tree has.
struct Deep {
    // The members are initialised in this order, and top needs the tree to exist already.
    bench_support::ScratchTree tree{"qm-platform-bench"};
    fs::path top = tree.path();
    fs::path relative;
    fs::path folder;
    fs::path file;
    Deep() {
        for (int part = 0; part < 16; ++part) relative /= fmt::format("part{}", part);
        bench_support::scratch_folders(top / relative);
        fs::create_directory_symlink(top / "part0" / "part1" / "part2", top / "linked");
        folder = top / relative;
        file = folder / "file.txt";
        bench_support::scratch_stream(file) << "text\n";
    }
};

Deep& deep() {
    static Deep d;
    return d;
}

// The calling thread marked as one that must never wait for the benchmark's run.
struct Marked {
    // The mark stays on the thread until it is cleared, so the destructor takes it off; otherwise
    // the next benchmark on this thread would run marked too.
    explicit Marked(const benchmark::State& state) : marked(state.range(0) != 0) {
        if (marked) platform::mark_never_blocking("a shared worker");
    }
    ~Marked() {
        if (marked) platform::mark_never_blocking(nullptr);
    }
    bool marked;
};

void BM_PlainOpen(benchmark::State& state) {
    const Deep& d = deep();
    for (auto _ : state) {
        const int fd = bench_support::bare_open(d.file, O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_PlainOpen);

void BM_OpenLooked(benchmark::State& state) {
    const Deep& d = deep();
    Marked marked(state);
    for (auto _ : state) {
        auto looked = platform::open_looked(d.file, O_RDONLY, 0, "a bench");
        // Two things are checked: that the call succeeded, and that its result holds a descriptor.
        if (!looked || !looked->fd) state.SkipWithError("the open failed");
        benchmark::DoNotOptimize(looked);
    }
}
BENCHMARK(BM_OpenLooked)->ArgName("marked")->Arg(0)->Arg(1);

void BM_MakeFoldersAllThere(benchmark::State& state) {
    const Deep& d = deep();
    Marked marked(state);
    for (auto _ : state) {
        auto made = platform::make_folders(d.folder);
        if (!made) state.SkipWithError("make_folders failed");
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_MakeFoldersAllThere)->ArgName("marked")->Arg(0)->Arg(1);

void BM_OpenBeneath(benchmark::State& state) {
    const Deep& d = deep();
    const platform::Root root = d.tree.root();
    // A link on the way takes the walk's own steps beneath the root.
    fs::path relative = d.relative / "file.txt";
    if (state.range(1) != 0) {
        // The link points at part0/part1/part2, so the path goes on from part3.
        // linked/part3/.../part15/file.txt reaches the same file as the direct path.
        relative = "linked";
        for (int part = 3; part < 16; ++part) relative /= fmt::format("part{}", part);
        relative /= "file.txt";
    }
    Marked marked(state);
    for (auto _ : state) {
        auto fd = platform::open_beneath(root, relative, O_RDONLY);
        if (!fd) state.SkipWithError("the open beneath failed");
        benchmark::DoNotOptimize(fd);
    }
}
// The first number is the mark and the second the link, so the way through the link is timed only
// on a marked thread.
BENCHMARK(BM_OpenBeneath)->ArgNames({"marked", "through_link"})->Args({0, 0})->Args({1, 0})->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
