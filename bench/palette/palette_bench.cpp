// The command palette's filter as the user types "toggle the", a prefix at
// a time, over a whole catalogue (40 stored chats in 10 workspaces, every
// registered command), beside two bare loops over the same texts (each
// entry's title and search words): the fuzzy matcher of the program's other
// lists, and a plain substring test of the lower-cased texts. Lower-casing
// the catalogue once per opening is timed on its own.
//
//   build/bench/palette/qm_palette_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/test_app.h"
#include "search/fuzzy.h"
#include "workspace/palette/catalogue.h"
#include "workspace/palette/filter.h"
#include "workspace/root/workspace.h"

namespace {

using workspace::PaletteCatalogue;

PaletteCatalogue whole_catalogue() {
    runtime::TestApp app;
    workspace::Workspace root;
    for (int w = 0; w < 10; ++w) {
        store::Project project;
        project.id = 100 + w;
        project.name = "workspace " + std::to_string(w);
        root.workspaces.push_back(project);
        std::vector<store::Session> chats;
        for (int c = 0; c < 4; ++c) {
            store::Session chat;
            chat.id = w * 10 + c;
            chat.project_id = project.id;
            chat.title = "Fix the " + std::to_string(c) + " flaky tests of " + project.name;
            chat.updated_at = c * 10 + w;
            chats.push_back(chat);
        }
        root.chat_lists[project.id] = std::make_shared<const std::vector<store::Session>>(std::move(chats));
    }
    return workspace::palette::build_catalogue(root, app);
}

const PaletteCatalogue& catalogue() {
    static const PaletteCatalogue built = whole_catalogue();
    return built;
}

std::vector<std::string> prefixes() {
    const std::string typed = "toggle the";
    std::vector<std::string> out;
    for (std::size_t n = 1; n <= typed.size(); ++n) out.push_back(typed.substr(0, n));
    return out;
}

// Every text the filter looks at, as the catalogue holds it and lower-cased.
std::vector<std::string> texts(bool lower) {
    std::vector<std::string> out;
    for (const auto& group : catalogue())
        for (const auto& entry : group.entries) {
            out.push_back(lower ? workspace::palette::lower_text(entry.title) : entry.title);
            for (const auto& word : entry.keywords) out.push_back(lower ? workspace::palette::lower_text(word) : word);
        }
    return out;
}

void BM_PaletteFilter(benchmark::State& state) {
    const workspace::palette::PaletteIndex index(catalogue());
    const auto typed = prefixes();
    for (auto _ : state)
        for (const std::string& t : typed) benchmark::DoNotOptimize(index.filter(t));
    std::size_t entries = 0;
    for (const auto& g : catalogue()) entries += g.entries.size();
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["texts"] = static_cast<double>(texts(false).size());
}
BENCHMARK(BM_PaletteFilter)->Unit(benchmark::kMicrosecond);

void BM_BareFuzzyLoop(benchmark::State& state) {
    const auto all = texts(false);
    const auto typed = prefixes();
    for (auto _ : state)
        for (const std::string& t : typed) {
            std::size_t hits = 0;
            for (const std::string& text : all) hits += search::fuzzy_score(t, text).has_value();
            benchmark::DoNotOptimize(hits);
        }
}
BENCHMARK(BM_BareFuzzyLoop)->Unit(benchmark::kMicrosecond);

void BM_BareSubstringLoop(benchmark::State& state) {
    const auto all = texts(true);
    const auto typed = prefixes();
    for (auto _ : state)
        for (const std::string& t : typed) {
            std::size_t hits = 0;
            for (const std::string& text : all) hits += text.find(t) != std::string::npos;
            benchmark::DoNotOptimize(hits);
        }
}
BENCHMARK(BM_BareSubstringLoop)->Unit(benchmark::kMicrosecond);

void BM_IndexAtOpening(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(workspace::palette::PaletteIndex(catalogue()));
}
BENCHMARK(BM_IndexAtOpening)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
