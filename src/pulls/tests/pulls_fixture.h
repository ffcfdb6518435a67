/*
 * Answers the pull-request API from an in-memory list, so that a test decides what the models read
 * and when. SetUp points the stores, the account and the remote URL at the fake. From then on
 * route picks a reply by path, and list_page cuts the served pulls into pages that link to one
 * another. Tests steer this while requests are being answered: the list is read and changed under
 * lock, and the switches and counters are atomics.
 */
#pragma once

// The pull-request models against real git and the scripted GitHub: a
// repository in a temporary folder whose remote points at the fake's host,
// an account saved for that host with its token in a memory keyring, the
// copies location in the temporary folder, and a fake that serves a list of
// open pull requests with their checks, pages of 100 as GitHub sends them.

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "github/accounts.h"
#include "github/checks.h"
#include "github/testing/fake_github.h"
#include "pulls/load.h"
#include "repo/tests/repo_fixture.h"
#include "store/credentials.h"
#include "store/paths.h"

namespace pulls_test {

using github::testing::FakeGitHub;
using github::testing::FakeReply;
using github::testing::RecordedRequest;

inline github::Check check_in(std::string state, std::string name = "build") {
    github::Check check;
    check.name = std::move(name);
    check.state = std::move(state);
    return check;
}

// Forty hex digits, padded with zeros: 1 gives thirty-nine zeros and a 1, and 999999, the base
// commit in pull_json, ends in f423f. Different numbers therefore have different commits.
inline std::string sha_of(std::uint64_t number) { return fmt::format("{:040x}", number); }

// The fields are written out independently of one another: setting merged does not change state,
// so a merged pull needs both set.
struct FakePull {
    std::uint64_t number = 0;
    std::string title{};
    std::string author = "someone";
    std::string head = "topic";
    std::string state = "open";
    bool draft = false;
    bool merged = false;
    std::vector<std::string> reviewers{};
    std::vector<std::string> labels{};
};

// Text goes in without JSON escaping, so titles, logins, labels and branch names must hold no
// quote or backslash. An empty title becomes "Change 4" for number 4.
inline std::string pull_json(const FakePull& p) {
    std::vector<std::string> reviewers;
    for (const auto& r : p.reviewers) reviewers.push_back(fmt::format(R"({{"login":"{}"}})", r));
    std::vector<std::string> labels;
    for (const auto& l : p.labels) labels.push_back(fmt::format(R"({{"name":"{}","color":"0e8a16"}})", l));
    return fmt::format(
        R"({{"number":{},"title":"{}","state":"{}","draft":{},"merged":{},"user":{{"login":"{}"}},)"
        R"("html_url":"https://github.example/octo/cat/pull/{}","head":{{"ref":"{}","sha":"{}","label":""}},)"
        R"("base":{{"ref":"main","sha":"{}","label":""}},"labels":[{}],"requested_reviewers":[{}]}})",
        p.number, p.title.empty() ? fmt::format("Change {}", p.number) : p.title, p.state, p.draft, p.merged, p.author,
        p.number, p.head, sha_of(p.number), sha_of(999999), fmt::join(labels, ","), fmt::join(reviewers, ","));
}

// Over the repository model's fixture, or over one built on it.
template <class Base = repo_test::RepoTest>
class PullsTestOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        ::setenv("QUILLMARCH_DATA_DIR", this->temp.mkdir("data").c_str(), 1);
        ASSERT_TRUE(store::set_copies_location(this->temp.mkdir("copies")));
        // Comes before save_credential below, so that the token goes to the memory backend and not
        // to whichever one was set before.
        store::set_credential_backend(credentials);
        account = github::Account{"fake", "127.0.0.1", "Me", gh.api_base()};
        ASSERT_TRUE(github::save_accounts(db, {account}));
        ASSERT_TRUE(store::save_credential("github:fake", "ghp_token"));
        gh.otherwise([this](const RecordedRequest& request) { return route(request); });
        remote_url = fmt::format("http://127.0.0.1:{}/octo/cat.git", gh.port());
    }
    // The backend is set through a free function and would outlast the test, so it is taken back
    // here.
    void TearDown() override {
        store::set_credential_backend(nullptr);
        Base::TearDown();
    }

    // Numbering goes on from the length of the list: 3 on an empty list gives 1 to 3, and 2 more
    // give 4 and 5. Numbers stay unique as long as the list already runs from 1 without gaps.
    void add_open(std::size_t count) {
        std::lock_guard guard(lock);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t n = served.size() + 1;
            served.push_back({.number = n});
        }
    }

    std::optional<FakeReply> route(const RecordedRequest& request) {
        // Without a '?' find returns npos, and substr then keeps the whole target.
        std::string path = request.target.substr(0, request.target.find('?'));
        if (path == "/api/v3/user") {
            if (user_fails) return FakeGitHub::error(500, "Server Error");
            return FakeGitHub::json(200, R"({"login":"Me","id":1})");
        }
        // The first path is the list by owner and name; the second is the form that the next links
        // from list_page use. Both count as list requests.
        if (path == "/api/v3/repos/octo/cat/pulls" || path == "/api/v3/repositories/1/pulls") {
            // The count includes this request, so fail_list_from = 2 lets the first through and
            // refuses the second. A refusal skips list_page and so carries no list delay.
            const int asked = ++list_requests;
            if (list_fails || (fail_list_from && asked >= fail_list_from))
                return FakeGitHub::error(403, "Resource not accessible by integration");
            return list_page(request.target);
        }
        // Any one pull request reads as open with nothing around it.
        const std::string one = "/api/v3/repos/octo/cat/pulls/";
        if (path.starts_with(one)) {
            const std::string rest = path.substr(one.size());
            // "9" is the pull itself, while "9/files" falls through to an empty array. The number
            // is not looked up in served, so a pull that was never added can be read too.
            if (rest.find('/') == std::string::npos)
                return FakeGitHub::json(200, pull_json({.number = std::stoull(rest)}));
            return FakeGitHub::json(200, "[]");
        }
        if (path.starts_with("/api/v3/repos/octo/cat/issues/")) return FakeGitHub::json(200, "[]");
        const std::string commits = "/api/v3/repos/octo/cat/commits/";
        if (path.starts_with(commits)) {
            // Held back while a test says so, and for two seconds at most.
            for (int waited = 0; hold_checks && waited < 400; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Counted once the hold is over, and for check runs and statuses alike.
            ++checks_read;
            if (path.ends_with("/check-runs"))
                return FakeGitHub::json(
                    200, R"({"total_count":1,"check_runs":[{"id":7,"name":"build","status":"completed",)"
                         R"("conclusion":"success","html_url":"","details_url":"","app":{"slug":"github-actions"}}]})");
            return FakeGitHub::json(200, R"({"state":"success","statuses":[]})");
        }
        return std::nullopt;
    }

    // With 250 pulls, page 2 holds indexes 100 to 199 and links to page 3, which holds the last 50
    // and no link. Exactly 100 pulls make one page, and a page past the end is an empty array.
    FakeReply list_page(const std::string& target) {
        std::size_t page = 1;
        // The ampersand matters: "page=" alone would also match inside "per_page=100".
        if (auto at = target.find("&page="); at != std::string::npos) page = std::stoul(target.substr(at + 6));
        std::lock_guard guard(lock);
        std::vector<std::string> items;
        for (std::size_t i = (page - 1) * 100; i < std::min(served.size(), page * 100); ++i)
            items.push_back(pull_json(served[i]));
        std::optional<std::string> next;
        if (page * 100 < served.size())
            next = gh.url(fmt::format("/api/v3/repositories/1/pulls?state=open&per_page=100&page={}", page + 1));
        FakeReply reply = FakeGitHub::page(fmt::format("[{}]", fmt::join(items, ",")), next);
        reply.delay = std::chrono::milliseconds(list_delay_ms.load());
        return reply;
    }

    // Both arguments reach the shell unquoted, so they must hold no spaces or shell characters.
    void set_remote(const std::string& name, const std::string& url) { this->sh("git remote add " + name + " " + url); }

    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    // Member initialisers run after the base is constructed and before SetUp, so the temporary
    // folder is already there.
    store::StoreHandle db = store::StoreHandle::open(this->temp.path() / "q.db").value();
    FakeGitHub gh;
    github::Account account;
    std::string remote_url;

    // Guards served. A test that assigns the list directly has to take it as well.
    std::mutex lock;
    std::vector<FakePull> served;
    std::atomic<bool> list_fails = false;
    std::atomic<bool> user_fails = false;
    std::atomic<int> checks_read = 0;
    std::atomic<int> list_requests = 0;
    // The list request of this count and every later one fail; 0 for none.
    std::atomic<int> fail_list_from = 0;
    std::atomic<int> list_delay_ms = 0;
    std::atomic<bool> hold_checks = false;
};

using PullsTest = PullsTestOn<>;

}  // namespace pulls_test
