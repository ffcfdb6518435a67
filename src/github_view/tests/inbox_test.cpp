/*
 * Tests the inbox at three levels: the search over accounts and workspace folders, the plain
 * functions that parse, filter and word things, and a view that refreshes itself inside a test
 * app. The search tests call search_inbox directly and look at its result. The refresh tests
 * change the scripted replies, move the app's clock by a period and read the notifications or the
 * view's state. Order counts there: a view's first result is the baseline for what is new, so the
 * app runs until idle before the lists change.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "github_view/folder_size.h"
#include "github_view/inbox.h"
#include "gui/testing/fake_services.h"
#include "inbox_fixture.h"
#include "pulls/accounts_page.h"
#include "pulls/copies.h"
#include "runtime/test_app.h"
#include "store/projects.h"
#include "store/reviews.h"
#include "store/settings.h"

namespace {

using namespace github_view;
using github_view_test::FakeGitHub;
using github_view_test::InboxTest;
using github_view_test::RecordedRequest;
using github_view_test::Served;

// Takes the pointers that a view's inbox_pulls returns after filtering; the overload below takes
// the unfiltered list of a search result. Both keep the order, which the tests compare.
std::vector<std::uint64_t> numbers(const std::vector<const InboxPull*>& pulls) {
    std::vector<std::uint64_t> out;
    for (const InboxPull* entry : pulls) out.push_back(entry->pull.number);
    return out;
}

std::vector<std::uint64_t> numbers(const std::vector<InboxPull>& pulls) {
    std::vector<std::uint64_t> found;
    for (const auto& p : pulls) found.push_back(p.pull.number);
    return found;
}

// The account without a token goes first, so its message is already in each group when the second
// account's answer arrives. That lets one run show both rules: a success leaves the message
// standing, a failure overwrites it.
TEST_F(InboxTest, every_account_is_searched_and_each_failure_shows_in_its_group) {
    EXPECT_TRUE(search_inbox({{}, {}, db}).groups.empty()) << "no account, no group";

    save({untokened, fake});
    // Numbers 1 and 3 share a time and 2 is later, so the expected order 2, 1, 3 needs a sort by
    // time, latest first, that is stable for ties.
    serve(InboxGroup::ReviewRequested, {{.number = 1, .updated_at = "2024-01-02T00:00:00Z"},
                                        {.number = 2, .updated_at = "2024-03-01T00:00:00Z"},
                                        {.number = 3, .updated_at = "2024-01-02T00:00:00Z"}});
    serve(InboxGroup::Authored, {{.number = 9}});
    fail(InboxGroup::Reviewed, 403);
    const auto folder = [&](const char* name, const std::string& remote) {
        auto path = temp.mkdir(name);
        git_folder(path, remote);
        return path;
    };
    // Four folders, two results: a and b name the same repository with the host in different case,
    // c has a host that no account covers, and the last has no git repository at all.
    std::vector<WorkspaceFolders> workspaces{
        {"Cats", {folder("a", "https://GHE.Example/octo/cat.git"), folder("b", "https://ghe.example/octo/cat.git")}},
        {"Other", {folder("c", "https://gitlab.example/x/y.git"), temp.mkdir("not-git")}}};

    InboxSearchResult result = search_inbox({{untokened, fake}, workspaces, db});
    const std::string no_token = "No token saved for ghe.example. Add it again in Settings \u2192 GitHub.";
    EXPECT_EQ(result.groups[InboxGroup::ReviewRequested].error, no_token);
    EXPECT_EQ(result.groups[InboxGroup::Authored].error, no_token) << "a later success never clears a message";
    const auto& reviewed = result.groups[InboxGroup::Reviewed].error;
    ASSERT_TRUE(reviewed);
    EXPECT_TRUE(reviewed->starts_with("127.0.0.1: "))
        << "the later account's failure replaces the first: " << *reviewed;

    EXPECT_EQ(numbers(result.groups[InboxGroup::ReviewRequested].pulls), (std::vector<std::uint64_t>{2, 1, 3}))
        << "latest first, equal times in GitHub's order";
    EXPECT_EQ(result.groups[InboxGroup::ReviewRequested].pulls[0].host, "127.0.0.1");
    EXPECT_EQ(result.groups[InboxGroup::ReviewRequested].pulls[0].pull.owner, "octo");
    EXPECT_TRUE(result.review_states.empty()) << "the plain search gives nothing to judge";

    ASSERT_EQ(result.repos.size(), 2u) << "the same remote twice is listed twice; a host without account not at all";
    EXPECT_EQ(result.repos[0].key, (RepoKey{"ghe.example", "octo", "cat"})) << "the host in lower case";
    EXPECT_EQ(result.repos[1].workspace, "Cats");
}

// The account's login is "Me" while the replies say "me" and "ME". A pull request has new commits
// when the commit of the user's latest review differs from the head: number 1 was reviewed at a
// and now stands at b, number 2 was reviewed at a and still stands there.
TEST_F(InboxTest, the_detailed_search_judges_each_pull_request_against_the_users_latest_review) {
    save({fake});
    // Replaces the fixture's failing handler, so the detailed search succeeds and its nodes are
    // used. The same three nodes answer whichever GraphQL search asks.
    gh.on_graphql([](const RecordedRequest&) {
        return FakeGitHub::json(200, R"({"data":{"search":{"nodes":[
            {"number":1,"repository":{"nameWithOwner":"octo/cat"},"headRefOid":"b","updatedAt":"2024-01-01T00:00:00Z",
             "latestReviews":{"nodes":[{"author":{"login":"me"},"state":"APPROVED","commit":{"oid":"a"}}]}},
            {"number":2,"repository":{"nameWithOwner":"octo/cat"},"headRefOid":"a",
             "latestReviews":{"nodes":[{"author":{"login":"ME"},"state":"APPROVED","commit":{"oid":"a"}}]}},
            {"number":3,"repository":{"nameWithOwner":"octo/cat"},"headRefOid":"c"}]}}})");
    });
    InboxSearchResult result = search_inbox({{fake}, {}, db});
    ASSERT_EQ(result.groups[InboxGroup::Reviewed].pulls.size(), 3u);
    EXPECT_FALSE(result.groups[InboxGroup::Reviewed].error);
    // at() throws on a missing key, so this also checks that number 3, which has no review, still
    // gets an entry.
    const auto state = [&](std::uint64_t n) { return result.review_states.at({"127.0.0.1", "octo", "cat", n}); };
    EXPECT_TRUE(state(1).new_commits) << "pushed since the user's review";
    EXPECT_EQ(state(1).updated_at, "2024-01-01T00:00:00Z");
    EXPECT_FALSE(state(2).new_commits) << "the login compares without case";
    EXPECT_FALSE(state(3).new_commits) << "never reviewed";
}

TEST(RepoKeys, the_text_form_parses_back_only_when_whole) {
    EXPECT_EQ(parse_repo_key("GitHub.com/octo/cat"), (RepoKey{"github.com", "octo", "cat"}));
    EXPECT_EQ(repo_key_text({"github.com", "octo", "cat"}), "github.com/octo/cat");
    // Too few parts, too many parts, a host that starts with a dash, and an owner made of dots:
    // each must be refused as a whole instead of giving a partial key.
    for (const char* bad : {"github.com/octo", "github.com/octo/cat/x", "-bad/octo/cat", "github.com/../cat"})
        EXPECT_FALSE(parse_repo_key(bad)) << bad;
}

// Without details the pull request looks as the plain search delivers it. The author's type is
// "User", so is_bot can go by the login alone unless a test changes the type.
github::FoundPull found(std::uint64_t number, std::string login = "someone", bool draft = false,
                        std::optional<github::PullDetails> details = std::nullopt) {
    github::FoundPull pull;
    pull.number = number;
    pull.owner = "octo";
    pull.name = "cat";
    pull.author.login = std::move(login);
    pull.author.type = "User";
    pull.draft = draft;
    pull.details = std::move(details);
    return pull;
}

// A bot is known by its type or by a login that ends in "[bot]"; the same text in the middle does
// not count. The view here is built without an app and its fields are filled by hand, so no
// refresh can change them during the checks.
TEST_F(InboxTest, drafts_and_bots_leave_only_the_review_requests_and_counts_follow_each_group) {
    EXPECT_TRUE(is_bot(found(1, "dependabot[bot]")));
    EXPECT_FALSE(is_bot(found(1, "robot")));
    EXPECT_FALSE(is_bot(found(1, "a[bot]b")));
    github::FoundPull typed = found(1, "anyone");
    typed.author.type = "Bot";
    EXPECT_TRUE(is_bot(typed));

    GithubView view(db);
    EXPECT_TRUE(view.inbox_pulls(InboxGroup::ReviewRequested).empty()) << "before the first result";
    EXPECT_EQ(view.group_count(InboxGroup::Authored), 0u);

    github::PullDetails failing;
    failing.checks = github::ChecksState::Failing;
    github::PullDetails fine;
    fine.checks = github::ChecksState::Passing;
    // One of each combination: plain, draft, bot, and a draft by a bot. Number 4 therefore appears
    // only when both switches are on.
    view.inbox[InboxGroup::ReviewRequested].pulls = {
        {"h", found(1)}, {"h", found(2, "x", true)}, {"h", found(3, "ci[bot]")}, {"h", found(4, "ci[bot]", true)}};
    // Only number 6 counts as troubled: 5 fails its checks but is a draft, 7 passes, and 8 has no
    // details to judge by. All four stay in the list, so the count and the list's length differ on
    // purpose of the rule.
    view.inbox[InboxGroup::Authored].pulls = {{"h", found(5, "me", true, failing)},
                                              {"h", found(6, "me", false, failing)},
                                              {"h", found(7, "me", false, fine)},
                                              {"h", found(8, "me", false)}};
    view.inbox[InboxGroup::Reviewed].pulls = {{"h", found(10)}, {"h", found(11)}, {"h", found(12)}};
    // Number 12 gets no state, which must count the same as a state without new commits. Of the
    // three listed, that leaves number 10 for the count.
    view.review_states[{"h", "octo", "cat", 10}] = {"", true};
    view.review_states[{"h", "octo", "cat", 11}] = {"", false};

    struct Case {
        bool drafts, bots;
        std::vector<std::uint64_t> requested;
    };
    for (const Case& c : {Case{false, false, {1}}, Case{true, false, {1, 2}}, Case{false, true, {1, 3}},
                          Case{true, true, {1, 2, 3, 4}}}) {
        view.show_drafts = c.drafts;
        view.show_bots = c.bots;
        EXPECT_EQ(numbers(view.inbox_pulls(InboxGroup::ReviewRequested)), c.requested) << c.drafts << c.bots;
        EXPECT_EQ(view.group_count(InboxGroup::ReviewRequested), c.requested.size());
        EXPECT_EQ(view.inbox_pulls(InboxGroup::Authored).size(), 4u) << "the user's own drafts always listed";
    }
    EXPECT_EQ(view.group_count(InboxGroup::Authored), 1u) << "not drafts, not without detail, only troubled ones";
    EXPECT_EQ(view.group_count(InboxGroup::Reviewed), 1u) << "only those with commits since the user's review";
    EXPECT_EQ(view.inbox_pulls(InboxGroup::Reviewed).size(), 3u);
}

TEST(InboxSettings, choices_read_their_defaults_from_anything_unreadable) {
    struct Case {
        std::optional<std::string_view> text;
        Shown shown;
    };
    // Both choices default to false. An array is read by position, drafts then bots, and an
    // unknown key is passed over. A value of the wrong type discards the whole text: with "drafts"
    // as 1, the valid "bots" is lost too.
    for (const Case& c : {Case{std::nullopt, {}}, Case{R"({"bots":true})", {false, true}},
                          Case{R"({"drafts":true,"drafts":false})", {}}, Case{"[true,false]", {true, false}},
                          Case{R"({"drafts":1,"bots":true})", {}}, Case{R"({"x":[],"drafts":true})", {true, false}},
                          Case{"not json", {}}})
        EXPECT_EQ(read_shown(c.text), c.shown) << c.text.value_or("(absent)");
    // Blanks around the word are accepted. Anything but true or false gives nullopt, so a caller
    // can tell an unreadable setting from a stored false.
    EXPECT_EQ(read_bool(" false "), false);
    EXPECT_EQ(read_bool("null"), std::nullopt);
    EXPECT_EQ(read_bool("yes"), std::nullopt);
}

TEST(WatchNewsLines, each_change_gives_its_line_in_order) {
    review::WatchNews news;
    EXPECT_TRUE(watch_lines(news).empty());
    news.pushed = "abc";
    // The four answers cover the wording: an empty name becomes "the author", and the unknown
    // state "odd" reads as Open instead of dropping the line.
    news.answers = {{"F1", "wont_fix", ""}, {"F2", "fixed", "ann"}, {"F3", "odd", "bob"}, {"F4", "not_problem", "c"}};
    news.unclear = {{"F5", "dan"}};
    news.closed = true;
    EXPECT_EQ(watch_lines(news),
              (std::vector<std::string>{"New commits: check the fixes", "F1: Won't fix (the author)", "F2: Fixed (ann)",
                                        "F3: Open (bob)", "F4: Not a problem (c)", "dan replied on F5",
                                        "Merged or closed: no longer watched"}));
    EXPECT_EQ(watch_label({"h", "octo", "cat", 7}), "octo/cat #7");
}

// Adds the app and its desktop services to the scripted GitHub. The base class's members, the
// store and the fake among them, outlive the app because derived members are destroyed first.
class RefreshTest : public InboxTest {
protected:
    void SetUp() override {
        InboxTest::SetUp();
        services.install(app);
    }
    runtime::Entity<GithubView> make() { return GithubView::create(app, db, {}); }
    // The list grows through a whole test and is not cleared between steps, so the expected sizes
    // are running totals.
    const std::vector<gui::testing::FakeDesktop::SystemNotification>& notices() const {
        return services.desktop->notifications;
    }

    runtime::TestApp app;
    gui::testing::FakeServices services;
};

// Each step compares the new list with the one from the refresh before it, not with all numbers
// seen so far.
TEST_F(RefreshTest, only_review_requests_new_since_the_last_result_are_announced) {
    save({fake});
    serve(InboxGroup::ReviewRequested, {{.number = 1}, {.number = 2}});
    auto view = make();
    EXPECT_TRUE(view.read(app).loading);
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).loading);
    EXPECT_EQ(view.read(app).inbox_pulls(InboxGroup::ReviewRequested).size(), 2u);
    EXPECT_TRUE(notices().empty()) << "what already waited is not announced";

    serve(InboxGroup::ReviewRequested, {{.number = 3, .author = "ann"}, {.number = 1}, {.number = 2}});
    // Stops one second short of the period to show that nothing is sent early; the second that
    // follows completes it and brings the refresh.
    app.advance_clock(refresh_period - std::chrono::seconds(1));
    EXPECT_TRUE(notices().empty());
    app.advance_clock(std::chrono::seconds(1));
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].tag, "review-requests");
    EXPECT_EQ(notices()[0].title, "Review requested: octo/cat #3");
    EXPECT_EQ(notices()[0].body, "Change 3 by ann");

    // Four entries but three announced: drafts are hidden by default, so number 3 does not count
    // as shown although it was in the previous result. More than one new request shares a single
    // notice, with the titles joined in the body.
    serve(InboxGroup::ReviewRequested, {{.number = 4}, {.number = 5}, {.number = 3, .draft = true}, {.number = 6}});
    app.advance_clock(refresh_period);
    ASSERT_EQ(notices().size(), 2u);
    EXPECT_EQ(notices()[1].title, "3 pull requests ask for your review") << "the hidden draft is not among them";
    EXPECT_EQ(notices()[1].body, "Change 4 \u00b7 Change 5 \u00b7 Change 6");

    // Number 3 is no longer a draft. It was missing from the last shown list, so it is announced a
    // second time, while 4, 5 and 6 are known and stay quiet.
    serve(InboxGroup::ReviewRequested, {{.number = 3}, {.number = 4}, {.number = 5}, {.number = 6}});
    app.advance_clock(refresh_period);
    ASSERT_EQ(notices().size(), 3u) << "a pull request that left the group and came back is new again";
    EXPECT_EQ(notices()[2].title, "Review requested: octo/cat #3");

    pulls::save_review_settings(app, db, {.announce = false, .auto_review = false});
    app.run_until_idle();
    serve(InboxGroup::ReviewRequested, {{.number = 10}});
    app.advance_clock(refresh_period);
    EXPECT_EQ(notices().size(), 3u) << "announcing turned off";
}

// Counts the queue's starts; none of them gets a window.
struct CountingHost : ReviewChatHost {
    // Records the attempt before failing, so opened has one name for each time a window was asked
    // for. As no window id is ever returned, the remaining methods can do nothing or return an
    // empty value.
    base::Result<std::uint64_t> open_review_chat(runtime::App&, const store::Project& project) override {
        opened.push_back(project.name);
        return base::fail("No window in this test.");
    }
    void start_review_chat(runtime::App&, std::uint64_t, const ReviewStart&, std::string_view,
                           std::function<void(std::int64_t, runtime::App&)>) override {}
    bool show_error(runtime::App&, std::uint64_t, std::string_view text) override {
        errors.emplace_back(text);
        return true;
    }
    std::vector<std::string> errors;
    std::optional<ChatState> chat_state(const runtime::App&, std::int64_t, std::int64_t) const override {
        return std::nullopt;
    }
    std::optional<runtime::Subscription> observe_chats(runtime::App&, std::int64_t,
                                                       std::function<void(runtime::App&)>) override {
        return std::nullopt;
    }
    void show_chat(runtime::App&, std::int64_t) override {}
    void notify(runtime::App&, NoticeKind, std::string_view, std::string_view text) override {
        notices.emplace_back(text);
    }
    // Names of projects, not pull requests: a test tells how many reviews were started from the
    // number of entries.
    std::vector<std::string> opened;
    std::vector<std::string> notices;
};

TEST_F(RefreshTest, new_review_requests_without_a_finished_review_go_to_the_queue_when_asked) {
    save({fake});
    // The test keeps its own pointer, since it reads the recorded calls after the host has been
    // handed to the app.
    auto host = std::make_shared<CountingHost>();
    app.set_global(ReviewChats{host});
    pulls::save_review_settings(app, db, {.announce = false, .auto_review = true});
    app.run_until_idle();
    auto project = store::open_github_project(db, "octo/cat", temp.mkdir("clone"));
    ASSERT_TRUE(project);
    // Number 3 gets a review that is also finished; inserting it alone would not show the rule
    // that a finished review keeps a request out of the queue.
    auto done =
        store::insert_review(db, project->id, {"127.0.0.1", "octo", "cat", 3}, "Change 3", "h", "full", "Codex");
    ASSERT_TRUE(done && store::finish_review(db, done->id, "", "", {}));
    // Number 1 is waiting from the start, and number 3 is known only as the user's own pull
    // request. Number 3 can then turn up later as a new review request.
    serve(InboxGroup::ReviewRequested, {{.number = 1}});
    serve(InboxGroup::Authored, {{.number = 3}});
    auto view = make();
    app.run_until_idle();
    EXPECT_TRUE(host->opened.empty()) << "what already waited is not reviewed by itself";
    EXPECT_EQ(view.read(app).summaries.size(), 1u);

    // Numbers 2 and 3 are new to the group and 1 is not. The finished review rules out 3, so one
    // window is asked for, on behalf of 2.
    serve(InboxGroup::ReviewRequested, {{.number = 2}, {.number = 3}, {.number = 1}});
    app.advance_clock(refresh_period);
    EXPECT_EQ(host->opened, (std::vector<std::string>{"octo/cat"})) << "#3 has a finished review";
    EXPECT_TRUE(notices().empty()) << "announcing is off";
}

// The first refresh takes the measurement that the later ones are held against. Ten bytes are then
// added below a clones folder, so the size tells whether a refresh measured again.
TEST_F(RefreshTest, the_review_clones_are_measured_at_most_once_every_ten_minutes) {
    save({fake});
    auto view = make();
    app.run_until_idle();
    ASSERT_TRUE(view.read(app).clones_size);
    const std::uint64_t before = *view.read(app).clones_size;
    const auto folders = pulls::github_copies_dirs();
    ASSERT_FALSE(folders.empty());
    std::filesystem::create_directories(folders.front() / "h" / "o" / "r");
    std::ofstream(folders.front() / "h" / "o" / "r" / "f") << "0123456789";
    app.advance_clock(clones_measure_period);
    // Refreshes by hand at the exact moment the period ends, since the comparison is strict: at
    // the limit the old size is kept, and one second later the ten bytes appear.
    view.update(app, [](GithubView& v, runtime::Context<GithubView>& cx) { v.refresh(cx); });
    app.run_until_idle();
    EXPECT_EQ(view.read(app).clones_size, before) << "exactly ten minutes later is not later";
    app.advance_clock(std::chrono::seconds(1));
    view.update(app, [](GithubView& v, runtime::Context<GithubView>& cx) { v.refresh(cx); });
    app.run_until_idle();
    EXPECT_EQ(view.read(app).clones_size, before + 10);
}

TEST(FolderSize, files_add_up_and_links_count_as_themselves) {
    qm_test::TempDir temp;
    const auto root = temp.mkdir("root");
    std::filesystem::create_directories(root / "a" / "b");
    std::ofstream(root / "a" / "b" / "f") << std::string(100, 'x');
    std::ofstream(temp.path() / "big") << std::string(5000, 'x');
    std::filesystem::create_symlink(temp.path() / "big", root / "link");
    const std::uint64_t size = folder_size(root);
    // A symbolic link's own size is the length of the path it holds, so the total is at least the
    // 100 bytes of f plus that length. Following the link would add the 5000 bytes of big, which
    // lies outside root.
    EXPECT_GE(size, 100u + (temp.path() / "big").string().size());
    EXPECT_LT(size, 5000u) << "the link's target is not counted";
    EXPECT_EQ(folder_size(temp.path() / "missing"), 0u);

    // Two hard links to one file take its space once.
    const auto linked = temp.mkdir("linked");
    std::ofstream(linked / "one") << std::string(1000, 'x');
    std::filesystem::create_hard_link(linked / "one", linked / "two");
    EXPECT_EQ(folder_size(linked), 1000u);
}

TEST_F(RefreshTest, with_a_view_in_each_window_one_of_them_sends_the_notices) {
    save({fake});
    serve(InboxGroup::ReviewRequested, {{.number = 1}});
    // Held in an optional so that the test can let go of this view halfway while the second lives
    // on.
    std::optional<runtime::Entity<GithubView>> first = make();
    auto second = make();
    app.run_until_idle();
    serve(InboxGroup::ReviewRequested, {{.number = 2}, {.number = 1}});
    app.advance_clock(refresh_period);
    EXPECT_EQ(notices().size(), 1u);
    first.reset();
    // The title names number 3 alone, so the second view had taken in number 2 while the first was
    // sending. With an older baseline it would announce two pull requests.
    serve(InboxGroup::ReviewRequested, {{.number = 3}, {.number = 2}, {.number = 1}});
    app.advance_clock(refresh_period);
    ASSERT_EQ(notices().size(), 2u) << "the other window's view takes over";
    EXPECT_EQ(notices()[1].title, "Review requested: octo/cat #3");
}

// The view is made before any account is saved, and its ticks send no request until there is one.
// The account saved later is picked up by the next refresh without making a new view.
TEST_F(RefreshTest, without_accounts_only_the_first_refresh_runs_and_a_newer_refresh_wins) {
    auto view = make();
    app.run_until_idle();
    const std::size_t asked = gh.request_count();
    EXPECT_EQ(asked, 0u);
    app.advance_clock(refresh_period * 2);
    EXPECT_EQ(gh.request_count(), 0u) << "the tick waits for an account";

    save({fake});
    serve(InboxGroup::Authored, {{.number = 1}});
    // The second refresh starts before the first has been answered. Afterwards loading must be off
    // and the pull request listed once, so the overtaken refresh may neither leave the flag set
    // nor add its result.
    view.update(app, [](GithubView& v, auto& cx) {
        v.refresh(cx);
        v.refresh(cx);
    });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).loading);
    EXPECT_EQ(view.read(app).inbox_pulls(InboxGroup::Authored).size(), 1u);
    EXPECT_TRUE(view.read(app).refreshed_at);
}

TEST_F(RefreshTest, a_released_view_stops_its_ticks) {
    save({fake});
    {
        auto view = make();
        app.run_until_idle();
    }
    // Gives the app a chance to handle the release before the requests are counted; otherwise work
    // still pending could blur the comparison.
    app.run_until_idle();
    const std::size_t asked = gh.request_count();
    app.advance_clock(refresh_period * 3);
    EXPECT_EQ(gh.request_count(), asked);
}

TEST_F(RefreshTest, the_watch_check_tells_what_changed_on_a_watched_pull_request_every_three_minutes) {
    save({fake});
    const review::PullRef watched{"127.0.0.1", "octo", "cat", 5};
    ASSERT_TRUE(review::set_watched(db, watched, true));
    // Builds the reply for a single pull request. The character is repeated 40 times to form a
    // full commit id, so a different character stands for a push.
    const auto pull = [](std::string_view state, bool merged, char sha) {
        return FakeGitHub::json(
            200,
            fmt::format(R"({{"number":5,"title":"Five","state":"{}","draft":false,"merged":{},"user":{{"login":"a"}},)"
                        R"("html_url":"","head":{{"ref":"t","sha":"{}","label":""}},)"
                        R"("base":{{"ref":"main","sha":"1","label":""}},"labels":[],"requested_reviewers":[]}})",
                        state, merged, std::string(40, sha)));
    };
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/5", pull("open", false, 'a'));
    auto view = make();
    app.run_until_idle();
    app.advance_clock(watch_period);
    EXPECT_TRUE(notices().empty()) << "the first look has nothing to compare with";

    // Changes the head and the state together, so one check finds both. They arrive as a single
    // notice with two lines joined by a dot, the push first.
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/5", pull("closed", true, 'b'));
    app.advance_clock(watch_period - std::chrono::seconds(1));
    EXPECT_TRUE(notices().empty());
    app.advance_clock(std::chrono::seconds(1));
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].tag, "watch-octo/cat #5");
    EXPECT_EQ(notices()[0].title, "octo/cat #5");
    EXPECT_EQ(notices()[0].body, "New commits: check the fixes \u00b7 Merged or closed: no longer watched");
    // The check that sees the pull request closed also removes its watch from the store, which is
    // why the two further periods below bring no notice.
    EXPECT_FALSE(review::is_watched(db, watched));

    app.advance_clock(watch_period * 2);
    EXPECT_EQ(notices().size(), 1u) << "no longer watched";
}

}  // namespace
