// A long chat's transcript as the chat panel draws it: a real chat thread of
// 5,000 entries of every common kind, opened from the store and drawn by the
// entry views in the transcript list element.
//
// - Streaming: a reply of 10,000 chunks with 200 tool calls applied through
//   the thread's update path, each chunk from its arrival on the UI thread to
//   the painted frame, beside the same chunks appended to a bare std::string.
// - Fast replies: 20,000 chunks of about 7 bytes into a chat that also holds
//   a 5 MB reply, and 4,000 chunks of 600 bytes of one paragraph, arriving
//   faster than frames are drawn, a frame drawn whenever one is due: how
//   long after the last chunk it shows, and the longest frame. A reply that
//   cost the square of its length would take minutes.
// - Paced replies: the pieces of a reply handed over at the agent's own pace
//   in real time (4,000 x 600 B with and without line feeds, 20,000 x 7 B
//   merged as the reader merges them and one by one as it hands over pieces
//   it cannot merge, a 5,000-row table, a 5 MB reply, the table in a quote
//   and in a list's item, 1 MB of one paragraph in a list's item and in a
//   quote with and without line feeds, a 5 MB reply of code blocks, a 1 MB
//   first item of a list then 2,000 short items, 1 MB of one paragraph in a
//   nested item, 20,000 items of a list in an item): the longest slice of the
//   UI thread (a piece taken or a frame drawn), the time to the last piece
//   shown against the feed's own, and the memory the reply holds.
// - Shown whole: a 2 MB hover as the editor's card holds it, a 1 MB CSV and
//   TSV cell and a notebook's 1 MB output through their previews, a stored
//   chat with a 5 MB reply reopened: every frame's slice until nothing more
//   is asked for, and the memory held. A 2.4 MB "Thinking" block opened.
// - Tool calls of one turn (20,000 and 200,000) taken into a drawn chat:
//   the work per update late in the turn against early, the longest slice,
//   the end against the agent's own time, also after a turn that used the
//   same ids; and 20,000 and 200,000 saved by the chat's writer as the turn
//   goes on, alone and behind a chat in a turn, with the UI thread's time
//   ending the turn.
// - Scrolling the chat end to end beside the framework's bare virtual list of
//   plain text rows of the heights the transcript measured.
// - Opening the chat from the store to its first painted frame beside reading
//   its rows from SQLite alone.
// - Resident memory per entry with the chat open, beside an empty window.
//
//   QT_QPA_PLATFORM=offscreen build/bench/agent_transcript/qm_agent_transcript_bench

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "agent/notes/prompt_block.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/protocol/session_update.h"
#include "agent/records/entries.h"
#include "agent/records/transcript_scroll.h"
#include "agent/thread/chat_thread.h"
#include "agent/transcript/transcript_pane.h"
#include "agent_updates.h"
#include "bare_sqlite.h"
#include "documents/previews/markdown_preview.h"
#include "documents/previews/notebook_preview.h"
#include "documents/previews/table_preview.h"
#include "editor/hover_view.h"
#include "gui/list_element.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/icons.h"
#include "platform/memory.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "runtime/thread_lane.h"
#include "scratch_files.h"
#include "scratch_store.h"
#include "store/sessions.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kEntries = 5000;
constexpr std::int64_t kSession = 1;

gui::WindowOptions headless(QSizeF size) {
    gui::WindowOptions o;
    o.size = size;
    o.headless = true;
    return o;
}

std::string words(std::size_t i, std::size_t least) {
    std::string text;
    for (std::size_t w = 0; w < least + (i * 7) % 40; ++w) text += w % 9 == 8 ? "words, " : "word ";
    return text;
}

agent::ToolEntry tool_call(std::size_t i, agent::ToolKind kind) {
    agent::ToolEntry tool;
    tool.id = fmt::format("call-{}", i);
    tool.kind = kind;
    tool.status = agent::ToolStatus::Done;
    switch (kind) {
        case agent::ToolKind::Read:
            tool.title = fmt::format("Read src/module_{}/file_{}.cpp", i % 37, i);
            tool.output = words(i, 30);
            break;
        case agent::ToolKind::Edit: {
            tool.title = fmt::format("Edit src/module_{}/file_{}.cpp", i % 37, i);
            agent::FileDiff diff;
            diff.path = fmt::format("src/module_{}/file_{}.cpp", i % 37, i);
            for (int line = 0; line < 12; ++line)
                diff.lines.push_back(
                    fmt::format("{}    value_{} = compute({}, {});", line % 3 ? '+' : '-', line, i, line));
            diff.added = 8;
            diff.removed = 4;
            diff.hidden_lines = 20;
            tool.diffs.push_back(std::move(diff));
            break;
        }
        default:
            tool.title = fmt::format("cmake --build build --target module_{}", i % 37);
            for (int line = 0; line < 20; ++line)
                tool.output += fmt::format("[{}/20] Building CXX object {}.o\n", line, i);
            tool.exit_code = 0;
            break;
    }
    return tool;
}

// A reply as agents write them: a paragraph, a list, some code.
std::string reply_text(std::size_t i) {
    return fmt::format(
        "The change in `file_{0}.cpp` keeps **every** caller working. {1}\n\n"
        "- the reader takes the new field\n- the writer keeps the old order\n- tests cover both\n\n"
        "```cpp\nint value_{0} = compute({0}, 2);\n```\n\n{2}",
        i, words(i, 12), words(i + 3, 8));
}

// Turns of a user prompt, a thought, three tool calls and a reply, with a
// plan or a notice now and then.
agent::ThreadEntry entry_at(std::size_t i) {
    switch (i % 8) {
        case 0:
            return agent::UserMessage{
                fmt::format("Please look at module {}: {}", i % 37, words(i, 6)), {}, std::nullopt};
        case 1:
            return agent::ThoughtEntry{words(i, 10)};
        case 2:
            return agent::ToolCallEntry{tool_call(i, agent::ToolKind::Read)};
        case 3:
            return agent::ToolCallEntry{tool_call(i, agent::ToolKind::Edit)};
        case 4:
            return agent::ToolCallEntry{tool_call(i, agent::ToolKind::Execute)};
        case 5:
            if (i % 24 == 5)
                return agent::PlanEntry{{{"Read the module", "completed"},
                                         {"Change the reader", "completed"},
                                         {"Run the tests", "in_progress"}}};
            return agent::AgentMessageEntry{reply_text(i)};
        case 6:
            if (i % 40 == 6) return agent::NoticeEntry{"The agent stopped: the turn was cancelled.", false};
            return agent::AgentMessageEntry{words(i, 20)};
        default:
            return agent::AgentMessageEntry{reply_text(i)};
    }
}

// A store in a fresh folder holding the chat, removed when done.
struct StoredChatFolder {
    std::filesystem::path folder = bench_support::fresh_folder("transcript", "chat");
    store::StoreHandle store = bench_support::open_store(folder);

    StoredChatFolder() {
        std::vector<agent::ThreadEntry> entries;
        entries.reserve(kEntries);
        for (std::size_t i = 0; i < kEntries; ++i) entries.push_back(entry_at(i));
        agent::SavedEntries saved;
        agent::save_entries(store, kSession, entries, saved);
    }
    ~StoredChatFolder() { std::filesystem::remove_all(folder); }
    StoredChatFolder(const StoredChatFolder&) = delete;
    StoredChatFolder& operator=(const StoredChatFolder&) = delete;
};

StoredChatFolder& stored_chat() {
    static StoredChatFolder chat;
    return chat;
}

void set_up(runtime::TestApp& app) {
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
}

