// A 5,000-entry transcript replayed into a chat (as an agent replays an
// earlier session it loads) and saved; saving such a chat as message rows and
// reading it back into entries; each beside a bare loop over SQLite's C
// interface that writes or reads the same rows. Peak memory of the process is
// reported with each. And the status the chat lists read of every loaded
// chat each second, for a chat whose last reply is one long line. And a turn
// of `range(0)` tool calls, each a call then its update completed, fed to a
// chat: the time of the last thousand calls against the first thousand
// (aim: a few times at most, not in proportion to the calls before them).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "agent/hub/workspace_chats.h"
#include "agent/protocol/session_update.h"
#include "agent/records/entries.h"
#include "agent/thread/thread_tasks.h"
#include "agent_updates.h"
#include "bare_sqlite.h"
#include "bench_timing.h"
#include "json_inputs.h"
#include "runtime/test_app.h"
#include "scratch_store.h"
#include "store/handle.h"
#include "store/sessions.h"

namespace {

namespace fs = std::filesystem;

// The length of both the stored transcript and the replay. The item counts assume it, and the
// benchmarks abort when fewer entries come back, so a partial save or load cannot pass as a fast
// one.
constexpr int total_entries = 5'000;

// A transcript like a long agent session: prompts, replies, thoughts and
// tool calls with output and a diff.
std::vector<agent::ThreadEntry> transcript() {
    std::vector<agent::ThreadEntry> entries;
    entries.reserve(total_entries);
    for (int i = 0; i < total_entries; ++i) {
        switch (i % 5) {
            case 0:
                entries.push_back(agent::UserMessage{fmt::format("Please fix test {} in the parser", i), {}, "cp"});
                break;
            case 1:
                entries.push_back(agent::ThoughtEntry{"Looking at the failing case and the lexer's state machine."});
                break;
            case 2: {
                agent::ToolEntry tool;
                // The id comes from the entry's index, so no two tool calls in the transcript
                // share one.
                tool.id = fmt::format("call-{}", i);
                tool.title = "cargo test -p parser";
                tool.kind = agent::ToolKind::Execute;
                tool.status = agent::ToolStatus::Done;
                tool.output = std::string(400, 'o');
                tool.exit_code = 0;
                entries.push_back(agent::ToolCallEntry{std::move(tool)});
                break;
            }
            case 3: {
                agent::ToolEntry edit;
                edit.id = fmt::format("call-{}", i);
                edit.title = "Edit src/lexer.rs";
                edit.kind = agent::ToolKind::Edit;
                edit.status = agent::ToolStatus::Done;
                edit.diffs = {
                    agent::FileDiff{"src/lexer.rs", 3, 1, {"+let a = 1;", "+let b = 2;", "-let c;", " }"}, 0}};
                entries.push_back(agent::ToolCallEntry{std::move(edit)});
                break;
            }
            // Reached only for remainder 4, a reply of 300 bytes.
            default:
                entries.push_back(agent::AgentMessageEntry{std::string(300, 'r')});
                break;
        }
    }
    return entries;
}

fs::path fresh_folder(const char* name) { return bench_support::fresh_folder("hub", name); }

using bench_support::open_store;

// On Linux ru_maxrss is in KiB, so 204,800 is reported as 200 MiB. It is the highest value since
// the process started: it never falls, and it includes whatever ran earlier in the same process.
void report_peak(benchmark::State& state) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SaveEntries(benchmark::State& state) {
    const auto entries = transcript();
    for (auto _ : state) {
        // Creating the folder and the store is kept out of the time, and each iteration gets an
        // empty database, so rows from earlier passes cannot pile up.
        state.PauseTiming();
        fs::path folder = fresh_folder("save");
        auto store = open_store(folder);
        // Has to be new for each pass, because the count checked below is read from it.
        agent::SavedEntries saved;
        state.ResumeTiming();
        agent::save_entries(store, 1, entries, saved);
        if (saved.saved_count != entries.size()) std::abort();
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total_entries);
    report_peak(state);
}

// The bodies made once beforehand; the loop only inserts them.
void BM_BareInsert(benchmark::State& state) {
    std::vector<std::string> bodies;
    // The row is dereferenced without a test, so each kind of entry that transcript() makes must
    // have a stored form.
    for (const auto& entry : transcript()) bodies.push_back(agent::stored_row(entry)->body);
    for (auto _ : state) {
        state.PauseTiming();
        fs::path folder = fresh_folder("bare-insert");
        { auto store = open_store(folder); }
        // The block above opens and closes the store only so that the database and its tables
        // exist; the flags here do not include creating the file. NOMUTEX drops SQLite's own
        // locking of the connection, which a single thread does not need.
        sqlite3* db =
            bench_support::bare_sqlite_open(folder / "quillmarch.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        // WAL mode is recorded in the database file, but synchronous belongs to the connection and
        // must be set on this one. With NORMAL in WAL mode, SQLite does not sync the log at every
        // commit.
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Preparing the statement is timed, but it happens once for all the rows.
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'agent', ?1, 0)",
                           -1, &insert, nullptr);
        // One transaction around all the rows. Without it each insert would be a commit of its
        // own, and the loop would measure commits more than inserts.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& body : bodies) {
            // SQLITE_STATIC tells SQLite to use the bytes in place without copying them, so bodies
            // must stay unchanged until the statement is done with them.
            sqlite3_bind_text(insert, 1, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            // A statement that has been stepped must be reset before a new value can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Must come before the close, since sqlite3_close refuses to close a connection that still
        // has open statements.
        sqlite3_finalize(insert);
        state.PauseTiming();
        sqlite3_close(db);
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total_entries);
    report_peak(state);
}

// A folder holding one saved transcript, shared by the two reading benchmarks so that both read
// equal rows. The order of the members matters: the store is opened in the folder initialised just
// before it, and the constructor then saves into that store as session 1.
struct SavedChat {
    fs::path folder = fresh_folder("load");
    store::StoreHandle store = open_store(folder);
    SavedChat() {
        agent::SavedEntries saved;
        agent::save_entries(store, 1, transcript(), saved);
    }
    ~SavedChat() { fs::remove_all(folder); }
};

void BM_LoadEntries(benchmark::State& state) {
    SavedChat chat;
    for (auto _ : state) {
        auto entries = agent::load_entries(chat.store, 1);
        // Tests for failure first, then for the full count, so the result is never dereferenced
        // when loading failed.
        if (!entries || entries->size() != static_cast<std::size_t>(total_entries)) std::abort();
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * total_entries);
    report_peak(state);
}

// Reads the same rows and copies their bodies out, without reading the JSON.
void BM_BareRead(benchmark::State& state) {
    SavedChat chat;
    // A second, read-only connection to the file, opened while the store of the saved chat still
    // has it open.
    sqlite3* db =
        bench_support::bare_sqlite_open(chat.folder / "quillmarch.db", SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    sqlite3_stmt* select = nullptr;
    // Ordering by id returns the rows in the order they are numbered. The statement is prepared
    // once, outside the time, and run again in each iteration.
    sqlite3_prepare_v2(db, "SELECT id, role, body, created_at FROM messages WHERE session_id = ?1 ORDER BY id", -1,
                       &select, nullptr);
    for (auto _ : state) {
        std::vector<std::string> bodies;
        // The first 1 is the number of the parameter, the second the session id that SavedChat
        // saved under.
        sqlite3_bind_int64(select, 1, 1);
        while (sqlite3_step(select) == SQLITE_ROW)
            bodies.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)),
                                static_cast<std::size_t>(sqlite3_column_bytes(select, 2)));
        // Rewinds the statement so that the next iteration can bind and step it again.
        sqlite3_reset(select);
        if (bodies.size() != static_cast<std::size_t>(total_entries)) std::abort();
        benchmark::DoNotOptimize(bodies);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * total_entries);
    report_peak(state);
}

