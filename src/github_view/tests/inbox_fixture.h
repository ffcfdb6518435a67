/*
 * Builds search replies on demand: serve and fail fill two tables, and route, the fake's fallback
 * handler, turns them into JSON when a request arrives, so a change made between two refreshes
 * shows in the next one. The tables share one mutex with the handler. SetUp installs the
 * credential backend before saving the token, and TearDown takes it out again. The accounts are
 * only prepared here; a test calls save to put them into the store.
 */
#pragma once

// The inbox against the scripted GitHub: an account of the fake's host
// whose detailed search fails, so the plain search serves its three
// groups from lists the test sets, and an account of another host without
// a token; both tokens in a memory keyring, the store in a temporary folder.

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "git/runner.h"
#include "github/accounts.h"
#include "github/search.h"
#include "github/testing/fake_github.h"
#include "github_view/inbox_search.h"
#include "store/credentials.h"
#include "store/handle.h"
#include "test_support/temp_dir.h"

namespace github_view_test {

using github::testing::FakeGitHub;
using github::testing::FakeReply;
using github::testing::RecordedRequest;
using github_view::InboxGroup;

// Tests fill this with designated initialisers, which must follow the order of the fields. Entries
// that leave out the time all tie, so their order in the reply decides.
struct Served {
    std::uint64_t number = 0;
    std::string updated_at = "2024-01-01T00:00:00Z";
    std::string author = "someone";
    bool draft = false;
    std::string repo = "octo/cat";
};

class InboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUILLMARCH_DATA_DIR", temp.mkdir("data").c_str(), 1);
        ::setenv("HOME", temp.mkdir("home").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        git::set_search_path(git::SearchPath::OwnEnvironment);
        store::set_credential_backend(credentials);
        fake = github::Account{"fake", "127.0.0.1", "Me", gh.api_base()};
        untokened = github::Account{"ghe", "ghe.example", "Me", std::nullopt};
        ASSERT_TRUE(store::save_credential("github:fake", "ghp_token"));
        // The failure comes with status 200 and sits in the body, as GraphQL reports errors. A
        // test that wants a detailed result calls on_graphql again.
        gh.on_graphql(
            [](const RecordedRequest&) { return FakeGitHub::json(200, R"({"errors":[{"message":"down"}]})"); });
        gh.otherwise([this](const RecordedRequest& request) { return route(request); });
    }
    void TearDown() override { store::set_credential_backend(nullptr); }

    void save(const std::vector<github::Account>& accounts) { ASSERT_TRUE(github::save_accounts(db, accounts)); }

    void serve(InboxGroup group, std::vector<Served> pulls) {
        std::lock_guard guard(lock);
        served[group] = std::move(pulls);
    }
    // Stays in force for the rest of the test and wins over a list served for the same group.
    void fail(InboxGroup group, int status) {
        std::lock_guard guard(lock);
        failing[group] = status;
    }

    std::optional<FakeReply> route(const RecordedRequest& request) {
        std::lock_guard guard(lock);
        for (InboxGroup group : github_view::inbox_groups) {
            // The whole target is compared, query included, so a changed search text no longer
            // matches and falls through to nullopt.
            if (request.target != "/api/v3/" + github::plain_search_path(group)) continue;
            if (auto status = failing.find(group); status != failing.end())
                return FakeGitHub::error(status->second, "Server Error");
            std::vector<std::string> items;
            // A group that was never served gets an empty list here, and so a valid reply with a
            // total of 0.
            for (const Served& p : served[group])
                items.push_back(fmt::format(
                    R"({{"number":{},"title":"Change {}","updated_at":"{}","draft":{},"user":{{"login":"{}","type":"User"}},)"
                    R"("repository_url":"{}/repos/{}","labels":[]}})",
                    p.number, p.number, p.updated_at, p.draft, p.author, gh.api_base(), p.repo));
            return FakeGitHub::json(
                200, fmt::format(R"({{"total_count":{},"items":[{}]}})", items.size(), fmt::join(items, ",")));
        }
        return std::nullopt;
    }

    void git_folder(const std::filesystem::path& folder, const std::string& remote) {
        const std::string command = fmt::format("git init -q '{}' && git -C '{}' remote add origin '{}'",
                                                folder.string(), folder.string(), remote);
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Declared before the store, whose file lies inside it, so the folder is removed after the
    // store has closed.
    qm_test::TempDir temp;
    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    store::StoreHandle db = store::StoreHandle::open(temp.path() / "q.db").value();
    FakeGitHub gh;
    github::Account fake;
    github::Account untokened;
    std::mutex lock;
    std::map<InboxGroup, std::vector<Served>> served;
    std::map<InboxGroup, int> failing;
};

}  // namespace github_view_test
