// Mapping a path through 50 drives beside a bare loop that compares the
// path's components with each drive's, in the same run.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "remote/drives.h"

namespace {

std::vector<remote::NetworkDrive> fifty_drives() {
    std::vector<remote::NetworkDrive> drives;
    for (int i = 0; i < 50; ++i)
        drives.push_back({.local = fmt::format("/mnt/share{}/code", i),
                          .resolved = fmt::format("/srv/real{}/code", i),
                          .host = "box",
                          .port = {},
                          .remote = fmt::format("/srv/code{}", i)});
    return drives;
}

const std::string path = "/mnt/share49/code/project/src/main/module/file.cpp";

void BM_map_local_path(benchmark::State& state) {
    remote::set_drives(fifty_drives());
    for (auto _ : state) benchmark::DoNotOptimize(remote::map_local_path(path));
    remote::set_drives({});
}
BENCHMARK(BM_map_local_path);

void BM_bare_component_compare(benchmark::State& state) {
    const auto drives = fifty_drives();
    for (auto _ : state) {
        const auto parts = remote::path_components(path);
        std::size_t best = 0;
        for (const auto& drive : drives) {
            for (const std::string* candidate : {&drive.resolved, &drive.local}) {
                const auto root = remote::path_components(*candidate);
                if (root.size() <= parts.size() && std::equal(root.begin(), root.end(), parts.begin()))
                    best = std::max(best, root.size());
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_bare_component_compare);

}  // namespace

BENCHMARK_MAIN();