// The updates of a replayed session: prompt, thought, tool call and reply in turn.
std::vector<acp::SessionUpdate> replay_updates() {
    std::vector<acp::SessionUpdate> updates;
    updates.reserve(total_entries);
    for (int i = 0; i < total_entries; ++i) {
        std::string json;
        switch (i % 4) {
            case 0:
                json = fmt::format(
                    R"({{"sessionUpdate":"user_message_chunk","content":{{"type":"text","text":"Fix test {}"}}}})", i);
                break;
            case 1:
                json =
                    R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"Looking at the lexer."}})";
                break;
            case 2:
                // The call arrives already completed, so one update makes the whole entry and no
                // later one has to finish it.
                json = fmt::format(
                    R"({{"sessionUpdate":"tool_call","toolCallId":"call-{}","title":"cargo test","kind":"execute","status":"completed"}})",
                    i);
                break;
            default:
                json =
                    R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Fixed: the state machine now resets."}})";
                break;
        }
        // Turned into records here, before any timing, so the replay measures applying the updates
        // and not parsing them.
        updates.push_back(bench_support::update_of(json));
    }
    return updates;
}

void BM_ReplayAndSave(benchmark::State& state) {
    const auto updates = replay_updates();
    for (auto _ : state) {
        state.PauseTiming();
        fs::path folder = fresh_folder("replay");
        auto store = open_store(folder);
        runtime::TestApp app;
        // Nothing here creates a session, so open_store has to leave one with id 1 in the
        // database; otherwise the benchmark aborts.
        auto session = store::get_session(store, 1);
        if (!session || !*session) std::abort();
        store::Project project;
        project.id = 1;
        project.path = "/b";
        // Restoring goes through the same steps as for a stored chat, though this one has no
        // entries yet. All of it is outside the time.
        auto read = agent::read_stored_chat(store, **session);
        if (!read) std::abort();
        auto thread = agent::restore_chat_thread(app, store, agent::WorkspaceInfo::from_workspace(project), **session,
                                                 std::move(*read));
        state.ResumeTiming();
        thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            // What "session/load" does while the agent replays an earlier session.
            agent::ThreadTasks::turn(t).state.begin_replay(false);
            for (const auto& update : updates) t.apply_session_update(update, "s1", std::nullopt, cx);
            // The replay is closed before the save below, so the entries are saved by one call
            // after the last update.
            agent::ThreadTasks::turn(t).state.end_replay();
            t.save_entries(cx);
        });
        // Lets the work queued by the update finish inside the timed part, and before the saved
        // count is read.
        app.run_until_idle();
        if (thread.read(app).saved().saved_count < static_cast<std::size_t>(total_entries)) std::abort();
        state.PauseTiming();
        // The thread is released before its folder is removed, and neither is timed.
        thread = {};
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total_entries);
    report_peak(state);
}

