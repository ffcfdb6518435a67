// The composer of the chat panel, drawn as a screen draws it with its
// header, transcript and composer:
//
// - Typing into the panel over a chat of 5,000 entries against typing into
//   the panel over an empty chat: the time from a keystroke to the painted
//   frame, the aim a ratio of 1.5 at most ("x_empty" of the 5,000-entry case).
// - Completing a mention over a project of 200,000 files: the time from a
//   keystroke of the "@" word to the painted menu, against the fuzzy match
//   alone over the same names, the aim a ratio of 1.5 at most ("x_match"),
//   with two shared workers; and the window's thread's own CPU time a key
//   ("window_cpu_us_per_key", the match being the workers'), as a share of
//   a 60 Hz frame ("x_frame_window").
// - Streaming a reply into the panel over a chat of 5,000 entries: the time
//   from a streamed piece to the painted frame, and how often the panel (its
//   header and body), the composer and the model picker rendered meanwhile,
//   the aim none ("header_renders", "composer_renders", "picker_renders").
//
// - A paragraph of 2.4 MB (4,000 sentences of 600 B, with no line feed, or
//   as 4,000 lines) pasted into the composer, a key typed at its end and at
//   its start and in its middle, the caret moved to the end, and Select All
//   then Delete: each step's time to the painted frame ("paste_ms", ...),
//   the longest of them ("max_slice_ms", the aim a frame or two), and the
//   memory held with the text in the composer ("held_mb", the aim a small
//   multiple of the text), again once the typed-text keeper has written it
//   ("settled_mb").
//
//   QT_QPA_PLATFORM=offscreen build/bench/agent_panel_views/qm_agent_panel_views_bench

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <QImage>
#include <QPainter>

#include "agent/panel/mention_complete.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/panel_views/tests/panel_view_harness.h"
#include "bare_chat_panel.h"
#include "bench_timing.h"
#include "gui/long_text.h"
#include "platform/memory.h"
#include "qt_bench_main.h"
#include "scratch_files.h"
#include "search/fuzzy.h"
#include "store/kept_typing.h"

namespace {

using bench_support::seconds_of;

double keystroke_seconds(std::size_t entry_count) {
    // The panel the drawing's tests draw, over an agent that never answers.
    agent::panel_test::PanelViewHarness<agent::panel_test::SilentConnection> harness;
    auto thread = harness.p().thread();
    thread.update(harness.app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
        for (std::size_t i = 0; i < entry_count; ++i) {
            agent::UserMessage message;
            message.text = "Entry " + std::to_string(i) + ": please look at the failing test in the parser.";
            t.push_entry(std::move(message), cx);
        }
    });
    gui::testing::TestWindow w = harness.window({900, 1200});
    w.click("composer-input");
    // Text already there, as when the user is mid-sentence: the first
    // character of an empty composer changes the send button as well.
    w.type("Look at ");
    QImage target(900, 1200, QImage::Format_ARGB32_Premultiplied);
    auto keystroke = [&](std::string_view key) {
        if (key == "backspace")
            w.press(key);
        else
            w.type(key);
        QPainter painter(&target);
        w.window().paint(painter);
    };
    // A character and its removal, so that the text stays as long.
    return seconds_of(
               [&] {
                   keystroke("a");
                   keystroke("backspace");
               },
               200) /
           2;
}

