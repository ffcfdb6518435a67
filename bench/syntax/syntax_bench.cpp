// Tokenizing 100,000 lines of C++ and of TypeScript with the bundled
// grammars, the state carried from line to line as the highlighter does, and
// the same lines through the background highlighter itself.
// The lines repeat the realistic files under samples/. `run` compares the
// lines per second with vscode-textmate under Node on the same text.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/test_app.h"
#include "scratch_files.h"
#include "syntax/bundled.h"
#include "syntax/highlighter.h"
#include "syntax/registry.h"

namespace {

constexpr std::size_t line_count = 100000;

std::vector<std::string> repeated_lines(const char* sample) {
    std::ifstream in =
        bench_support::scratch_input(std::string(QM_BENCH_SOURCE_DIR) + "/samples/" + sample, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::vector<std::string> file;
    std::string line;
    std::istringstream text(buffer.str());
    while (std::getline(text, line)) file.push_back(line);
    std::vector<std::string> out;
    out.reserve(line_count);
    while (!file.empty() && out.size() < line_count) out.push_back(file[out.size() % file.size()]);
    return out;
}

void tokenize(benchmark::State& state, const char* scope, const char* sample) {
    syntax::Registry registry(syntax::bundled_grammar_text);
    auto grammar = registry.grammar(scope);
    if (!grammar) {
        state.SkipWithError(grammar.error().message().c_str());
        return;
    }
    const auto lines = repeated_lines(sample);
    auto pass = [&] {
        syntax::StateStack stack;
        std::size_t tokens = 0;
        for (const auto& line : lines) {
            auto result = (*grammar)->tokenize_line(line, stack);
            tokens += result.tokens.size();
            stack = std::move(result.end_state);
        }
        return tokens;
    };
    // The first pass compiles the patterns it meets.
    benchmark::DoNotOptimize(pass());
    for (auto _ : state) benchmark::DoNotOptimize(pass());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The editor's way: the background highlighter over the whole text, in its
// batches, until every line has its tokens; against the bare loop above it
// shows what the hand-over costs.
void highlight(benchmark::State& state, const char* scope, const char* sample) {
    syntax::Registry registry(syntax::bundled_grammar_text);
    auto grammar = registry.grammar(scope);
    if (!grammar) {
        state.SkipWithError(grammar.error().message().c_str());
        return;
    }
    const auto lines = repeated_lines(sample);
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    runtime::TestApp app;
    auto pass = [&] {
        syntax::Highlighter highlighter(app, *grammar, {});
        highlighter.set_text(text);
        app.run_until_idle();
        return highlighter.is_done();
    };
    benchmark::DoNotOptimize(pass());
    for (auto _ : state) benchmark::DoNotOptimize(pass());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_tokenize_cpp(benchmark::State& state) { tokenize(state, "source.cpp", "sample.cpp"); }
void BM_highlight_cpp(benchmark::State& state) { highlight(state, "source.cpp", "sample.cpp"); }
void BM_highlight_typescript(benchmark::State& state) { highlight(state, "source.ts", "sample.ts"); }
void BM_tokenize_typescript(benchmark::State& state) { tokenize(state, "source.ts", "sample.ts"); }

BENCHMARK(BM_tokenize_cpp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_tokenize_typescript)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_highlight_cpp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_highlight_typescript)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