agent::ChatServices services(const store::StoreHandle& store) {
    return agent::ChatServices{.store = store,
                               .review_answers = nullptr,
                               .reviews = nullptr,
                               .helper_program = {},
                               .own_files = {},
                               .release_images = {}};
}

// The chat as the program opens it: its row and what is stored of it read
// first, the thread made from them.
struct OpenTimes {
    double read = 0;    // reading and decoding what is stored of the chat
    double thread = 0;  // making the thread of it
};

runtime::Entity<agent::ChatThread> open_chat(runtime::App& app, const store::StoreHandle& store,
                                             OpenTimes* times = nullptr) {
    const auto start = Clock::now();
    auto row = store::get_session(store, kSession);
    if (!row || !*row) std::abort();
    auto stored = agent::read_stored_chat(store, **row);
    if (!stored || stored->entries.size() != kEntries) std::abort();
    const auto read = Clock::now();
    auto thread = agent::ChatThread::from_stored(app, services(store), agent::ChatSpec{}, agent::ChatAgent{},
                                                 std::move(**row), std::move(*stored));
    if (times) {
        times->read = std::chrono::duration<double>(read - start).count();
        times->thread = std::chrono::duration<double>(Clock::now() - read).count();
    }
    return thread;
}

// The chat panel's transcript: the thread's entries through the entry
// views, in a pane of their own that a streamed piece leaves alone, under a
// host that renders again on every other change of the thread, as the
// panel does.
struct TranscriptHost {
    runtime::Entity<agent::ChatThread> thread;
    std::uint64_t seen_revision = 0;
    runtime::Subscription watch;
    runtime::Entity<agent::TranscriptPane> pane;

    TranscriptHost(runtime::Entity<agent::ChatThread> shown, runtime::Context<TranscriptHost>& cx)
        : thread(std::move(shown)),
          watch(cx.observe(thread,
                           [](TranscriptHost& self, runtime::Context<TranscriptHost>& c) {
                               const std::uint64_t now = self.thread.read(c.app()).transcript_revision();
                               if (now == self.seen_revision) return;
                               self.seen_revision = now;
                               c.notify();
                           })),
          pane(agent::TranscriptPane::create(cx.app(), thread, "chat-transcript")) {}

    gui::Element render(gui::Window&, runtime::Context<TranscriptHost>&) {
        return gui::div().flex_col().size_full().child(gui::view(pane));
    }
};

runtime::Entity<TranscriptHost> host_of(runtime::App& app, runtime::Entity<agent::ChatThread> thread) {
    return app.new_entity<TranscriptHost>(
        [&](runtime::Context<TranscriptHost>& cx) { return TranscriptHost(std::move(thread), cx); });
}

// The chat opened from the store and drawn once in a window of its own, as
// every case starts.
struct ChatWindow {
    runtime::Entity<agent::ChatThread> thread;
    runtime::Entity<TranscriptHost> host;
    gui::Window window;

    ChatWindow(runtime::App& app, const store::StoreHandle& store, OpenTimes* times = nullptr)
        : thread(open_chat(app, store, times)),
          host(host_of(app, thread)),
          window(app, gui::AnyView(host), headless({800, 900})) {
        window.draw_frame();
    }
};

// What a change asks to draw, drawn: the frame the change requested and the
// one asked for here are one, as an input event and the model's notice of
// it are in the program.
void draw_what_changed(runtime::TestApp& app, gui::Window& window) {
    window.request_frame();
    app.run_until_idle();
}

// The frames views ask for after a change, one frame interval apart in
// real time as on the display (the rest of a long piece is parsed so), each
// a slice of its own given to `each`; the clock the program reads moves on
// as far.
template <class Each>
void draw_until_settled(runtime::TestApp& app, gui::Window& window, const Each& each) {
    auto last = Clock::now();
    // Far more frames than any row's text takes; a view that animates for
    // good would otherwise hold the bench.
    for (int frame = 0; frame < 5000; ++frame) {
        std::this_thread::sleep_until(last + gui::Window::frame_interval);
        const std::uint64_t before = window.frame_number();
        const auto at = Clock::now();
        app.advance_clock(gui::Window::frame_interval);
        last = Clock::now();
        if (window.frame_number() == before) return;
        each(std::chrono::duration<double, std::milli>(last - at).count());
    }
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

std::size_t resident_bytes() {
    platform::trim_memory();
    std::ifstream statm = bench_support::scratch_input("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// The reply's updates as the agent's reader hands them to the UI thread:
// text chunks, and in the middle of every 50 a tool call that starts and
// finishes, after which the reply goes on in a message of its own.
std::vector<acp::SessionUpdate> reply_updates(int chunks, int tool_calls) {
    std::vector<acp::SessionUpdate> updates;
    const int every = chunks / tool_calls;
    for (int i = 0; i < chunks; ++i) {
        if (i % every == every / 2) {
            const int call = i / every;
            auto [started, done] = bench_support::tool_call_started_and_done(fmt::format("live-{}", call),
                                                                             fmt::format("Read src/live_{}.cpp", call));
            updates.push_back(std::move(started));
            updates.push_back(std::move(done));
        }
        const char* piece = i % 17 == 16 ? "line.\n\n" : (i % 5 == 4 ? "`code` " : (i % 3 ? "streamed " : "text "));
        updates.push_back(bench_support::reply_piece(piece));
    }
    return updates;
}

void BM_StreamReplyIntoLongChat(benchmark::State& state) {
    constexpr int kChunks = 10'000;
    constexpr int kToolCalls = 200;
    const std::vector<acp::SessionUpdate> updates = reply_updates(kChunks, kToolCalls);
    std::vector<std::string> pieces;
    for (const acp::SessionUpdate& update : updates)
        if (const auto* chunk = update.get<acp::ContentChunk>())
            if (const auto* text = std::get_if<acp::TextContent>(&chunk->content.payload)) pieces.push_back(text->text);
    std::vector<double> frame_ms;
    double bare_per_chunk = 0;
    double ours_per_chunk = 0;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        ChatWindow chat(app, stored_chat().store);
        auto& [thread, host, window] = chat;

        const auto bare_start = Clock::now();
        std::string bare;
        for (const std::string& piece : pieces) {
            bare += piece;
            benchmark::DoNotOptimize(bare.data());
        }
        bare_per_chunk = std::chrono::duration<double>(Clock::now() - bare_start).count() / double(pieces.size());

        // The prompt the reply answers.
        thread.update(app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            t.push_entry(agent::UserMessage{"Now change the writer the same way.", {}, std::nullopt}, cx);
        });
        draw_what_changed(app, window);

        frame_ms.clear();
        const auto start = Clock::now();
        for (const acp::SessionUpdate& update : updates) {
            const auto arrived = Clock::now();
            thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                t.apply_session_update(update, "s1", std::nullopt, cx);
            });
            draw_what_changed(app, window);
            frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - arrived).count());
        }
        ours_per_chunk = std::chrono::duration<double>(Clock::now() - start).count() / double(pieces.size());
        if (thread.read(app).entries().size() != kEntries + 2 + 2 * kToolCalls) {
            state.SkipWithError("The reply did not leave a message after each tool call.");
            return;
        }
    }
    state.counters["chunk_us"] = ours_per_chunk * 1e6;
    state.counters["bare_chunk_us"] = bare_per_chunk * 1e6;
    state.counters["x_bare"] = ours_per_chunk / std::max(bare_per_chunk, 1e-12);
    state.counters["median_frame_ms"] = percentile(frame_ms, 0.5);
    state.counters["p99_frame_ms"] = percentile(frame_ms, 0.99);
    state.counters["max_frame_ms"] = percentile(frame_ms, 1.0);
}
BENCHMARK(BM_StreamReplyIntoLongChat)->Unit(benchmark::kSecond)->Iterations(1);

