// The YAML alias bomb (nine levels of ten aliases, a billion scalars once
// copied out) is refused from the event counts alone, before any document is
// built (goal: well under a second); beside it, reading a plain list of
// 500,000 scalars shows what the two passes cost a text that passes.

#include <benchmark/benchmark.h>

#include <string>

#include "utils/data/yaml_read.h"

namespace {

void BM_YamlAliasBombRefused(benchmark::State& state) {
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) text += (i ? ", *a" : "*a") + std::to_string(level - 1);
        text += "]\n";
    }
    for (auto _ : state) {
        auto read = utils::read_yaml(text);
        if (read) state.SkipWithError("the alias bomb was read");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_YamlAliasBombRefused)->Unit(benchmark::kMicrosecond);

void BM_YamlLongListRead(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 500'000; ++i) text += "- item " + std::to_string(i) + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(utils::read_yaml(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_YamlLongListRead)->Unit(benchmark::kMillisecond);

}  // namespace
