// A chat's transcript against the bare framework: a reply of 10,000 chunks
// with 200 tool calls streamed into a chat of 5,000 earlier entries (each
// chunk from its arrival to the painted frame, beside the same chunks
// appended to a bare std::string), and the 5,000 entries scrolled end to end
// beside the framework's bare virtual list of plain text rows of the same
// heights, and that chat opened from the store to its first painted frame
// beside reading its rows from SQLite alone. Rows are the list element's own over the scroll model with reply
// views for agent messages; the entry views of the transcript draw richer
// rows on the same path. Resident memory per entry is reported too.
//
//   QT_QPA_PLATFORM=offscreen build/bench/agent_transcript/qm_agent_transcript_bench

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QImage>
#include <QPainter>

#include <sqlite3.h>

#include "agent/records/entries.h"
#include "agent/records/transcript_scroll.h"
#include "agent/reply/reply.h"
#include "agent/thread/chat_thread.h"
#include "agent/transcript/transcript_list.h"
#include "gui/list_element.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/icons.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_store.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kEntries = 5000;

gui::WindowOptions headless(QSizeF size) {
    gui::WindowOptions o;
    o.size = size;
    o.headless = true;
    return o;
}

std::string entry_text(std::size_t i) {
    std::string text = "Entry " + std::to_string(i) + ": ";
    for (std::size_t w = 0; w < 8 + (i * 7) % 40; ++w) text += "word ";
    return text;
}

// A chat as the transcript sees it: rows that are plain texts, and agent
// messages drawn by their reply views.
struct Chat {
    runtime::Entity<agent::TranscriptScroll> scroll;
    std::vector<std::string> texts;
    std::vector<std::optional<runtime::Entity<agent::Reply>>> replies;
    std::shared_ptr<const agent::TranscriptRowRenderer> rows;
    runtime::Subscription redraw;

    gui::Element render(gui::Window& window, runtime::Context<Chat>& cx) {
        return gui::div().size_full().child(
            agent::TranscriptList{.id = "chat-transcript", .scroll = scroll, .render_row = rows}.render(window,
                                                                                                        cx.app()));
    }
};

runtime::Entity<Chat> make_chat(runtime::App& app, std::size_t count) {
    auto chat = app.new_entity<Chat>([&](runtime::Context<Chat>& cx) {
        Chat made{agent::TranscriptScroll::create(app, count), {}, {}, nullptr, {}};
        for (std::size_t i = 0; i < count; ++i) {
            made.texts.push_back(entry_text(i));
            made.replies.emplace_back(std::nullopt);
        }
        made.redraw = cx.observe(made.scroll, [](Chat&, runtime::Context<Chat>& ccx) { ccx.notify(); });
        auto weak = cx.weak_entity();
        made.rows = std::make_shared<const agent::TranscriptRowRenderer>(
            [weak](std::size_t i, gui::Window&, runtime::App& a) -> gui::Element {
                auto self = weak.upgrade();
                if (!self) return gui::div();
                const Chat& c = self.read(a);
                if (i >= c.texts.size()) return gui::div();
                if (c.replies[i]) return gui::view(*c.replies[i]);
                return gui::div().w_full().py(gui::rem(0.375)).child(gui::text(c.texts[i]));
            });
        return made;
    });
    return chat;
}