// A chat of its own with the given entries, drawn once.
struct SmallChat {
    runtime::Entity<agent::ChatThread> thread;
    runtime::Entity<TranscriptHost> host;
    gui::Window window;

    SmallChat(runtime::App& app, const store::StoreHandle& store, std::vector<agent::ThreadEntry> entries)
        : thread(agent::ChatThread::create(app, services(store), agent::ChatSpec{}, agent::ChatAgent{})),
          host(host_of(app, thread)),
          window(app, gui::AnyView(host), headless({800, 900})) {
        thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            for (agent::ThreadEntry& entry : entries) t.push_entry(std::move(entry), cx);
        });
        window.draw_frame();
    }
};

struct StreamTimes {
    double total_s = 0;
    double shown_after_last_ms = 0;
    double max_frame_ms = 0;
    std::size_t frames = 0;
};

// The pieces as the agent's reader hands them over, as fast as they come,
// with a frame drawn whenever the frame interval has passed since the last,
// as the window's frame clock does, and the last frame drawn after them.
StreamTimes stream_fast(runtime::TestApp& app, SmallChat& chat, const std::vector<std::string>& pieces) {
    std::vector<acp::SessionUpdate> updates;
    updates.reserve(pieces.size());
    for (const std::string& piece : pieces) updates.push_back(bench_support::reply_piece(piece));
    StreamTimes times;
    const auto start = Clock::now();
    auto last_frame = start;
    for (const acp::SessionUpdate& update : updates) {
        chat.thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            t.apply_session_update(update, "s1", std::nullopt, cx);
        });
        if (Clock::now() - last_frame >= gui::Window::frame_interval) {
            const auto frame_start = Clock::now();
            draw_what_changed(app, chat.window);
            last_frame = Clock::now();
            times.max_frame_ms = std::max(times.max_frame_ms,
                                          std::chrono::duration<double, std::milli>(last_frame - frame_start).count());
            ++times.frames;
        }
    }
    const auto last_chunk = Clock::now();
    draw_what_changed(app, chat.window);
    times.max_frame_ms =
        std::max(times.max_frame_ms, std::chrono::duration<double, std::milli>(Clock::now() - last_chunk).count());
    ++times.frames;
    // The frames after it are drawn at the frame clock's pace, so the time
    // to the last piece shown counts their waits, and the longest frame
    // only the work of each.
    draw_until_settled(app, chat.window, [&](double ms) {
        times.max_frame_ms = std::max(times.max_frame_ms, ms);
        ++times.frames;
    });
    const auto end = Clock::now();
    times.shown_after_last_ms = std::chrono::duration<double, std::milli>(end - last_chunk).count();
    times.total_s = std::chrono::duration<double>(end - start).count();
    return times;
}

void report(benchmark::State& state, const StreamTimes& times, std::size_t pieces) {
    state.counters["total_s"] = times.total_s;
    state.counters["chunk_us"] = times.total_s * 1e6 / double(pieces);
    state.counters["shown_after_last_ms"] = times.shown_after_last_ms;
    state.counters["max_frame_ms"] = times.max_frame_ms;
    state.counters["frames"] = double(times.frames);
}

std::string big_reply(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 200);
    for (std::size_t i = 0; text.size() < bytes; ++i) text += reply_text(i) + "\n\n";
    return text;
}

void BM_FastSmallChunksBesideBigReply(benchmark::State& state) {
    constexpr int kChunks = 20'000;
    std::vector<std::string> pieces;
    pieces.reserve(kChunks);
    const char* words_of[] = {"streamed", "text ", "`code` ", "line.\n\n", "words, "};
    for (int i = 0; i < kChunks; ++i)
        pieces.emplace_back(i % 23 == 22 ? words_of[3] : words_of[i % 5 == 3 ? 4 : i % 3]);
    const std::string big = big_reply(5 * 1024 * 1024);
    StreamTimes times;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        SmallChat chat(app, stored_chat().store,
                       {agent::UserMessage{"Print the whole log.", {}, std::nullopt}, agent::AgentMessageEntry{big},
                        agent::UserMessage{"Now sum it up.", {}, std::nullopt}});
        times = stream_fast(app, chat, pieces);
    }
    report(state, times, pieces.size());
}
BENCHMARK(BM_FastSmallChunksBesideBigReply)->Unit(benchmark::kSecond)->Iterations(1);

// 4,000 pieces of 600 B, each of lines that `line` writes for the piece's
// number and the last padded with `pad`, streamed into a chat that asked
// with `prompt`.
void stream_lines(benchmark::State& state, const char* prompt, std::string (*line)(int), char pad) {
    constexpr int kChunks = 4'000;
    std::vector<std::string> pieces;
    pieces.reserve(kChunks);
    for (int i = 0; i < kChunks; ++i) {
        std::string piece;
        while (piece.size() < 540) piece += line(i);
        piece.resize(599, pad);
        piece += '\n';
        pieces.push_back(std::move(piece));
    }
    StreamTimes times;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        SmallChat chat(app, stored_chat().store, {agent::UserMessage{prompt, {}, std::nullopt}});
        times = stream_fast(app, chat, pieces);
    }
    report(state, times, pieces.size());
}

void BM_FastOneLongParagraph(benchmark::State& state) {
    // A log or a table as an agent prints it: lines, and no blank line.
    stream_lines(
        state, "Print the table.",
        [](int i) { return fmt::format("| row {:6} | value {:8} | ok |\n", i, i * 31 % 99991); }, '-');
}
BENCHMARK(BM_FastOneLongParagraph)->Unit(benchmark::kSecond)->Iterations(1);

// The same size as one paragraph of plain lines, a log as an agent prints
// it: every line a hard break of the one paragraph that grows.
void BM_FastOneRealParagraph(benchmark::State& state) {
    stream_lines(
        state, "Print the log.",
        [](int i) { return fmt::format("step {:6} wrote {:8} bytes and went on\n", i, i * 31 % 99991); }, '.');
}
BENCHMARK(BM_FastOneRealParagraph)->Unit(benchmark::kSecond)->Iterations(1);

struct PacedFeed {
    std::vector<std::string> pieces;
    // When the last piece is handed over, from the first.
    double feed_s = 0;
    // Whether the pieces due at once come as one, as the reader merges
    // plain text, or one by one, as it hands over pieces with `_meta`.
    bool merged = true;
};

