/*
 * Pins the utilities' catalogue as users and callers see it: its search, its headings, its lookup
 * by id and the errors of `run_utility`. The expected values are written out in full and in table
 * order, so adding, renaming or moving a utility means changing several tests here. Two helpers
 * turn the row indices a search returns into ids and headings.
 */
#include "utils/catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace utils {
namespace {

std::vector<std::string> ids_of(const std::vector<std::size_t>& rows) {
    std::vector<std::string> out;
    for (std::size_t i : rows) out.emplace_back(utilities()[i].id);
    return out;
}

std::vector<std::string> headings_of(const std::vector<std::size_t>& rows) {
    std::vector<std::string> out;
    // Drops a group only when it repeats the one just before, so a group whose rows were split up
    // would show twice and fail the comparisons.
    for (std::size_t i : rows)
        if (out.empty() || out.back() != utilities()[i].group) out.emplace_back(utilities()[i].group);
    return out;
}

TEST(Catalogue, the_search_keeps_table_order_and_reads_names_groups_ids_and_keywords) {
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // " JSON " shows that a query's case and outer spaces do not matter. The other rows list their
    // ids in table order, not by how well they match.
    const Case cases[] = {
        {" JSON ", {"json"}},
        {"hex", {"hex", "color", "numbers"}},
        {"sha", {"hash", "hmac"}},
        {"time", {"time", "cron"}},
        {"html", {"xml", "html", "markdown"}},
        {"crypto", {"hash", "hmac", "ids", "secrets"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids_of(matching_utilities(c.query)), c.ids) << c.query;
    EXPECT_EQ(headings_of(matching_utilities("hex")),
              (std::vector<std::string>{"Encoding", "Text", "Numbers and networks"}));
}

TEST(Catalogue, a_blank_search_lists_every_row_under_six_headings) {
    const auto rows = matching_utilities(" \t ");
    EXPECT_EQ(rows.size(), 26u);
    EXPECT_EQ(headings_of(rows),
              (std::vector<std::string>{"Data", "Encoding", "Crypto and ids", "Time", "Text", "Numbers and networks"}));
    // A set, so that its size equals the number of rows only when no id is used twice.
    std::set<std::string_view> ids;
    std::vector<std::string> seconds;
    for (const UtilityEntry& row : utilities()) {
        ids.insert(row.id);
        EXPECT_FALSE(row.modes.empty()) << row.id;
        if (row.second) seconds.emplace_back(row.id);
    }
    EXPECT_EQ(ids.size(), 26u);
    EXPECT_EQ(seconds, (std::vector<std::string>{"sqlite", "jwt", "hmac", "time", "regex", "diff", "ip"}));
}

TEST(Catalogue, lookup_is_exact) {
    EXPECT_EQ(utility_by_id("x509")->name, "X.509 certificate");
    EXPECT_EQ(utility_by_id("ip")->name, "IP network");
    // Unlike the search, the lookup neither trims nor folds case, and part of an id is a miss.
    for (std::string_view miss : {"JSON", "Json", " json", "json ", "", "sql"})
        EXPECT_EQ(utility_by_id(miss), nullptr) << miss;
    EXPECT_EQ(utility_icon("qr"), "icons/qr-code.svg");
    EXPECT_EQ(utility_icon("nope"), "icons/wrench.svg");
}

TEST(Catalogue, running_names_what_there_is) {
    auto unknown = run_utility("nope", {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(),
              "no utility named `nope`; there are: json, toml, yaml, xml, csv, sqlite, base64, url, hex, html, jwt, "
              "x509, qr, hash, hmac, ids, secrets, time, cron, regex, diff, text, color, markdown, numbers, ip");
    // Modes count from 0, so 5 is the first number past the end of five modes.
    auto mode = run_utility("json", {.text = "{}", .second = "", .mode = 5});
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error().message(), "JSON has 5 modes");
    auto ip = run_utility("ip", {.text = "10.0.0.0/8", .second = "10.1.2.3", .mode = 0});
    ASSERT_TRUE(ip) << ip.error().message();
    EXPECT_TRUE(ip->ends_with("10.1.2.3 is in it."));
}

}  // namespace
}  // namespace utils
