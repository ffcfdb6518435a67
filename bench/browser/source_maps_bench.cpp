// Mapping 10,000 stack places through a 5 MB source map (read, decoded and
// looked up) beside a bare Base64-VLQ decode of the same mappings text.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "browser/source_maps.h"

namespace {

// Segments of four small deltas: "IAAA" moves four columns on one source.
struct Fixture {
    std::string map;
    std::string mappings;
    std::string stack;
    browser::devtools::SourceMaps maps;

    Fixture() {
        const std::size_t lines = 2000;
        for (std::size_t line = 0; line < lines; ++line) {
            if (line > 0) mappings += ';';
            // The first segment's third digit, C, is 2 and decodes to +1, so each generated line
            // maps one source line further down. The loop then adds about 519 segments of four
            // columns, so a line spans some 2,076 columns and the places below, whose columns stop
            // at 2000, fall inside it.
            mappings += "AACA";
            while (mappings.size() < (line + 1) * 2600) mappings += ",IAAA";
        }
        map = R"({"version":3,"sources":["src/app.ts"],"names":[],"mappings":")" + mappings + "\"}";
        for (int i = 0; i < 10000; ++i)
            stack += fmt::format("    at f (http://h/app.js:{}:{})\n", 1 + i % lines, 1 + (i * 37) % 2000);
    }
};

const Fixture& fixture() {
    static const Fixture made;
    return made;
}

void BM_map_places(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto map = browser::devtools::read_source_map(f.map);
        browser::devtools::SourceMaps maps;
        maps.emplace("http://h/app.js", std::move(*map));
        benchmark::DoNotOptimize(browser::devtools::map_places(f.stack, maps, {}));
    }
}
BENCHMARK(BM_map_places)->Unit(benchmark::kMillisecond);

// Anything outside the other ranges gives 63, not just '/', so the caller has to drop ',' and ';'
// first.
int digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

void BM_bare_vlq_decode(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        std::int64_t sum = 0;
        std::uint64_t value = 0;
        int shift = 0;
        for (char c : f.mappings) {
            if (c == ',' || c == ';') continue;
            int d = digit(c);
            // Each digit carries five bits, lowest group first, and bit 32 says that more follow.
            // The lowest bit of the finished value is the sign: 'I' is 8 with no continuation, so
            // it gives +4, while 'J' is 9 and gives -4.
            value |= static_cast<std::uint64_t>(d & 31) << shift;
            shift += 5;
            if (d & 32) continue;
            sum += (value & 1) ? -static_cast<std::int64_t>(value >> 1) : static_cast<std::int64_t>(value >> 1);
            value = 0;
            shift = 0;
        }
        // Using the sum keeps the compiler from dropping the decode.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_bare_vlq_decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