void set_up(runtime::TestApp& app) {
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

void BM_StreamReplyIntoLongChat(benchmark::State& state) {
    constexpr int kChunks = 10'000;
    constexpr int kToolEvery = kChunks / 200;
    std::vector<double> frame_ms;
    double bare_per_chunk = 0;
    double ours_per_chunk = 0;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        auto chat = make_chat(app, kEntries);
        gui::Window window(app, gui::AnyView(chat), headless({800, 900}));
        window.draw_frame();

        std::vector<std::string> chunks;
        for (int i = 0; i < kChunks; ++i) chunks.push_back(i % 17 == 16 ? "line.\n" : (i % 3 ? "streamed " : "text "));
        const auto bare_start = Clock::now();
        std::string bare;
        for (const std::string& c : chunks) {
            bare += c;
            benchmark::DoNotOptimize(bare.data());
        }
        bare_per_chunk = std::chrono::duration<double>(Clock::now() - bare_start).count() / kChunks;

        auto append_row = [&](bool reply) {
            chat.update(app, [&](Chat& c, runtime::Context<Chat>& cx) {
                c.texts.push_back(reply ? std::string() : "Tool call: read src/main.cpp");
                c.replies.emplace_back(reply ? std::optional(agent::Reply::create(app, "")) : std::nullopt);
                c.scroll.update(app, [](agent::TranscriptScroll& s, auto& scx) { s.entry_appended(scx); });
                cx.notify();
            });
        };
        append_row(true);
        frame_ms.clear();
        const auto start = Clock::now();
        for (int i = 0; i < kChunks; ++i) {
            const auto arrived = Clock::now();
            if (i > 0 && i % kToolEvery == 0) {
                append_row(false);
                append_row(true);
            }
            chat.update(app, [&](Chat& c, runtime::Context<Chat>& cx) {
                const std::size_t last = c.texts.size() - 1;
                c.replies[last]->update(app,
                                        [&](agent::Reply& r, agent::Reply::Cx& rcx) { r.push_text(chunks[i], rcx); });
                c.scroll.update(app,
                                [last](agent::TranscriptScroll& s, auto& scx) { s.remeasure(last, last + 1, scx); });
                cx.notify();
            });
            app.run_until_idle();
            window.draw_frame();
            frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - arrived).count());
        }
        ours_per_chunk = std::chrono::duration<double>(Clock::now() - start).count() / kChunks;
    }
    state.counters["chunk_us"] = ours_per_chunk * 1e6;
    state.counters["bare_chunk_us"] = bare_per_chunk * 1e6;
    state.counters["x_bare"] = ours_per_chunk / std::max(bare_per_chunk, 1e-12);
    state.counters["p99_frame_ms"] = percentile(frame_ms, 0.99);
    state.counters["max_frame_ms"] = percentile(frame_ms, 1.0);
}
BENCHMARK(BM_StreamReplyIntoLongChat)->Unit(benchmark::kSecond)->Iterations(1);

// Plain rows of the heights the transcript measured, in the bare list.
struct BareRows {
    std::vector<float> heights;
    std::vector<std::string> texts;
    gui::ListState state;
    gui::Element render(gui::Window&, runtime::Context<BareRows>&) {
        return gui::div().size_full().child(
            gui::list(state, [this](std::size_t i, gui::Window&, runtime::App&) {
                return gui::div().w_full().h(gui::px(heights[i])).child(gui::text(texts[i]));
            }).size_full());
    }
};

std::vector<double> scroll_end_to_end(runtime::TestApp& app, gui::Window& window, gui::ListState list) {
    std::vector<double> frames;
    list.scroll_to({0, 0});
    window.draw_frame();
    while (true) {
        const auto start = Clock::now();
        const float moved = list.scroll_by(300);
        app.run_until_idle();
        window.draw_frame();
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (moved == 0) break;
    }
    return frames;
}

void BM_ScrollLongChatEndToEnd(benchmark::State& state) {
    std::vector<double> ours, bare;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        auto chat = make_chat(app, kEntries);
        gui::Window window(app, gui::AnyView(chat), headless({800, 900}));
        window.draw_frame();
        const gui::ListState list = chat.read(app).scroll.read(app).list();
        (void)scroll_end_to_end(app, window, list);  // every row measured once
        ours = scroll_end_to_end(app, window, list);

        std::vector<float> heights;
        for (std::size_t i = 0; i < kEntries; ++i) heights.push_back(list.measured_height(i).value_or(24));
        auto rows = app.new_entity<BareRows>([&] {
            return BareRows{heights, chat.read(app).texts, gui::ListState(kEntries, {.overdraw = 400})};
        });
        gui::Window plain(app, gui::AnyView(rows), headless({800, 900}));
        plain.draw_frame();
        (void)scroll_end_to_end(app, plain, rows.read(app).state);
        bare = scroll_end_to_end(app, plain, rows.read(app).state);
    }
    state.counters["median_ms"] = percentile(ours, 0.5);
    state.counters["p99_ms"] = percentile(ours, 0.99);
    state.counters["bare_median_ms"] = percentile(bare, 0.5);
    state.counters["bare_p99_ms"] = percentile(bare, 0.99);
    state.counters["x_bare_median"] = percentile(ours, 0.5) / std::max(percentile(bare, 0.5), 1e-9);
}
BENCHMARK(BM_ScrollLongChatEndToEnd)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ResidentBytesPerEntry(benchmark::State& state) {
    double per_entry = 0;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        auto empty = make_chat(app, 0);
        gui::Window first(app, gui::AnyView(empty), headless({800, 900}));
        first.draw_frame();
        const std::size_t before = resident_bytes();
        auto chat = make_chat(app, kEntries);
        gui::Window window(app, gui::AnyView(chat), headless({800, 900}));
        window.draw_frame();
        const gui::ListState list = chat.read(app).scroll.read(app).list();
        (void)scroll_end_to_end(app, window, list);
        per_entry = double(resident_bytes() - std::min(resident_bytes(), before)) / double(kEntries);
    }
    state.counters["bytes_per_entry"] = per_entry;
}
BENCHMARK(BM_ResidentBytesPerEntry)->Unit(benchmark::kSecond)->Iterations(1);

