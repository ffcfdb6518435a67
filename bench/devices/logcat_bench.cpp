// The device log's ingest (parse, lower-case, filter) of 100,000 lines
// beside a bare line split of the same bytes, and re-filtering a full ring
// after one typed character beside a bare scan of the stored lower-case texts.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "devices/logcat_history.h"

namespace {

using namespace devices::logcat;

const std::string& fixture() {
    static const std::string text = [] {
        std::string out;
        // The Greek tag lands on every fifth line, so lower-casing also meets letters outside
        // ASCII.
        const char* tags[] = {"ActivityManager", "Choreographer", "AndroidRuntime", "OkHttp", "ΟΔΟΣ"};
        const char levels[] = "VDIWEF";
        // For i = 3725 the time reads 10:01:02.725, the two numbers are 1025 and 2001, the level
        // is F (index 5) and the tag is ActivityManager (index 0).
        for (int i = 0; i < 100000; ++i)
            out += fmt::format("12-18 10:{:02}:{:02}.{:03} {:5} {:5} {} {}: message number {} with some words\n",
                               i / 3600 % 60, i / 60 % 60, i % 1000, 1000 + i % 50, 2000 + i % 7, levels[i % 6],
                               tags[i % 5], i);
        return out;
    }();
    return text;
}

// Copies out each piece that ends in a newline; a tail without one is dropped, so "a\nb" gives
// only "a". The fixture ends every line with a newline and loses nothing.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

void BM_ingest_and_filter(benchmark::State& state) {
    const auto filter = LogFilter::parse("level:warn tag:activity");
    for (auto _ : state) {
        LogHistory history;
        // The split is paid here as well as in the bare benchmark, so the gap between the two is
        // the cost of the history and the filter.
        history.ingest(split(fixture()));
        benchmark::DoNotOptimize(history.filtered(filter, {}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().size()));
}
BENCHMARK(BM_ingest_and_filter)->Unit(benchmark::kMillisecond);

void BM_ingest_bare_split(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(split(fixture()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().size()));
}
BENCHMARK(BM_ingest_bare_split)->Unit(benchmark::kMillisecond);

// Filled on the first call, which both callers make ahead of their timed loops, so the ingest
// stays out of the figures.
LogHistory& full_ring() {
    static LogHistory history = [] {
        LogHistory h;
        h.ingest(split(fixture()));
        return h;
    }();
    return history;
}

void BM_refilter_after_a_typed_character(benchmark::State& state) {
    auto& history = full_ring();
    const auto before = LogFilter::parse("numbe");
    const auto after = LogFilter::parse("number");
    bool flip = false;
    for (auto _ : state) {
        // Switching between the two filters gives each pass a different query from the one before,
        // starting with "number".
        benchmark::DoNotOptimize(history.filtered(flip ? before : after, {}));
        flip = !flip;
    }
}
BENCHMARK(BM_refilter_after_a_typed_character)->Unit(benchmark::kMicrosecond);

void BM_refilter_bare_scan(benchmark::State& state) {
    auto& history = full_ring();
    for (auto _ : state) {
        std::size_t found = 0;
        // None of the fixture's tags contains "number", so each line costs a failed search of the
        // tag and then a hit in the message.
        for (const LogLine& line : history.lines())
            if (line.tag_lower.find("number") != std::string::npos ||
                line.message_lower.find("number") != std::string::npos)
                ++found;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_refilter_bare_scan)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