// The pieces at the feed's pace in real time: what is due is taken, and a
// frame is drawn whenever the frame interval has passed since the last, as
// the window's frame clock does.
void stream_paced(benchmark::State& state, const PacedFeed& feed) {
    const std::size_t count = feed.pieces.size();
    const auto pace = std::chrono::duration<double>(feed.feed_s / double(std::max<std::size_t>(1, count - 1)));
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        SmallChat chat(app, stored_chat().store, {agent::UserMessage{"Go on.", {}, std::nullopt}});
        const std::size_t before = resident_bytes();
        std::vector<double> slices;
        const auto slice = [&](const auto& step) {
            const auto at = Clock::now();
            step();
            slices.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
        };
        const auto take = [&](std::string text) {
            const acp::SessionUpdate update = bench_support::reply_piece(std::move(text));
            slice([&] {
                chat.thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                    t.apply_session_update(update, "s1", std::nullopt, cx);
                });
            });
        };
        const auto start = Clock::now();
        auto last_frame = start;
        std::size_t next = 0;
        while (next < count) {
            const auto now = Clock::now();
            const std::size_t due = std::min(count, std::size_t(std::chrono::duration<double>(now - start) / pace) + 1);
            if (due > next && feed.merged) {
                std::string merged;
                for (; next < due; ++next) merged += feed.pieces[next];
                take(std::move(merged));
            }
            for (; next < due; ++next) take(feed.pieces[next]);
            if (Clock::now() - last_frame >= gui::Window::frame_interval) {
                slice([&] { draw_what_changed(app, chat.window); });
                last_frame = Clock::now();
            } else if (next < count) {
                std::this_thread::sleep_until(std::min(start + std::chrono::duration_cast<Clock::duration>(pace * next),
                                                       last_frame + gui::Window::frame_interval));
            }
        }
        slice([&] { draw_what_changed(app, chat.window); });
        draw_until_settled(app, chat.window, [&](double ms) { slices.push_back(ms); });
        const double shown_s = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["feed_s"] = feed.feed_s;
        state.counters["shown_s"] = shown_s;
        state.counters["shown_over_feed"] = shown_s / std::max(feed.feed_s, 1e-3);
        state.counters["max_slice_ms"] = *std::max_element(slices.begin(), slices.end());
        state.counters["p99_slice_ms"] = percentile(slices, 0.99);
        state.counters["slices"] = double(slices.size());
        const std::size_t after = resident_bytes();
        state.counters["held_mb"] = double(after - std::min(before, after)) / 1e6;
    }
}

PacedFeed paced_feed(int row) {
    PacedFeed feed;
    const auto pieces_of = [&](int count, std::size_t size, std::string (*text)(int), char end) {
        for (int i = 0; i < count; ++i) {
            std::string piece;
            while (piece.size() < size) piece += text(i);
            piece.resize(size - 1);
            piece += end;
            feed.pieces.push_back(std::move(piece));
        }
    };
    const auto prose = [](int i) { return fmt::format("the agent wrote word {} of its long answer ", i % 997); };
    switch (row) {
        case 0:  // 4,000 x 600 B of one paragraph, a line feed ending each
            pieces_of(4000, 600, +prose, '\n');
            feed.feed_s = 0.13;
            break;
        case 1:  // the same with no line feed at all
            pieces_of(4000, 600, +prose, ' ');
            feed.feed_s = 0.13;
            break;
        case 2:  // 20,000 x 7 B, merged by the reader
        case 3:  // the same, each with `_meta`, handed over one by one
            for (int i = 0; i < 20000; ++i) feed.pieces.push_back(i % 40 == 39 ? "words.\n" : "words, ");
            feed.feed_s = 0.5;
            feed.merged = row == 2;
            break;
        case 4:  // a table of 5,000 rows, a row a piece
            feed.pieces.push_back("| step | wrote | bytes | result |\n|---|---|---|---|\n");
            for (int i = 0; i < 5000; ++i)
                feed.pieces.push_back(fmt::format("| {:6} | file_{:05}.txt | {:8} | ok |\n", i, i, i * 31 % 99991));
            feed.feed_s = 0.2;
            break;
        case 6:  // the table of 5,000 rows in a quote
        case 7:  // and in a list's item
        {
            const std::string_view marks = row == 6 ? "> " : "  ";
            feed.pieces.push_back(
                fmt::format("{}The steps:\n{}\n{}| step | wrote | bytes | result |\n{}|---|---|---|---|\n",
                            row == 6 ? "> " : "- ", row == 6 ? ">" : "", marks, marks));
            for (int i = 0; i < 5000; ++i)
                feed.pieces.push_back(
                    fmt::format("{}| {:6} | file_{:05}.txt | {:8} | ok |\n", marks, i, i, i * 31 % 99991));
            feed.feed_s = 0.2;
            break;
        }
        case 8:   // 1,700 x 600 B of one paragraph in a list's item, a line feed ending each
        case 9:   // and in a quote
        case 10:  // the same with no line feed, in a list's item
        case 11:  // and in a quote
        {
            const bool quote = row == 9 || row == 11;
            const bool lines = row < 10;
            pieces_of(1700, 600, +prose, lines ? '\n' : ' ');
            for (std::size_t i = 0; i < feed.pieces.size(); ++i)
                if (i == 0 || lines) feed.pieces[i].insert(0, quote ? "> " : i == 0 ? "- " : "  ");
            feed.feed_s = 0.1;
            break;
        }
        case 12:  // 5 MB of code: 1,000 fenced blocks of 5 KB, in pieces of 600 B
        {
            std::string all;
            for (int block = 0; block < 1000; ++block) {
                all += fmt::format("Step {}:\n\n```cpp\n", block);
                const std::size_t end = all.size() + 5000;
                for (int line = 0; all.size() < end; ++line)
                    all += fmt::format("    value_{} = compute({}, {});\n", line, block, line);
                all += "```\n\n";
            }
            for (std::size_t at = 0; at < all.size(); at += 600) feed.pieces.push_back(all.substr(at, 600));
            feed.feed_s = 0.6;
            break;
        }
        case 13:  // a first item of 1,700 x 600 B in lines, then 2,000 short items
        {
            pieces_of(1700, 600, +prose, '\n');
            for (std::size_t i = 0; i < feed.pieces.size(); ++i) feed.pieces[i].insert(0, i == 0 ? "- " : "  ");
            for (int i = 0; i < 2000; ++i) feed.pieces.push_back(fmt::format("- item {} of the list\n", i));
            feed.feed_s = 0.3;
            break;
        }
        case 14:  // 1,700 x 600 B of one paragraph in lines, in an item of a list inside an item
        {
            pieces_of(1700, 600, +prose, '\n');
            for (std::size_t i = 0; i < feed.pieces.size(); ++i)
                feed.pieces[i].insert(0, i == 0 ? "- The plan:\n  - " : "    ");
            feed.feed_s = 0.1;
            break;
        }
        case 15:  // 20,000 short items of a list inside a list's item
        {
            feed.pieces.push_back("- The steps:\n");
            for (int i = 0; i < 20000; ++i) feed.pieces.push_back(fmt::format("  - step {} of the nested list\n", i));
            feed.feed_s = 1.0;
            break;
        }
        default:  // 5 MB: 1,000 lines of 5 KB, in pieces of 600 B
        {
            std::string all;
            for (int line = 0; line < 1000; ++line) {
                std::string text;
                while (text.size() < 5119) text += prose(line * 13 + int(text.size()));
                text.resize(5119);
                all += text + "\n\n";
            }
            for (std::size_t at = 0; at < all.size(); at += 600) feed.pieces.push_back(all.substr(at, 600));
            feed.feed_s = 0.6;
            break;
        }
    }
    return feed;
}

void BM_PacedReply(benchmark::State& state) {
    const PacedFeed feed = paced_feed(int(state.range(0)));
    stream_paced(state, feed);
}
BENCHMARK(BM_PacedReply)->ArgName("row")->DenseRange(0, 15)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A stored chat whose reply is 5 MB of short paragraphs, in a store of its own.
struct StoredLongReply {
    std::filesystem::path folder = bench_support::fresh_folder("transcript", "long-reply");
    store::StoreHandle store = bench_support::open_store(folder);

