/*
 * Drives the pull-request panel from loading a list to opening a new pull request, against the
 * scripted replies and a real git repository. A test makes a panel, changes it inside an update,
 * runs the app so that the started work can finish, and then reads the panel's state. What is
 * asserted before that run is the state in between, such as loading or a busy form. Events and
 * notices from the panel gather in the fixture's vectors. Two tests use an app with background
 * threads, because they depend on replies that are still under way.
 */
#include <gtest/gtest.h>

#include "pulls/pulls_panel.h"
#include "pulls_fixture.h"
#include "store/kept_typing.h"

namespace {

using pulls::PullFilter;
using pulls::PullsPanel;

class PanelTest : public pulls_test::PullsTest {
protected:
    // Opens the repository anew on the same folder each time, which lets a test stand in for a
    // later start. The repository is run to idle before the panel is made, but the panel's own
    // first load is not, so callers run the app again.
    runtime::Entity<PullsPanel> make_local() {
        r = make_repo(repo);
        app.run_until_idle();
        auto made = PullsPanel::for_repo(app, {db}, r);
        listen(made);
        return made;
    }
    // Takes the host, owner and name directly, with no local repository behind it. The panel is
    // returned while still loading.
    runtime::Entity<PullsPanel> make_named() {
        auto made = PullsPanel::create(app, {db}, pulls::RemoteSource{"127.0.0.1", "octo", "cat"});
        listen(made);
        return made;
    }
    // Each member holds one subscription, so listening to a second panel replaces the handles of
    // the first. The vectors are not cleared and keep what came earlier.
    void listen(const runtime::Entity<PullsPanel>& made) {
        events_seen =
            app.subscribe<pulls::PullsEvent>(made, [this](const pulls::PullsEvent& e) { panel_events.push_back(e); });
        notices_seen = app.subscribe<repo::Notice>(made, [this](const repo::Notice& n) { notices.push_back(n); });
    }
    // The callable has run by the time this returns, so direct changes can be checked at once;
    // work it started still needs the app to run.
    template <class F>
    void on(const runtime::Entity<PullsPanel>& p, F&& fn) {
        p.update(app, [&](PullsPanel& panel, runtime::Context<PullsPanel>& cx) { fn(panel, cx); });
    }

