// A 200 KB agent reply streamed into a Markdown view in 2,000 pieces: the
// time from a piece to a painted frame, against the bare parser reading the
// whole text so far once per piece, which is what a view that parses
// everything again would at least cost ("x_full_parse"; below 1 is better).
//
//   QT_QPA_PLATFORM=offscreen build/bench/markdown/qm_markdown_bench

#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <fmt/format.h>
#include <QApplication>
#include <QPainter>

#include "gui/window.h"
#include "kit/markdown/view.h"
#include "runtime/test_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sections of the kinds agents write, numbered so that no two are alike.
std::string agent_reply(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        text += fmt::format("## Step {}: update the `module_{}` reader\n\n", i, i);
        text += fmt::format(
            "The reader in **src/module_{}.cpp** now checks its input before it *trusts* the length, "
            "as the [issue {}](https://example.com/issues/{}) asked. It keeps the old behaviour for "
            "well-formed records and reports ~~nothing~~ a whole sentence otherwise.\n\n",
            i, i, i);
        text +=
            "- read the header first\n- check the declared length against the rest\n"
            "  - refuse lengths past the limit\n- [x] tests for the edge cases\n\n";
        text += fmt::format(
            "```cpp\nbase::Result<Record> read_record_{}(std::string_view bytes) {{\n"
            "    if (bytes.size() < header_size) return base::fail(\"The record is cut short.\");\n"
            "    const auto length = read_length(bytes);\n"
            "    if (length > bytes.size() - header_size) return base::fail(\"The length is wrong.\");\n"
            "    return Record{{bytes.substr(header_size, length)}};\n}}\n```\n\n",
            i);
        text += fmt::format(
            "| Case | Before | After |\n|---|---|---|\n| empty | crash | error |\n"
            "| {} bytes | ok | ok |\n| too long | read past | error |\n\n",
            i * 7);
        text += "> Nothing else in the module changed.\n\n";
    }
    text.resize(size);
    return text;
}

// The view in a window: scrolling itself (only the blocks in view are laid
// out), or as tall as its text inside a scrolling parent that follows the
// end, the way a transcript row holds a reply.
struct Host {
    runtime::Entity<kit::markdown::MarkdownView> reply;
    bool scrolls = true;
    gui::ScrollHandle scroll;
    gui::Element render(gui::Window&, runtime::Context<Host>&) {
        gui::Element root = gui::div().flex_col().size_full().p(gui::rem(1));
        if (scrolls) return root.child(gui::view(reply));
        return root.overflow_y_scroll().track_scroll(scroll).child(gui::view(reply));
    }
};

double bare_parse(const std::string& text) {
    cmark_gfm_core_extensions_ensure_registered();
    const auto start = Clock::now();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* root = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(root);
    cmark_node_free(root);
    cmark_parser_free(parser);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void stream_reply(benchmark::State& state, kit::markdown::ViewHeight height, std::size_t default_kb) {
    // QM_MARKDOWN_BENCH_KB sets the size of the reply for a quick look.
    const char* kb = std::getenv("QM_MARKDOWN_BENCH_KB");
    const std::size_t size = (kb != nullptr ? std::size_t(std::atoi(kb)) : default_kb) * 1024;
    const std::string reply = agent_reply(size);
    // Pieces of 100 bytes: 2,000 of them for 200 KB.
    const std::size_t pieces = size / 100;
    const std::size_t piece = reply.size() / pieces;
    const bool scrolls = height == kit::markdown::ViewHeight::Scrolls;
    std::vector<double> ours;
    std::vector<double> bare;
    for (auto _ : state) {
        runtime::TestApp app;
        auto view = app.new_entity<kit::markdown::MarkdownView>(
            [&] { return kit::markdown::MarkdownView({}, {}, kit::markdown::ViewOptions{.height = height}); });
        auto host = app.new_entity<Host>([&] { return Host{view, scrolls, {}}; });
        gui::WindowOptions options;
        options.size = {800, 600};
        options.headless = true;
        gui::Window window(app, gui::AnyView(host), options);
        QImage target(800, 600, QImage::Format_ARGB32_Premultiplied);
        ours.clear();
        bare.clear();
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::size_t at = i * piece;
            const std::size_t length = i + 1 == pieces ? reply.size() - at : piece;
            const auto start = Clock::now();
            view.update(app, [&](kit::markdown::MarkdownView& v, runtime::Context<kit::markdown::MarkdownView>& cx) {
                v.push(std::string_view(reply).substr(at, length), cx);
            });
            if (!scrolls)
                host.update(app, [](Host& h, runtime::Context<Host>&) {
                    h.scroll.set_offset({0, h.scroll.max_offset().y()});
                });
            window.draw_frame();
            {
                QPainter painter(&target);
                window.paint(painter);
            }
            ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            bare.push_back(bare_parse(reply.substr(0, at + length)));
        }
    }
    const double our_mean = std::accumulate(ours.begin(), ours.end(), 0.0) / double(ours.size());
    const double bare_mean = std::accumulate(bare.begin(), bare.end(), 0.0) / double(bare.size());
    std::vector<double> sorted = ours;
    std::sort(sorted.begin(), sorted.end());
    state.counters["ms_per_piece"] = our_mean * 1000;
    state.counters["p99_ms"] = sorted[sorted.size() * 99 / 100] * 1000;
    state.counters["bare_parse_ms"] = bare_mean * 1000;
    state.counters["x_full_parse"] = our_mean / bare_mean;
}

// The view that scrolls itself: a long reply or document in a pane.
void BM_StreamReply200KB(benchmark::State& state) { stream_reply(state, kit::markdown::ViewHeight::Scrolls, 200); }
BENCHMARK(BM_StreamReply200KB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The view as tall as its text: every frame lays out the whole reply, so
// this one streams a tenth of the text.
void BM_StreamReply20KBContentHeight(benchmark::State& state) {
    stream_reply(state, kit::markdown::ViewHeight::Content, 20);
}
BENCHMARK(BM_StreamReply20KBContentHeight)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
