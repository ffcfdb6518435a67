#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pulls/issue_form.h"

namespace {

std::vector<std::string> people(std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(fmt::format("p{:02}", count - i));
    return out;
}

TEST(AssigneePicker, the_search_box_comes_from_nine_people_and_eight_show_without_a_query) {
    struct Case {
        std::size_t count;
        bool search;
        std::size_t shown;
        std::size_t hidden;
    };
    for (const Case& c : {Case{1, false, 1, 0}, Case{8, false, 8, 0}, Case{9, true, 8, 1}, Case{20, true, 8, 12}}) {
        const pulls::AssigneePicks picks = pulls::pick_assignees(people(c.count), {}, "nobody", "");
        EXPECT_EQ(picks.search, c.search) << c.count;
        EXPECT_EQ(picks.shown.size(), c.shown) << c.count;
        EXPECT_EQ(picks.hidden, c.hidden) << c.count;
    }
}

TEST(AssigneePicker, chosen_come_first_then_me_then_the_rest_by_name_and_a_query_keeps_the_chosen) {
    const std::vector<std::string> logins{"zed", "Bob", "ann", "Me", "carl", "bob"};
    EXPECT_EQ(pulls::pick_assignees(logins, {"zed"}, "me", "").shown,
              (std::vector<std::string>{"zed", "Me", "ann", "Bob", "bob", "carl"}))
        << "me without regard to case; equal lower-cased names keep GitHub's order";
    EXPECT_EQ(pulls::pick_assignees(logins, {"zed"}, "me", "  BO ").shown,
              (std::vector<std::string>{"zed", "Bob", "bob"}));

    // More chosen than the eight shown: all of them stay.
    std::vector<std::string> many = people(12);
    const std::set<std::string> chosen(many.begin(), many.begin() + 10);
    const pulls::AssigneePicks picks = pulls::pick_assignees(many, chosen, "", "");
    EXPECT_EQ(picks.shown.size(), 10u);
    EXPECT_EQ(picks.hidden, 2u);
}

}  // namespace