// A stored chat's row in the transcript: the entry's own text.
std::string row_text(const agent::ThreadEntry& entry) {
    if (const auto* user = std::get_if<agent::UserMessage>(&entry)) return user->text;
    if (const auto* reply = std::get_if<agent::AgentMessageEntry>(&entry)) return reply->text;
    if (const auto* call = std::get_if<agent::ToolCallEntry>(&entry)) return call->tool.title;
    return {};
}

struct StoredChatView {
    runtime::Entity<agent::ChatThread> thread;
    gui::Element render(gui::Window& window, runtime::Context<StoredChatView>& cx) {
        auto rows = std::make_shared<const agent::TranscriptRowRenderer>(
            [thread = thread](std::size_t i, gui::Window&, runtime::App& a) -> gui::Element {
                const auto& entries = thread.read(a).entries();
                if (i >= entries.size()) return gui::div();
                return gui::div().w_full().py(gui::rem(0.375)).child(gui::text(row_text(entries[i])));
            });
        return gui::div().size_full().child(
            agent::TranscriptList{.id = "chat-transcript", .scroll = thread.read(cx.app()).scroll(), .render_row = rows}
                .render(window, cx.app()));
    }
};

void BM_OpenStoredChatToFirstFrame(benchmark::State& state) {
    const auto folder = bench_support::fresh_folder("transcript", "open");
    store::StoreHandle store = bench_support::open_store(folder);
    {
        std::vector<agent::ThreadEntry> entries;
        for (std::size_t i = 0; i < kEntries; ++i) {
            if (i % 3 == 0) {
                entries.push_back(agent::UserMessage{entry_text(i), {}, std::nullopt});
            } else if (i % 3 == 1) {
                entries.push_back(agent::AgentMessageEntry{entry_text(i)});
            } else {
                agent::ToolEntry tool;
                tool.id = "t" + std::to_string(i);
                tool.title = "Read src/file_" + std::to_string(i) + ".cpp";
                tool.status = agent::ToolStatus::Done;
                entries.push_back(agent::ToolCallEntry{std::move(tool)});
            }
        }
        agent::SavedEntries saved;
        agent::save_entries(store, 1, entries, saved);
    }
    double ours = 0;
    double bare = 0;
    double read = 0;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        const auto start = Clock::now();
        auto row = store::get_session(store, 1);
        if (!row || !*row) std::abort();
        auto stored = agent::read_stored_chat(store, **row);
        if (!stored || stored->entries.size() != kEntries) std::abort();
        read = std::chrono::duration<double>(Clock::now() - start).count();
        auto thread =
            agent::ChatThread::from_stored(app,
                                           agent::ChatServices{.store = store,
                                                               .review_answers = nullptr,
                                                               .reviews = nullptr,
                                                               .helper_program = {},
                                                               .own_files = {},
                                                               .release_images = {}},
                                           agent::ChatSpec{}, agent::ChatAgent{}, std::move(**row), std::move(*stored));
        auto view = app.new_entity<StoredChatView>([&] { return StoredChatView{thread}; });
        gui::Window window(app, gui::AnyView(view), headless({800, 900}));
        window.draw_frame();
        ours = std::chrono::duration<double>(Clock::now() - start).count();

        const auto bare_start = Clock::now();
        sqlite3* db = nullptr;
        sqlite3_open_v2((folder / "quillmarch.db").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, role, body, created_at FROM messages WHERE session_id = ?1 ORDER BY id", -1,
                           &select, nullptr);
        sqlite3_bind_int64(select, 1, 1);
        std::vector<std::string> bodies;
        while (sqlite3_step(select) == SQLITE_ROW)
            bodies.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)),
                                static_cast<std::size_t>(sqlite3_column_bytes(select, 2)));
        sqlite3_finalize(select);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bodies);
        bare = std::chrono::duration<double>(Clock::now() - bare_start).count();
    }
    std::filesystem::remove_all(folder);
    state.counters["open_ms"] = ours * 1e3;
    // Of which reading and parsing the stored entries.
    state.counters["read_entries_ms"] = read * 1e3;
    state.counters["bare_read_ms"] = bare * 1e3;
    state.counters["x_bare"] = ours / std::max(bare, 1e-12);
}
BENCHMARK(BM_OpenStoredChatToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