    StoredLongReply() {
        std::string reply;
        for (std::size_t i = 0; reply.size() < 5 * 1024 * 1024; ++i) reply += words(i, 90) + "\n\n";
        const std::vector<agent::ThreadEntry> entries = {agent::UserMessage{"Write it all out.", {}, std::nullopt},
                                                         agent::AgentMessageEntry{std::move(reply)}};
        agent::SavedEntries saved;
        agent::save_entries(store, kSession, entries, saved);
    }
    ~StoredLongReply() { std::filesystem::remove_all(folder); }
    StoredLongReply(const StoredLongReply&) = delete;
    StoredLongReply& operator=(const StoredLongReply&) = delete;
};

// What the window is handed whole rather than in pieces, each then drawn at
// the display's pace until nothing more is asked for: a language server's
// hover of 2 MB ("word " x 400,000) as the editor's card holds it, a CSV and
// a TSV whose one cell is 1 MB and a notebook with one 1 MB output through their
// previews, a stored chat with a 5 MB reply of short paragraphs opened
// again, and a Markdown file of one 1 MB paragraph through its preview, at
// the top level, in a list's item and in a quote.
// Every frame is a slice (the first holds the previews' read and the long
// file's split into blocks, which the program does off the UI thread); the
// longest, the time to the last, and what the window holds once drawn.
void BM_ShownWhole(benchmark::State& state) {
    const int row = int(state.range(0));
    std::optional<StoredLongReply> stored;
    if (row == 3) stored.emplace();
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        const std::size_t before = resident_bytes();
        const auto start = Clock::now();
        std::optional<gui::AnyView> shown;
        switch (row) {
            case 0: {
                std::string hover;
                for (int i = 0; i < 400'000; ++i) hover += "word ";
                shown.emplace(editor::hover_markdown(editor::bounded_hover_text(std::move(hover), true), app));
                break;
            }
            case 1:
            case 7: {
                const bool tab = row == 7;
                auto preview = app.new_entity<documents::TablePreview>(
                    [tab](documents::TablePreview::Cx& cx) { return documents::TablePreview(cx, tab); });
                auto csv = std::make_shared<const std::string>(std::string(tab ? "a\tb\n1\t" : "a,b\n1,") +
                                                               std::string(1'000'000, 'x') + "\n");
                preview.update(
                    app, [&](documents::TablePreview& p, documents::TablePreview::Cx& cx) { p.set_text(csv, cx); });
                shown.emplace(preview);
                break;
            }
            case 2: {
                auto preview = app.new_entity<documents::NotebookPreview>([](documents::NotebookPreview::Cx& cx) {
                    return documents::NotebookPreview(cx, {}, std::filesystem::temp_directory_path());
                });
                auto notebook = std::make_shared<const std::string>(
                    R"nb({"cells":[{"cell_type":"code","execution_count":1,"metadata":{},"source":["print(x)"],)nb"
                    R"nb("outputs":[{"output_type":"stream","name":"stdout","text":[")nb" +
                    std::string(1'000'000, 'x') + R"nb("]}]}],"metadata":{},"nbformat":4,"nbformat_minor":5})nb");
                preview.update(app, [&](documents::NotebookPreview& p, documents::NotebookPreview::Cx& cx) {
                    p.set_text(notebook, cx);
                });
                shown.emplace(preview);
                break;
            }
            case 4:
            case 5:
            case 6: {
                auto preview = app.new_entity<documents::MarkdownPreview>(
                    [](documents::MarkdownPreview::Cx& cx) { return documents::MarkdownPreview(cx, {}); });
                std::string paragraph = row == 5 ? "- " : row == 6 ? "> " : "";
                while (paragraph.size() < 1'000'000) paragraph += "word ";
                auto text = std::make_shared<const std::string>(paragraph + "\n");
                preview.update(app, [&](documents::MarkdownPreview& p, documents::MarkdownPreview::Cx& cx) {
                    p.set_text(text, cx);
                });
                // The split into blocks, which the program runs on a worker,
                // is done before the first frame: the frames are the drawing.
                app.run_until_idle();
                shown.emplace(preview);
                break;
            }
            default: {
                auto session = store::get_session(stored->store, kSession);
                if (!session || !*session) std::abort();
                auto read = agent::read_stored_chat(stored->store, **session);
                if (!read) std::abort();
                shown.emplace(host_of(
                    app, agent::ChatThread::from_stored(app, services(stored->store), agent::ChatSpec{},
                                                        agent::ChatAgent{}, std::move(**session), std::move(*read))));
                break;
            }
        }
        gui::Window window(app, std::move(*shown), headless({800, 900}));
        std::vector<double> slices;
        const auto first = Clock::now();
        draw_what_changed(app, window);
        slices.push_back(std::chrono::duration<double, std::milli>(Clock::now() - first).count());
        draw_until_settled(app, window, [&](double ms) { slices.push_back(ms); });
        state.counters["shown_s"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["first_frame_ms"] = slices.front();
        state.counters["max_slice_ms"] = *std::max_element(slices.begin(), slices.end());
        state.counters["p99_slice_ms"] = percentile(slices, 0.99);
        state.counters["frames"] = double(slices.size());
        const std::size_t after = resident_bytes();
        state.counters["held_mb"] = double(after - std::min(before, after)) / 1e6;
    }
}
BENCHMARK(BM_ShownWhole)->ArgName("row")->DenseRange(0, 7)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Keys typed in the middle of a Markdown file of one 1 MB paragraph, as the
// split view hands its preview the whole text at each key. The split into
// blocks runs on a worker in the program and is done before each key's
// frames here; the frames are the drawing of the changed text. The longest
// frame of all keys, and each key's frames in all.
void BM_KeyInALongMarkdownParagraph(benchmark::State& state) {
    std::string paragraph;
    while (paragraph.size() < 1'000'000) paragraph += "word ";
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        auto preview = app.new_entity<documents::MarkdownPreview>(
            [](documents::MarkdownPreview::Cx& cx) { return documents::MarkdownPreview(cx, {}); });
        const auto hand = [&] {
            auto text = std::make_shared<const std::string>(paragraph + "\n");
            preview.update(
                app, [&](documents::MarkdownPreview& p, documents::MarkdownPreview::Cx& cx) { p.set_text(text, cx); });
            app.run_until_idle();
        };
        hand();
        gui::Window window(app, gui::AnyView(preview), headless({800, 900}));
        draw_what_changed(app, window);
        draw_until_settled(app, window, [](double) {});
        std::vector<double> slices;
        double keys_ms = 0;
        constexpr int keys = 10;
        for (int key = 0; key < keys; ++key) {
            paragraph.insert(paragraph.size() / 2, "x");
            hand();
            const auto start = Clock::now();
            draw_what_changed(app, window);
            const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            slices.push_back(first_ms);
            keys_ms += first_ms;
            draw_until_settled(app, window, [&](double ms) {
                slices.push_back(ms);
                keys_ms += ms;
            });
        }
        state.counters["max_slice_ms"] = *std::max_element(slices.begin(), slices.end());
        state.counters["ms_per_key"] = keys_ms / keys;
        state.counters["frames_per_key"] = double(slices.size()) / keys;
    }
}
BENCHMARK(BM_KeyInALongMarkdownParagraph)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The stored chat with a 5 MB reply of short paragraphs, opened and then
// read upwards from its end a view's height at a wheel step, as a reader
// pages through it, and finally jumped to its top: every frame a slice, and
// what the window holds at the end (what it built near the top, not what it
// passed on the way).
void BM_LongReplyScrolled(benchmark::State& state) {
    StoredLongReply stored;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        const std::size_t before = resident_bytes();
        auto session = store::get_session(stored.store, kSession);
        if (!session || !*session) std::abort();
        auto read = agent::read_stored_chat(stored.store, **session);
        if (!read) std::abort();
        auto host =
            host_of(app, agent::ChatThread::from_stored(app, services(stored.store), agent::ChatSpec{},
                                                        agent::ChatAgent{}, std::move(**session), std::move(*read)));
        gui::Window window(app, gui::AnyView(host), headless({800, 900}));
        draw_what_changed(app, window);
        draw_until_settled(app, window, [](double) {});
        std::vector<double> slices;
        const auto wheel = [&](double dy) {
            const auto at = Clock::now();
            window.dispatch_scroll_wheel(
                gui::ScrollWheelEvent{QPointF(400, 450), QPointF(0, dy), {}, true, gui::ScrollPhase::None});
            draw_what_changed(app, window);
            slices.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
            draw_until_settled(app, window, [&](double ms) { slices.push_back(ms); });
        };
        for (int step = 0; step < 300; ++step) wheel(800);
        wheel(1e9);
        state.counters["max_slice_ms"] = *std::max_element(slices.begin(), slices.end());
        state.counters["p99_slice_ms"] = percentile(slices, 0.99);
        state.counters["frames"] = double(slices.size());
        const std::size_t after = resident_bytes();
        state.counters["held_mb"] = double(after - std::min(before, after)) / 1e6;
    }
}
BENCHMARK(BM_LongReplyScrolled)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Tool calls of one turn, each a call then its completion, taken as fast as
// they come into a drawn chat with a frame whenever one is due: the work an
// update costs for the last 1,000 calls against the first 1,000, the longest
// slice (calls taken or a frame drawn), and the time to the last shown.
void tool_calls_in_the_window(benchmark::State& state, bool ids_reused) {
    const auto calls = static_cast<std::size_t>(state.range(0));
    // The agent's own time, with no window: its lines written and read back
    // into the updates the reader hands over.
    const auto made = Clock::now();
    const auto updates = bench_support::tool_calls_of_one_turn(calls);
    const double agent_s = std::chrono::duration<double>(Clock::now() - made).count();
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        SmallChat chat(app, stored_chat().store, {agent::UserMessage{"Read them all.", {}, std::nullopt}});
        if (ids_reused) {
            // An earlier turn of as many calls with the same ids, which an
            // agent numbering its calls afresh each turn sends.
            chat.thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                for (const auto& [call, done] : updates) {
                    t.apply_session_update(call, "s1", std::nullopt, cx);
                    t.apply_session_update(done, "s1", std::nullopt, cx);
                }
                t.push_entry(agent::UserMessage{"Read them again.", {}, std::nullopt}, cx);
            });
            draw_what_changed(app, chat.window);
        }
        double first_ms = 0;
        double last_ms = 0;
        double longest_ms = 0;
        std::size_t frames = 0;
        const auto start = Clock::now();
        auto last_frame = start;
        const auto frame = [&] {
            const auto at = Clock::now();
            draw_what_changed(app, chat.window);
            last_frame = Clock::now();
            longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(last_frame - at).count());
            ++frames;
        };
        for (std::size_t i = 0; i < calls; ++i) {
            const auto at = Clock::now();
            chat.thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                t.apply_session_update(updates[i].first, "s1", std::nullopt, cx);
                t.apply_session_update(updates[i].second, "s1", std::nullopt, cx);
            });
            const auto now = Clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - at).count();
            longest_ms = std::max(longest_ms, ms);
            if (i < 1000) first_ms += ms;
            if (i + 1000 >= calls) last_ms += ms;
            if (now - last_frame >= gui::Window::frame_interval) frame();
        }
        frame();
        const double shown_s = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["shown_s"] = shown_s;
        state.counters["agent_s"] = agent_s;
        state.counters["shown_over_agent"] = shown_s / std::max(agent_s, 1e-6);
        state.counters["first_1000_ms"] = first_ms;
        state.counters["last_1000_ms"] = last_ms;
        state.counters["last_over_first"] = first_ms > 0 ? last_ms / first_ms : 0;
        state.counters["max_slice_ms"] = longest_ms;
        state.counters["frames"] = double(frames);
    }
}
void BM_ToolCallsInTheWindow(benchmark::State& state) { tool_calls_in_the_window(state, false); }
BENCHMARK(BM_ToolCallsInTheWindow)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kSecond)->Iterations(1);

