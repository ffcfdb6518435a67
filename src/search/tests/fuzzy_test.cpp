/*
 * Pins the fuzzy score of a query against one path, and the ranking of whole file lists built on
 * that score. Fixed examples hold the exact scores, while random strings check the match rule
 * against a plain subsequence test. The ranking returns indexes into the list, and for a long list
 * its order is compared with a sort of the single scores.
 */
#include "search/fuzzy.h"
#include "search/quick_open_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <stop_token>
#include <string>

namespace {

struct Case {
    const char* query;
    std::string candidate;
    std::optional<int> score;
};

TEST(FuzzyScore, scores_each_example) {
    // No value means no match, while an empty query matches everything with 0. Only ASCII letters
    // fold: SM and sm both score 79, but é does not match É.
    const Case cases[] = {
        {"", "", 0},
        {"", "anything/at/all.rs", 0},
        {"abcd", "abc", std::nullopt},
        {"a", "", std::nullopt},
        {"zz", "src/main.rs", std::nullopt},
        {"main", "src/main.rs", 203},
        {"mr", "src/main.rs", 90},
        {"abc", "abc", 152},
        {"SM", "src/main.rs", 79},
        {"sm", "src/main.rs", 79},
        {"é", "É", std::nullopt},
        {"É", "É", 48},
        {"a", "banana_apple", 47},
        {"fb", "src/fooBar.rs", 92},
        {"ab", "aB", 120},
        {"rm", "README.md", 88},
        {"ab", "xab_a", 80},
        {"x", "a/b/c/d/e/f/g/h/x", 46},
        {"ab", "a" + std::string(20, 'x') + "b", 53},
        {"x", "é/x", 48},
        {"fÄ", "föÄ", 94},
        {"1a", "x1A", 80},
        {"fi", "crates/files/src/file_index.rs", 73},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search::fuzzy_score(c.query, c.candidate), c.score) << c.query << " against " << c.candidate;
}

// Takes each query byte at the first place it fits, which is enough to decide whether any match
// exists. For ab in xA_b, at goes from 0 to 1 on the A and to 2 on the b. An empty query is true
// at once.
bool folded_subsequence(const std::string& query, const std::string& candidate) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t at = 0;
    for (char c : candidate)
        if (at < query.size() && fold(c) == fold(query[at])) ++at;
    return at == query.size();
}

TEST(FuzzyScore, matches_exactly_when_the_query_is_a_folded_subsequence) {
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::string alphabet = "abAB_/.-x1 ";
    auto text = [&](std::size_t max) {
        std::string s(random() % (max + 1), ' ');
        for (auto& c : s) c = alphabet[random() % alphabet.size()];
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        auto query = text(4), candidate = text(14);
        EXPECT_EQ(search::fuzzy_score(query, candidate).has_value(), folded_subsequence(query, candidate))
            << "'" << query << "' against '" << candidate << "'";
    }
}

TEST(QuickOpenRanking, ranks_by_score_then_list_order_and_keeps_200) {
    search::FileList files;
    for (int i = 0; i < 250; ++i) files.push_back("f" + std::to_string(i));
    auto first = search::match_files("", files);
    ASSERT_EQ(first.size(), 200u);
    EXPECT_EQ(first.front(), 0u);
    EXPECT_EQ(first.back(), 199u);

    // Equal scores keep list order: the first folder's copy before the second's.
    search::FileList two{"app/src/main.rs", "lib/src/main.rs", "app/README.md", "docs/domain.txt"};
    // domain holds main, so index 3 matches, while app/README.md has no n and drops out.
    EXPECT_EQ(search::match_files("main", two), (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_TRUE(search::match_files("zzz", two).empty());
    EXPECT_EQ(search::match_files("main", two, 1), (std::vector<std::size_t>{0}));

    // A list long enough to be ranked on several threads gives the order one thread gives.
    search::FileList big;
    for (int i = 0; i < 50'000; ++i) big.push_back("pkg" + std::to_string(i % 7) + "/mod_" + std::to_string(i));
    auto ranked = search::match_files("mod7", big);
    ASSERT_EQ(ranked.size(), 200u);
    // The score is negated so that an ascending sort puts the highest first and breaks ties by the
    // lower index, which is list order.
    std::vector<std::pair<int, std::size_t>> expected;
    for (std::size_t i = 0; i < big.size(); ++i)
        if (auto s = search::fuzzy_score("mod7", big[i])) expected.emplace_back(-*s, i);
    std::sort(expected.begin(), expected.end());
    for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(ranked[i], expected[i].second) << i;
}

TEST(QuickOpenRanking, an_empty_query_may_rank_the_shorter_names_first_and_a_stopped_ranking_answers_nothing) {
    search::FileList files{"lib/deep/main.rs", "app/main.rs", "lib/main.rs", "notes.md"};
    using search::Ties;
    // notes.md has 8 bytes and the next two paths 11 each, so those two keep list order; the
    // 16-byte path falls to the limit of 3.
    EXPECT_EQ(search::match_files("", files, 3, Ties::ShorterFirst), (std::vector<std::size_t>{3, 1, 2}));
    std::stop_source stop;
    stop.request_stop();
    search::FileList big(50'000, "src/main.rs");
    // Every path here would match, so an empty answer shows that no partial ranking is handed out
    // after a stop.
    EXPECT_TRUE(search::match_files("main", big, 200, Ties::ListOrder, stop.get_token()).empty());
}

}  // namespace
