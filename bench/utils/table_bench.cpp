// The table tools against bare baselines in the same run: reading 50 MB of
// CSV against a loop that only splits on the separator and line feeds
// (goal: at most 3x), sorting 200,000 grid rows by a numeric column against
// std::stable_sort of the numbers already parsed (at most 2x), and a
// 200-row SELECT through the reader, its guard thread included, against a
// bare sqlite3_step loop on its own connection (at most 2x).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "bare_sqlite.h"
#include "utils/table/grid.h"
#include "utils/table/sqlite_reader.h"
#include "utils/table/table_text.h"

namespace {

// Built once, on the first call, and shared by both CSV benchmarks, which fetch it before their
// loops.
const std::string& csv_text() {
    static const std::string text = [] {
        std::string out;
        // The loop stops at the first row that reaches 50 MiB. The 2 MiB of room above that holds
        // this last row, so the text is never moved while it grows.
        out.reserve(52u << 20);
        out += "id,name,price,city,note\n";
        // Row 978 reads 978,item 1,978.25,Berlin,"a, quoted note", as 978 % 977 = 1. The comma
        // inside the quotes makes the reader treat quoting properly instead of only splitting.
        for (std::size_t i = 0; out.size() < (50u << 20); ++i)
            out += std::to_string(i) + ",item " + std::to_string(i % 977) + "," + std::to_string(i % 1000) +
                   ".25,Berlin,\"a, quoted note\"\n";
        return out;
    }();
    return text;
}

void BM_CsvReadTable(benchmark::State& state) {
    const std::string& text = csv_text();
    for (auto _ : state) benchmark::DoNotOptimize(utils::read_table(text, true));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvReadTable)->Unit(benchmark::kMillisecond);

// Ignores quotes, so a data row falls into six pieces instead of five, with the note cut at its
// comma. It shows what finding the separators and copying the fields costs at the least.
void BM_CsvBareSplit(benchmark::State& state) {
    const std::string& text = csv_text();
    for (auto _ : state) {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> row;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != ',' && text[i] != '\n') continue;
            // Copies the bytes from start up to the separator, which is left out. Two separators
            // in a row would give an empty field.
            row.emplace_back(text.data() + start, i - start);
            start = i + 1;
            // After the move the content of row is unspecified, so it is cleared before the next
            // line fills it. The text ends with a line feed, so no row is left over after the
            // loop.
            if (text[i] == '\n') rows.push_back(std::move(row)), row.clear();
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvBareSplit)->Unit(benchmark::kMillisecond);

constexpr std::size_t sorted_rows = 200'000;

// Makes the same texts on each call, as the seed is fixed, so both sorting benchmarks work on
// equal numbers in equal order.
std::vector<std::string> number_texts() {
    std::vector<std::string> texts;
    texts.reserve(sorted_rows);
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < sorted_rows; ++i) {
        // A xorshift step. The seed must not be 0, because shifting and combining 0 gives 0 again,
        // and all numbers would be the same.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Both parts come from the same x: one ending in 123456 gives "123456.56", and one ending
        // in 100007 gives "100007.7", as the remainder 7 is written without a leading zero.
        texts.push_back(std::to_string(x % 1'000'000) + "." + std::to_string(x % 100));
    }
    return texts;
}

// Each text becomes a record with a single column. The grid is made before the loop, so the time
// covers the sort but not the building of the grid.
void BM_GridSortNumeric(benchmark::State& state) {
    std::vector<std::vector<std::string>> records;
    for (std::string& text : number_texts()) records.push_back({std::move(text)});
    utils::Grid grid = utils::Grid::from_csv({"n"}, records);
    for (auto _ : state) {
        grid.sort(0, utils::SortDirection::Ascending);
        benchmark::DoNotOptimize(grid.order().data());
    }
}
BENCHMARK(BM_GridSortNumeric)->Unit(benchmark::kMillisecond);

void BM_StableSortParsedNumbers(benchmark::State& state) {
    const std::vector<std::string> texts = number_texts();
    for (auto _ : state) {
        // Parsing the texts is part of each iteration here, along with the sort.
        std::vector<double> numbers(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), numbers[i]);
        // Sorts row indices by their numbers and leaves the numbers in place. For 3.5, 1.2 and 2.0
        // the order becomes 1, 2, 0. Rows with equal numbers keep their first order, because the
        // sort is stable.
        std::vector<std::size_t> order(texts.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_StableSortParsedNumbers)->Unit(benchmark::kMillisecond);

// A file of 1000 rows, removed when the program ends.
struct BenchDatabase {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qm-table-bench-" + std::to_string(::getpid()) + ".db");
    BenchDatabase() {
        sqlite3* db = bench_support::bare_sqlite_open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // The recursive query counts from 1 to 1000 and inserts a row for each number, so no loop
        // over single inserts is needed. Row 3 holds 3, 'name 3', 1.5 and a blob of two bytes, so
        // each column has another type.
        sqlite3_exec(db,
                     "CREATE TABLE t (id INTEGER, name TEXT, price REAL, data BLOB);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                     "INSERT INTO t SELECT i, 'name ' || i, i * 0.5, x'0102' FROM n;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~BenchDatabase() { std::filesystem::remove(path); }
};
// The file is made on the first call. As a static object it is destroyed when the program ends
// normally, and that removes the file.
const BenchDatabase& database() {
    static const BenchDatabase file;
    return file;
}

void BM_SqliteReaderSelect200(benchmark::State& state) {
    const std::filesystem::path& path = database().path;
    for (auto _ : state) {
        auto result = utils::sqlite::query(path, "SELECT * FROM t LIMIT 200");
        if (!result) state.SkipWithError(result.error().message().c_str());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SqliteReaderSelect200)->Unit(benchmark::kMicrosecond);

void BM_SqliteBareStep200(benchmark::State& state) {
    const std::string path = database().path.string();
    for (auto _ : state) {
        // The connection is opened and closed in each iteration, because the reader is also given
        // just a path for each query.
        sqlite3* db = bench_support::bare_sqlite_open(path, SQLITE_OPEN_READONLY);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM t LIMIT 200", -1, &statement, nullptr);
        std::size_t bytes = 0;
        // Stops at the first result that isn't a row, at the latest after 200. The 4 is the number
        // of columns in the table. For the number columns sqlite3_column_bytes first turns the
        // value into text, so this is more than looking up a length.
        while (sqlite3_step(statement) == SQLITE_ROW)
            for (int c = 0; c < 4; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
        // The statement has to be finalised first: sqlite3_close refuses to close a connection
        // that still has one open.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SqliteBareStep200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
