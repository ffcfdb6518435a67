// The usage view's reading, each beside a bare measure in the same run:
// - the public price list read into the model map, against a bare
//   `nlohmann::json::accept` of the same generated 1.5 MB body of 4,000
//   entries (x_accept);
// - one load of the usage from 2,000 generated Claude Code session files,
//   the files not read before, against reading the same files into memory
//   (x_read_files).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/cli_sessions/usage_scan.h"
#include "scratch_files.h"
#include "store/handle.h"
#include "workspace/usage_view/prices.h"
#include "workspace/usage_view/usage_loading.h"

namespace {

namespace fs = std::filesystem;

// Builds the JSON text by hand; the doubled braces in the format are literal ones. The prices vary
// with the index: entry 100 gets 11e-07 for input (100 % 90 + 1), 21e-06 for output (100 % 40 + 1)
// and 31e-08 for cache reads (100 % 70 + 1).
std::string price_list_body() {
    std::string body = "{";
    for (int i = 0; i < 4000; ++i) {
        // The comma goes before an entry and not after it, so the last one has no trailing comma,
        // which JSON forbids.
        if (i > 0) body += ',';
        body += fmt::format(
            R"("provider/Model-{}":{{"max_tokens":8192,"input_cost_per_token":{}e-07,"output_cost_per_token":{}e-06,)"
            R"("cache_read_input_token_cost":{}e-08,"litellm_provider":"provider","mode":"chat",)"
            R"("supports_function_calling":true,"supports_vision":false,"source":"https://example.invalid/pricing/{}"}})",
            i, i % 90 + 1, i % 40 + 1, i % 70 + 1, i);
    }
    return body + "}";
}

// The body is made before the loop and is not measured.
void BM_PriceListIntoModelMap(benchmark::State& state) {
    const std::string body = price_list_body();
    std::size_t models = 0;
    for (auto _ : state) {
        auto prices = workspace::public_prices(body, 1);
        // A body that could not be read counts as 0 models, which then shows in the counter beside
        // the time.
        models = prices ? prices->models.size() : 0;
        benchmark::DoNotOptimize(models);
    }
    state.counters["models"] = static_cast<double>(models);
    state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_PriceListIntoModelMap)->Unit(benchmark::kMillisecond);

// accept checks the syntax and builds no value, so it is a floor for the cost of going through the
// text.
void BM_AcceptOfTheSameBody_x_accept(benchmark::State& state) {
    const std::string body = price_list_body();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::accept(body));
}
BENCHMARK(BM_AcceptOfTheSameBody_x_accept)->Unit(benchmark::kMillisecond);

// Owns a scratch folder of 2,000 session files with 20 lines each, spread over 40 project folders
// of 50 files. The load benchmark also puts its database and its record of read files in here, so
// the destructor clears those too.
struct SessionFiles {
    fs::path root;
    std::vector<fs::path> files;
    SessionFiles() {
        std::string pattern = (fs::temp_directory_path() / "qm-usage-load-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // pattern holds the real folder name only after the call.
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        const auto now = std::chrono::system_clock::now();
        // The stamp is one day before the run, so the generated usage stays recent whenever the
        // benchmark is started.
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24));
        std::tm parts{};
        ::gmtime_r(&seconds, &parts);
        // The stamp takes 20 characters and a closing null, as in "2025-01-31T08:00:00Z". The Z
        // means UTC, which is why the parts come from gmtime_r.
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
        for (int f = 0; f < 2000; ++f) {
            // File 83 lands in project 83 % 40 = 3, as "-home-me-p3/s83.jsonl", and its lines
            // carry the matching cwd "/home/me/p3".
            const fs::path file = root / "claude" / fmt::format("-home-me-p{}", f % 40) / fmt::format("s{}.jsonl", f);
            bench_support::scratch_folders(file.parent_path());
            // The stream is closed at the end of this pass, so the text is on its way to the file
            // before a benchmark reads it.
            std::ofstream out = bench_support::scratch_stream(file);
            // Message and request ids combine file and line number, so no two lines repeat an id
            // and none looks like a copy of another. The input tokens run from 10 to 29.
            for (int line = 0; line < 20; ++line)
                out << fmt::format(
                    R"({{"type":"assistant","timestamp":"{}","sessionId":"s{}","requestId":"r{}-{}","cwd":"/home/me/p{}","message":{{"id":"m{}-{}","model":"claude-sonnet-4-5","content":[{{"type":"text","text":"{}"}}],"usage":{{"input_tokens":{},"cache_creation_input_tokens":120,"cache_read_input_tokens":48000,"output_tokens":310}}}}}})"
                    "\n",
                    stamp, f, f, line, f % 40, f, line, std::string(200, 'x'), line + 10);
            files.push_back(file);
        }
    }
    ~SessionFiles() {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// One set of files serves both benchmarks, so their times are for the same bytes. It is written at
// the first call, outside the timed loops.
SessionFiles& session_files() {
    static SessionFiles files;
    return files;
}

// The first load only: the program keeps what it read for the next one.
void BM_LoadOfNewSessionFiles(benchmark::State& state) {
    SessionFiles& files = session_files();
    // Opening the database comes before the loop and is not part of the load's time.
    auto store = store::StoreHandle::open(files.root / "quillmarch.db", {});
    if (!store) std::abort();
    // The first list alone is filled, so the other three roots add no files to the scan.
    const agent::UsageRoots4 roots = {std::vector<fs::path>{files.root / "claude"}, {}, {}, {}};
    // The lambdas hold references to files and roots, which both live until this function returns,
    // longer than sources does.
    workspace::UsageSources sources{
        .scan =
            [&](std::int64_t since, agent::UsageProgress& progress) {
                return agent::scan_usage_files(roots, since, progress, files.root / "usage-files.json");
            },
        .find_program = [](std::string_view) { return std::optional<fs::path>(); },
        .prices = [&] { return workspace::load_prices(files.root); },
        .now_ms =
            [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                    .count();
            },
    };
    std::size_t records = 0;
    for (auto _ : state) {
        agent::UsageProgress progress;
        records = workspace::read_session_usage(progress, *store, sources).data->records.size();
    }
    // The files hold 2,000 x 20 = 40,000 usage lines, which gives a figure to compare this counter
    // with.
    state.counters["records"] = static_cast<double>(records);
}
// Iterations(1) stops the library from choosing a larger count, which would mix later loads into
// the time.
BENCHMARK(BM_LoadOfNewSessionFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReadOfTheSameFiles_x_read_files(benchmark::State& state) {
    SessionFiles& files = session_files();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const fs::path& file : files.files) {
            std::ifstream in = bench_support::scratch_input(file, std::ios::binary);
            // The extra parentheses around the first iterator make this a variable; without them
            // it would be read as a function declaration.
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes += text.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
// No fixed count is needed here, since reading leaves nothing behind that makes the next pass
// different.
BENCHMARK(BM_ReadOfTheSameFiles_x_read_files)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