    runtime::Entity<repo::Repo> r;
    std::vector<pulls::PullsEvent> panel_events;
    std::vector<repo::Notice> notices;
    runtime::Subscription events_seen;
    runtime::Subscription notices_seen;
};

TEST_F(PanelTest, a_loaded_list_counts_and_filters_by_the_signed_in_login) {
    {
        std::lock_guard guard(lock);
        // One pull for each outcome: 1 is by the login, 2 asks it for review, 3 asks a login that
        // differs only in case, and 4 has nothing to do with it.
        served = {{.number = 1, .author = "Me"},
                  {.number = 2, .reviewers = {"Me"}},
                  {.number = 3, .reviewers = {"me"}},
                  {.number = 4}};
    }
    auto panel = make_named();
    // Nothing has run yet, so this sees the load that creating the panel began.
    EXPECT_TRUE(panel.read(app).loading);
    app.run_until_idle();
    const PullsPanel& p = panel.read(app);
    EXPECT_FALSE(p.loading);
    ASSERT_NE(p.link(), nullptr);
    EXPECT_EQ(p.pulls.size(), 4u);
    EXPECT_EQ(p.login, "Me");
    // The login is passed in, so the same loaded list can also be filtered as if nobody were
    // signed in.
    auto numbers = [&](PullFilter f, std::optional<std::string> login) {
        std::vector<std::uint64_t> shown;
        for (const auto* pull : pulls::filtered_pulls(p.pulls, f, login)) shown.push_back(pull->number);
        return shown;
    };
    EXPECT_EQ(numbers(PullFilter::Open, p.login), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(numbers(PullFilter::Mine, p.login), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(numbers(PullFilter::ToReview, p.login), (std::vector<std::uint64_t>{2})) << "logins compare exactly";
    EXPECT_TRUE(numbers(PullFilter::Mine, std::nullopt).empty()) << "no login shows nothing";
    EXPECT_TRUE(numbers(PullFilter::ToReview, std::nullopt).empty());
    EXPECT_EQ(pulls::checks_word(p.checks.at(1)), "success");
    EXPECT_EQ(pulls::checks_word({}), "none");
    // One word stands for the whole set: pending outweighs success, and failure outweighs pending.
    EXPECT_EQ(pulls::checks_word({pulls_test::check_in("success"), pulls_test::check_in("pending")}), "pending");
    EXPECT_EQ(pulls::checks_word({pulls_test::check_in("pending"), pulls_test::check_in("failure")}), "failure");
}

TEST_F(PanelTest, only_the_newest_of_two_loads_is_applied) {
    // Real background threads, so that the slow first load ends after the
    // second one.
    runtime::TestApp threaded(runtime::TestApp::Options{.background_threads = 2});
    add_open(3);
    list_delay_ms = 300;
    // Gives the two loads different outcomes, three pulls for the first and an error for the
    // second, so the final state tells which one was applied.
    fail_list_from = 2;
    auto panel = PullsPanel::create(threaded, {db}, pulls::RemoteSource{"127.0.0.1", "octo", "cat"});
    threaded.run_until([&] { return list_requests == 1; });
    list_delay_ms = 0;
    panel.update(threaded, [](PullsPanel& p, auto& cx) { p.reload(cx); });
    threaded.run_until([&] { return !panel.read(threaded).loading; });
    // Goes on running after loading has ended, so that the slow first reply can still arrive.
    // Without this the empty list below could merely mean that it was not there yet.
    threaded.run_until_idle();
    EXPECT_EQ(list_requests, 2) << "both loads ran";
    const PullsPanel& p = panel.read(threaded);
    EXPECT_TRUE(p.pulls.empty()) << "the first load's list was never applied";
    ASSERT_TRUE(p.list_error);
    EXPECT_NE(p.list_error->find("Resource not accessible"), std::string::npos);
}

TEST_F(PanelTest, the_list_shows_before_its_checks_which_fill_in_as_they_arrive) {
    runtime::TestApp threaded(runtime::TestApp::Options{.background_threads = 2});
    add_open(3);
    // Set before the panel exists, so that the first check request is already held. The fixture
    // lets go after about two seconds, and the look at the empty checks has to come before that.
    hold_checks = true;
    auto panel = PullsPanel::create(threaded, {db}, pulls::RemoteSource{"127.0.0.1", "octo", "cat"});
    threaded.run_until([&] { return !panel.read(threaded).loading; });
    EXPECT_EQ(panel.read(threaded).pulls.size(), 3u);
    EXPECT_TRUE(panel.read(threaded).checks.empty()) << "the list did not wait for the checks";
    hold_checks = false;
    // Waits for one entry per pull, since the end of loading says nothing about the checks.
    threaded.run_until([&] { return panel.read(threaded).checks.size() == 3; });
    ASSERT_EQ(panel.read(threaded).checks.size(), 3u);
    EXPECT_EQ(pulls::checks_word(panel.read(threaded).checks.at(2)), "success");
}

TEST_F(PanelTest, a_failed_refresh_keeps_the_list_and_a_problem_keeps_everything) {
    add_open(2);
    // The repository has no remote yet, so the first load ends in a problem before there is a list
    // to ask for.
    auto panel = make_local();
    app.run_until_idle();
    EXPECT_EQ(std::get<pulls::panel_state::Problem>(panel.read(app).state).error.kind,
              pulls::RepoError::Kind::NoGitHubRemote);

    set_remote("origin", remote_url);
    on(panel, [](PullsPanel& p, auto& cx) { p.reload(cx); });
    app.run_until_idle();
    ASSERT_EQ(panel.read(app).pulls.size(), 2u);

    // The remote and the account still resolve here and only the list request is refused, so the
    // failure shows up in list_error.
    list_fails = true;
    on(panel, [](PullsPanel& p, auto& cx) { p.reload(cx); });
    app.run_until_idle();
    EXPECT_EQ(panel.read(app).pulls.size(), 2u);
    EXPECT_TRUE(panel.read(app).list_error);
    // The checks go although the pulls they belonged to stay.
    EXPECT_TRUE(panel.read(app).checks.empty());

    // No account is saved for this host, so the load stops at the account, and the error carries
    // the host's name.
    sh("git remote set-url origin https://ghe.example/octo/cat.git");
    on(panel, [](PullsPanel& p, auto& cx) { p.reload(cx); });
    app.run_until_idle();
    EXPECT_EQ(std::get<pulls::panel_state::Problem>(panel.read(app).state).error,
              (pulls::RepoError{pulls::RepoError::Kind::NoAccount, "ghe.example"}));
    EXPECT_EQ(panel.read(app).pulls.size(), 2u) << "the list stays behind a problem";
}

TEST_F(PanelTest, an_open_asked_while_loading_waits_for_the_ready_panel) {
    add_open(2);
    auto panel = make_named();
    // The app has not run since the panel was made, so there is no link to open with and the
    // number is set aside in pending_open.
    on(panel, [](PullsPanel& p, auto& cx) { p.open(cx, 2); });
    EXPECT_EQ(panel.read(app).pending_open, 2u);
    EXPECT_FALSE(panel.read(app).pull_view);
    app.run_until_idle();
    on(panel, [](PullsPanel& p, auto& cx) { p.open_pending(cx); });
    ASSERT_TRUE(panel.read(app).pull_view);
    // A copy of the handle, not of the view: the comparison below asks whether it is still the
    // same entity, which a view rebuilt for the same number would not be.
    const auto first = *panel.read(app).pull_view;
    EXPECT_EQ(first.read(app).number, 2u);
    on(panel, [](PullsPanel& p, auto& cx) { p.open(cx, 2); });
    EXPECT_TRUE(*panel.read(app).pull_view == first) << "the number shown already changes nothing";
}

TEST_F(PanelTest, the_pull_view_s_requests_leave_with_the_link_it_was_opened_with) {
    add_open(1);
    auto panel = make_named();
    app.run_until_idle();
    on(panel, [](PullsPanel& p, auto& cx) { p.open(cx, 1); });
    app.run_until_idle();
    auto view = *panel.read(app).pull_view;
    // The actions are called on the view, but the test listens to the panel, so what arrives below
    // has been passed on by the panel together with its link.
    view.update(app, [](pulls::PullView& v, auto& cx) {
        v.review(cx);
        v.address_reviews(cx);
    });
    // The app is not run in between: both events have arrived when update returns, in the order of
    // the calls.
    ASSERT_EQ(panel_events.size(), 2u);
    const auto& request = std::get<pulls::pulls_event::Request>(panel_events[0]);
    EXPECT_EQ(std::get<pulls::pull_action::Review>(request.action).kind, "full");
    EXPECT_EQ(std::get<pulls::pull_action::Review>(request.action).pull.number, 1u);
    EXPECT_EQ(request.link->owner, "octo");
    EXPECT_TRUE(std::holds_alternative<pulls::pull_action::AddressReviews>(
        std::get<pulls::pulls_event::Request>(panel_events[1]).action));

    // With one pull the list is a single page, so one reload is exactly one more request.
    const int before = list_requests;
    view.update(app, [](pulls::PullView& v, auto& cx) { v.back(cx); });
    app.run_until_idle();
    EXPECT_FALSE(panel.read(app).pull_view);
    EXPECT_EQ(list_requests, before + 1) << "going back reloads the list";
}

TEST_F(PanelTest, the_form_proposes_a_title_and_the_default_base_unless_one_was_typed) {
    // Each slash, hyphen and underscore becomes one space and runs are not joined, which is why
    // "fix--crash" keeps two spaces.
    EXPECT_EQ(pulls::proposed_title("feature/add-login_page"), "feature add login page");
    EXPECT_EQ(pulls::proposed_title("fix--crash"), "fix  crash");
    write("a.txt", "a\n");
    // The commit makes main a real branch before the switch, and the form later finds it as the
    // default base.
    commit_all();
    sh("git switch -q -c feature/add-login_page");
    set_remote("origin", remote_url);
    auto panel = make_local();
    app.run_until_idle();
    EXPECT_TRUE(panel.read(app).can_open_new(app));
    on(panel, [](PullsPanel& p, auto& cx) { p.open_form(cx); });
    // The title is there as soon as the form opens, while the base is only checked after the app
    // has run.
    EXPECT_EQ(panel.read(app).form->title, "feature add login page");
    EXPECT_FALSE(panel.read(app).can_open_new(app)) << "an open form hides New";
    app.run_until_idle();
    EXPECT_EQ(panel.read(app).form->base, "main") << "no origin/HEAD: the local main";

    // The base is typed before the app runs, so the default that is looked up in the meantime
    // arrives after it and must not replace it.
    on(panel, [](PullsPanel& p, auto& cx) {
        p.open_form(cx);
        p.form->base = "develop";
    });
    app.run_until_idle();
    EXPECT_EQ(panel.read(app).form->base, "develop") << "a typed base is kept";

    on(panel, [](PullsPanel& p, auto& cx) {
        // Spaces alone count as no base, so create_pull ends in a notice.
        p.form->base = "  ";
        p.create_pull(cx);
    });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, "Say which branch it goes into first.");

    auto named = make_named();
    on(named, [](PullsPanel& p, auto& cx) { p.open_form(cx); });
    EXPECT_FALSE(named.read(app).form) << "a named repository has no form";
}

}  // namespace

namespace {

TEST_F(PanelTest, opening_a_pull_request_pushes_the_branch_creates_it_and_opens_it) {
    write("a.txt", "a\n");
    commit_all();
    sh("git switch -q -c feature/door");
    write("door.txt", "d\n");
    commit_all("door");
    set_remote("origin", remote_url);
    const auto bare = temp.mkdir("bare.git");
    sh("git init -q --bare", bare);
    // Only the push address changes. The fetch address still names the fake, by which the panel
    // finds its account, while git pushes into the bare repository.
    sh("git remote set-url --push origin " + git_test::shell_quote(bare.string()));
    std::string sent;
    // Shares its path with the list, and the method tells them apart. The handler writes to sent
    // by reference, so sent has to live until the request is answered.
    gh.on("POST", "/api/v3/repos/octo/cat/pulls", [&](const auto& request) {
        sent = request.body;
        return pulls_test::FakeGitHub::json(201, pulls_test::pull_json({.number = 9, .head = "feature/door"}));
    });
    auto panel = make_local();
    app.run_until_idle();
    on(panel, [](PullsPanel& p, auto& cx) { p.open_form(cx); });
    app.run_until_idle();
    on(panel, [](PullsPanel& p, auto& cx) {
        // The spaces around the title are there to be trimmed: "Door" is sent, while the body
        // keeps its final newline.
        p.form->title = "  Door  ";
        p.form->body = "Opens it.\n";
        p.set_draft(cx, true);
        p.create_pull(cx);
        // Checked inside the update, so the form is marked busy before any push or request has
        // finished.
        EXPECT_EQ(p.form->busy, "Opening\u2026");
    });
    app.run_until_idle();
    // The command prints a line only if the bare repository has the branch, so output means that
    // the push arrived.
    EXPECT_FALSE(sh("git --git-dir=" + git_test::shell_quote(bare.string()) + " branch --list feature/door").empty())
        << "a branch without an upstream is pushed first";
    const base::Json body = base::Json::parse(sent);
    EXPECT_EQ(body["head"], "feature/door");
    EXPECT_EQ(body["base"], "main");
    EXPECT_EQ(body["title"], "Door");
    EXPECT_EQ(body["body"], "Opens it.\n");
    EXPECT_EQ(body["draft"], true);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().message, "Opened #9");
    EXPECT_FALSE(panel.read(app).form) << "the form closes";
    ASSERT_TRUE(panel.read(app).pull_view);
    // The 9 comes from the reply to the POST; the served list is empty in this test.
    EXPECT_EQ(panel.read(app).pull_view->read(app).number, 9u);
}

}  // namespace