// The same, in a chat whose earlier turn used the same ids.
void BM_ToolCallsOfIdsUsedBefore(benchmark::State& state) { tool_calls_in_the_window(state, true); }
BENCHMARK(BM_ToolCallsOfIdsUsedBefore)->Arg(20'000)->Unit(benchmark::kSecond)->Iterations(1);

// The same turn's tool calls as the chat's writer saves them while the turn
// goes on (a call's row when it comes, again when it completes, then the
// whole turn settled at its end), into a store of its own: the writer's
// work per call for the last 1,000 against the first 1,000, and its time in
// all against the agent's own.
void BM_ToolCallsStored(benchmark::State& state) {
    const auto calls = static_cast<std::size_t>(state.range(0));
    const auto made = Clock::now();
    const auto updates = bench_support::tool_calls_of_one_turn(calls);
    const double agent_s = std::chrono::duration<double>(Clock::now() - made).count();
    std::vector<agent::ToolEntry> tools;
    tools.reserve(calls);
    for (std::size_t i = 0; i < calls; ++i) {
        agent::ToolEntry tool;
        tool.id = fmt::format("call-{}", i);
        tool.kind = agent::ToolKind::Read;
        tool.status = agent::ToolStatus::Running;
        tool.title = fmt::format("Read src/f{}.rs", i);
        tools.push_back(std::move(tool));
    }
    for (auto _ : state) {
        const std::filesystem::path folder = bench_support::fresh_folder("transcript", "calls-stored");
        {
            store::StoreHandle store = bench_support::open_store(folder);
            std::vector<agent::ThreadEntry> entries = {agent::UserMessage{"Read them all.", {}, std::nullopt}};
            agent::StoredRows rows;
            if (!agent::write_entry_batch(store, kSession, agent::entry_batch(entries, 0), rows)) std::abort();
            double first_ms = 0;
            double last_ms = 0;
            const auto start = Clock::now();
            for (std::size_t i = 0; i < calls; ++i) {
                const auto at = Clock::now();
                entries.push_back(agent::ToolCallEntry{tools[i]});
                if (!agent::write_entry_batch(store, kSession, agent::entry_batch(entries, entries.size() - 1, false),
                                              rows))
                    std::abort();
                std::get<agent::ToolCallEntry>(entries.back()).tool.status = agent::ToolStatus::Done;
                if (!agent::write_entry_batch(store, kSession, agent::entry_batch(entries, entries.size() - 1, false),
                                              rows))
                    std::abort();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - at).count();
                if (i < 1000) first_ms += ms;
                if (i + 1000 >= calls) last_ms += ms;
            }
            entries.push_back(agent::AgentMessageEntry{.text = "Read them."});
            const auto settle = Clock::now();
            if (!agent::write_entry_batch(store, kSession, agent::entry_batch(entries, 1), rows)) std::abort();
            const auto end = Clock::now();
            state.counters["agent_s"] = agent_s;
            state.counters["written_s"] = std::chrono::duration<double>(end - start).count();
            state.counters["written_over_agent"] = std::chrono::duration<double>(end - start).count() / agent_s;
            state.counters["settle_ms"] = std::chrono::duration<double, std::milli>(end - settle).count();
            state.counters["first_1000_ms"] = first_ms;
            state.counters["last_1000_ms"] = last_ms;
            state.counters["last_over_first"] = first_ms > 0 ? last_ms / first_ms : 0;
        }
        std::filesystem::remove_all(folder);
    }
    benchmark::DoNotOptimize(updates.data());
}
BENCHMARK(BM_ToolCallsStored)->Arg(20'000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Waits until the store's writer lane has run every job handed to it so
// far, and gives the CPU time its thread has used in all.
double ui_cpu_s() {
    timespec cpu{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
}

double writer_cpu_s(const store::StoreHandle& store) {
    std::promise<double> used;
    std::future<double> answer = used.get_future();
    store.writer_lane().post([&used] {
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        used.set_value(double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9);
    });
    return answer.get();
}

// The same turn's tool calls taken by a chat whose turn is under way, saved
// by its writer on the store's lane as the program saves them (a call's row
// as it comes, its completion with the next call): the time until the store
// holds every call against the agent's own time, the UI thread's time
// taking them, the writer thread's CPU time, and the UI thread's time the
// turn's end takes once the agent answers the prompt.
void BM_ToolCallsSavedByTheChat(benchmark::State& state) {
    const auto calls = static_cast<std::size_t>(state.range(0));
    const auto made = Clock::now();
    const auto updates = bench_support::tool_calls_of_one_turn(calls);
    const double agent_s = std::chrono::duration<double>(Clock::now() - made).count();
    for (auto _ : state) {
        const std::filesystem::path folder = bench_support::fresh_folder("transcript", "calls-saved");
        {
            runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
            store::StoreHandle store = bench_support::open_store(folder);
            auto session = store::get_session(store, kSession);
            if (!session || !*session) std::abort();
            auto thread = agent::ChatThread::from_stored(app, services(store), agent::ChatSpec{}, agent::ChatAgent{},
                                                         std::move(**session), agent::StoredChat{});
            // The agent opens the session and keeps the prompt unanswered,
            // so that the chat stays in the turn its calls come in.
            auto link = std::make_shared<agent::panel_test::SilentConnection>();
            link->opens_session = "s1";
            thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                agent::QueuedPrompt prompt;
                prompt.text = prompt.title = "Read them all.";
                prompt.content = {agent::text_block(prompt.text)};
                t.submit_message(std::move(prompt), link, cx);
            });
            app.run_until_idle();
            if (thread.read(app).phase() != agent::TurnPhase::Running) std::abort();
            const double cpu_before = writer_cpu_s(store);
            const auto start = Clock::now();
            for (std::size_t i = 0; i < calls; ++i)
                thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                    t.apply_session_update(updates[i].first, "s1", std::nullopt, cx);
                    t.apply_session_update(updates[i].second, "s1", std::nullopt, cx);
                });
            const double fed_s = std::chrono::duration<double>(Clock::now() - start).count();
            const double cpu_after = writer_cpu_s(store);
            const double stored_s = std::chrono::duration<double>(Clock::now() - start).count();
            auto rows = store::messages_of_session(store, kSession);
            if (!rows || rows->size() != calls + 1) std::abort();
            state.counters["agent_s"] = agent_s;
            state.counters["fed_s"] = fed_s;
            state.counters["stored_s"] = stored_s;
            state.counters["stored_over_agent"] = stored_s / std::max(agent_s, 1e-6);
            state.counters["writer_cpu_s"] = cpu_after - cpu_before;
            app.run_until_idle();
            const double ui_before = ui_cpu_s();
            link->answer_waiting(base::Json::object({{"stopReason", "end_turn"}}));
            app.run_until_idle();
            state.counters["turn_end_ui_ms"] = (ui_cpu_s() - ui_before) * 1e3;
            if (thread.read(app).phase() == agent::TurnPhase::Running) std::abort();
        }
        std::filesystem::remove_all(folder);
    }
}
BENCHMARK(BM_ToolCallsSavedByTheChat)
    ->Arg(20'000)
    ->Arg(200'000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// One message piece of 50 MB, as a hostile or broken agent sends it: what
// the UI thread spends taking it and on the frames after it, and what the
// program holds once the reply has been shown.
void BM_OneHugeChunk(benchmark::State& state) {
    std::string text;
    text.reserve(50 * 1024 * 1024);
    for (std::size_t i = 0; text.size() < 50 * 1024 * 1024; ++i) text += reply_text(i) + " ";
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        SmallChat chat(app, stored_chat().store, {agent::UserMessage{"Print it all.", {}, std::nullopt}});
        const acp::SessionUpdate update = bench_support::reply_piece(text);
        // After the update is made: what the reader held is not the window's.
        const std::size_t before = resident_bytes();
        const auto ms_of = [](const auto& step) {
            const auto start = Clock::now();
            step();
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        const double taken_ms = ms_of([&] {
            chat.thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                t.apply_session_update(update, "s1", std::nullopt, cx);
            });
        });
        const double first_ms = ms_of([&] { draw_what_changed(app, chat.window); });
        // The frames that read the rest of its rows, at the display's pace.
        double settle_ms = 0;
        double settle_frames = 0;
        draw_until_settled(app, chat.window, [&](double ms) {
            settle_ms = std::max(settle_ms, ms);
            ++settle_frames;
        });
        state.counters["taken_ms"] = taken_ms;
        state.counters["first_frame_ms"] = first_ms;
        state.counters["settle_max_slice_ms"] = settle_ms;
        state.counters["settle_frames"] = settle_frames;
        state.counters["max_slice_ms"] = std::max({taken_ms, first_ms, settle_ms});
        state.counters["held_mb"] = double(resident_bytes() - std::min(before, resident_bytes())) / 1e6;
        // The chat goes on until the huge reply is far above the view: what
        // is held then is the message itself and what its view kept. Each
        // turn's frame is a slice too.
        double later_ms = 0;
        for (int turn = 0; turn < 40; ++turn) {
            later_ms =
                std::max(later_ms, ms_of([&] {
                             chat.thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                                 t.push_entry(agent::UserMessage{"And then?", {}, std::nullopt}, cx);
                                 t.push_entry(agent::AgentMessageEntry{.text = words(std::size_t(turn), 40)}, cx);
                             });
                             draw_what_changed(app, chat.window);
                         }));
        }
        later_ms = std::max(later_ms, ms_of([&] { draw_what_changed(app, chat.window); }));
        state.counters["later_max_slice_ms"] = later_ms;
        state.counters["held_scrolled_away_mb"] = double(resident_bytes() - std::min(before, resident_bytes())) / 1e6;
        // Another chat shown in its place, as the panel switches chats: the
        // huge reply's views go with its pane, its text stays in its thread.
        auto other =
            agent::ChatThread::create(app, services(stored_chat().store), agent::ChatSpec{}, agent::ChatAgent{});
        chat.host.update(app, [&](TranscriptHost& h, runtime::Context<TranscriptHost>& cx) {
            h.pane = agent::TranscriptPane::create(cx.app(), other, "chat-transcript");
            cx.notify();
        });
        const double switched_ms = ms_of([&] { draw_what_changed(app, chat.window); });
        state.counters["switched_frame_ms"] = switched_ms;
        state.counters["held_other_chat_mb"] = double(resident_bytes() - std::min(before, resident_bytes())) / 1e6;
    }
}
BENCHMARK(BM_OneHugeChunk)->Unit(benchmark::kSecond)->Iterations(1);