void BM_ComposerKeystroke(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    double seconds = 0;
    double empty = 0;
    for (auto _ : state) {
        seconds = keystroke_seconds(count);
        empty = count ? keystroke_seconds(0) : seconds;
    }
    state.counters["us_per_key"] = seconds * 1e6;
    state.counters["x_empty"] = empty > 0 ? seconds / empty : 0;
}
BENCHMARK(BM_ComposerKeystroke)->Arg(0)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamIntoLongChat(benchmark::State& state) {
    constexpr std::size_t kEntries = 5000;
    constexpr int kPieces = 200;
    double seconds = 0;
    std::uint64_t header = 0, composer = 0, picker = 0;
    for (auto _ : state) {
        agent::panel_test::PanelViewHarness<agent::panel_test::SilentConnection> harness;
        auto thread = harness.p().thread();
        thread.update(harness.app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            for (std::size_t i = 0; i < kEntries; ++i) {
                agent::UserMessage message;
                message.text = "Entry " + std::to_string(i) + ": please look at the failing test in the parser.";
                t.push_entry(std::move(message), cx);
            }
            t.push_agent_message("The parser", cx);
        });
        // The panel's own view, so that its renders can be counted.
        auto view = bench_support::bare_chat_panel_view(harness.app, harness.panel);
        gui::testing::TestWindow w(harness.app, view, {900, 1200});
        w.click("choose-model");
        if (!w.find("model-picker-search")) std::abort();
        QImage target(900, 1200, QImage::Format_ARGB32_Premultiplied);
        auto counts = [&] {
            const auto& shown = view.read(harness.app);
            return std::array{shown.renders(), shown.composer().read(harness.app).renders,
                              shown.picker().read(harness.app).renders};
        };
        const auto before = counts();
        seconds = seconds_of(
                      [&] {
                          for (int i = 0; i < kPieces; ++i) {
                              thread.update(harness.app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                                  t.append_agent_text(kEntries, " reads the next token", cx);
                              });
                              w.draw();
                              QPainter painter(&target);
                              w.window().paint(painter);
                          }
                      },
                      1) /
                  kPieces;
        const auto after = counts();
        header = after[0] - before[0];
        composer = after[1] - before[1];
        picker = after[2] - before[2];
    }
    state.counters["us_per_piece"] = seconds * 1e6;
    state.counters["header_renders"] = double(header);
    state.counters["composer_renders"] = double(composer);
    state.counters["picker_renders"] = double(picker);
}
BENCHMARK(BM_StreamIntoLongChat)->Iterations(1)->Unit(benchmark::kMillisecond);

