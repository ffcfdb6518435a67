/*
 * Checks how typed text becomes a repository key, and how saved keys and workspace repositories
 * become one sorted list. The first test runs a table through read_new_repo. The second stores its
 * setting in a temporary database and compares the rows that repository_rows builds.
 */
#include <gtest/gtest.h>

#include "github_view/repositories.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace {

using namespace github_view;

TEST(NewRepository, urls_and_owner_name_give_one_key_and_anything_else_is_refused) {
    const std::vector<github::Account> accounts = {{"ghe", "ghe.example", "Me", std::nullopt},
                                                   {"pub", "github.com", "Me", std::nullopt}};
    struct Row {
        std::string_view typed;
        std::optional<std::string> key;
    };
    // A bare owner and name goes to github.com here although that account is second. Host case,
    // outer spaces and repeated .git endings are dropped, while a host without a scheme or a
    // longer path is refused.
    const std::vector<Row> rows = {
        {"octo/cat", "github.com/octo/cat"},
        {" octo/cat.git.git ", "github.com/octo/cat"},
        {"https://GHE.example/octo/cat/", "ghe.example/octo/cat"},
        {"ssh://git@ghe.example:22/octo/cat.git", "ghe.example/octo/cat"},
        {"git@ghe.example:octo/cat.git", "ghe.example/octo/cat"},
        {"ghe.example/octo/cat", std::nullopt},
        {"https://github.com/octo/cat/pull/12", std::nullopt},
        {"cat", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        auto key = read_new_repo(row.typed, accounts);
        EXPECT_EQ(key ? std::optional(repo_key_text(*key)) : std::nullopt, row.key) << row.typed;
    }
    EXPECT_EQ(repo_key_text(*read_new_repo("octo/cat", {accounts[0]})), "ghe.example/octo/cat")
        << "without the public host's account, the first account's host";
    EXPECT_FALSE(read_new_repo("octo/cat", {}));
}

TEST(RepositoryRows, saved_and_workspace_repositories_merge_in_key_order) {
    qm_test::TempDir temp;
    auto db = store::StoreHandle::open(temp.path() / "q.db").value();
    ASSERT_TRUE(set_json_setting(db, repositories_setting,
                                 {"h/octo/cat", "h/octo/cat", "H/octo/dog", "h/Octo/cat", "not a key"}));
    const std::vector<WorkspaceRepo> found = {
        {{"h", "octo", "cat"}, "Cats"}, {{"h", "octo", "eel"}, "Fish"}, {{"h", "octo", "cat"}, "Cats"}};
    // The saved list mixes a duplicate, a host in capitals, an owner differing in case and a
    // malformed key.
    const std::vector<RepoRow> rows = repository_rows(db, found);
    std::vector<std::string> seen;
    for (const RepoRow& row : rows)
        seen.push_back(fmt::format("{} {} {}", repo_key_text(row.key), row.added, fmt::join(row.workspaces, ",")));
    // Owner case is kept, so h/Octo/cat stays apart from h/octo/cat and sorts first.
    EXPECT_EQ(seen, (std::vector<std::string>{"h/Octo/cat true ", "h/octo/cat true Cats,Cats", "h/octo/dog false ",
                                              "h/octo/eel false Fish"}));
    // Building rows must leave the stored text as it was.
    EXPECT_EQ(store::get_setting(db, repositories_setting),
              R"(["h/octo/cat","h/octo/cat","H/octo/dog","h/Octo/cat","not a key"])");
}

}  // namespace
