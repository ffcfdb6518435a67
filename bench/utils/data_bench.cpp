// Laying out a 20 MB JSON text again through the data tools' engine, against
// nlohmann's ordered reader and `dump(2)` of the same text in the same run
// (goal: at most 1.5 times its time; the depth count and the value counts
// cost little).

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "base/json.h"
#include "utils/data/convert.h"

namespace {

const std::string& records_text() {
    static const std::string text = [] {
        std::mt19937 random(7);
        std::string out = "[";
        for (int i = 0; out.size() < 20'000'000; ++i) {
            if (i > 0) out += ',';
            out += R"({"id":)" + std::to_string(i) + R"(,"name":"user )" + std::to_string(random() % 100000) +
                   R"(","score":)" + std::to_string(random() % 1000) + "." + std::to_string(random() % 100) +
                   R"(,"active":)" + (random() % 2 ? "true" : "false") + R"(,"tags":["a","bé","c\n"],"parent":null})";
        }
        return out + "]";
    }();
    return text;
}

void BM_DataFormatJson(benchmark::State& state) {
    const std::string& text = records_text();
    for (auto _ : state) {
        auto converted = utils::convert_data(utils::DataFormat::Json, utils::Conversion::format(), text, false,
                                             utils::IndentChoice::TwoSpaces);
        if (!converted) state.SkipWithError("the records were not read");
        benchmark::DoNotOptimize(converted);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DataFormatJson)->Unit(benchmark::kMillisecond);

void BM_DataFormatJsonBare(benchmark::State& state) {
    const std::string& text = records_text();
    for (auto _ : state) benchmark::DoNotOptimize(base::Json::parse(text).dump(2));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DataFormatJsonBare)->Unit(benchmark::kMillisecond);

}  // namespace