namespace {

TEST_F(PanelTest, a_typed_form_is_back_on_its_branch_at_the_next_start_until_the_pull_request_is_opened) {
    using namespace std::chrono_literals;
    write("a.txt", "a\n");
    commit_all();
    sh("git switch -q -c feature/door");
    write("door.txt", "d\n");
    commit_all("door");
    set_remote("origin", remote_url);
    const auto bare = temp.mkdir("bare.git");
    sh("git init -q --bare", bare);
    sh("git remote set-url --push origin " + git_test::shell_quote(bare.string()));
    int posts = 0;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls", [&](const auto&) {
        // The first attempt is refused and the second accepted, so one form goes through both
        // outcomes.
        if (++posts == 1) return pulls_test::FakeGitHub::json(422, R"({"message":"Validation Failed"})");
        return pulls_test::FakeGitHub::json(201, pulls_test::pull_json({.number = 9, .head = "feature/door"}));
    });
    auto panel = make_local();
    app.run_until_idle();
    on(panel, [&](PullsPanel& p, auto& cx) {
        p.open_form(cx);
        p.form->title = "Door";
        p.form->body = "Opens it.\n";
        p.form->base = "develop";
        // The fields are set directly on the form here, so the test itself has to ask for them to
        // be kept.
        p.keep_form(app);
    });
    // Keeping finishes apart from the call that asks for it. Without the wait, the next panel
    // could read the store before the text is in it.
    ASSERT_TRUE(store::finish_keeping_typed(10s));

    // The next start, on the same branch and then on another.
    auto next = make_local();
    app.run_until_idle();
    on(next, [](PullsPanel& p, auto& cx) { p.open_form(cx); });
    app.run_until_idle();
    EXPECT_EQ(next.read(app).form->title, "Door");
    EXPECT_EQ(next.read(app).form->body, "Opens it.\n");
    EXPECT_EQ(next.read(app).form->base, "develop") << "not replaced by the default base";
    // The same folder on another branch: the kept text must not turn up in a form opened there.
    sh("git switch -q -c other");
    auto elsewhere = make_local();
    app.run_until_idle();
    on(elsewhere, [](PullsPanel& p, auto& cx) { p.open_form(cx); });
    EXPECT_EQ(elsewhere.read(app).form->body, "");
    // The first branch has to be current again before the form is sent, and the app runs so that
    // the switch can be noticed.
    sh("git switch -q feature/door");
    app.run_until_idle();

    // Refused by GitHub it stays kept; opened, it is forgotten.
    const auto key = "pulls.new." + repo.string();
    on(next, [](PullsPanel& p, auto& cx) {
        p.form->base = "main";
        p.keep_form(cx.app());
        p.create_pull(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(posts, 1);
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // The refused attempt leaves the text in the store, and the form stays open for the second
    // attempt below.
    EXPECT_EQ(store::kept_typed(db, key).at("body"), "Opens it.\n");
    on(next, [](PullsPanel& p, auto& cx) { p.create_pull(cx); });
    app.run_until_idle();
    ASSERT_EQ(posts, 2);
    // Forgetting is waited for in the same way as keeping, so that the store is read after it.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    EXPECT_TRUE(store::kept_typed(db, key).empty());
}

TEST_F(PanelTest, an_agent_writes_the_form_s_description_from_the_branch_against_its_base) {
    write("a.txt", "a\n");
    commit_all();
    sh("git switch -q -c door");
    set_remote("origin", remote_url);
    // Puts origin/main at the first commit without a fetch. It has to come before door.txt is
    // committed, so that the branch differs from its base by that file alone.
    sh("git update-ref refs/remotes/origin/main HEAD");
    write("door.txt", "door\n");
    commit_all();
    auto panel = make_local();
    app.run_until_idle();
    std::string asked;
    // Stands in for the agent: it records the prompt and answers with a fenced, quoted text, so
    // both wrappings have to come off. It writes to asked by reference, which therefore has to
    // outlive the task.
    auto writer = std::make_shared<const repo::MessageWriter>(
        [&](std::string prompt, std::filesystem::path, runtime::App&) -> runtime::Task<base::Result<std::string>> {
            asked = prompt;
            co_return std::string("```markdown\n\"It opens and shuts.\"\n```");
        });
    on(panel, [&](PullsPanel& p, auto& cx) {
        p.open_form(cx);
        // Three attempts in one update: without a writer, with a blank base, and with both in
        // place. Only the third marks the form busy and reaches the writer.
        p.write_description(cx);
        EXPECT_FALSE(p.form->busy) << "no writer: no button and nothing to do";
        p.describe = writer;
        p.form->base = " ";
        p.write_description(cx);
        EXPECT_FALSE(p.form->busy) << "no base";
        p.form->base = "main";
        p.write_description(cx);
        EXPECT_EQ(p.form->busy, "Writing\u2026");
    });
    app.run_until_idle();
    // This notice comes from the attempt with the blank base; the one that succeeded added none
    // after it.
    EXPECT_EQ(notices.back().message, "Say which branch it goes into first.");
    EXPECT_TRUE(asked.starts_with("Write a pull request description in Markdown for these changes")) << asked;
    EXPECT_NE(asked.find("Files:\n door.txt"), std::string::npos) << asked;
    EXPECT_NE(asked.find("```diff\ndiff --git a/door.txt"), std::string::npos) << asked;
    // A reference into the panel's own form, so it holds only while that form stays open.
    const pulls::NewPullForm& form = *panel.read(app).form;
    EXPECT_FALSE(form.busy);
    EXPECT_EQ(form.title, "door") << "the title stays as the form proposed it";
    EXPECT_EQ(form.body, "It opens and shuts.") << "without the fence and the quotes";
}

}  // namespace