// A reply of `range(0)` MiB on one line (a minified answer), beside the same
// status of a chat whose reply is one short line (`x_short_reply_us`): the
// long reply is read once per change, not at every status.
void BM_StatusOfALongReply(benchmark::State& state) {
    // Declared outside the block below, so the store, the app and the chats are gone by the time
    // the folder is removed at the end.
    const fs::path folder = fresh_folder("status");
    {
        auto store = open_store(folder);
        runtime::TestApp app;
        store::Project project;
        project.id = 1;
        project.path = "/b";
        const agent::WorkspaceInfo info = agent::WorkspaceInfo::from_workspace(project);
        auto chats = agent::WorkspaceChats::create(app, store, info);
        // Makes a chat whose only entry is the given reply. The text is moved in, so a reply of
        // many MiB is not copied on the way.
        auto chat_with = [&](std::string reply) {
            auto thread = agent::ChatThread::create(app, agent::chat_services(app, store), agent::chat_spec_of(info),
                                                    agent::ChatAgent::from(agent::supported_agents().front()));
            thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                t.push_agent_message(std::move(reply), cx);
            });
            return thread;
        };
        // The shift by 20 turns MiB into bytes: an argument of 5 asks for 5,242,880.
        auto long_reply =
            chat_with(bench_support::object_of_one_long_number(static_cast<std::size_t>(state.range(0)) << 20));
        auto short_reply = chat_with("Fixed the parser's state machine.");
        // The ids 1 and 2 given here are the ones the status calls below ask for: 1 is the long
        // reply, 2 the short one.
        chats.update(app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) {
            c.insert(cx, 1, long_reply);
            c.insert(cx, 2, short_reply);
        });
        for (auto _ : state) {
            auto status = chats.read(app).chat_status(app, 1);
            // A status without text would mean the reply was not read at all, and the time would
            // say nothing.
            if (!status || !status->text) std::abort();
            benchmark::DoNotOptimize(status);
        }
        // Taken after the timed loop, so it does not add to the benchmark's own time. The factor
        // 1e6 gives microseconds, the unit this benchmark is registered with, so the two figures
        // can be compared directly.
        state.counters["x_short_reply_us"] = 1e6 * bench_support::seconds_of(
                                                       [&] {
                                                           auto status = chats.read(app).chat_status(app, 2);
                                                           benchmark::DoNotOptimize(status);
                                                       },
                                                       10'000);
        // The handles are dropped first and the app is then run until idle, so that work left by
        // their release is done while the app and store still exist.
        chats = {};
        long_reply = {};
        short_reply = {};
        app.run_until_idle();
    }
    fs::remove_all(folder);
}

