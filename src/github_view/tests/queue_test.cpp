/*
 * Drives the review queue through a real view, a real store and real git clones, with GitHub and
 * the chat host replaced by fakes. A request opens a panel at once, then clones, reads the pull
 * request and writes a review row in the background, and finally hands the start to the host,
 * whose chat states decide when the next waiting request may go. Tests act inside a view update,
 * check what holds immediately, then run the app until idle and check the outcome. The fake host
 * records what it is told, so its lists are the main evidence.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "agent/notes/record_watches.h"
#include "agent/setup/installed.h"
#include "git/runner.h"
#include "github_view/inbox.h"
#include "github_view/pull_agents.h"
#include "github_view/queue.h"
#include "github_view/repositories.h"
#include "gui/testing/fake_services.h"
#include "pulls/clones.h"
#include "pulls/files_tab.h"
#include "pulls/tests/pulls_fixture.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "test_support/refused_settings.h"

namespace {

using namespace github_view;
using pulls_test::FakeGitHub;
using pulls_test::RecordedRequest;

// The chats behind the queue: every opened panel's review becomes a chat
// that works until the test says otherwise.
struct FakeChats {};

// Nothing here runs an agent. Calls are appended to public lists in the order they arrive, and a
// chat keeps its state until a test changes it with set_state.
class FakeHost : public ReviewChatHost {
public:
    explicit FakeHost(runtime::App& app) : chats(app.new_entity<FakeChats>()) {}

    // The panel id is the count after the push, so the first panel is 1 and no panel is 0.
    base::Result<std::uint64_t> open_review_chat(runtime::App&, const store::Project& project) override {
        opened.push_back(project.name);
        return opened.size();
    }
    // Chat ids follow the order of starts: the first is 101, the second 102. The Working state is
    // stored before the callback runs, so whoever learns the id can already ask for its state.
    void start_review_chat(runtime::App& app, std::uint64_t, const ReviewStart& start, std::string_view agent,
                           std::function<void(std::int64_t, runtime::App&)> stored) override {
        started.push_back(start);
        agents.emplace_back(agent);
        const auto chat = static_cast<std::int64_t>(100 + started.size());
        states[chat] = ChatState{ChatState::Kind::Working, ""};
        if (store_later)
            later.emplace_back(chat, std::move(stored));
        else
            stored(chat, app);
    }
    // The store's writer is busy at the start: each chat's id comes when
    // the test hands it on.
    bool store_later = false;
    // Holds each chat id with its callback, for a test to call by hand when store_later is set.
    // Until then the view has not been told which chat the review got.
    std::vector<std::pair<std::int64_t, std::function<void(std::int64_t, runtime::App&)>>> later;
    bool show_error(runtime::App&, std::uint64_t, std::string_view text) override {
        errors.emplace_back(text);
        return true;
    }
    // Empty unless a test sets cli_window, so reviews go to a structured chat by default. With a
    // value they go through send_review_to_cli instead.
    std::optional<std::uint64_t> review_cli_window(runtime::App&, std::uint64_t, std::string_view) override {
        return cli_window;
    }
    base::Result<std::int64_t> send_review_to_cli(runtime::App&, std::uint64_t, std::uint64_t, const ReviewStart& start,
                                                  std::string_view) override {
        typed.push_back(start);
        return cli_answer;
    }
    std::optional<std::uint64_t> cli_window;
    // Fails until a test puts a chat id here. The start is recorded in typed on either outcome, so
    // the review id can be read back after a failure too.
    base::Result<std::int64_t> cli_answer = base::fail("no program");
    std::vector<ReviewStart> typed;
    std::vector<std::string> errors;
    // A chat that was never started has no state, which is different from one that has finished.
    std::optional<ChatState> chat_state(const runtime::App&, std::int64_t, std::int64_t chat) const override {
        auto found = states.find(chat);
        if (found == states.end()) return std::nullopt;
        return found->second;
    }
    // The workspace id is ignored: all observers watch the one chats entity, so any state change
    // wakes them all. The counter lets a test see how often the view subscribed.
    std::optional<runtime::Subscription> observe_chats(runtime::App& app, std::int64_t,
                                                       std::function<void(runtime::App&)> changed) override {
        ++observed;
        return app.observe(chats, [changed](runtime::App& a) { changed(a); });
    }
    void show_chat(runtime::App&, std::int64_t chat) override { shown.push_back(chat); }
    // Joins title and text with a bar, so a notice without a title begins with "|". The expected
    // strings in the tests rely on that form.
    void notify(runtime::App&, NoticeKind, std::string_view title, std::string_view text) override {
        notices.push_back(fmt::format("{}|{}", title, text));
    }
    // The state is written before the notification, because observers read it back through
    // chat_state while they handle the change.
    void set_state(runtime::App& app, std::int64_t chat, ChatState::Kind kind, std::string text = {}) {
        states[chat] = {kind, std::move(text)};
        chats.update(app, [](FakeChats&, runtime::Context<FakeChats>& cx) { cx.notify(); });
    }

    runtime::Entity<FakeChats> chats;
    std::vector<std::string> opened;
    std::vector<ReviewStart> started;
    std::vector<std::string> agents;
    std::map<std::int64_t, ChatState> states;
    std::vector<std::int64_t> shown;
    std::vector<std::string> notices;
    int observed = 0;
};

// Each test gets its own upstream repository, fake host and view. The view starts with an empty
// inbox, and tests that need listed pull requests put them there directly.
class QueueTest : public pulls_test::PullsTest {
protected:
    void SetUp() override {
        pulls_test::PullsTest::SetUp();
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        git::set_search_path(git::SearchPath::OwnEnvironment);
        services.install(app);
        // The clones come from a local repository standing for GitHub,
        // which publishes each pull request's head under refs/pull/N/head.
        upstream = temp.mkdir("upstream");
        sh("git init -q -b main && echo a > a.txt && git add -A && git commit -q -m base", upstream);
        // Every head is one commit on top of main that adds its own file, so #4 brings f4.txt.
        // Numbers above 6 have no ref, which is how a test gets a fetch that fails.
        for (int n = 1; n <= 6; ++n)
            sh(fmt::format("git switch -q --detach main && echo {} > f{}.txt && git add -A && git commit -q -m "
                           "c{} && git update-ref refs/pull/{}/head HEAD && git switch -q main",
                           n, n, n, n),
               upstream);
        pulls::set_clone_address([this](const pulls::RepoKey&) { return "file://" + upstream.string(); });
        // The search finds nothing and GraphQL answers with an error, so no pull request or detail
        // reaches the inbox from these two.
        gh.on("GET", "/api/v3/search/issues",
              [](const RecordedRequest&) { return FakeGitHub::json(200, R"({"total_count":0,"items":[]})"); });
        gh.on_graphql(
            [](const RecordedRequest&) { return FakeGitHub::json(200, R"({"errors":[{"message":"down"}]})"); });
        // The host is made global before the view is created, and the first idle run lets the
        // view's opening requests finish so that they do not mix with a test's own.
        host = std::make_shared<FakeHost>(app);
        app.set_global(ReviewChats{host});
        model = GithubView::create(app, db, {});
        app.run_until_idle();
    }
    void TearDown() override {
        // The view goes before the base fixture is torn down. The clone address is then cleared
        // because its lambda captures this fixture and would outlive it.
        model.reset();
        pulls::set_clone_address(nullptr);
        pulls_test::PullsTest::TearDown();
    }

    // Runs the function inside an update of the view, so several queue calls in one function count
    // as a single change to whoever observes the view.
    template <class F>
    void on_view(F fn) {
        model->update(app, [&](GithubView& v, runtime::Context<GithubView>& cx) { fn(v, cx); });
    }
    const GithubView& view() const { return model->read(app); }
    // The host is the address the fake GitHub answers under, which the account in the store has to
    // match. Another owner gives a repository that no account covers.
    static PullKey key(std::uint64_t n, std::string owner = "octo") { return {"127.0.0.1", owner, "cat", n}; }
    // Empty when the queue has nothing to say about the pull request. A waiting, preparing or
    // working one has a text.
    std::optional<std::string> status_text(std::uint64_t n) const {
        auto status = queue::agent_status(view(), app, key(n));
        return status ? std::optional(status->text) : std::nullopt;
    }

    gui::testing::FakeServices services;
    std::filesystem::path upstream;
    std::shared_ptr<FakeHost> host;
    std::optional<runtime::Entity<GithubView>> model;
};

TEST_F(QueueTest, five_picked_start_three_in_key_order_and_the_others_wait_their_turn) {
    on_view([&](GithubView& v, auto& cx) {
        InboxPull listed{"127.0.0.1", {}};
        listed.pull.owner = "octo";
        listed.pull.name = "cat";
        listed.pull.number = 2;
        listed.pull.title = " From the list\n";
        v.inbox[InboxGroup::Authored].pulls = {listed};
        // Picked out of order on purpose. The picks are kept as a sorted set, so 1, 2 and 3 start
        // and 4 and 5 wait, whatever the order of the clicks.
        for (std::uint64_t n : {5, 1, 4, 2, 3}) queue::toggle_pick(v, key(n), true, cx);
        queue::review_picked(v, cx);
    });
    EXPECT_TRUE(view().picked.empty());
    EXPECT_EQ(view().starting.size(), 3u);
    // The title's leading blank stays, which gives two spaces after the number, and its line break
    // is gone.
    EXPECT_EQ(view().starting.at(key(2)).title, "Review #2  From the list") << "the inbox knows its title";
    EXPECT_EQ(view().starting.at(key(1)).title, "Review #1") << "nobody knows its title";
    EXPECT_EQ(status_text(1), "Cloning octo/cat 0s");
    EXPECT_EQ(status_text(4), "Waits its turn");
    EXPECT_EQ(std::vector<PullKey>(view().review_line.begin(), view().review_line.end()),
              (std::vector<PullKey>{key(4), key(5)}));
    EXPECT_FALSE(queue::under_way(view(), app, key(4))) << "waiting is not being under way";
    // The panels open before any cloning is done, so there is already a place to show progress or
    // a failure. The two waiting requests have none yet.
    EXPECT_EQ(host->opened, (std::vector<std::string>(3, "octo/cat")));

    app.run_until_idle();
    ASSERT_EQ(host->started.size(), 3u) << fmt::format("{}", fmt::join(host->notices, "; "));
    EXPECT_TRUE(view().starting.empty());
    EXPECT_EQ(view().review_line.size(), 2u) << "three chats work, so nobody else starts";
    EXPECT_EQ(status_text(1), "Reading the change");
    std::vector<std::string> titles;
    for (const ReviewStart& start : host->started) titles.push_back(start.title);
    // These titles come from GitHub's copy of each pull request. They replace the provisional ones
    // above, where #2 still had the title from the list.
    EXPECT_EQ(titles, (std::vector<std::string>{"Review #1: Change 1", "Review #2: Change 2", "Review #3: Change 3"}));
    auto row = store::get_review(db, host->started.front().review_id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->kind, "full");
    EXPECT_EQ((*row)->round, 1u);
    EXPECT_EQ(host->observed, 1) << "one observation per workspace";

    // Chat 102 belongs to #2. A chat that asks keeps its place: had it given it up, #4 would have
    // started here and the line would be empty after the next step, not one long.
    host->set_state(app, 102, ChatState::Kind::Asking);
    EXPECT_EQ(status_text(2), "Asks you something");
    host->set_state(app, 101, ChatState::Kind::Finished);
    // Checked without an idle run: the host's notification alone moves #4 from the line into
    // preparation. Numbers 2, 3 and 4 now fill the three places and #5 goes on waiting.
    EXPECT_EQ(view().review_line.size(), 1u) << "a finished chat frees its place for the front of the line";
    EXPECT_TRUE(view().starting.contains(key(4)));
    app.run_until_idle();
    ASSERT_EQ(host->started.size(), 4u);
    EXPECT_EQ(host->started.back().title, "Review #4: Change 4");
    EXPECT_EQ(status_text(5), "Waits its turn");
    // Two calls that must start nothing: one takes #5 out of the line, the other asks for #2,
    // whose chat is still waiting for an answer.
    on_view([&](GithubView& v, auto& cx) {
        queue::cancel_waiting(v, key(5), cx);
        queue::request_review(v, key(2), cx);
    });
    EXPECT_TRUE(view().review_line.empty());
    EXPECT_EQ(view().starting.size(), 0u) << "a pull request whose chat asks is under way: nothing to do";
}

TEST_F(QueueTest, a_review_chat_stored_after_its_start_is_bound_once_its_row_exists) {
    host->store_later = true;
    on_view([&](GithubView& v, auto& cx) { queue::request_review(v, key(1), cx); });
    app.run_until_idle();
    ASSERT_EQ(host->later.size(), 1u) << fmt::format("{}", fmt::join(host->notices, "; "));
    // The chat has been started, but without its stored id the queue has nothing to bind it to.
    // The binding must not be guessed before the callback brings the id.
    EXPECT_FALSE(view().review_chats.contains(key(1)));
    auto [chat, stored] = std::move(host->later.front());
    // Stands for the store finishing late. From here the queue can look up the chat's state, so
    // the status text changes to that of a working chat.
    stored(chat, app);
    ASSERT_TRUE(view().review_chats.contains(key(1)));
    EXPECT_EQ(view().review_chats.at(key(1)).chat, chat);
    EXPECT_EQ(status_text(1), "Reading the change");
}

TEST_F(QueueTest, a_start_that_fails_while_preparing_frees_its_place_for_the_next) {
    on_view([&](GithubView& v, auto& cx) {
        // #9 has no head to fetch, #10 belongs to a repository without an account.
        queue::request_reviews(v, {key(9), key(10, "other"), key(1), key(2)}, cx);
    });
    // Three of the four took the places in the order given, 9, 10 and 1, and #2 waits. Its later
    // start shows that a failed preparation gives its place back.
    EXPECT_EQ(view().review_line.size(), 1u);
    app.run_until_idle();
    ASSERT_EQ(host->notices.size(), 2u);
    EXPECT_TRUE(host->notices[0].starts_with("Reviews|Could not start the review of #9: fetching #9"))
        << host->notices[0];
    EXPECT_TRUE(host->notices[1].starts_with("Reviews|Could not start the review of #10: "));
    ASSERT_EQ(host->errors.size(), 2u) << "each chat left waiting hears its failure";
    // The same sentence goes to both: the notice for someone looking elsewhere and the panel that
    // was opened for the review.
    EXPECT_EQ("Reviews|" + host->errors[0], host->notices[0]);
    EXPECT_EQ("Reviews|" + host->errors[1], host->notices[1]);
    EXPECT_EQ(host->started.size(), 2u) << "#2 started once #9 had failed";
    EXPECT_TRUE(view().review_line.empty());
    // A failed fetch must leave no review row. The lookup itself succeeds and finds nothing, and
    // the two checks below tell these apart.
    auto none = store::previous_review(db, {"127.0.0.1", "octo", "cat", 9}, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST_F(QueueTest, a_review_asked_while_another_holds_the_database_is_refused_at_once_and_said) {
    // The review's workspace row is made without waiting on the writer.
    std::promise<void> held;
    std::promise<void> release;
    // The first promise reports that the connection is held, the second says when to let go. The
    // request is thus made while the other thread has the connection, without relying on sleeps.
    std::thread holder([&] {
        auto conn = db.lock_conn();
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    on_view([&](GithubView& v, auto& cx) { queue::request_review(v, key(1), cx); });
    // Released only after the request has returned, so the refusal cannot come from waiting the
    // holder out.
    release.set_value();
    holder.join();
    app.run_until_idle();
    ASSERT_FALSE(host->notices.empty());
    EXPECT_NE(host->notices.back().find("database is locked"), std::string::npos) << host->notices.back();
    // The refused request must leave no entry behind. One left here would make the pull request
    // look under way and would block the second attempt below.
    EXPECT_TRUE(view().starting.empty());
    EXPECT_TRUE(host->started.empty());

    on_view([&](GithubView& v, auto& cx) { queue::request_review(v, key(1), cx); });
    app.run_until_idle();
    EXPECT_EQ(host->started.size(), 1u) << "asked again, it starts";
}

TEST_F(QueueTest, the_progress_tick_redraws_each_second_while_a_start_runs_and_then_stops) {
    int redraws = 0;
    auto counting = app.observe(*model, [&] { ++redraws; });
    // No panel is given, and the start time is the app's own clock, which the test moves by hand.
    // The elapsed seconds are therefore exact.
    const StartingReview entry{std::nullopt, app.now(), "Review #1", "Checking out #1"};
    on_view([&](GithubView& v, auto& cx) {
        queue::set_starting(v, key(1), entry, cx);
        queue::set_starting(v, key(2), entry, cx);
    });
    EXPECT_FALSE(view().progress_tick.is_empty());
    // Two entries set in one update give one redraw.
    EXPECT_EQ(redraws, 1);
    app.advance_clock(std::chrono::seconds(7));
    // One tick serves both entries: the first redraw plus one for each of the 7 seconds makes 8.
    EXPECT_EQ(redraws, 8);
    EXPECT_EQ(status_text(1), "Checking out #1 7s");
    on_view([&](GithubView& v, auto& cx) {
        queue::set_starting(v, key(1), std::nullopt, cx);
        queue::set_starting(v, key(2), std::nullopt, cx);
    });
    // Removing the last entry does not stop the tick itself. The next cycle finds nothing to show
    // and ends it, so the clock has to move one more second.
    app.advance_clock(std::chrono::seconds(1));
    EXPECT_TRUE(view().progress_tick.is_empty()) << "the cycle that finds nothing ends the tick";
    // Counted after the tick has ended, so the redraws for removing the entries are already in.
    // Five more seconds must add none.
    const int settled = redraws;
    app.advance_clock(std::chrono::seconds(5));
    EXPECT_EQ(redraws, settled);
    StartingReview ahead = entry;
    // Starts 30 seconds in the future, so the elapsed time would be negative. It is shown as 0.
    ahead.since = app.now() + std::chrono::seconds(30);
    on_view([&](GithubView& v, auto& cx) { queue::set_starting(v, key(3), ahead, cx); });
    EXPECT_EQ(status_text(3), "Checking out #1 0s") << "a start ahead of the clock shows 0 seconds";
    EXPECT_FALSE(view().progress_tick.is_empty()) << "a later entry starts a new tick";
}

TEST_F(QueueTest, the_preparation_reads_two_linked_issues_and_words_its_note) {
    // Git does not record empty directories, so .claude never reaches the commit and .mcp.json is
    // the one settings file the note can name.
    sh("git switch -q --detach refs/pull/6/head && mkdir -p .claude && echo '{}' > .mcp.json && git add -A && "
       "git commit -q -m agent && git update-ref refs/pull/6/head HEAD && git switch -q main",
       upstream);
    // Committed to main after the head of #6 was made, so that head does not contain the file.
    // Rules named in the note must have come from the base side.
    sh("mkdir -p .quillmarch && echo 'Be kind.' > .quillmarch/review.md && git add -A && git commit -q -m rules",
       upstream);
    // One mentioned number turns out to be a pull request and the next cannot be read. Both still
    // count towards the limit of two, so #15 is not tried in their place.
    gh.on("GET", "/api/v3/repos/octo/cat/issues/12", [](const RecordedRequest&) {
        return FakeGitHub::json(200, R"({"number":12,"title":"A pull","state":"open","pull_request":{}})");
    });
    gh.on("GET", "/api/v3/repos/octo/cat/issues/16",
          [](const RecordedRequest&) { return FakeGitHub::error(403, "Resource not accessible by integration"); });
    // The lookup gives either a link or something else. Taking the link with std::get throws when
    // the account is missing, which ends the test there instead of going on with a wrong
    // repository.
    auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
    auto project = review_workspace(db, {"127.0.0.1", "octo", "cat"});
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, "octo/cat");
    github::PullRequest pull;
    pull.number = 6;
    pull.title = "Add login";
    pull.body = "Fixes #12 and resolves #16, closes #15.";
    pull.head.ref = "login";
    pull.base.ref = "main";
    // GitHub answers the pull request without this body; the caller's copy is used only when it cannot.
    auto started = start_review(db, {project->id, link, pull, review::review_template(db), "followup", "Codex"});
    ASSERT_TRUE(started) << started.error().with_causes();
    // The caller said "Add login", so "Change 6" shows which copy was used. It also means the
    // issue numbers in the caller's body play no part in this first start.
    EXPECT_EQ(started->title, "Review #6: Change 6") << "GitHub's copy of the pull request wins";
    EXPECT_TRUE(started->note.starts_with("Review of #6 \u201cChange 6\u201d (round 1, ")) << started->note;
    EXPECT_TRUE(
        started->note.ends_with(" With the repository's rules (.quillmarch/review.md). Took out the pull "
                                "request's agent settings so they cannot act on the agent: .mcp.json."))
        << started->note;
    auto row = store::get_review(db, started->review_id);
    EXPECT_EQ((*row)->kind, "full") << "a follow-up of a pull request never reviewed";
    for (const RecordedRequest& request : gh.requests())
        EXPECT_EQ(request.target.find("/issues/"), std::string::npos) << "the fake's body names no issue";

    // The caller's copy when GitHub cannot be read: its body's issues.
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/6",
          [](const RecordedRequest&) { return FakeGitHub::error(403, "Resource not accessible by integration"); });
    // The review made above has no findings, so there is nothing to double-check. The failure
    // comes after the linked issues were read, which the request list below depends on.
    auto again = start_review(db, {project->id, link, pull, review::review_template(db), "double_check", "Codex"});
    EXPECT_FALSE(again) << "a double-check with nothing open";
    if (!again) {
        EXPECT_EQ(again.error().with_causes(), "There are no open findings to double-check.");
    }
    // Collects over the whole test, but the loop above found no issue request after the first
    // start. Both entries therefore belong to the second.
    std::vector<std::string> issues;
    for (const RecordedRequest& request : gh.requests())
        if (request.target.find("/issues/") != std::string::npos) issues.push_back(request.target);
    EXPECT_EQ(issues,
              (std::vector<std::string>{"/api/v3/repos/octo/cat/issues/12", "/api/v3/repos/octo/cat/issues/16"}))
        << "the third mention is never read";
}

TEST_F(QueueTest, a_check_of_the_fixes_reads_its_review_back_and_with_nothing_pushed_reviews_in_full) {
    // No review has this id, so the request ends with a notice before any panel is opened. The bar
    // at its start means the notice has no title.
    on_view([&](GithubView& v, auto& cx) { queue::check_fixes(v, 777, cx); });
    app.run_until_idle();
    EXPECT_EQ(host->notices, (std::vector<std::string>{"|review not found"}));
    EXPECT_TRUE(host->opened.empty());

    auto project = review_workspace(db, {"127.0.0.1", "octo", "cat"});
    ASSERT_TRUE(project);
    // The command's output ends in a line break. It is stripped so that the stored commit equals
    // the head GitHub reports and the earlier review counts as up to date.
    std::string head = sh("git rev-parse refs/pull/3/head", upstream);
    while (!head.empty() && head.back() == '\n') head.pop_back();
    auto earlier =
        store::insert_review(db, project->id, {"127.0.0.1", "octo", "cat", 3}, "Change 3", head, "full", "Claude Code");
    ASSERT_TRUE(earlier);
    ASSERT_TRUE(store::finish_review(db, earlier->id, "Fine.", "approve", {}));
    on_view([&](GithubView& v, auto& cx) { queue::check_fixes(v, earlier->id, cx); });
    app.run_until_idle();
    ASSERT_EQ(host->started.size(), 1u) << fmt::format("{}", fmt::join(host->notices, "; "));
    EXPECT_EQ(host->started.front().title, "Review #3: Change 3");
    auto row = store::get_review(db, host->started.front().review_id);
    // The head has not moved since the earlier review, so there are no fixes to compare and the
    // whole change is reviewed again. It still counts as the next round, 2.
    EXPECT_EQ((*row)->kind, "full");
    EXPECT_EQ((*row)->round, 2u);
    EXPECT_TRUE(std::holds_alternative<RepoSelection>(view().selection)) << "the pull request shows in its panel";

    // While that review's chat works, another check says so and starts nothing.
    on_view([&](GithubView& v, auto& cx) { queue::check_fixes(v, earlier->id, cx); });
    app.run_until_idle();
    EXPECT_EQ(host->notices.back(),
              "Reviews|A review of #3 is under way already. Its row in the queue says how far it is.");
    EXPECT_EQ(host->started.size(), 1u);
}

TEST_F(QueueTest, a_repository_added_by_hand_is_checked_on_github_saved_once_shown_and_removable) {
    gh.on("GET", "/api/v3/repos/octo/cat", [](const RecordedRequest&) {
        return FakeGitHub::json(200, R"({"full_name":"octo/cat","default_branch":"main","private":false})");
    });
    gh.on("GET", "/api/v3/repos/octo/gone",
          [](const RecordedRequest&) { return FakeGitHub::error(403, "Resource not accessible by integration"); });
    // A name without a slash is refused while parsing, so the notice is there before any idle run.
    on_view([&](GithubView& v, auto& cx) {
        v.open_add_repo(cx);
        v.add_repo("octo", cx);
    });
    EXPECT_EQ(host->notices, (std::vector<std::string>{"|Type owner/name, or the repository's URL."}));
    on_view([&](GithubView& v, auto& cx) { v.add_repo("https://other.example/octo/cat", cx); });
    app.run_until_idle();
    EXPECT_EQ(host->notices.back(),
              "Could not add the repository|No GitHub account for other.example (Settings \u2192 GitHub).");
    on_view([&](GithubView& v, auto& cx) { v.add_repo("octo/gone", cx); });
    app.run_until_idle();
    EXPECT_TRUE(host->notices.back().starts_with("Could not add the repository|")) << host->notices.back();
    // Keeping the input open lets the user correct what was typed. It closes once an addition has
    // succeeded.
    EXPECT_TRUE(view().adding_repo) << "the input stays open after a failure";

    // The store refuses the list: the input stays open, nothing is added.
    auto refuse = [&](bool on) { qm_test::refuse_settings(db, on); };
    const auto selection_before = view().selection;
    // The refusal has to last through the idle run, because the list is saved after GitHub has
    // answered and not at the time of the call.
    refuse(true);
    on_view([&](GithubView& v, auto& cx) { v.add_repo("octo/cat", cx); });
    app.run_until_idle();
    refuse(false);
    EXPECT_TRUE(
        host->notices.back().starts_with("Could not add the repository|The list of repositories could not be saved: "))
        << host->notices.back();
    EXPECT_TRUE(view().adding_repo);
    EXPECT_EQ(view().selection, selection_before);
    EXPECT_FALSE(store::get_setting(db, repositories_setting));

    for (int twice = 0; twice < 2; ++twice) {
        on_view([&](GithubView& v, auto& cx) { v.add_repo("octo/cat.git", cx); });
        app.run_until_idle();
    }
    EXPECT_EQ(store::get_setting(db, repositories_setting), R"(["127.0.0.1/octo/cat"])");
    EXPECT_FALSE(view().adding_repo);
    const RepoKey cat{"127.0.0.1", "octo", "cat"};
    EXPECT_EQ(view().selection, GithubSelection(RepoSelection{cat}));
    on_view([&](GithubView& v, auto& cx) { v.remove_repo(cat, cx); });
    app.run_until_idle();
    // Removing the last repository saves an empty list. The setting itself stays, unlike before
    // the first addition, when there was none.
    EXPECT_EQ(store::get_setting(db, repositories_setting), "[]");
    EXPECT_EQ(view().selection, GithubSelection(InboxSelection{InboxGroup::ReviewRequested}))
        << "no workspace has it: back to the review requests";
}

TEST_F(QueueTest, a_review_of_a_chosen_kind_that_cannot_start_says_why_in_its_chat) {
    auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
    github::PullRequest pull;
    pull.number = 2;
    pull.title = "Change 2";
    // Goes straight to a start of a given kind, without the queue's request call. The first status
    // is the same, as both pass through the same preparation entry.
    on_view([&](GithubView& v, auto& cx) {
        queue::start_agent_review(v, link, pull, review::review_template(db), "double_check", cx);
    });
    EXPECT_EQ(status_text(2), "Cloning octo/cat 0s");
    app.run_until_idle();
    // Here the reason goes to the opened chat alone and no notice is sent, where a failed request
    // from the queue gives both.
    EXPECT_EQ(host->errors,
              (std::vector<std::string>{"Could not start the review: There are no open findings to double-check."}));
    EXPECT_TRUE(host->notices.empty());
    EXPECT_TRUE(view().starting.empty());
}

TEST_F(QueueTest, a_review_whose_agent_opens_as_its_program_goes_there_bound_and_announced) {
    auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
    auto project = review_workspace(db, {"127.0.0.1", "octo", "cat"});
    ASSERT_TRUE(project);
    // The chat needs a real row in the store, since its id is written into the review as its
    // session.
    auto chat = store::create_session(db, project->id, "Review #1", "claude");
    ASSERT_TRUE(chat);
    std::vector<std::int64_t> announced;
    // Collects the ids announced as changed, in order, so the end of the test can tell whether the
    // failed hand-over was announced too.
    auto heard = app.subscribe<agent::RecordChanged>(
        agent::ReviewRounds::global(app),
        [&](const agent::RecordChanged& changed, runtime::App&) { announced.push_back(changed.id); });
    host->cli_window = 1;
    // Runs one review to its end and returns its id from what the host was given. That works for a
    // failed answer as well, because the host records the start before answering.
    auto review = [&](std::uint64_t number) {
        github::PullRequest pull;
        pull.number = number;
        pull.title = fmt::format("Change {}", number);
        on_view([&](GithubView& v, auto& cx) {
            queue::start_agent_review(v, link, pull, review::review_template(db), "full", cx);
        });
        app.run_until_idle();
        EXPECT_FALSE(view().starting.contains(key(number)));
        EXPECT_TRUE(host->started.empty()) << "no structured chat";
        return host->typed.back().review_id;
    };

    host->cli_answer = chat->id;
    const std::int64_t bound = review(1);
    EXPECT_EQ(store::get_review(db, bound).value()->session_id, chat->id);
    ASSERT_TRUE(view().review_chats.contains(key(1)));
    EXPECT_EQ(view().review_chats.at(key(1)).chat, chat->id) << "the queue follows the program's chat";

    // The review row already exists when the program fails to start. It stays, without a session,
    // and the queue follows no chat for it.
    host->cli_answer = base::fail("Claude Code's CLI did not start");
    const std::int64_t unbound = review(2);
    EXPECT_EQ(store::get_review(db, unbound).value()->session_id, std::nullopt);
    EXPECT_FALSE(view().review_chats.contains(key(2)));
    EXPECT_EQ(announced, (std::vector<std::int64_t>{bound, unbound})) << "announced on either outcome";
}

TEST_F(QueueTest, a_review_round_change_reads_the_summaries_again_and_unticks_what_is_no_longer_listed) {
    on_view([&](GithubView& v, auto& cx) {
        InboxPull listed{"127.0.0.1", {}};
        listed.pull.owner = "octo";
        listed.pull.name = "cat";
        listed.pull.number = 5;
        v.inbox[InboxGroup::ReviewRequested].pulls = {listed};
        // Both are ticked although only #5 is listed. Ticking does not check the list; the untick
        // happens when the summaries are read again.
        queue::toggle_pick(v, key(5), true, cx);
        queue::toggle_pick(v, key(6), true, cx);
    });
    auto project = review_workspace(db, {"127.0.0.1", "octo", "cat"});
    ASSERT_TRUE(project);
    auto round =
        store::insert_review(db, project->id, {"127.0.0.1", "octo", "cat", 5}, "Change 5", "h", "full", "Codex");
    ASSERT_TRUE(round);
    store::PrFinding minor;
    minor.key = "a";
    minor.severity = "minor";
    minor.status = "open";
    store::PrFinding critical = minor;
    critical.key = "b";
    critical.severity = "critical";
    // Copied from the open critical one and then marked fixed. It must count neither as open nor
    // as one of the worst, so the result is 2 open with 1 critical among them.
    store::PrFinding judged = critical;
    judged.key = "c";
    judged.status = "fixed";
    ASSERT_TRUE(store::finish_review(db, round->id, "", "", {minor, critical, judged}));
    // The rows were written straight to the store, which the view does not notice. This
    // announcement makes it read the summaries again.
    agent::ReviewRounds::changed(round->id, app);
    app.run_until_idle();
    ASSERT_TRUE(view().summaries.contains(key(5)));
    const ReviewSummary& summary = view().summaries.at(key(5));
    EXPECT_EQ(summary.worst_severity, "critical");
    EXPECT_EQ(summary.open_findings, 2u);
    EXPECT_EQ(summary.worst_count, 1u);
    EXPECT_EQ(view().picked, (std::set<PullKey>{key(5)}));
}

TEST_F(QueueTest, a_pull_request_whose_comments_wait_unsent_is_not_listed_as_not_started) {
    on_view([&](GithubView& v, auto&) {
        for (std::uint64_t n : {5, 6}) {
            InboxPull listed{"127.0.0.1", {}};
            listed.pull.owner = "octo";
            listed.pull.name = "cat";
            listed.pull.number = n;
            v.inbox[InboxGroup::ReviewRequested].pulls.push_back(listed);
        }
    });
    auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
    // Saved under the pull request's own settings key, behind the view's back. The view learns of
    // it on the way back to the inbox below.
    ASSERT_TRUE(pulls::save_drafts(db, pulls::drafts_setting_key(link, 5), {pulls::Draft{"cat.c", 4, {}, "Why?"}}));
    // Back at the inbox from the pull request, the comment is known.
    on_view([&](GithubView& v, auto& cx) { v.show_repo({"127.0.0.1", "octo", "cat"}, cx); });
    on_view([&](GithubView& v, auto& cx) { v.select(InboxSelection{InboxGroup::ReviewRequested}, cx); });
    app.run_until_idle();
    EXPECT_EQ(view().unsent, (std::set<PullKey>{key(5)}));
    // The rows point into the view's inbox, so they hold only as long as that list is not changed.
    std::vector<const InboxPull*> rows;
    for (const InboxPull& entry : view().inbox.at(InboxGroup::ReviewRequested).pulls) rows.push_back(&entry);
    const queue::Sections shown = queue::sections(view(), app, InboxGroup::ReviewRequested, rows);
    // Two sections and no empty ones: those without rows are left out, so positions 0 and 1 are
    // the two expected here.
    ASSERT_EQ(shown.sections.size(), 2u);
    EXPECT_EQ(shown.sections[0].look.title, "Comments not sent yet");
    EXPECT_EQ(shown.sections[0].rows.at(0)->pull.number, 5u);
    EXPECT_EQ(shown.sections[1].look.title, "Not started");
    EXPECT_EQ(shown.not_started, (std::vector<PullKey>{key(6)})) << "only the untouched one is started in bulk";
}

TEST_F(QueueTest, a_walkthrough_is_round_zero_that_no_review_builds_on_and_a_question_names_its_lines) {
    auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
    github::PullRequest pull;
    pull.number = 4;
    pull.title = "Change 4";
    // Two layers: the outer one tells whether the callback ran at all, the inner one whether the
    // walkthrough succeeded. The message below words both cases.
    std::optional<base::Result<ReviewStart>> walked;
    on_view([&](GithubView& v, auto& cx) {
        queue::walkthrough(
            v, link, pull, [&](GithubView&, base::Result<ReviewStart> done, auto&) { walked = std::move(done); }, cx);
    });
    app.run_until_idle();
    ASSERT_TRUE(walked && *walked) << (walked ? walked->error().with_causes() : "never handed over");
    EXPECT_EQ((*walked)->title, "Walkthrough #4: Change 4");
    EXPECT_EQ((*walked)->note, "Walk me through #4 \u201cChange 4\u201d.");
    // This file exists only in the head of #4, so finding it shows that the folder holds the pull
    // request's state and not main's.
    EXPECT_TRUE(std::filesystem::exists((*walked)->folder / "f4.txt"));
    auto row = store::get_review(db, (*walked)->review_id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->kind, "walkthrough");
    // Round 0 keeps walkthroughs out of the count, so the first real review after one is still
    // round 1, as checked further down.
    EXPECT_EQ((*row)->round, 0u);
    EXPECT_EQ((*row)->agent, agent::default_agent(db).name);
    // Finished on purpose: an unfinished one might be passed over just for that, and the check
    // below is about its kind.
    ASSERT_TRUE(store::finish_review(db, (*walked)->review_id, "A tour.", "", {}));

    // A finished walkthrough is not the review a check of the fixes builds on.
    auto followup =
        start_review(db, {(*row)->project_id, link, pull, review::review_template(db), "followup", "Codex"});
    ASSERT_TRUE(followup) << followup.error().with_causes();
    EXPECT_TRUE(followup->note.starts_with("Review of #4")) << followup->note;
    EXPECT_EQ((*store::get_review(db, followup->review_id))->round, 1u);

    std::optional<base::Result<PullQuestion>> asked;
    on_view([&](GithubView& v, auto& cx) {
        queue::ask_about_lines(
            v, link, pull, {"f4.txt", 12, 12, "  Why this?\n"},
            [&](GithubView&, base::Result<PullQuestion> done, auto&) { asked = std::move(done); }, cx);
    });
    app.run_until_idle();
    ASSERT_TRUE(asked && *asked);
    EXPECT_EQ((*asked)->title, "f4.txt:12 in #4");
    EXPECT_EQ((*asked)->note, "About `f4.txt` lines 12-12: Why this?");
    EXPECT_NE((*asked)->prompt.find("f4.txt"), std::string::npos);

    // A view released before the copy is ready hands nothing over.
    bool handed = false;
    on_view([&](GithubView& v, auto& cx) {
        queue::walkthrough(
            v, link, pull, [&](GithubView&, base::Result<ReviewStart>, auto&) { handed = true; }, cx);
    });
    // Released after the request and before the idle run, so the preparation ends with no view to
    // report to. The callback must then not run.
    model.reset();
    app.run_until_idle();
    EXPECT_FALSE(handed);
}

TEST_F(QueueTest, a_second_opinion_goes_to_the_first_installed_agent_that_no_finding_names) {
    auto project = review_workspace(db, {"127.0.0.1", "octo", "cat"});
    ASSERT_TRUE(project);
    struct Case {
        const char* name;
        std::vector<std::string> finding_agents;
        std::vector<std::string_view> installed;
        std::string_view chosen;
    };
    // The agents in a finding are split at a comma followed by a space. In the last case
    // "Codex,Claude Code" is thus one unknown name, and Claude Code remains free to be chosen.
    const std::vector<Case> cases = {
        {"nothing reviewed before", {}, {"claude", "codex"}, "Claude Code"},
        {"the agents of the findings are passed over",
         {"Claude Code, Codex"},
         {"claude", "codex", "gemini"},
         "Gemini CLI"},
        {"every installed agent has reviewed", {"Claude Code", "Codex"}, {"claude", "codex"}, ""},
        {"a comma without a space names nobody", {"Codex,Claude Code"}, {"claude"}, "Claude Code"},
    };
    std::uint64_t number = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        if (!c.finding_agents.empty()) {
            // The round itself is always recorded under Claude Code, yet the last case still
            // chooses Claude Code. What rules an agent out is being named in a finding, not having
            // run the round.
            auto round = store::insert_review(db, project->id, {"127.0.0.1", "octo", "cat", std::int64_t(number)}, "t",
                                              "h", "full", "Claude Code");
            ASSERT_TRUE(round);
            std::vector<store::PrFinding> findings;
            for (const std::string& agents : c.finding_agents) {
                store::PrFinding finding;
                // Numbered by position, "f0" and "f1", so that the findings of one round have
                // different keys.
                finding.key = fmt::format("f{}", findings.size());
                finding.severity = "minor";
                finding.status = "open";
                finding.agents = agents;
                findings.push_back(std::move(finding));
            }
            ASSERT_TRUE(store::finish_review(db, round->id, "", "", findings));
        }
        agent::AgentRows rows;
        for (std::string_view id : c.installed) rows.push_back(agent::supported_agent(id));
        agent::installed_list().replace(rows);
        const agent::SupportedAgent* chosen = second_opinion_agent(db, key(number));
        // No agent left is a null pointer, shown here as an empty name so that it fits the table.
        EXPECT_EQ(chosen ? chosen->name : "", c.chosen);
    }

    // With nobody left, asking for one says so and opens nothing.
    agent::installed_list().replace({agent::supported_agent("claude"), agent::supported_agent("codex")});
    auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
    github::PullRequest pull;
    // Counting starts at 20 and goes up before each case, so 23 is the third, where every
    // installed agent is named in a finding.
    pull.number = 23;
    on_view([&](GithubView& v, auto& cx) {
        queue::start_agent_review(v, link, pull, review::review_template(db), "second", cx);
    });
    EXPECT_EQ(host->notices, (std::vector<std::string>{"|A second opinion needs another agent installed: every "
                                                       "installed agent has reviewed this pull request."}));
    EXPECT_TRUE(host->opened.empty());
    EXPECT_TRUE(view().starting.empty());
    // The list is shared beyond this fixture. Forgetting it keeps the agents set here from
    // reaching later tests.
    agent::installed_list().forget();
}

}  // namespace