// A "Thinking" block of 2.4 MB (4,000 x 600 B lines), opened by a click once
// the chat is drawn: the frames from the click until nothing more is asked
// for, and what the window holds once it is shown.
void BM_LongThoughtOpened(benchmark::State& state) {
    std::string thought;
    for (int i = 0; i < 4000; ++i) {
        std::string line;
        while (line.size() < 599) line += fmt::format("the agent thought of step {} of its long answer ", i % 997);
        line.resize(599);
        thought += line + "\n";
    }
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        const std::size_t before = resident_bytes();
        SmallChat chat(app, stored_chat().store,
                       {agent::UserMessage{"Think it through.", {}, std::nullopt}, agent::ThoughtEntry{thought}});
        std::vector<double> slices;
        const auto start = Clock::now();
        chat.host.read(app).pane.update(
            app, [](agent::TranscriptPane& p, agent::TranscriptPane::Cx& cx) { p.toggle_entry(1, cx); });
        draw_what_changed(app, chat.window);
        slices.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        draw_until_settled(app, chat.window, [&](double ms) { slices.push_back(ms); });
        state.counters["shown_s"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["first_frame_ms"] = slices.front();
        state.counters["max_slice_ms"] = *std::max_element(slices.begin(), slices.end());
        state.counters["frames"] = double(slices.size());
        state.counters["held_mb"] = double(resident_bytes() - std::min(before, resident_bytes())) / 1e6;
    }
}
BENCHMARK(BM_LongThoughtOpened)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A 10 MB output of a command the user opened, and a 10 MB message the user
// pasted: the frame that first shows it, and the frames while the chat goes
// on under it.
void BM_LongEntryShown(benchmark::State& state) {
    std::string text;
    text.reserve(10 * 1024 * 1024 + 4096);
    for (std::size_t i = 0; text.size() < 10 * 1024 * 1024; ++i) text += reply_text(i) + (i % 8 == 7 ? "\n" : " ");
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        std::vector<agent::ThreadEntry> entries = {agent::UserMessage{"Build it.", {}, std::nullopt}};
        if (state.range(0) == 0) {
            agent::ToolEntry tool;
            tool.id = "build";
            tool.kind = agent::ToolKind::Execute;
            tool.status = agent::ToolStatus::Done;
            tool.title = "make";
            tool.output = text;
            tool.expanded = true;
            entries.push_back(agent::ToolCallEntry{std::move(tool)});
        } else {
            entries.push_back(agent::UserMessage{text, {}, std::nullopt});
        }
        const std::size_t before = resident_bytes();
        const auto start = Clock::now();
        SmallChat chat(app, stored_chat().store, std::move(entries));
        const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::vector<double> slices;
        for (int turn = 0; turn < 20; ++turn) {
            const auto at = Clock::now();
            chat.thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                t.push_entry(agent::AgentMessageEntry{.text = words(std::size_t(turn), 12)}, cx);
            });
            draw_what_changed(app, chat.window);
            slices.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
        }
        state.counters["first_frame_ms"] = first_ms;
        state.counters["max_slice_ms"] = *std::max_element(slices.begin(), slices.end());
        state.counters["held_mb"] = double(resident_bytes() - std::min(before, resident_bytes())) / 1e6;
    }
}
BENCHMARK(BM_LongEntryShown)->ArgName("row")->DenseRange(0, 1)->Unit(benchmark::kSecond)->Iterations(1);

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
        draw_what_changed(app, window);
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
        ChatWindow chat(app, stored_chat().store);
        auto& [thread, host, window] = chat;
        const gui::ListState list = host.read(app).pane.read(app).scroll().read(app).list();
        (void)scroll_end_to_end(app, window, list);  // every row measured once
        const std::size_t shaped_before = window.text_system().shapings();
        ours = scroll_end_to_end(app, window, list);
        state.counters["shapings_per_frame"] =
            double(window.text_system().shapings() - shaped_before) / double(std::max<std::size_t>(1, ours.size()));

        std::vector<float> heights;
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < kEntries; ++i) {
            heights.push_back(list.measured_height(i).value_or(24));
            texts.push_back(words(i, 8));
        }
        auto rows = app.new_entity<BareRows>([&] {
            return BareRows{std::move(heights), std::move(texts), gui::ListState(kEntries, {.overdraw = 400})};
        });
        gui::Window plain(app, gui::AnyView(rows), headless({800, 900}));
        plain.draw_frame();
        (void)scroll_end_to_end(app, plain, rows.read(app).state);
        const std::size_t bare_shaped_before = plain.text_system().shapings();
        bare = scroll_end_to_end(app, plain, rows.read(app).state);
        state.counters["bare_shapings_per_frame"] =
            double(plain.text_system().shapings() - bare_shaped_before) / double(std::max<std::size_t>(1, bare.size()));
    }
    state.counters["median_ms"] = percentile(ours, 0.5);
    state.counters["p99_ms"] = percentile(ours, 0.99);
    state.counters["bare_median_ms"] = percentile(bare, 0.5);
    state.counters["bare_p99_ms"] = percentile(bare, 0.99);
    state.counters["x_bare_median"] = percentile(ours, 0.5) / std::max(percentile(bare, 0.5), 1e-9);
    state.counters["x_bare_p99"] = percentile(ours, 0.99) / std::max(percentile(bare, 0.99), 1e-9);
}
BENCHMARK(BM_ScrollLongChatEndToEnd)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ResidentBytesPerEntry(benchmark::State& state) {
    double open_per_entry = 0;
    double scrolled_per_entry = 0;
    const store::StoreHandle& store = stored_chat().store;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        auto empty =
            host_of(app, agent::ChatThread::create(app, services(store), agent::ChatSpec{}, agent::ChatAgent{}));
        gui::Window first(app, gui::AnyView(empty), headless({800, 900}));
        first.draw_frame();
        const std::size_t before = resident_bytes();
        ChatWindow chat(app, store);
        auto& [thread, host, window] = chat;
        app.run_until_idle();
        const std::size_t open = resident_bytes();
        const gui::ListState list = host.read(app).pane.read(app).scroll().read(app).list();
        (void)scroll_end_to_end(app, window, list);
        const std::size_t scrolled = resident_bytes();
        open_per_entry = double(open - std::min(open, before)) / double(kEntries);
        scrolled_per_entry = double(scrolled - std::min(scrolled, before)) / double(kEntries);
    }
    state.counters["bytes_per_entry"] = open_per_entry;
    // Once every row was drawn and measured.
    state.counters["scrolled_bytes_per_entry"] = scrolled_per_entry;
}
BENCHMARK(BM_ResidentBytesPerEntry)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OpenStoredChatToFirstFrame(benchmark::State& state) {
    const StoredChatFolder& chat = stored_chat();
    double ours = 0;
    double bare = 0;
    OpenTimes times;
    for (auto _ : state) {
        runtime::TestApp app;
        set_up(app);
        const auto start = Clock::now();
        {
            const ChatWindow opened(app, chat.store, &times);
            ours = std::chrono::duration<double>(Clock::now() - start).count();
        }

        const auto bare_start = Clock::now();
        std::vector<std::string> bodies;
        bench_support::BareSqlite(chat.folder / "quillmarch.db")
            .read_texts(bench_support::chat_messages_sql, kSession, 2, bodies);
        if (bodies.size() != kEntries) std::abort();
        benchmark::DoNotOptimize(bodies);
        bare = std::chrono::duration<double>(Clock::now() - bare_start).count();
    }
    state.counters["open_ms"] = ours * 1e3;
    // Of which reading and decoding what is stored of the chat.
    state.counters["read_entries_ms"] = times.read * 1e3;
    // And making the thread of what was read.
    state.counters["make_thread_ms"] = times.thread * 1e3;
    state.counters["bare_read_ms"] = bare * 1e3;
    state.counters["x_bare"] = ours / std::max(bare, 1e-12);
}
BENCHMARK(BM_OpenStoredChatToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