std::size_t resident_bytes() {
    platform::trim_memory();
    std::ifstream statm = bench_support::scratch_input("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// 4,000 sentences of about 600 B, after spaces (row 0) or line feeds (row 1).
std::string long_paragraph(bool line_feeds) {
    std::string sentence;
    for (int w = 0; sentence.size() < 590; ++w)
        sentence += std::string(w % 3 ? "the parser reads " : "a token at a time, ") + "and";
    std::string text;
    text.reserve(4000 * 600);
    for (int i = 0; i < 4000; ++i) {
        if (i > 0) text += line_feeds ? "\n" : " ";
        text += sentence;
    }
    return text;
}

void BM_LongParagraphInComposer(benchmark::State& state) {
    const std::string text = long_paragraph(state.range(0) == 1);
    for (auto _ : state) {
        agent::panel_test::PanelViewHarness<agent::panel_test::SilentConnection> harness;
        gui::testing::TestWindow w = harness.window({900, 1200});
        w.click("composer-input");
        QImage target(900, 1200, QImage::Format_ARGB32_Premultiplied);
        double longest = 0;
        // A step and the frame it paints.
        std::uint64_t laid_out = 0;
        const auto step = [&](const char* name, std::string_view keys, bool typed = false) {
            const std::uint64_t units = gui::laid_out_units();
            const auto at = std::chrono::steady_clock::now();
            if (typed)
                w.type(keys);
            else
                w.press(keys);
            QPainter painter(&target);
            w.window().paint(painter);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count();
            state.counters[name] = ms;
            longest = std::max(longest, ms);
            laid_out = std::max(laid_out, gui::laid_out_units() - units);
            state.counters[std::string(name) + "_k"] = double(gui::laid_out_units() - units) / 1e3;
        };
        harness.services.clipboard->text = gui::ClipboardText{text, {}};
        const std::size_t before = resident_bytes();
        step("paste_ms", "secondary-v");
        const std::size_t after = resident_bytes();
        state.counters["held_mb"] = double(after - std::min(before, after)) / 1e6;
        step("key_at_end_ms", "z", true);
        if (!store::finish_keeping_typed(std::chrono::seconds(30)))
            state.SkipWithError("the keeper did not write the draft");
        const std::size_t settled = resident_bytes();
        state.counters["settled_mb"] = double(settled - std::min(before, settled)) / 1e6;
        step("to_start_ms", "ctrl-home");
        step("key_at_start_ms", "z", true);
        // The caret put in the middle and drawn there, then a key.
        gui::TextInputModel& model = harness.p().composer().input.model();
        model.set_selection({text.size() / 2, text.size() / 2});
        w.draw();
        {
            QPainter painter(&target);
            w.window().paint(painter);
        }
        step("key_in_middle_ms", "z", true);
        step("to_end_ms", "ctrl-end");
        step("select_all_delete_ms", "secondary-a delete");
        state.counters["max_slice_ms"] = longest;
        // The most characters one step laid out, which the window shapes.
        state.counters["max_laid_out_k"] = double(laid_out) / 1e3;
        state.counters["text_mb"] = double(text.size()) / 1e6;
    }
}
BENCHMARK(BM_LongParagraphInComposer)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Names as a large project's listing gives them: folders some levels deep.
std::vector<std::string> project_files(std::size_t count) {
    std::vector<std::string> files;
    files.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        files.push_back(fmt::format("src/module_{}/part_{}/file_{}.{}", i % 331, i % 17, i, i % 3 ? "cpp" : "h"));
    return files;
}

void BM_MentionCompletion(benchmark::State& state) {
    constexpr std::size_t kFiles = 200'000;
    const auto names =
        std::make_shared<const std::vector<std::string>>(agent::mention_file_list(project_files(kFiles)));
    // The word typed after "@", one keystroke at a time, then taken back.
    const std::string word = "modpartfile12";
    double ours = 0;
    double match = 0;
    double window_cpu = 0;
    for (auto _ : state) {
        agent::panel_test::PanelViewHarness<agent::panel_test::SilentConnection> harness(
            runtime::TestApp::Options{.background_threads = 2});
        harness.act([&](agent::ChatPanel& panel, agent::ChatPanel::Cx& cx) {
            panel.store_mention_sources(std::make_shared<const std::vector<agent::MentionSymbol>>(), names,
                                        panel.chat_roots(cx.app()), std::nullopt, cx);
        });
        gui::testing::TestWindow w = harness.window({900, 1200});
        w.click("composer-input");
        w.type("Look at @");
        if (!w.find("mention-menu")) std::abort();
        QImage target(900, 1200, QImage::Format_ARGB32_Premultiplied);
        auto paint = [&] {
            QPainter painter(&target);
            w.window().paint(painter);
        };
        constexpr int rounds = 5;
        const double cpu_before = bench_support::thread_cpu_seconds();
        ours = seconds_of(
                   [&] {
                       for (char c : word) {
                           w.type(std::string(1, c));
                           paint();
                       }
                       for (std::size_t i = 0; i < word.size(); ++i) {
                           w.press("backspace");
                           paint();
                       }
                   },
                   rounds) /
               double(2 * word.size());
        window_cpu = (bench_support::thread_cpu_seconds() - cpu_before) / double(rounds * 2 * word.size());
        if (!w.find("mention-menu")) std::abort();
        // The menu the whole word gets is the one its match gives.
        w.type(word);
        const std::string typed = "Look at @" + word;
        const std::optional<agent::MentionWord> at = agent::mention_word(typed, typed.size());
        const std::vector<agent::MentionCandidate>* shown =
            harness.p().mention_menu() ? &harness.p().mention_menu()->candidates : nullptr;
        agent::MentionInputs inputs;
        inputs.files = names;
        const std::optional<agent::MentionMenu> expected = agent::complete_mention(*at, inputs, nullptr);
        if (!shown || !expected || *shown != expected->candidates)
            state.SkipWithError("the menu is not the one the word's match gives");

        // Every query the keystrokes above made, matched against every name.
        match = seconds_of(
                    [&] {
                        auto match_all = [&](std::string_view query) {
                            std::int64_t sum = 0;
                            for (const std::string& name : *names)
                                if (auto score = search::fuzzy_score(query, name)) sum += *score;
                            benchmark::DoNotOptimize(sum);
                        };
                        for (std::size_t n = 1; n <= word.size(); ++n) match_all(std::string_view(word).substr(0, n));
                        for (std::size_t n = word.size(); n > 0; --n)
                            match_all(std::string_view(word).substr(0, n - 1));
                    },
                    5) /
                double(2 * word.size());
    }
    state.counters["us_per_key"] = ours * 1e6;
    state.counters["window_cpu_us_per_key"] = window_cpu * 1e6;
    state.counters["x_frame_window"] = window_cpu / (1.0 / 60);
    state.counters["match_us_per_key"] = match * 1e6;
    state.counters["x_match"] = match > 0 ? ours / match : 0;
}
BENCHMARK(BM_MentionCompletion)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
