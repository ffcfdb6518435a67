/*
 * Times base::parse_json on one object of 50,000 and then 200,000 keys, and sets it beside
 * nlohmann::json::parse on the same text, so that a cost growing faster than the key count shows.
 */
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "bench_timing.h"
#include "json_inputs.h"

namespace {

void BM_ParseObjectOfManyKeys(benchmark::State& state) {
    const std::int64_t keys = state.range(0);
    const std::string text = bench_support::object_of_keys(keys);
    for (auto _ : state) {
        auto read = base::parse_json(text);
        if (!read) state.SkipWithError(read.error().with_causes().c_str());
        benchmark::DoNotOptimize(read);
    }
    const double ours = bench_support::seconds_of([&] { benchmark::DoNotOptimize(base::parse_json(text)); }, 1);
    const double bare = bench_support::seconds_of([&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); }, 1);
    // A parse of 0.05 seconds over 50,000 keys gives 1,000 ns per key.
    state.counters["ns_per_key"] = ours * 1e9 / static_cast<double>(keys);
    state.counters["x_bare"] = bare > 0 ? ours / bare : 0;
}
BENCHMARK(BM_ParseObjectOfManyKeys)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
