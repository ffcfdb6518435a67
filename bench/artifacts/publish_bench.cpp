// Publishing a 5,000-file tree beside `cp -r` of the same tree: the publish
// lists the tree, copies it into a staging folder, renames it into place and
// reads the library back.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "artifacts/publish.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

// Holds 50 folders of 100 files at 2,048 bytes, 10,240,000 bytes in all. Libraries and copies are
// made under root beside site, so they share its parent folder and go with it at the end.
struct Tree {
    fs::path root;
    fs::path site;
    Tree() {
        // mkdtemp writes the chosen name over the X characters, so it needs a string it may
        // change.
        std::string pattern = (fs::temp_directory_path() / "qm-artifacts-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        site = root / "site";
        for (int d = 0; d < 50; ++d) {
            bench_support::scratch_folders(site / fmt::format("part{}", d));
            for (int f = 0; f < 100; ++f) {
                // The very first file becomes site/index.html instead of part0/f0.js, so part0
                // holds 99 files and the total stays at 5,000.
                const fs::path file =
                    d == 0 && f == 0 ? site / "index.html" : site / fmt::format("part{}/f{}.js", d, f);
                bench_support::scratch_stream(file) << std::string(2048, 'x');
            }
        }
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on the first call and shared by both benchmarks, which only read site; the folder is
// removed when the program exits.
Tree& tree() {
    static Tree t;
    return t;
}

void BM_PublishFiveThousandFiles(benchmark::State& state) {
    Tree& t = tree();
    int round = 0;
    for (auto _ : state) {
        const fs::path library = t.root / fmt::format("library{}", round++);
        artifacts::PublishRequest request;
        request.path = t.site;
        auto outcome = artifacts::create_artifact(library, request);
        if (!outcome) state.SkipWithError(outcome.error().message().c_str());
        // Removing the 5,000 published files is kept off the clock, and it lets a later run of
        // this function start again at library0.
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(library, ec);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PublishFiveThousandFiles)->Unit(benchmark::kMillisecond);

void BM_BareCopyOfTheTree(benchmark::State& state) {
    Tree& t = tree();
    int round = 0;
    for (auto _ : state) {
        // The target must not exist yet: cp -r then makes copy0 the copy itself, while an existing
        // copy0 would receive a site folder inside it.
        const fs::path copy = t.root / fmt::format("copy{}", round++);
        const std::string command = fmt::format("cp -r '{}' '{}'", t.site.string(), copy.string());
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(copy, ec);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareCopyOfTheTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
