// The catalogue search for every one- and two-letter query, against a bare
// lower-case find loop over the same 26 rows (goal: at most twice its
// time); and the counts of a 20 MB text, against a bare UTF-8 decode loop
// over it (goal: at most three times its time).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "utils/catalogue.h"
#include "utils/text_facts.h"

namespace {

// The list runs a, aa, ab … az, b, ba and so on: 26 single letters and 26 × 26 = 676 pairs, 702
// queries in all. Both catalogue benchmarks walk this same list, which keeps their times
// comparable.
std::vector<std::string> short_queries() {
    std::vector<std::string> out;
    for (char a = 'a'; a <= 'z'; ++a) {
        out.emplace_back(1, a);
        for (char b = 'a'; b <= 'z'; ++b) out.push_back(std::string{a, b});
    }
    return out;
}

void BM_CatalogueSearch(benchmark::State& state) {
    const std::vector<std::string> queries = short_queries();
    // One iteration covers all 702 queries, so the reported time is for the whole set and not for
    // one search.
    for (auto _ : state)
        for (const std::string& query : queries) benchmark::DoNotOptimize(utils::matching_utilities(query));
}
BENCHMARK(BM_CatalogueSearch);

// The bare loop: the same fields lower-cased once, then plain finds.
void BM_CatalogueBareFind(benchmark::State& state) {
    const std::vector<std::string> queries = short_queries();
    struct Row {
        std::vector<std::string> fields;
    };
    std::vector<Row> rows;
    for (const utils::UtilityEntry& entry : utils::utilities()) {
        Row row;
        // Only the name and group are lower-cased here. The id and the keywords go in as they are,
        // and a capital letter in them would not match these lower-case queries.
        row.fields = {base::ascii_lower(entry.name), base::ascii_lower(entry.group), std::string(entry.id)};
        for (std::string_view word : entry.keywords) row.fields.emplace_back(word);
        rows.push_back(std::move(row));
    }
    for (auto _ : state)
        for (const std::string& query : queries) {
            std::vector<std::size_t> found;
            for (std::size_t i = 0; i < rows.size(); ++i)
                for (const std::string& field : rows[i].fields)
                    if (field.find(query) != std::string::npos) {
                        found.push_back(i);
                        // Leaving at the first field that matches lists a row once, however many
                        // of its fields hold the query.
                        break;
                    }
            benchmark::DoNotOptimize(found);
        }
}
BENCHMARK(BM_CatalogueBareFind);

const std::string& big_text() {
    // Built on the first call and kept, so both text benchmarks, and repeated calls of either,
    // read the same bytes without paying for them again.
    static const std::string text = [] {
        // The fixed seed gives the same word order on every run.
        std::mt19937 random(7);
        // The words mix characters of one to four UTF-8 bytes with a line break, a tab and a
        // zero-width space.
        const char* const words[] = {"the",    "tool",  "counts",          "café", "naïve", "\xF0\x9F\x98\x80",
                                     "line\n", "tab\t", "zero\u200Bwidth", "word"};
        std::string out;
        while (out.size() < 20'000'000) {
            out += words[random() % std::size(words)];
            out += ' ';
        }
        return out;
    }();
    return text;
}

void BM_TextCounts(benchmark::State& state) {
    const std::string& text = big_text();
    for (auto _ : state) benchmark::DoNotOptimize(utils::text_counts(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextCounts)->Unit(benchmark::kMillisecond);

void BM_BareUtf8Decode(benchmark::State& state) {
    const std::string& text = big_text();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t at = 0; at < text.size();) {
            const base::Utf8Char c = base::decode_utf8(text, at);
            sum += c.code_point;
            // A length of 0 would leave the position where it is and the loop would never end, so
            // such a byte is stepped over singly.
            at += c.length ? c.length : 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareUtf8Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
