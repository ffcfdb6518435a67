/*
 * Drives the issues view through a fake GitHub: listing, filtering, assigning, commenting and
 * opening new issues, including what survives refusals, lost answers and a restart. User actions
 * run inside update(), and their replies take effect once run_until_idle() runs, so a check inside
 * the callback sees the state between request and answer. The request handlers record what was
 * sent and share that record with the test bodies under a mutex. Unsent words are followed through
 * the view, the form and the settings store, and a new view on the same database plays the
 * restarted program.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/json.h"
#include "pulls/issues_view.h"
#include "pulls_fixture.h"
#include "repo/notice.h"
#include "store/kept_typing.h"
#include "store/settings.h"

namespace {

using pulls::IssuesView;
using pulls_test::FakeGitHub;
using namespace std::chrono_literals;

// Gives each label the same colour, since the search tests depend on its name alone.
github::Issue issue(std::uint64_t number, std::string title, std::vector<std::string> labels = {}) {
    github::Issue i;
    i.number = number;
    i.title = std::move(title);
    for (std::string& name : labels) i.labels.push_back({std::move(name), "ff0000"});
    return i;
}

TEST(IssuesSearch, a_query_matches_the_title_the_number_with_its_sign_or_a_label_in_list_order) {
    // "12" finds 12, 120 and 312 by number, 7 by title and 8 by label. With the sign, "#12" is
    // part of "#12" and "#120" but not of "#312"; 312 still matches, through its title "Fix #12
    // again".
    const std::vector<github::Issue> issues = {issue(12, "Crash on start"),    issue(120, "Slow"),
                                               issue(312, "Fix #12 again"),    issue(7, "Issue 12 is back"),
                                               issue(8, "Docs", {"Needs-12"}), issue(9, "UPPER case")};
    auto numbers = [&](std::string_view query) {
        std::vector<std::uint64_t> out;
        for (const github::Issue* i : pulls::matching_issues(issues, query)) out.push_back(i->number);
        return out;
    };
    EXPECT_EQ(numbers("12"), (std::vector<std::uint64_t>{12, 120, 312, 7, 8}));
    EXPECT_EQ(numbers("#12"), (std::vector<std::uint64_t>{12, 120, 312}));
    // A query of blanks counts as no query and keeps the whole list.
    EXPECT_EQ(numbers("   ").size(), issues.size());
    EXPECT_EQ(numbers("upper CASE"), (std::vector<std::uint64_t>{9}));
    EXPECT_EQ(numbers("needs"), (std::vector<std::uint64_t>{8}));
    EXPECT_EQ(pulls::empty_issues_text(github::IssueFilter::AssignedToMe), "No open issue is assigned to you.");
}

// Keeps a small GitHub state for issue #3: the PATCH handler rewrites its assignees and the GET
// handler serves them back, so a test can tell a fresh read from a stale one.
class IssuesViewTest : public pulls_test::PullsTest {
protected:
    void SetUp() override {
        pulls_test::PullsTest::SetUp();
        // One list with the three shapes that matter: no pull_request field (#3), an object in it
        // (#4) and an explicit null (#5). Only the object marks a pull request.
        gh.on("GET", "/api/v3/repos/octo/cat/issues", [this](const github::testing::RecordedRequest& r) {
            std::lock_guard guard(lock);
            asked.push_back(r.target);
            return FakeGitHub::json(
                200, R"([{"number":3,"title":"Door sticks","state":"open","user":{"login":"ann"},"assignees":[]},)"
                     R"({"number":4,"title":"A pull","state":"open","user":{"login":"bo"},"pull_request":{"url":"x"}},)"
                     R"({"number":5,"title":"Kept","state":"open","user":{"login":"cy"},"pull_request":null}])");
        });
        // Builds the reply at request time, so a read after a PATCH shows the assignees that PATCH
        // left.
        gh.on("GET", "/api/v3/repos/octo/cat/issues/3", [this](const auto&) {
            std::lock_guard guard(lock);
            return FakeGitHub::json(200, std::string(R"({"number":3,"title":"Door sticks","state":"open",)") +
                                             R"("user":{"login":"ann"},"assignees":)" + assignees + "}");
        });
        gh.on("GET", "/api/v3/repos/octo/cat/issues/3/comments",
              FakeGitHub::json(200, R"([{"id":1,"user":{"login":"bo"},"body":"Same here"}])"));
        gh.on("PATCH", "/api/v3/repos/octo/cat/issues/3", [this](const github::testing::RecordedRequest& r) {
            std::lock_guard guard(lock);
            // Parsing and dumping again removes differences in spacing, so tests can compare the
            // recorded bodies as text. A body that does not parse is recorded as null.
            patched.push_back(base::parse_json(r.body).value_or(base::Json()).dump());
            base::Json users = base::Json::array();
            const base::Json body = base::parse_json(r.body).value_or(base::Json());
            for (const auto& login : body["assignees"]) users.push_back({{"login", login}});
            assignees = users.dump();
            // The answer leaves out the assignees on purpose of the checks below: the new ones can
            // only be learnt by reading the issue again.
            return FakeGitHub::json(200, R"({"number":3,"title":"Door sticks","state":"open","user":{"login":"ann"}})");
        });
        gh.on("GET", "/api/v3/repos/octo/cat/issues/9",
              FakeGitHub::json(200, R"({"number":9,"title":"New one","state":"open","user":{"login":"Me"}})"));
        gh.on("GET", "/api/v3/repos/octo/cat/issues/9/comments", FakeGitHub::json(200, "[]"));
        gh.on("POST", "/api/v3/repos/octo/cat/issues", [this](const github::testing::RecordedRequest& r) {
            std::lock_guard guard(lock);
            posted.push_back(base::parse_json(r.body).value_or(base::Json()).dump());
            return FakeGitHub::json(201, R"({"number":9,"title":"New one","state":"open","user":{"login":"Me"}})");
        });
    }
    runtime::Entity<IssuesView> open() {
        auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
        auto made = IssuesView::create(app, db, link);
        // Subscribes before the loop runs, so notices raised by the first load are collected too.
        // A second open() replaces this handle, and notices then come from the newer view.
        seen = app.subscribe<repo::Notice>(made, [this](const repo::Notice& n) { notices.push_back(n.message); });
        app.run_until_idle();
        return made;
    }
    // Runs fn on the view, then lets every reply it caused arrive. Expectations inside fn see the
    // state before any answer; those after act() see the settled state.
    template <class F>
    void act(const runtime::Entity<IssuesView>& view, F fn) {
        view.update(app, [&](IssuesView& v, auto& cx) { fn(v, cx); });
        app.run_until_idle();
    }

    // Held by the handlers and the tests around asked, patched, posted and assignees. A test must
    // not hold it while the loop runs, because a handler would then wait for it and the reply
    // would never come.
    std::mutex lock;
    std::vector<std::string> asked;
    std::vector<std::string> patched;
    std::vector<std::string> posted;
    // JSON text rather than a list: it is pasted unquoted into the reply for #3, so it has to
    // remain a valid array.
    std::string assignees = "[]";
    std::vector<std::string> notices;
    runtime::Subscription seen;
};

TEST_F(IssuesViewTest, the_list_drops_pull_requests_and_each_filter_asks_github_for_its_own_issues) {
    auto view = open();
    ASSERT_EQ(view.read(app).issues.size(), 2u);
    EXPECT_EQ(view.read(app).issues[0].number, 3u);
    EXPECT_EQ(view.read(app).issues[1].number, 5u) << "a null pull_request is an issue";
    // Both calls come before any answer. The first asks GitHub; the second finds the filter
    // already selected. With the load done by open() that makes two requests, and asked[1] belongs
    // to the filter.
    act(view, [](IssuesView& v, auto& cx) {
        v.set_filter(cx, github::IssueFilter::AssignedToMe);
        v.set_filter(cx, github::IssueFilter::AssignedToMe);
    });
    std::lock_guard guard(lock);
    ASSERT_EQ(asked.size(), 2u) << "the selected filter asks nothing again";
    EXPECT_NE(asked[1].find("assignee=Me"), std::string::npos) << asked[1];
}

TEST_F(IssuesViewTest,
       an_open_issue_is_assigned_to_me_and_taken_off_again_and_a_submitted_form_opens_a_new_one_with_its_assignees) {
    auto view = open();
    act(view, [](IssuesView& v, auto& cx) { v.open_issue(cx, v.issues[0]); });
    ASSERT_TRUE(view.read(app).open);
    EXPECT_EQ(view.read(app).open->comments.size(), 1u);
    // The second call arrives while busy is set and sends nothing: the block adds a single entry
    // to patched.
    act(view, [](IssuesView& v, auto& cx) {
        v.assign_to_me(cx);
        EXPECT_EQ(v.busy, "Assigning");
        v.assign_to_me(cx);
    });
    // The login is compared without regard to case, "me" against GitHub's "Me".
    EXPECT_TRUE(pulls::assigned_to(view.read(app).open->issue, "me")) << "the issue was read again";
    // The same call works as a switch. With Me now assigned, it sends the list without Me, which
    // here is empty.
    act(view, [](IssuesView& v, auto& cx) { v.assign_to_me(cx); });
    {
        // The braces end the guard before the next act(), whose handlers need the same mutex.
        std::lock_guard guard(lock);
        EXPECT_EQ(patched, (std::vector<std::string>{R"({"assignees":["Me"]})", R"({"assignees":[]})"}));
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"Assigned to you", "No longer assigned to you"}));

    // A new issue comes from the form's submit; the view releases the form
    // and tells the issue it made, staying on the one the user is on.
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", FakeGitHub::json(200, R"([{"login":"ann"},{"login":"Me"}])"));
    // act() returns nothing, so the form comes out through this captured optional.
    std::optional<runtime::Entity<pulls::IssueForm>> form;
    act(view, [&](IssuesView& v, auto& cx) { form = v.open_issue_form(cx); });
    ASSERT_EQ(view.read(app).form, form);
    form->update(app, [](pulls::IssueForm& f, auto& cx) {
        // bo is toggled twice and drops out. Me precedes ann in the request because capitals sort
        // first in byte order.
        for (const char* login : {"ann", "bo", "Me", "bo"}) f.toggle_assignee(cx, login);
        f.title = "New one";
        f.body = " It sticks.\n";
        f.submit(cx);
    });
    // form->update() does not run the loop. This call carries the submit event to the view, then
    // its POST and the answer.
    app.run_until_idle();
    {
        std::lock_guard guard(lock);
        // The text comparison also fixes the order of the fields, title, body, assignees, besides
        // the trimmed body.
        EXPECT_EQ(posted,
                  (std::vector<std::string>{R"({"title":"New one","body":"It sticks.","assignees":["Me","ann"]})"}));
    }
    EXPECT_FALSE(view.read(app).form);
    ASSERT_TRUE(view.read(app).open);
    EXPECT_EQ(view.read(app).open->issue.number, 3u);
    EXPECT_EQ(notices.back(), "Opened issue #9");

    // A form replaced by another is no longer answered.
    std::optional<runtime::Entity<pulls::IssueForm>> first;
    // With nothing typed in the first form, the second call makes another one. After a refused
    // send, by contrast, the next test gets the same form back.
    act(view, [&](IssuesView& v, auto& cx) {
        first = v.open_issue_form(cx);
        v.open_issue_form(cx);
    });
    // The test's own handle keeps the replaced form alive, so it can still submit. The view does
    // not act on it, and posted stays at one entry.
    first->update(app, [](pulls::IssueForm& f, auto& cx) {
        f.title = "Lost";
        f.submit(cx);
    });
    app.run_until_idle();
    std::lock_guard guard(lock);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(IssuesViewTest, what_github_did_not_take_stays_in_the_issue_form_and_the_comment_box_until_it_does) {
    auto view = open();
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", FakeGitHub::json(200, R"([{"login":"ann"},{"login":"Me"}])"));
    struct Row {
        const char* what;
        std::string reason;
    };
    const Row rows[] = {
        {"the issue form", "title is too long"},
        {"the comment box", "body is too long"},
    };
    // The order of the rows matters: the form row expects no issue to be open, while the comment
    // row opens #3.
    for (const Row& row : rows) {
        const bool form_row = std::string_view(row.what) == "the issue form";
        // Atomic because the handler reads it while serving a request and the test changes it. The
        // handlers hold it by reference, so no later round may post to the path of an earlier one.
        std::atomic<bool> refuse = true;
        std::optional<runtime::Entity<pulls::IssueForm>> form;
        int done = 0;
        // Declared outside the branch so that the subscription lasts through the second send,
        // where done has to reach 1.
        runtime::Subscription closed;
        if (form_row) {
            gh.on("POST", "/api/v3/repos/octo/cat/issues", [&](const github::testing::RecordedRequest&) {
                if (refuse) return FakeGitHub::validation_failed({row.reason});
                return FakeGitHub::json(201, R"({"number":9,"title":"New one","state":"open","user":{"login":"Me"}})");
            });
            act(view, [&](IssuesView& v, auto& cx) { form = v.open_issue_form(cx); });
            closed = app.subscribe<pulls::IssueFormDone>(*form, [&](const pulls::IssueFormDone&) { ++done; });
            form->update(app, [](pulls::IssueForm& f, auto& cx) {
                f.toggle_assignee(cx, "ann");
                f.title = "New one";
                f.body = "It sticks.";
                f.submit(cx);
                // submit() sets sending itself, before any reply, so the next call meets a form
                // whose first request is still unanswered.
                EXPECT_TRUE(f.sending);
                f.submit(cx);
            });
        } else {
            gh.on("POST", "/api/v3/repos/octo/cat/issues/3/comments", [&](const github::testing::RecordedRequest&) {
                if (refuse) return FakeGitHub::validation_failed({row.reason});
                return FakeGitHub::json(201, R"({"id":7,"user":{"login":"Me"},"body":"Me too"})");
            });
            act(view, [](IssuesView& v, auto& cx) { v.open_issue(cx, v.issues[0]); });
            act(view, [](IssuesView& v, auto& cx) {
                v.comment_text = " Me too ";
                v.send_comment(cx);
            });
        }
        app.run_until_idle();
        // The two rows report a refusal in different places: the comment through a notice, the
        // form through its own failure text.
        if (!form_row) {
            ASSERT_FALSE(notices.empty()) << row.what;
            EXPECT_NE(notices.back().find(row.reason), std::string::npos) << row.what << ": " << notices.back();
        }
        if (form_row) {
            ASSERT_EQ(view.read(app).form, form) << "the view keeps the form";
            const pulls::IssueForm& f = form->read(app);
            EXPECT_FALSE(f.sending);
            ASSERT_TRUE(f.failure);
            EXPECT_NE(f.failure->find(row.reason), std::string::npos) << *f.failure;
            EXPECT_EQ(f.title, "New one");
            EXPECT_EQ(f.body, "It sticks.");
            EXPECT_EQ(f.chosen, (std::set<std::string>{"ann"}));
            EXPECT_EQ(done, 0);
            EXPECT_FALSE(view.read(app).open) << "no issue was opened";
            // Its dialog closed, + New brings the same form back, filled.
            std::optional<runtime::Entity<pulls::IssueForm>> again;
            // The form still holds the user's text, so the view hands back the same entity instead
            // of an empty one.
            act(view, [&](IssuesView& v, auto& cx) { again = v.open_issue_form(cx); });
            EXPECT_EQ(again, form);
        } else {
            // The box keeps the blanks around the words, so a failed send leaves the text exactly
            // as typed.
            EXPECT_EQ(view.read(app).comment_text, " Me too ");
        }

        // The second attempt retypes nothing. It can only succeed with what the view and the form
        // kept from the first.
        refuse = false;
        if (form_row) {
            form->update(app, [](pulls::IssueForm& f, auto& cx) { f.submit(cx); });
        } else {
            act(view, [](IssuesView& v, auto& cx) { v.send_comment(cx); });
        }
        app.run_until_idle();
        if (form_row) {
            EXPECT_FALSE(view.read(app).form);
            EXPECT_EQ(done, 1);
            EXPECT_FALSE(form->read(app).failure);
            // No issue was open when the form was sent, so the new one is shown. When the user is
            // already on another issue, the view stays there and only a notice tells of #9.
            ASSERT_TRUE(view.read(app).open);
            EXPECT_EQ(view.read(app).open->issue.number, 9u);
        } else {
            EXPECT_EQ(view.read(app).comment_text, "");
            EXPECT_EQ(notices.back(), "Comment posted");
        }
    }
}

TEST_F(IssuesViewTest, a_comment_being_written_stays_in_its_box_when_a_new_issue_is_opened_meanwhile) {
    auto view = open();
    std::optional<runtime::Entity<pulls::IssueForm>> form;
    act(view, [&](IssuesView& v, auto& cx) {
        v.open_issue(cx, v.issues[0]);
        form = v.open_issue_form(cx);
    });
    // The loop is not run after this submit, so the typing that follows falls between the request
    // and its answer.
    form->update(app, [](pulls::IssueForm& f, auto& cx) {
        f.title = "New one";
        f.submit(cx);
    });
    // The user types on #3 while the new issue is being opened.
    view.update(app, [](IssuesView& v, auto& cx) { v.set_comment_text(cx, "Half a thou"); });
    app.run_until_idle();
    ASSERT_TRUE(view.read(app).open);
    EXPECT_EQ(view.read(app).open->issue.number, 3u);
    EXPECT_EQ(view.read(app).comment_text, "Half a thou");
    EXPECT_EQ(notices.back(), "Opened issue #9");

    // Built by hand because the list reply never contains #9.
    github::Issue made = issue(9, "New one");
    // Leaving an issue puts its words aside under its number, and opening it brings them back.
    // Typing on #9 therefore does not disturb the text of #3.
    act(view, [&](IssuesView& v, auto& cx) {
        v.open_issue(cx, made);
        v.set_comment_text(cx, "On the new one");
        v.open_issue(cx, v.issues[0]);
    });
    EXPECT_EQ(view.read(app).comment_text, "Half a thou");
    // Sent from #3 after leaving it, the comment leaves only #3's box once GitHub has it.
    gh.on("POST", "/api/v3/repos/octo/cat/issues/3/comments",
          FakeGitHub::json(201, R"({"id":7,"user":{"login":"Me"},"body":"Half a thou"})"));
    // Closing in the same update means the answer finds no issue open. The send has to remember
    // that it belongs to #3 in order to clear the right entry.
    view.update(app, [](IssuesView& v, auto& cx) {
        v.send_comment(cx);
        v.close_issue(cx);
    });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).unsent_comments.contains(3));
    ASSERT_TRUE(view.read(app).unsent_comments.contains(9));
    EXPECT_EQ(view.read(app).unsent_comments.at(9), "On the new one");
}

TEST_F(IssuesViewTest, comments_not_sent_come_back_after_a_restart_and_a_sent_one_does_not) {
    {
        // The view's handle ends with this block while db stays, which stands in for quitting and
        // starting again.
        auto view = open();
        act(view, [](IssuesView& v, auto& cx) {
            v.open_issue(cx, v.issues[0]);
            v.set_comment_text(cx, "Typed on #3");
            v.open_issue(cx, v.issues[1]);
            v.set_comment_text(cx, "Typed on #5");
        });
    }
    // The store's words are kept whatever was stored by hand beside them.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // The key carries host, owner and repository, so each repository has its own unsent comments.
    const std::string key = "issues.unsent.127.0.0.1/octo/cat";
    // If nothing was stored this becomes null, which turns into an object on the first assignment.
    // The comparison below would then miss both comments and fail.
    auto stored = base::parse_json(store::get_setting(db, key).value_or("")).value_or(base::Json());
    // Two kinds of bad entry: a key that is no issue number, and a numeric key whose value is not
    // text. Both have to be skipped without losing #3 and #5.
    stored["x"] = "not a number";
    stored["7"] = 42;
    ASSERT_TRUE(store::set_setting(db, key, stored));

    auto again = open();
    EXPECT_EQ(again.read(app).unsent_comments,
              (std::map<std::uint64_t, std::string>{{3, "Typed on #3"}, {5, "Typed on #5"}}));
    gh.on("POST", "/api/v3/repos/octo/cat/issues/3/comments",
          FakeGitHub::json(201, R"({"id":7,"user":{"login":"Me"},"body":"Typed on #3"})"));
    act(again, [](IssuesView& v, auto& cx) {
        v.open_issue(cx, v.issues[0]);
        EXPECT_EQ(v.comment_text, "Typed on #3");
        v.send_comment(cx);
    });
    // Opened right after the send without waiting for the store, and still the comment on #3 must
    // be gone already.
    auto third = open();
    EXPECT_EQ(third.read(app).unsent_comments, (std::map<std::uint64_t, std::string>{{5, "Typed on #5"}}));
}

TEST_F(IssuesViewTest, an_issue_and_a_comment_written_while_github_cannot_be_reached_are_kept) {
    std::optional<runtime::Entity<pulls::IssueForm>> form;
    // The server stops: its address answers nothing any more.
    {
        // A second server is started only to obtain an address and is stopped at once, so requests
        // to that address find nobody listening.
        std::optional<github::testing::FakeGitHub> stopped;
        stopped.emplace();
        account.api_url = stopped->api_base();
        stopped.reset();
    }
    // Saved before the view is made, because account_repo() looks the account up in db.
    ASSERT_TRUE(github::save_accounts(db, {account}));
    auto down =
        IssuesView::create(app, db, std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat")));
    app.run_until_idle();
    act(down, [](IssuesView& v, auto& cx) {
        // The list could not be loaded, so there is no issue to pick from it; a bare number is
        // enough to open one.
        github::Issue shown;
        shown.number = 3;
        v.open_issue(cx, shown);
    });
    act(down, [&](IssuesView& v, auto& cx) { form = v.open_issue_form(cx); });
    form->update(app, [](pulls::IssueForm& f, auto& cx) {
        f.title = "Door sticks";
        f.body = "Since Monday.";
        f.submit(cx);
    });
    // The comment is sent right after the form's submit, so both failures are handled by the same
    // view, and neither may clear the other's text.
    act(down, [](IssuesView& v, auto& cx) {
        v.comment_text = "Same here.";
        v.send_comment(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(down.read(app).form, form);
    ASSERT_TRUE(form->read(app).failure);
    EXPECT_EQ(form->read(app).title, "Door sticks");
    EXPECT_EQ(form->read(app).body, "Since Monday.");
    EXPECT_EQ(down.read(app).comment_text, "Same here.");
}

TEST_F(IssuesViewTest, a_comment_and_an_issue_github_stored_before_a_502_are_on_it_once_after_the_resend) {
    // GitHub stores each first post, then answers 502; it lists what it has.
    struct Taken {
        std::mutex lock;
        std::vector<std::string> comments;
        std::vector<std::pair<std::string, std::string>> issues;
    };
    // Shared by value with the handlers, so the record lives as long as any handler that uses it.
    const auto taken = std::make_shared<Taken>();
    gh.on("POST", "/api/v3/repos/octo/cat/issues/3/comments", [taken](const github::testing::RecordedRequest& r) {
        std::lock_guard guard(taken->lock);
        taken->comments.push_back(base::parse_json(r.body).value()["body"].get<std::string>());
        // The size is taken after the push, so the first comment is stored and answered with 502.
        // A second post would be accepted and show up as a duplicate in the final count.
        return taken->comments.size() == 1 ? FakeGitHub::error(502, "Bad Gateway")
                                           : FakeGitHub::json(201, R"({"id":8,"user":{"login":"Me"},"body":"x"})");
    });
    gh.on("GET", "/api/v3/repos/octo/cat/issues/3/comments", [taken](const github::testing::RecordedRequest&) {
        std::lock_guard guard(taken->lock);
        base::Json list = base::Json::array();
        for (const std::string& body : taken->comments)
            list.push_back({{"id", 8}, {"user", {{"login", "Me"}}}, {"body", body}});
        return FakeGitHub::json(200, list.dump());
    });
    gh.on("POST", "/api/v3/repos/octo/cat/issues", [taken](const github::testing::RecordedRequest& r) {
        const base::Json sent = base::parse_json(r.body).value();
        std::lock_guard guard(taken->lock);
        taken->issues.emplace_back(sent["title"].get<std::string>(), sent["body"].get<std::string>());
        // Each post gets a 502, even a repeated one. The form can therefore only succeed by
        // finding its issue in GitHub's list.
        return FakeGitHub::error(502, "Bad Gateway");
    });
    // Takes the place of the list from SetUp. It starts out empty and shows the issue as soon as
    // the POST handler has stored it.
    gh.on("GET", "/api/v3/repos/octo/cat/issues", [taken](const github::testing::RecordedRequest&) {
        std::lock_guard guard(taken->lock);
        base::Json list = base::Json::array();
        for (const auto& [title, body] : taken->issues)
            list.push_back(
                {{"number", 9}, {"title", title}, {"body", body}, {"state", "open"}, {"user", {{"login", "Me"}}}});
        return FakeGitHub::json(200, list.dump());
    });
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", FakeGitHub::json(200, "[]"));

    auto view = open();
    github::Issue three;
    three.number = 3;
    act(view, [&](IssuesView& v, auto& cx) { v.open_issue(cx, three); });
    std::optional<runtime::Entity<pulls::IssueForm>> form;
    act(view, [&](IssuesView& v, auto& cx) { form = v.open_issue_form(cx); });
    // Round 0 stores both texts and loses the answers. Round 1 sends the same texts again, and
    // they must be recognised as already there.
    for (int round = 0; round < 2; ++round) {
        // Cleared so that notices[0] is this round's answer to the comment, which act() finishes
        // before the form is submitted.
        notices.clear();
        act(view, [](IssuesView& v, auto& cx) {
            v.comment_text = "Me too.";
            v.send_comment(cx);
        });
        form->update(app, [](pulls::IssueForm& f, auto& cx) {
            f.title = "It sticks";
            f.body = "Since Monday.";
            f.submit(cx);
        });
        app.run_until_idle();
        if (round == 0) {
            ASSERT_FALSE(notices.empty());
            EXPECT_EQ(notices[0],
                      "GitHub failed while taking the comment on #3, so whether it was posted is not known (GitHub "
                      "returned 502: Bad Gateway). It is kept, and sending it again first looks on GitHub for it.");
            EXPECT_EQ(view.read(app).comment_text, "Me too.");
            ASSERT_TRUE(form->read(app).failure);
            EXPECT_TRUE(form->read(app).failure->starts_with("GitHub failed while taking the new issue on octo/cat"))
                << *form->read(app).failure;
        } else {
            // Finding the earlier comment on GitHub counts as a successful send: the same notice
            // appears and the box is emptied.
            EXPECT_EQ(notices[0], "Comment posted");
            EXPECT_EQ(view.read(app).comment_text, "");
            EXPECT_FALSE(form->read(app).failure);
            EXPECT_FALSE(view.read(app).form) << "the issue GitHub had is the form's answer";
        }
    }
    // A size of one for both shows that the second round posted neither again.
    std::lock_guard guard(taken->lock);
    EXPECT_EQ(taken->comments, std::vector<std::string>{"Me too."}) << "one comment on GitHub";
    EXPECT_EQ(taken->issues.size(), 1u) << "one issue on GitHub";
}

TEST_F(IssuesViewTest, a_new_issue_typed_and_not_opened_is_back_in_its_form_after_a_quit_and_gone_once_opened) {
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", FakeGitHub::json(200, R"([{"login":"ann"},{"login":"Me"}])"));
    using pulls::IssueForm;
    // Opens the form the way the user does and returns its handle, which stays valid after the
    // view passed in has gone.
    auto typed_form = [&](const runtime::Entity<IssuesView>& view) {
        std::optional<runtime::Entity<IssueForm>> form;
        act(view, [&](IssuesView& v, auto& cx) { form = v.open_issue_form(cx); });
        return *form;
    };
    {
        auto view = open();
        auto form = typed_form(view);
        form.update(app, [](IssueForm& f, auto& cx) {
            // The pointer to member picks the field to write. All three go through the same call,
            // yet only title and body are expected back after the restart.
            f.set_text(cx, &IssueForm::title, "Door sticks");
            f.set_text(cx, &IssueForm::body, "Since Monday,\nevery morning.");
            f.set_text(cx, &IssueForm::filter, "an");
        });
    }
    // What the quit road waits for before the program ends.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    auto again = open();
    auto form = typed_form(again);
    EXPECT_EQ(form.read(app).title, "Door sticks");
    EXPECT_EQ(form.read(app).body, "Since Monday,\nevery morning.");
    EXPECT_EQ(form.read(app).filter, "") << "the people search is no typed text to keep";

    form.update(app, [](IssueForm& f, auto& cx) { f.submit(cx); });
    app.run_until_idle();
    EXPECT_EQ(notices.back(), "Opened issue #9");
    // The removal has to reach the store as well; the third view reads what is kept there.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // The view is a temporary that ends with this statement. The returned handle alone keeps the
    // form readable for the checks.
    auto third = typed_form(open());
    EXPECT_EQ(third.read(app).title, "") << "an opened issue leaves nothing kept";
    EXPECT_EQ(third.read(app).body, "");
}

}  // namespace