void BM_ToolCallsInOneTurn(benchmark::State& state) {
    const auto calls = static_cast<std::size_t>(state.range(0));
    // Element i is a pair: the call, then the update that completes it. All are made before the
    // loop, so building them is not part of any measured time.
    const auto updates = bench_support::tool_calls_of_one_turn(calls);
    const fs::path folder = fresh_folder("tool-calls");
    auto store = open_store(folder);
    // Declared outside the loop because the counters are set after it. They are zeroed for each
    // pass, so the figures reported are those of the last pass.
    double first_ms = 0;
    double last_ms = 0;
    double longest_ms = 0;
    for (auto _ : state) {
        runtime::TestApp app;
        store::Project project;
        project.id = 1;
        project.path = "/b";
        const agent::WorkspaceInfo info = agent::WorkspaceInfo::from_workspace(project);
        auto thread = agent::ChatThread::create(app, agent::chat_services(app, store), agent::chat_spec_of(info),
                                                agent::ChatAgent::from(agent::supported_agents().front()));
        first_ms = last_ms = longest_ms = 0;
        // All the calls are applied within one update of the thread, so the app's loop gets no
        // turn between them and the clock sees only the chat's own work.
        thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            for (std::size_t i = 0; i < calls; ++i) {
                const auto start = std::chrono::steady_clock::now();
                t.apply_session_update(updates[i].first, "s1", std::nullopt, cx);
                t.apply_session_update(updates[i].second, "s1", std::nullopt, cx);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                // Catches a single slow call, which the sums over a thousand calls would hide.
                longest_ms = std::max(longest_ms, ms);
                if (i < 1000) first_ms += ms;
                // Written as a sum because both values are unsigned: calls - 1000 would wrap round
                // for fewer than 1,000 calls. With 20,000 calls the first one counted is number
                // 19,000, which makes exactly 1,000.
                if (i + 1000 >= calls) last_ms += ms;
            }
        });
        // The completing update must change the entry of its call and not add another, so 20,000
        // pairs have to leave 20,000 entries.
        if (thread.read(app).entries().size() != calls) std::abort();
        thread = {};
        app.run_until_idle();
    }
    state.counters["first_1000_ms"] = first_ms;
    state.counters["last_1000_ms"] = last_ms;
    // 30 ms for the last thousand after 20 ms for the first gives 1.5. A cost that grew with the
    // calls already made would push this figure up with the argument.
    state.counters["last_over_first"] = first_ms > 0 ? last_ms / first_ms : 0;
    state.counters["longest_call_ms"] = longest_ms;
    report_peak(state);
    fs::remove_all(folder);
}

// The arguments are sizes in MiB. As the long reply is not read again at every status, the time
// for 50 should stay near the time for 5.
BENCHMARK(BM_StatusOfALongReply)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);
// A single pass is enough, because the useful figures are the counters measured inside it. The
// second argument is ten times the first, so growth with the length of the turn shows between the
// two rows.
BENCHMARK(BM_ToolCallsInOneTurn)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReplayAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
