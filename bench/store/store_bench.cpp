// Message insert and word search through the store, each beside the same
// statements run by a bare loop over SQLite's C interface on a database of
// the same shape. The ratio of the two times is the figure to watch. And the
// start's check of the same database against reading its every page.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <sqlite3.h>

#include "bare_sqlite.h"
#include "base/json.h"
#include "scratch_store.h"
#include "store/handle.h"
#include "store/sessions.h"

namespace {

namespace fs = std::filesystem;

// Must stay a multiple of batch_size. The loops write whole batches, 1,000 of 100 here. A total of
// 100,050 would write 100,100 messages, while the reported rate would count only 100,050.
constexpr int total_messages = 100'000;
constexpr int batch_size = 100;

const char* const words[] = {"parser", "lexer",  "fixed",  "build",  "failing", "test",  "commit",
                             "branch", "agent",  "review", "schema", "index",   "query", "render",
                             "window", "socket", "thread", "buffer", "token",   "cache"};

// Joins 12 random words with spaces and wraps them as JSON. Each body takes 12 draws from the
// caller's generator, so equal seeds give equal texts in the same order.
std::string body(std::mt19937& random) {
    std::string text;
    for (int i = 0; i < 12; ++i) {
        if (i) text += ' ';
        text += words[random() % std::size(words)];
    }
    return base::to_json_text({{"kind", "agent"}, {"text", text}});
}

fs::path fresh_folder(const char* name) { return bench_support::fresh_folder("store", name); }

using bench_support::open_store;

void BM_StoreInsert(benchmark::State& state) {
    std::mt19937 random(1);
    for (auto _ : state) {
        // Making the folder, opening the store and later removing the folder are kept out of the
        // time.
        state.PauseTiming();
        fs::path folder = fresh_folder("store");
        auto store = open_store(folder);
        std::vector<store::NewMessage> batch(batch_size);
        state.ResumeTiming();
        for (int done = 0; done < total_messages; done += batch_size) {
            // The texts are made while the timer runs. The bare loop does the same, so this cost
            // is in both figures.
            for (auto& m : batch) m = {"agent", body(random)};
            // Stops the program on a failure, since a time for messages that were not written
            // would mean nothing.
            if (!store::add_messages(store, 1, batch)) std::abort();
        }
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total_messages);
}

// The same transactions and statements as add_messages, without the wrapper.
void BM_BareInsert(benchmark::State& state) {
    // The same seed as BM_StoreInsert, so both write the same bodies. It is set once before the
    // loop, so later passes go on with new texts.
    std::mt19937 random(1);
    for (auto _ : state) {
        state.PauseTiming();
        fs::path folder = fresh_folder("bare");
        { auto store = open_store(folder); }
        sqlite3* db =
            bench_support::bare_sqlite_open(folder / "quillmarch.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        // Foreign keys and the synchronous level belong to a connection and not to the file, so
        // this connection has to set them itself.
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* touch = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO messages (session_id, role, body, created_at) VALUES (?1, ?2, ?3, ?4)", -1,
                           &insert, nullptr);
        std::vector<std::string> batch(batch_size);
        state.ResumeTiming();
        for (int done = 0; done < total_messages; done += batch_size) {
            for (auto& m : batch) m = body(random);
            sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
            for (const auto& m : batch) {
                // A statement that has been stepped takes no new bindings until it is reset.
                sqlite3_reset(insert);
                sqlite3_bind_int64(insert, 1, 1);
                sqlite3_bind_text(insert, 2, "agent", -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, m.data(), static_cast<int>(m.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 4, 0);
                if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            }
            // Prepared and finalized again for each batch, unlike the insert, which is prepared
            // once for the whole pass.
            sqlite3_prepare_v2(db, "UPDATE sessions SET updated_at = ?2 WHERE id = ?1", -1, &touch, nullptr);
            sqlite3_bind_int64(touch, 1, 1);
            sqlite3_bind_int64(touch, 2, 0);
            sqlite3_step(touch);
            sqlite3_finalize(touch);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        // Finalized before the close, because sqlite3_close_v2 keeps a connection open as long as
        // one of its statements is alive.
        sqlite3_finalize(insert);
        sqlite3_close_v2(db);
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total_messages);
}

struct SearchCorpus {
    // Declared before the store, because members are built in this order and the store is opened
    // inside this folder.
    fs::path folder = fresh_folder("search");
    store::StoreHandle store = open_store(folder);
    SearchCorpus() {
        std::mt19937 random(2);
        std::vector<store::NewMessage> batch(batch_size);
        for (int done = 0; done < total_messages; done += batch_size) {
            for (auto& m : batch) m = {"agent", body(random)};
            if (!store::add_messages(store, 1, batch)) std::abort();
        }
    }
    ~SearchCorpus() { fs::remove_all(folder); }
};

SearchCorpus& corpus() {
    // Filled on the first call and then shared by the search, count and check benchmarks. They
    // fetch it before their loops, so filling it is not timed.
    static SearchCorpus c;
    return c;
}

void BM_StoreSearch(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state) {
        // No project filter and at most 50 hits. About one body in five holds both "parser" and
        // "fixed": 1 - 2 x 0.95^12 + 0.9^12 is about 0.20, or some 20,000 of the 100,000 messages.
        auto hits = store::search_messages(c.store, std::nullopt, "parser fix", 50);
        if (!hits) std::abort();
        benchmark::DoNotOptimize(hits->size());
    }
}

void BM_BareSearch(benchmark::State& state) {
    auto& c = corpus();
    sqlite3* db =
        bench_support::bare_sqlite_open(c.folder / "quillmarch.db", SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    // bm25 gives better matches smaller numbers, so plain ascending order puts the best first, and
    // newer messages win ties. Every match has to be ranked before the limit can cut the list to
    // 50.
    const char* sql =
        "SELECT m.session_id, s.title, s.project_id, m.id, m.role, snippet(message_search, 0, ?3, ?4, '\u2026', 14), "
        "m.created_at "
        "FROM message_search JOIN messages m ON m.id = message_search.rowid JOIN sessions s ON s.id = m.session_id "
        "WHERE message_search MATCH ?1 AND (?2 IS NULL OR s.project_id = ?2) ORDER BY bm25(message_search), "
        "m.created_at DESC LIMIT ?5";
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        // Both terms must occur, and the star makes the second a prefix, so "fix" also finds
        // "fixed".
        sqlite3_bind_text(stmt, 1, "\"parser\" \"fix\"*", -1, SQLITE_TRANSIENT);
        // With NULL here the first half of the OR is true for every row, so no project is left
        // out.
        sqlite3_bind_null(stmt, 2);
        sqlite3_bind_text(stmt, 3, "\x01", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, "\x02", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 5, 50);
        std::size_t rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Copied because SQLite's pointer to a column's text is good only until the next step
            // or the finalize.
            std::string title(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
            std::string snippet(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 5)));
            benchmark::DoNotOptimize(title);
            benchmark::DoNotOptimize(snippet);
            ++rows;
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close_v2(db);
}

// The least any word search costs: the count of the same query's matches,
// with no rank, no excerpt and no rows handed back.
void BM_BareCount(benchmark::State& state) {
    auto& c = corpus();
    sqlite3* db =
        bench_support::bare_sqlite_open(c.folder / "quillmarch.db", SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM message_search WHERE message_search MATCH ?1", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, "\"parser\" \"fix\"*", -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

// The start's look at a database of the corpus's size: opened as the
// program opens it, then checked; beside it the check that reads every page,
// whose cost grows with the file.
void BM_StartCheck(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state) {
        // Opened anew on each pass and closed at its end, so opening is part of the time. The
        // check runs only if the store did open.
        auto store = store::StoreHandle::open(c.folder / "quillmarch.db");
        if (!store || !store->check_pages()) std::abort();
    }
}

void BM_BareQuickCheck(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state) {
        sqlite3* db =
            bench_support::bare_sqlite_open(c.folder / "quillmarch.db", SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        sqlite3_stmt* stmt = nullptr;
        // quick_check returns one row saying "ok" or a row for each problem found, hence the loop
        // until no row is left.
        sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
}

// Three passes are set by hand because each one writes 100,000 messages into a new database.
// Without this the library would choose the number itself.
BENCHMARK(BM_StoreInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuickCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
