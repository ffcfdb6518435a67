/*
 * Drives the chats about pull requests through a test window and reads back what the panels, the
 * store and the window then hold. The plain tests at the top check text functions and need no
 * window. PullChatsTest opens a workspace window and brings the GitHub view to the front;
 * OnFakeGitHub adds a saved account, a scripted GitHub and, on request, a local git repository to
 * clone. A test acts through PullChats or the view, lets the app's queued work run, then reads
 * state. Which run call it uses matters: some steps can be seen only before the background work
 * has ended.
 */
#include "workspace/github/pull_chats.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/connection/agent_services.h"
#include "agent/connection/profiles.h"
#include "agent/notes/record_watches.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/setup/installed.h"
#include "github/accounts.h"
#include "github/search.h"
#include "github/testing/fake_github.h"
#include "github_view/queue.h"
#include "github_view/review_notice.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "platform/pty.h"
#include "pulls/clones.h"
#include "pulls/copies.h"
#include "pulls/repo_link.h"
#include "store/credentials.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "terminal/terminal_hub.h"
#include "workspace/app/cli_form_tasks.h"
#include "workspace/github/github_screen.h"
#include "workspace/operations/task_operations.h"
#include "workspace/root/actions.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/screen/cli_form.h"
#include "workspace/screen/file_hosts.h"
#include "workspace/screen/screen_seams.h"

namespace workspace {
namespace {

using github_view::GithubView;

// Stands in for the agents' own programs: wants the agents it is told to,
// keeps what it is sent and answers as it is told.
class FakeCliForm final : public CliForm {
public:
    // The arguments of one send, copied, because the agent and the title arrive as references that
    // may not outlive the call.
    struct Sent {
        std::string agent_id;
        std::filesystem::path folder;
        std::string title;
        std::string text;
    };
    void switch_form(bool, gui::Window&, runtime::App&) override {}
    // An empty `opens` makes this false for each agent, so prompts go to the structured chat until
    // a test fills the set. The set can be changed after the panel was made, since it is read at
    // each call.
    bool wants_cli(std::string_view agent_id, const runtime::App&) const override {
        return opens.contains(std::string(agent_id));
    }
    // The send is recorded before the answer is given, so a failing `answer` still adds an entry.
    // Tests count `sent` to tell a refused program from one that was never asked.
    base::Result<store::Session> send_to_cli(const agent::SupportedAgent& agent, const std::filesystem::path& folder,
                                             const std::string& title, std::string text, runtime::App&) override {
        sent.push_back({std::string(agent.id), folder, title, std::move(text)});
        return answer;
    }
    void close_cli_terminal(std::int64_t, runtime::App&) override {}
    void set_folder(std::filesystem::path) override {}

    std::set<std::string> opens;
    std::vector<Sent> sent;
    // A failure by default: a test that wants the send to succeed must first put a stored session
    // here. The same value is returned for each send until it is replaced.
    base::Result<store::Session> answer = base::fail("no program");
};

// Every panel made from here on gets the one fake form.
std::shared_ptr<FakeCliForm> install_fake_form(runtime::App& app) {
    auto form = std::make_shared<FakeCliForm>();
    // The maker's lambda holds a copy of the shared pointer, so the form lives as long as the
    // global does, and the test steers the same object through the pointer it gets back. Context
    // and window are ignored. It has to be installed before the repository's panel is made,
    // because the form is made together with the panel.
    app.set_global(CliFormMaker{.make = [form](const CliFormContext&, gui::Window&,
                                               runtime::App&) -> std::shared_ptr<CliForm> { return form; }});
    return form;
}

TEST(PullChatTexts, name_the_pull_request_and_what_its_chat_waits_for) {
    const RepoKey repo{"github.com", "acme", "tools"};
    EXPECT_EQ(pull_chat_title(12, "Fix login"), "#12 Fix login");
    EXPECT_EQ(pull_chat_title(12, std::nullopt), "Pull request #12");
    EXPECT_EQ(pull_chat_placeholder(12), "Ask about #12\u2026");
    // The last argument tells whether the clone already exists: true leaves the checkout alone to
    // be named, false puts the clone of owner/name before it. The host appears in neither text.
    EXPECT_EQ(checkout_step(repo, 7, true), "Checking out #7\u2026");
    EXPECT_EQ(checkout_step(repo, 7, false), "Cloning acme/tools and checking out #7\u2026");
    EXPECT_EQ(clone_notice(repo, 7, true), "Getting #7 ready\u2026");
    EXPECT_EQ(clone_notice(repo, 7, false), "Cloning acme/tools and checking out #7\u2026");
    // The size counts bytes, which equals characters here because the hint is plain ASCII.
    // Rewording the hint to another length needs this number changed too.
    EXPECT_EQ(pull_chat_hint.size(), 98u);
}

// Pairs of a folder and the number expected from it. The path ending in a slash matters because
// std::filesystem gives it an empty filename, so the last part can't be taken from filename()
// alone. 18446744073709551616 is 2^64, one more than a 64-bit unsigned number holds, and must give
// none instead of wrapping to 0. Letters after the digits reject the whole name, so "pr-7a" is not
// 7.
TEST(PullChatTexts, a_checkout_folder_names_its_pull_request) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"/c/github/h/o/n/pr-7", 7},
        {"/c/github/h/o/n/pr-+7", 7},
        {"/c/github/h/o/n/pr-7/", 7},
        {"/c/github/h/o/n/pr-", std::nullopt},
        {"/c/github/h/o/n/pr-a", std::nullopt},
        {"/c/github/h/o/n/pr-7a", std::nullopt},
        {"/c/github/h/o/n/pr-18446744073709551616", std::nullopt},
        {"/c/github/h/o/n/repo", std::nullopt},
    };
    // The folder is streamed into the message so that a failing row of the table can be told from
    // the others.
    for (const auto& [folder, number] : cases) EXPECT_EQ(pull_of_folder(folder), number) << folder;
}

TEST(PullChatTexts, a_claim_reads_the_findings_status_as_the_authors_reply) {
    // Statuses are matched exactly, case included: "fixed" has a label of its own, while "Fixed",
    // an unknown word and the empty string fall back to "Open".
    EXPECT_EQ(finding_status_label("fixed"), "Fixed");
    EXPECT_EQ(finding_status_label("Fixed"), "Open");
    EXPECT_EQ(finding_status_label("not problem"), "Open");
    EXPECT_EQ(finding_status_label(""), "Open");
    store::PrFinding finding;
    // Label and number make the title: "F2" and 9 give "F2 on #9". The shown question puts the
    // finding's title in quotes, then the label of its status, then a colon and the reason, so
    // "wont_fix" with "only in tests" ends as "Won't fix: only in tests".
    finding.label = "F2";
    finding.title = "Leaks the token";
    finding.status = "wont_fix";
    finding.reason = "only in tests";
    const ClaimTexts texts = claim_texts(finding, 9);
    EXPECT_EQ(texts.title, "F2 on #9");
    EXPECT_EQ(texts.shown,
              "Is The author right about F2 (\u201cLeaks the token\u201d)? They said: Won't fix: only in tests");
}

TEST(PullChatTexts, a_prompt_for_a_checkouts_program_follows_the_read_only_note_after_an_empty_line) {
    // The folder's path is written into the note, so the same prompt for another checkout reads
    // differently. An empty prompt gives just the note and its blank line, which a later test uses
    // as the prefix it looks for.
    EXPECT_EQ(github_view::read_only_checkout_prompt("/copies/github/h/acme/tools/pr-7", "Walk me through it."),
              "(Note from Quillmarch: this is its own checkout of a pull request, at "
              "/copies/github/h/acme/tools/pr-7. It is read-only: read, search and run read-only commands such as git "
              "diff, log and show, but never edit files, commit, push or install anything.)\n\nWalk me through it.");
}

TEST(ReviewPending, names_the_kind_and_what_the_copy_waits_for) {
    // The last flag runs the other way from the one of checkout_step: here true means a clone has
    // to be made. False therefore gives "Checking out #12…", and true, below, gives the notice of
    // the clone, which names the repository but not the pull request.
    const github_view::ReviewPending second =
        github_view::review_pending("A second opinion on", 12, "Fix login", "acme", "tools", false);
    EXPECT_EQ(second.title, "A second opinion on #12 Fix login");
    EXPECT_EQ(second.notice, "Checking out #12\u2026") << "a copy that exists is never cloned";
    const github_view::ReviewPending untitled = github_view::review_pending("Review", 3, "", "acme", "tools", true);
    EXPECT_EQ(untitled.title, "Review #3 ");
    EXPECT_EQ(untitled.notice, "Cloning acme/tools\u2026");
}

// The window all the tests with a view share. Opening a pull request's chat and selecting its
// repository are separate steps here, because the chat column depends on both and several tests
// check one without the other.
class PullChatsTest : public testing::RootTest {
protected:
    // Runs before each test body: a workspace has to exist before a window can open on it. The
    // checks are EXPECT because googletest's ASSERT macros return from the function, which a
    // constructor does not allow.
    PullChatsTest() {
        const std::int64_t a = folder_workspace("a").id;
        init_workspace(app);
        auto entry = open_workspace_window(app, a);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        // Set before in_root is called, since in_root, chats() and root_of find the window by this
        // id.
        id = entry->window_id;
        // The helpers below reach the chats through the root's GitHub screen, so the view is
        // brought to the front before a test body uses them.
        in_root([](Workspace& w, gui::Window& win, auto& cx) { show_github_view(w, win, cx); });
    }
    template <class F>
    void in_root(F&& fn) {
        // The queued work runs before the helper returns, so a test sees the settled state. A
        // failing ASSERT here leaves this helper alone: the test that called it goes on.
        ASSERT_TRUE(update_in_window(app, id, fn));
        app.run_until_idle();
    }
    runtime::Entity<PullChats> chats() { return root_of(id).github_screen->read(app).chats; }
    runtime::Entity<GithubView> view() { return chats().read(app).view(); }
    template <class F>
    auto in_chats(F&& fn) {
        // Runs no queued work afterwards, unlike open() and in_root(). That lets a test read the
        // step a start shows before its background work ends; a test that wants the outcome must
        // call run_until_idle itself.
        return chats().update(app, [&](PullChats& c, PullChats::Cx& cx) { return fn(c, cx); });
    }
    // Opens the chat without selecting the repository, so after open(7) alone the inbox is still
    // selected and the chat column is not drawn.
    void open(std::uint64_t number) {
        in_chats([&](PullChats& c, auto& cx) { c.open_pull_chat(repo, number, cx); });
        app.run_until_idle();
    }
    void select_repo() {
        view().update(app, [&](GithubView& v, auto& cx) { v.select(github_view::RepoSelection{repo}, cx); });
        app.run_until_idle();
    }
    // Reads the optional without checking it, so a chat of the repository must have been opened
    // first. Tests that expect no panel ask panel_of instead. The reference is fetched anew at
    // each use because the work run in between can change the panel.
    const agent::ChatPanel& panel() { return chats().read(app).panel_of(repo)->read(app); }
    store::Project project() {
        // chat_project gives the repository's review project, making its folder when needed, so
        // tests can store chats before any panel has been opened.
        auto made = chats().read(app).chat_project(repo);
        EXPECT_TRUE(made) << made.error().with_causes();
        return *made;
    }
    // A stored chat of the repository's review project working in `folder`.
    std::int64_t stored_chat(const std::filesystem::path& folder) {
        auto row = store::create_session(store(), project().id, "Earlier", "claude-code");
        EXPECT_TRUE(row);
        // The folder is what ties a stored chat to a pull request. This call sets it and passes
        // the row's own kind back, so the kind stays as it was created.
        EXPECT_TRUE(store::set_session_kind(store(), row->id, row->kind, folder.string()));
        // Puts five seconds on the app's clock between chats stored one after another, so that
        // they are not made at the same moment where a test asks for the newest.
        app.advance_clock(std::chrono::seconds(5));
        return row->id;
    }
    std::optional<std::int64_t> shown_chat() {
        const agent::ChatPanel& p = panel();
        // A stored chat is shown in two stages: first its id as the chat being opened, then its
        // session row. The id is asked for first, because until the new chat is loaded the row can
        // still be that of the chat before it. Nothing in either place means a new chat that has
        // no row yet.
        if (p.opening_chat()) return p.opening_chat();
        if (const auto& row = p.chat(app).session()) return row->id;
        return std::nullopt;
    }

    const RepoKey repo{"github.com", "acme", "tools"};
    std::uint64_t id = 0;
};

// Three chats are stored: two in the checkout of #7 and a last one in that of #8. The last is the
// newest of the project but works in another folder, so opening #7 must pick the second. Taking
// the newest of the project without comparing folders would fail here.
TEST_F(PullChatsTest, opening_a_pull_requests_chat_twice_resumes_its_newest_chat_of_its_checkout) {
    const std::filesystem::path checkout = pulls::pull_copy_dir(repo, 7);
    (void)stored_chat(checkout);
    const std::int64_t newest = stored_chat(checkout);
    (void)stored_chat(pulls::pull_copy_dir(repo, 8));

    open(7);
    // The panel's entity id is kept to show that the second open configures the same panel instead
    // of making another, which would lose the first one's state and subscriptions.
    const auto first = chats().read(app).panel_of(repo)->entity_id();
    EXPECT_EQ(shown_chat(), newest);
    open(7);
    EXPECT_EQ(chats().read(app).panel_of(repo)->entity_id(), first);
    EXPECT_EQ(shown_chat(), newest);
    // Opening twice must not list the review project twice.
    ASSERT_EQ(chats().read(app).chat_projects().size(), 1u);
    EXPECT_EQ(chats().read(app).chat_projects().front().second, "acme/tools");

    // What the chat promises, and where its first send works.
    ASSERT_TRUE(panel().custom_empty());
    EXPECT_EQ(panel().custom_empty()->title, "Pull request #7");
    EXPECT_EQ(panel().custom_empty()->subtitle, pull_chat_hint);
    EXPECT_EQ(panel().placeholder(), "Ask about #7\u2026");
    ASSERT_TRUE(panel().pending_start());
    // The new chat's work folder is set before the folder exists. The starter beside it makes the
    // checkout at the first send and carries the step shown meanwhile.
    EXPECT_EQ(panel().pending_start()->folder, checkout);
    ASSERT_TRUE(panel().pending_start()->starter);
    EXPECT_EQ(panel().pending_start()->starter->step, "Cloning acme/tools and checking out #7\u2026");

    // A pull request without a chat of its own starts an empty one.
    open(9);
    // None of the stored chats works in the folder of #9, so the panel drops the chat of #7 it was
    // showing and waits for a first prompt. No title is known for #9, hence the plain "Pull
    // request #9".
    EXPECT_EQ(shown_chat(), std::nullopt);
    EXPECT_EQ(panel().pending_title(), "Pull request #9");
    EXPECT_EQ(chats().read(app).chat_pull(repo), 9u);
}

TEST_F(PullChatsTest, a_review_clone_folder_that_a_workspace_uses_gives_no_chat) {
    const std::filesystem::path clone = pulls::repo_clone_dir(repo);
    std::filesystem::create_directories(clone);
    // Registers the clone's folder as an ordinary workspace first. A review project can't take
    // over that folder, since the chats about pull requests would then run in the user's own
    // workspace.
    ASSERT_TRUE(store::open_project(store(), clone));
    auto refused = chats().read(app).chat_project(repo);
    ASSERT_FALSE(refused);
    // The whole chain of causes is searched, so the test does not depend on which level of the
    // error carries the sentence.
    EXPECT_NE(refused.error().with_causes().find("is a workspace's folder"), std::string::npos);

    const std::size_t before = test_window(id).window().notification_count();
    open(7);
    // A refused project must leave nothing behind: neither a panel nor a pull request noted for
    // the repository. With no panel to show the error in, it goes to the window as exactly one
    // notification.
    EXPECT_FALSE(chats().read(app).panel_of(repo));
    EXPECT_FALSE(chats().read(app).chat_pull(repo));
    EXPECT_EQ(test_window(id).window().notification_count(), before + 1);
}

TEST_F(PullChatsTest, focus_and_new_chat_need_a_selected_repository_with_an_open_chat) {
    // Two conditions are checked one after the other: a repository must be selected, and it must
    // have a panel. The second call has the first condition met and still returns false.
    auto focus = [&] { return in_chats([](PullChats& c, auto& cx) { return c.focus_chat(cx); }); };
    EXPECT_FALSE(focus()) << "an inbox group is selected";
    select_repo();
    EXPECT_FALSE(focus()) << "the repository's chat was never opened";
    // new_chat works on a panel that exists and makes none itself, because without an opened pull
    // request it would have no checkout to start in.
    in_chats([](PullChats& c, auto& cx) { c.new_chat(cx); });
    EXPECT_FALSE(chats().read(app).panel_of(repo));

    open(7);
    // The requests for focus are counted by the panel, so the difference shows the call reached
    // the composer without the window being drawn.
    const std::uint64_t requests = panel().composer_focus_requests();
    EXPECT_TRUE(focus());
    EXPECT_EQ(panel().composer_focus_requests(), requests + 1);
}

TEST_F(PullChatsTest, the_chat_column_is_drawn_beside_the_repository_and_toggled_with_its_setting) {
    auto& w = test_window(id);
    open(7);
    w.draw();
    // The chat is open at this point, yet the column stays away: it belongs to the selected
    // repository, and an inbox group has none.
    EXPECT_FALSE(w.exists("github-chat")) << "the inbox is selected";
    select_repo();
    w.draw();
    EXPECT_TRUE(w.exists("github-split"));
    EXPECT_TRUE(w.exists("github-chat"));

    in_chats([](PullChats& c, auto& cx) { c.toggle_chats(cx); });
    app.run_until_idle();
    w.draw();
    // The setting says whether the chat is hidden, so hiding it stores "true" and showing it
    // stores "false". Reading it as "shown" would turn it round.
    EXPECT_EQ(stored(github_view::chat_hidden_setting), "true");
    EXPECT_FALSE(w.exists("github-chat"));
    EXPECT_TRUE(chats().read(app).panel_of(repo)) << "a hidden chat is kept";

    in_chats([](PullChats& c, auto& cx) { c.toggle_chats(cx); });
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(stored(github_view::chat_hidden_setting), "false");
    EXPECT_TRUE(w.exists("github-chat"));
}

TEST_F(PullChatsTest, the_windows_chat_commands_reach_the_column_while_the_view_is_in_front) {
    auto& w = test_window(id);
    const std::int64_t earlier = stored_chat(pulls::pull_copy_dir(repo, 7));
    open(7);
    select_repo();
    ASSERT_EQ(shown_chat(), earlier);
    // dispatch_action returns true when something handled the action. The same window commands
    // serve the workspace screens; with the GitHub view in front they have to end at the selected
    // repository's chat, which is why the repository is selected above.
    EXPECT_TRUE(w.window().dispatch_action(NewSession{}));
    app.run_until_idle();
    EXPECT_EQ(shown_chat(), std::nullopt) << "a new chat in the same panel";
    EXPECT_TRUE(w.window().dispatch_action(ToggleContextPanel{}));
    app.run_until_idle();
    EXPECT_EQ(stored(github_view::chat_hidden_setting), "true");

    // The window's sidebar is the view's own list here, and the choice is kept.
    for (const bool collapsed : {true, false}) {
        // Dispatched twice from the shown state: the first toggle collapses and the second brings
        // the list back. Each pass compares what is drawn, the root's own flag and the stored
        // setting, because the three must agree.
        EXPECT_TRUE(w.window().dispatch_action(ToggleSidebar{}));
        app.run_until_idle();
        w.draw();
        EXPECT_EQ(w.exists("github-sidebar"), !collapsed);
        EXPECT_EQ(root_of(id).sidebar_collapsed, collapsed);
        EXPECT_EQ(stored("workspace.sidebar_collapsed"), collapsed ? "true" : "false");
    }
}

TEST_F(PullChatsTest, a_walkthrough_asked_for_in_a_workspace_screen_comes_to_the_github_view_in_its_checkout) {
    // An empty store of credentials, so the token lookup fails in a known way and the test does
    // not depend on what is saved on the computer.
    auto credentials = std::make_shared<store::MemoryCredentials>();
    store::set_credential_backend(credentials);
    // Leaves the GitHub view so that the hand-over has to bring it back to the front itself.
    in_root([](Workspace& w, gui::Window& win, auto& cx) { show_front_view(w, FrontView::workspace(), win, cx); });
    pulls::RepoLink link;
    link.account = github::Account{"fake", "github.com", "Me", std::nullopt};
    link.owner = "acme";
    link.name = "tools";
    github::PullRequest pull;
    pull.number = 5;
    pull.title = "Faster builds";
    hand_to_github_view(id, link, pulls::pull_action::Walkthrough{pull}, app);
    // Foreground work alone is run, which leaves the checkout in the background unfinished and its
    // step visible. The full run below lets the checkout fail; the step then has to go and a
    // notice take its place.
    app.run_foreground_until_idle();
    EXPECT_EQ(root_of(id).front, FrontView::github());
    EXPECT_EQ(chats().read(app).chat_pull(repo), 5u);
    EXPECT_EQ(panel().preparing_step(), "Getting #5 ready\u2026");
    app.run_until_idle();
    EXPECT_EQ(panel().preparing_step(), std::nullopt);
    EXPECT_TRUE(panel().notice()) << "the copy needs the account's token, which is not saved";

    // Work on the branch itself goes to a task; how its making went shows
    // in the window.
    std::vector<std::uint64_t> fixed;
    TaskWork work;
    // Stands in for the making of a fix task: it notes the number and fails, so no worktree is
    // needed. It writes to `fixed` by reference, so no such task may be started after the test
    // body has ended.
    work.make_fix_task = [&](const PrTaskRequest& request, const std::filesystem::path&) -> base::Result<PrTask> {
        fixed.push_back(request.pull.number);
        return base::fail("No checkout.");
    };
    app.set_global(std::move(work));
    // Counted just before the second request, so the walkthrough's own messages don't enter the
    // difference of one.
    const std::size_t before = test_window(id).window().notification_count();
    hand_to_github_view(id, link, pulls::pull_action::AddressReviews{pull}, app);
    app.run_until_idle();
    EXPECT_EQ(fixed, std::vector<std::uint64_t>{5});
    EXPECT_EQ(test_window(id).window().notification_count(), before + 1);
    // The backend is set for the whole process, not for this app, so it is taken back before
    // another test runs.
    store::set_credential_backend(nullptr);
}

TEST_F(PullChatsTest, the_chat_column_starts_no_narrower_than_380_pixels) {
    // With the second argument kept at 496, a first of 1200 gives the minimum of 380 itself, and
    // 2512 gives 900. The pair covers both the held width and one above it.
    EXPECT_FLOAT_EQ(github_chat_width(1200, 496), 380) << "a narrow window";
    EXPECT_FLOAT_EQ(github_chat_width(2512, 496), 900);
}

TEST_F(PullChatsTest, a_request_chats_notice_replaces_the_error_shown_before) {
    open(7);
    chats().read(app).panel_of(repo)->update(
        app, [](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.show_error("The clone failed.", pcx); });
    // No queued work is run afterwards, so what is read below was set by the call itself: the old
    // error is gone at once and the step stands in its place. The returned panel is not needed, as
    // panel() reads the same one.
    in_chats([&](PullChats& c, auto& cx) { (void)c.pull_chat_panel(repo, 7, cx); });
    EXPECT_EQ(panel().notice(), std::nullopt);
    EXPECT_EQ(panel().preparing_step(), "Getting #7 ready\u2026");
    EXPECT_EQ(panel().preparing_text(), std::nullopt) << "the panel names it as any untitled start";
}

TEST_F(PullChatsTest, a_template_start_tells_of_the_clone_then_of_the_missing_account) {
    // A template needs the pull request of an open chat. Without one the call returns having made
    // no panel, and an unknown template id, tried below with a chat open, starts nothing either.
    in_chats([&](PullChats& c, auto& cx) { c.start_with_template(repo, "review", cx); });
    EXPECT_FALSE(chats().read(app).panel_of(repo)) << "no pull request's chat is open";

    open(42);
    in_chats([&](PullChats& c, auto& cx) { c.start_with_template(repo, "no-such-template", cx); });
    EXPECT_EQ(panel().preparing_step(), std::nullopt);

    in_chats([&](PullChats& c, auto& cx) { c.start_with_template(repo, "explain", cx); });
    // Read before the app runs on: the step names the clone because the repository's clone has no
    // ".git" yet. After the run the step is cleared and the lookup of an account for the host,
    // which finds none, supplies the notice.
    EXPECT_EQ(panel().preparing_step(), "Cloning acme/tools and checking out #42\u2026");
    app.run_until_idle();
    EXPECT_EQ(panel().preparing_step(), std::nullopt);
    EXPECT_EQ(panel().notice(), "No GitHub account for github.com (Settings \u2192 GitHub).");

    // An empty ".git" folder is enough, because the test for an existing clone looks for that
    // entry alone. The step changes from cloning to getting #42 ready, and the notice of the
    // failed start before it is removed.
    std::filesystem::create_directories(pulls::repo_clone_dir(repo) / ".git");
    in_chats([&](PullChats& c, auto& cx) { c.start_with_template(repo, "review", cx); });
    EXPECT_EQ(panel().preparing_step(), "Getting #42 ready\u2026");
    EXPECT_EQ(panel().notice(), std::nullopt);
}

TEST_F(PullChatsTest, a_stored_chat_of_a_review_clone_opens_in_the_github_view_on_its_pull_request) {
    // Both folders lie inside the repository's copies, so both chats belong to the GitHub view.
    // "pr-+7" reads as 7, while "pr-" has no digits and names no pull request.
    const std::int64_t plus = stored_chat(pulls::repo_copy_dir(repo) / "pr-+7");
    const std::int64_t bare = stored_chat(pulls::repo_copy_dir(repo) / "pr-");
    in_root([](Workspace& w, gui::Window& win, auto& cx) { show_front_view(w, FrontView::workspace(), win, cx); });

    in_root([&](Workspace& w, gui::Window& win, auto& cx) { open_chat_session(w, plus, win, cx); });
    EXPECT_EQ(root_of(id).front, FrontView::github());
    EXPECT_EQ(chats().read(app).chat_pull(repo), 7u);
    EXPECT_EQ(shown_chat(), plus);

    // Opened right after the chat of #7, so the kept number can be told from a new one: the chat
    // shown changes to this one, while the pull request stays 7.
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { open_chat_session(w, bare, win, cx); });
    EXPECT_EQ(shown_chat(), bare);
    EXPECT_EQ(view().read(app).selection, github_view::GithubSelection(github_view::RepoSelection{repo}));
    EXPECT_EQ(chats().read(app).chat_pull(repo), 7u) << "the chat names no pull request";

    // A chat that is gone does nothing.
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { open_chat_session(w, 9999, win, cx); });
    EXPECT_EQ(shown_chat(), bare);

    // The window's other ways to a chat by its project, a notice's say, end there too.
    in_root([](Workspace& w, gui::Window& win, auto& cx) { show_front_view(w, FrontView::workspace(), win, cx); });
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { w.open_chat_of_workspace(project().id, plus, win, cx); });
    EXPECT_EQ(root_of(id).front, FrontView::github());
    EXPECT_EQ(shown_chat(), plus);
}

TEST_F(PullChatsTest, an_agent_reviews_chat_shows_its_title_and_step_in_the_review_workspace) {
    github_view::ReviewChatHost* host = github_view::review_chat_host(app);
    ASSERT_TRUE(host);
    auto panel = host->open_review_chat(app, project());
    ASSERT_TRUE(panel) << panel.error().with_causes();
    app.run_until_idle();
    // The review's chat lives in the workspace screen of the review project, not in the GitHub
    // view's column, so it is looked up among the root's screens by project id.
    const runtime::Entity<agent::ChatPanel> chat = root_of(id).screens.at(project().id).read(app).chat_panel;
    // An error is put up first so that the check at the end has something to lose: show_pending
    // must clear it along with setting title and step.
    chat.update(app, [](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.show_error("Earlier failure.", pcx); });
    host->show_pending(app, *panel, "Review #3 Fix login", "Cloning acme/tools\u2026");
    EXPECT_EQ(chat.read(app).preparing_text(), "Review #3 Fix login");
    EXPECT_EQ(chat.read(app).preparing_step(), "Cloning acme/tools\u2026");
    EXPECT_EQ(chat.read(app).notice(), std::nullopt);
}

TEST_F(PullChatsTest, a_review_for_an_agent_set_to_open_as_its_program_is_typed_into_the_review_workspaces_form) {
    const std::shared_ptr<FakeCliForm> form = install_fake_form(app);
    agent::Profiles profiles;
    // Just this agent is set to open as its program. "codex" keeps the default and "nobody" is no
    // known agent; both get no window, which sends the review to the structured chat.
    profiles.agents["claude"].open_as = agent::OpenAs::Cli;
    ASSERT_TRUE(agent::write_profiles(profiles, store()));
    github_view::ReviewChatHost* host = github_view::review_chat_host(app);
    ASSERT_TRUE(host);
    auto panel = host->open_review_chat(app, project());
    ASSERT_TRUE(panel) << panel.error().with_causes();
    app.run_until_idle();
    EXPECT_EQ(host->review_cli_window(app, *panel, "claude"), id);
    EXPECT_EQ(host->review_cli_window(app, *panel, "codex"), std::nullopt) << "it opens as a chat";
    EXPECT_EQ(host->review_cli_window(app, *panel, "nobody"), std::nullopt);

    // The fake form makes no chat, so the row it answers with is stored here, in the review
    // project. Its id is what send_review_to_cli must hand back.
    auto row = store::create_session(store(), project().id, "Review #3 Fix login", "claude");
    ASSERT_TRUE(row);
    form->answer = *row;
    // Sets the pending step that the successful send has to clear; without it the last checks
    // would hold from the beginning.
    host->show_pending(app, *panel, "Review #3 Fix login", "Checking out #3\u2026");
    const std::filesystem::path checkout = pulls::pull_copy_dir(repo, 3);
    const github_view::ReviewStart start{checkout, "Review #3: Fix login", "Review of #3.", "Find the faults.", 41};
    auto sent = host->send_review_to_cli(app, id, *panel, start, "claude");
    ASSERT_TRUE(sent) << sent.error().with_causes();
    EXPECT_EQ(*sent, row->id);
    ASSERT_EQ(form->sent.size(), 1u);
    // Of the start's texts the prompt "Find the faults." is the one typed, behind the read-only
    // note. The sentence before it in the start must not reach the program.
    EXPECT_EQ(form->sent[0].text, github_view::read_only_checkout_prompt(checkout, "Find the faults."));
    EXPECT_EQ(form->sent[0].folder, checkout);
    const agent::ChatPanel& chat = root_of(id).screens.at(project().id).read(app).chat_panel.read(app);
    EXPECT_EQ(chat.preparing_step(), std::nullopt) << "the start is over";
    EXPECT_EQ(chat.notice(), std::nullopt);
}

TEST_F(PullChatsTest, a_file_the_chat_names_opens_in_its_own_window_only_inside_a_review_copy) {
    std::vector<std::filesystem::path> opened;
    // The opener notes the path instead of making a window. The other hosts are left empty, so the
    // test must not lead to a studio, a deck or a file's history.
    app.set_global(
        FileHosts{.open_file_window = [&](const std::filesystem::path& path, runtime::App&) -> base::Result<void> {
                      opened.push_back(path);
                      return {};
                  },
                  .open_studio = {},
                  .import_deck = {},
                  .file_history = {}});
    const std::filesystem::path checkout = pulls::pull_copy_dir(repo, 7);
    std::filesystem::create_directories(checkout / "src");
    { std::ofstream(checkout / "src/main.rs") << "fn main() {}\n"; }
    std::filesystem::create_directories(data.path() / "elsewhere");
    { std::ofstream(data.path() / "elsewhere/notes.txt") << "mine\n"; }
    const std::int64_t chat = stored_chat(checkout);
    open(7);
    ASSERT_EQ(shown_chat(), chat);
    // Sends the panel's own event as if the user had clicked a file in the chat, so the handler
    // resolves the path against the chat then shown.
    auto name = [&](std::string path) {
        in_chats([&](PullChats& c, auto& cx) {
            c.on_chat_event(repo, agent::ChatPanelEvent{agent::panel_event::OpenFile{path, 3}}, cx);
        });
    };
    // A relative path is joined to the folder of the chat shown, here the checkout of #7. The
    // second name is absolute and points to a file that does exist, so it is turned down for its
    // place and not because it can't be found.
    name("src/main.rs");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], checkout / "src/main.rs");
    name((data.path() / "elsewhere/notes.txt").string());
    EXPECT_EQ(opened.size(), 1u) << "outside every review copy";

    // new_chat acts on the selected repository, so without this line it would leave the stored
    // chat shown and the last check would open the file a second time.
    select_repo();
    in_chats([](PullChats& c, auto& cx) { c.new_chat(cx); });
    ASSERT_EQ(shown_chat(), std::nullopt);
    name("src/main.rs");
    EXPECT_EQ(opened.size(), 1u) << "a chat without a folder reads it from the program's own folder";
}

TEST_F(PullChatsTest, the_chat_is_offered_the_repositorys_open_pull_requests_and_no_run_with_several_agents) {
    // Makes the repository's pull-request panel, which is where the list of offered pull requests
    // is taken from. The chat keeps no list of its own.
    view().update(app, [&](GithubView& v, auto& cx) { v.show_repo(repo, cx); });
    open(7);
    auto listed = [&](std::uint64_t number, std::string state) {
        github::PullRequest pull;
        pull.number = number;
        pull.state = std::move(state);
        pull.title = fmt::format("Change {}", number);
        pull.head.ref = "topic";
        pull.base.ref = "main";
        return pull;
    };
    auto ask = [&] {
        // The event asks PullChats for the list and the handler sets it on the panel at once, so
        // it can be read without running queued work.
        in_chats([&](PullChats& c, auto& cx) {
            c.on_chat_event(repo, agent::ChatPanelEvent{agent::panel_event::PullRequestsWanted{}}, cx);
        });
        return panel().offered_pull_requests();
    };
    const auto& pulls_panel = *view().read(app).panel_of(repo);
    // The panel's list is written directly, with no GitHub behind it. A list of closed ones gives
    // no offers; with #4 open and #3 closed, just #4 is left, its branches written head first:
    // "topic → main".
    pulls_panel.update(app, [&](pulls::PullsPanel& p, auto&) { p.pulls = {listed(3, "closed")}; });
    EXPECT_TRUE(ask().empty()) << "only closed pull requests";
    pulls_panel.update(app, [&](pulls::PullsPanel& p, auto&) { p.pulls = {listed(4, "open"), listed(3, "closed")}; });
    const auto offered = ask();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].number, 4u);
    EXPECT_EQ(offered[0].branches, "topic \u2192 main");

    const std::size_t before = test_window(id).window().notification_count();
    in_chats([&](PullChats& c, auto& cx) {
        c.on_chat_event(repo, agent::ChatPanelEvent{agent::panel_event::RunWithSeveralAgents{"hi"}}, cx);
    });
    EXPECT_EQ(test_window(id).window().notification_count(), before + 1);
    // Element texts exist once the window has been drawn, so the message can't be looked up before
    // this.
    test_window(id).draw();
    EXPECT_EQ(test_window(id).text("run-with-several-agents-message"), "Run with several agents from a workspace.");
    EXPECT_EQ(shown_chat(), std::nullopt) << "no run starts";
}

TEST_F(PullChatsTest, a_review_a_workspace_passes_up_opens_on_its_pull_request_in_the_github_view) {
    // The review is stored for #12 of the repository, and the opener gets nothing but its id:
    // host, owner, name and number all have to come from this row.
    auto review = store::insert_review(store(), project().id, {"github.com", "acme", "tools", 12}, "Review #12", "abc",
                                       "full", "claude-code");
    ASSERT_TRUE(review) << review.error().with_causes();
    in_root([](Workspace& w, gui::Window& win, auto& cx) { show_front_view(w, FrontView::workspace(), win, cx); });
    const auto* opener = app.try_global<ReviewOpener>();
    ASSERT_TRUE(opener && opener->open) << "the GitHub view opens the reviews";
    // The flag set to true asks for the findings, which shows at the end as show_findings. Nothing
    // here has read the repository's pull requests, so the number waits in pending_open instead of
    // being opened at once.
    opener->open(review->id, true, test_window(id).window(), app);
    app.run_until_idle();
    EXPECT_EQ(root_of(id).front, FrontView::github());
    EXPECT_EQ(view().read(app).selection, github_view::GithubSelection(github_view::RepoSelection{repo}));
    const auto* panel = view().read(app).panel_of(repo);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->read(app).pending_open, 12u) << "opened once the repository is read";
    EXPECT_TRUE(panel->read(app).show_findings);
}

TEST_F(PullChatsTest, the_panels_own_chat_list_opens_a_stored_chat_or_a_new_one_for_a_deleted_id) {
    // This chat works in the checkout of #3 while the panel stands on #7: the list may open any
    // chat of the project, not just those of the open pull request.
    const std::int64_t earlier = stored_chat(pulls::pull_copy_dir(repo, 3));
    open(7);
    auto emit = [&](std::optional<std::int64_t> chat) {
        in_chats([&](PullChats& c, auto& cx) {
            c.on_chat_event(repo, agent::ChatPanelEvent{agent::panel_event::OpenChat{chat}}, cx);
        });
        app.run_until_idle();
    };
    emit(earlier);
    EXPECT_EQ(shown_chat(), earlier);
    // No session has this id, so the panel turns to a new chat and does not keep showing the
    // earlier one.
    emit(424242);
    EXPECT_EQ(shown_chat(), std::nullopt);
}

std::string served_pull(std::uint64_t number, std::string_view title, std::string_view author) {
    // The doubled braces are fmt's escape for JSON's own. `{:040}` pads a number with zeros to the
    // forty digits of a commit id, so #7 gets a head of thirty-nine zeros and a 7, different for
    // each number. Title and author go in unescaped and must hold no quotes or backslashes.
    return fmt::format(R"({{"number":{},"title":"{}","state":"open","draft":false,"merged":false,)"
                       R"("user":{{"login":"{}"}},"html_url":"https://github.example/octo/cat/pull/{}",)"
                       R"("head":{{"ref":"topic-{}","sha":"{:040}","label":""}},)"
                       R"("base":{{"ref":"main","sha":"{:040}","label":""}},"labels":[],"requested_reviewers":[]}})",
                       number, title, author, number, number, number, 1);
}

// The repository octo/cat on the scripted GitHub, its pull request 7
// asking for the user's review.
class OnFakeGitHub : public PullChatsTest {
protected:
    using FakeGitHub = github::testing::FakeGitHub;
    // The server and the credentials are members declared further down with their own initial
    // values, so they already exist when this body runs. The backend has to be set before the
    // token is saved, or the token would go to another store. The part after the colon in its name
    // is the account's id.
    OnFakeGitHub() {
        store::set_credential_backend(credentials);
        EXPECT_TRUE(store::save_credential("github:fake", "ghp_token"));
        EXPECT_TRUE(github::save_accounts(store(), {github::Account{"fake", "127.0.0.1", "Me", gh.api_base()}}));
        // GraphQL answers with status 200 and an errors list, which is how GitHub reports a failed
        // query, so the data the tests rely on comes from the REST answers below.
        gh.on_graphql([](const auto&) { return FakeGitHub::json(200, R"({"errors":[{"message":"down"}]})"); });
        gh.otherwise([&](const github::testing::RecordedRequest& request) -> std::optional<github::testing::FakeReply> {
            // The query is cut off for comparing paths; the full target stays at hand for the
            // search, where the query decides the answer.
            const std::string path = request.target.substr(0, request.target.find('?'));
            if (path == "/api/v3/user") return FakeGitHub::json(200, R"({"login":"Me","id":1})");
            if (path == "/api/v3/search/issues") {
                // The inbox runs several searches on the same path. The pull request is given to
                // the search for requested reviews alone; the others get an empty result, so #7
                // does not turn up in more than one group.
                if (request.target != "/api/v3/" + github::plain_search_path(github_view::InboxGroup::ReviewRequested))
                    return FakeGitHub::json(200, R"({"total_count":0,"items":[]})");
                return FakeGitHub::json(
                    200, fmt::format(R"({{"total_count":1,"items":[{{"number":7,"title":"Teach the cat to fetch",)"
                                     R"("updated_at":"2024-01-02T00:00:00Z","draft":false,)"
                                     R"("user":{{"login":"ann","type":"User"}},"repository_url":"{}/repos/octo/cat",)"
                                     R"("labels":[]}}]}})",
                                     gh.api_base()));
            }
            if (path == "/api/v3/repos/octo/cat/pulls")
                return FakeGitHub::json(200, fmt::format("[{},{}]", served_pull(7, "Teach the cat to fetch", "ann"),
                                                         served_pull(5, "Trim the whiskers", "bo")));
            // Must stand before the prefix test below it, which would also match this path and
            // answer with an empty list in place of the pull request.
            if (path == "/api/v3/repos/octo/cat/pulls/7")
                return FakeGitHub::json(200, served_pull(7, "Teach the cat to fetch", "ann"));
            if (path.starts_with("/api/v3/repos/octo/cat/")) return FakeGitHub::json(200, "[]");
            return std::nullopt;
        });
    }
    ~OnFakeGitHub() override {
        // The clone address is a process-wide function that captures this fixture, so it has to be
        // removed before the fixture's members go; a later clone would otherwise call into a
        // destroyed object.
        pulls::set_clone_address(nullptr);
        store::set_credential_backend(nullptr);
    }
    // A local repository stands for GitHub's, publishing #7's head only;
    // the chats' agent answers nothing.
    void publish_seven() {
        // The copies' folder is found once a run, so an earlier test's clone
        // of another upstream may still be there.
        std::filesystem::remove_all(pulls::repo_clone_dir(cat).parent_path());
        upstream = data.path() / "upstream";
        std::filesystem::create_directories(upstream);
        // Commits `a.txt` on main and `f7.txt` on topic, then gives topic's commit the ref GitHub
        // uses for a pull request's head. The switch back leaves main as HEAD, which a clone
        // checks out. Name and email are passed on the command line so that the commits work on a
        // computer without a git identity. No ref exists for other numbers, so a fetch of #9
        // fails.
        ASSERT_EQ(std::system(fmt::format("cd '{}' && git init -q -b main && echo a > a.txt && git add -A && "
                                          "git -c user.name=t -c user.email=t@t commit -q -m base && "
                                          "git switch -q -c topic && echo b > f7.txt && git add -A && "
                                          "git -c user.name=t -c user.email=t@t commit -q -m c7 && "
                                          "git update-ref refs/pull/7/head HEAD && git switch -q main",
                                          upstream.string())
                                  .c_str()),
                  0);
        // The same address is returned whatever repository is asked for, so tests that use this
        // clone the one local upstream. It must be set before an action makes the checkout.
        pulls::set_clone_address([this](const pulls::RepoKey&) { return "file://" + upstream.string(); });
        // One connection is shared by all the chats started from here. Since it never answers, a
        // turn stays open and its title and links can be read while it waits.
        auto agent_link = std::make_shared<agent::panel_test::SilentConnection>();
        app.set_global(agent::ConnectionStarter{
            [agent_link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
                         std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(agent_link); }});
    }
    pulls::RepoLink link() {
        // Finds the saved account by the repository's host and pairs it with owner and name, so
        // this works only after the constructor has saved the account.
        auto outcome = pulls::account_repo(store(), cat.host, cat.owner, cat.name);
        EXPECT_TRUE(std::holds_alternative<pulls::RepoLink>(outcome));
        return std::get<pulls::RepoLink>(outcome);
    }
    void ask(const pulls::PullAction& action) {
        // The link is built before the chats are updated, so the store is read outside the update.
        // The run afterwards takes the whole job to its end, the checkout included.
        const pulls::RepoLink repo = link();
        in_chats([&](PullChats& c, auto& cx) { c.on_agent_request(repo, action, cx); });
        app.run_until_idle();
    }
    const agent::ChatPanel& shown() { return chats().read(app).panel_of(cat)->read(app); }
    // Just the number and the title are filled in: the chats' titles are built from these two, and
    // the commit comes from the ref that was fetched.
    static github::PullRequest seven() {
        github::PullRequest pull;
        pull.number = 7;
        pull.title = "Teach the cat to fetch";
        return pull;
    }
    void open_seven() {
        in_root([](Workspace& w, gui::Window& win, auto& cx) { show_github_view(w, win, cx); });
        // The inbox is read and settled before the pull request is opened, so that the account and
        // the listed titles are there by then.
        view().update(app, [&](GithubView& v, auto& cx) { v.refresh(cx); });
        app.run_until_idle();
        view().update(app, [&](GithubView& v, auto& cx) {
            v.open_pull_of({"127.0.0.1", "octo", "cat", 7}, false, cx);
        });
        app.run_until_idle();
    }

    FakeGitHub gh;
    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    // The host is that of the saved account, which is how account_repo finds it. PullChatsTest's
    // own `repo` is on another host and has no account.
    const RepoKey cat{"127.0.0.1", "octo", "cat"};
    std::filesystem::path upstream;
};

TEST_F(OnFakeGitHub, the_pull_request_opened_in_a_repositorys_panel_opens_its_chat_beside_it) {
    kit::use_builtin_icons();
    kit::apply_appearance(app, theme::AppearanceChoice::dark());
    auto& w = test_window(id);
    w.window().resize({1440, 860});
    open_seven();
    // Drawing can queue work whose result shows up in the next frame, so work and drawing
    // alternate a few times before anything is looked up.
    for (int i = 0; i < 3; ++i) {
        app.run_until_idle();
        w.draw();
    }
    EXPECT_EQ(chats().read(app).chat_pull(cat), 7u);
    // Looks the panel up at each use, so a check always reads the present state instead of a
    // reference taken before the last update.
    auto panel_of_cat = [&]() -> const agent::ChatPanel& { return chats().read(app).panel_of(cat)->read(app); };
    ASSERT_TRUE(chats().read(app).panel_of(cat));
    ASSERT_TRUE(panel_of_cat().custom_empty());
    EXPECT_TRUE(w.exists("github-chat"));
    EXPECT_EQ(panel_of_cat().custom_empty()->title, "#7 Teach the cat to fetch") << "the title the panel lists";
    // No fake form is installed in this test, so the count and the terminal host below show that
    // the window's start has set a real maker.
    EXPECT_EQ(chats().read(app).cli_forms().size(), 1u) << "the start's form maker made the panel's form";
    EXPECT_TRUE(panel_of_cat().terminal_host()) << "the form draws the agent's program in the panel";
    EXPECT_TRUE(w.exists("session-form-cli")) << "the chat's header offers its Chat / CLI switch";
    // Pictures are saved just when the variable names a folder; an ordinary run leaves no file
    // behind.
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        w.screenshot().save(QString::fromStdString((std::filesystem::path(folder) / "github_pull_chat.png").string()));

    // Back at the list, no pull request's chat stands beside it; the next one opened brings it back.
    const auto& cat_panel = *view().read(app).panel_of(cat);
    // Closing the pull request takes its number from the chats, and with it the column. Opening it
    // again has to bring both back through the same watch on the panel, so the close must also
    // reset what the watch last saw open.
    cat_panel.update(app, [](pulls::PullsPanel& p, auto& pcx) { p.close_pull(pcx); });
    app.run_until_idle();
    w.draw();
    EXPECT_FALSE(chats().read(app).chat_pull(cat));
    EXPECT_FALSE(w.exists("github-chat"));
    view().update(app, [&](GithubView& v, auto& cx) { v.open_pull_of({"127.0.0.1", "octo", "cat", 7}, false, cx); });
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(chats().read(app).chat_pull(cat), 7u);
    EXPECT_TRUE(w.exists("github-chat"));
}

TEST_F(OnFakeGitHub, a_review_template_starts_a_full_review_and_a_prompt_template_none) {
    open_seven();
    ASSERT_EQ(chats().read(app).chat_pull(cat), 7u);
    const github_view::PullKey key{"127.0.0.1", "octo", "cat", 7};
    // publish_seven is not called here, so there is no local upstream and the checkout fails. The
    // prompt template reports that in the chat's panel and leaves the view's queue of reviews
    // untouched.
    in_chats([&](PullChats& c, auto& cx) { c.start_with_template(cat, "explain", cx); });
    app.run_until_idle();
    EXPECT_FALSE(view().read(app).starting.contains(key));
    EXPECT_TRUE(chats().read(app).panel_of(cat)->read(app).notice()) << "the copy cannot be cloned here";

    in_chats([&](PullChats& c, auto& cx) { c.start_with_template(cat, "review", cx); });
    app.run_foreground_until_idle();
    // An entry stands in `starting` while the review is being started and may be gone once the
    // start has ended. Waiting for the moment it appears catches it, where run_until_idle could
    // run past it.
    app.run_until([&] { return view().read(app).starting.contains(key); });
    ASSERT_TRUE(view().read(app).starting.contains(key)) << "the queue starts it";
    EXPECT_EQ(view().read(app).starting.at(key).title, "Review #7 Teach the cat to fetch");
}

// The real form with a stand-in program: the walkthrough starts the program
// in the pull request's chat, which shows its terminal, and the prompt it
// reads begins with the read-only note.
TEST_F(OnFakeGitHub, a_walkthrough_for_an_agent_that_opens_as_its_program_runs_it_in_the_chat_column) {
    kit::use_builtin_icons();
    kit::apply_appearance(app, theme::AppearanceChoice::dark());
    const std::filesystem::path typed = data.path() / "typed";
    const std::filesystem::path program = data.path() / "claude";
    // The script switches bracketed paste on and prints a line, as an interactive program does
    // when it is ready for input, then copies whatever it reads to the file in FAKE_TYPED. exec
    // puts cat in the shell's place, so one process is left to end.
    std::ofstream(program)
        << "#!/bin/sh\nprintf '\\033[?2004hReady for the walkthrough.\\n'\nexec cat > \"$FAKE_TYPED\"\n";
    ::chmod(program.c_str(), 0755);
    agent::Profiles profiles;
    profiles.agents["claude"].command = program.string();
    profiles.agents["claude"].open_as = agent::OpenAs::Cli;
    profiles.agents["claude"].environment = {{"FAKE_TYPED", typed.string()}};
    ASSERT_TRUE(agent::write_profiles(profiles, store()));
    // The chat asks for the default agent, so "claude" is made the default; otherwise the profile
    // with the script might never be used.
    ASSERT_TRUE(store::set_setting(store(), "agent.default", base::Json("claude")));
    (void)terminal::TerminalHub::get(app);
    // Gives the terminals a small fixed environment in place of the one the tests run in. The PATH
    // is still needed for the script to find cat.
    app.update_global<terminal::TerminalHub>([](terminal::TerminalHub& hub) {
        hub.prepare = [](terminal::WorkspaceTerminals& l) {
            l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
        };
    });
    publish_seven();
    open_seven();
    ASSERT_EQ(shown().default_for_new_chat().id, "claude");

    ask(pulls::pull_action::Walkthrough{seven()});
    ASSERT_TRUE(shown().cli()) << shown().notice().value_or("");
    EXPECT_EQ(shown().notice(), std::nullopt);
    const std::filesystem::path checkout = pulls::pull_copy_dir(cat, 7);
    const std::string note_start =
        "(Note from Quillmarch: this is its own checkout of a pull request, at " + checkout.string() + ".";
    // Reads the file from the start each time, because the program adds to it as it goes. A file
    // not made yet reads as an empty text.
    auto typed_text = [&] {
        std::ifstream in(typed);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Two clocks are at work: the form's polling goes by the app's clock, which moves only when
    // told to, while the script runs in real time. Each round moves the first by one poll and
    // gives the second up to 50 milliseconds. With 200 rounds the waiting ends after about ten
    // seconds, and the check below then prints what was typed.
    for (int i = 0; i < 200 && typed_text().find(note_start) == std::string::npos; ++i) {
        app.advance_clock(cli_ready_poll);
        app.run_until([&] { return typed_text().find(note_start) != std::string::npos; },
                      std::chrono::milliseconds(50));
    }
    EXPECT_NE(typed_text().find(note_start), std::string::npos) << typed_text();

    auto& w = test_window(id);
    w.window().resize({1440, 860});
    for (int i = 0; i < 3; ++i) {
        app.run_until_idle();
        w.draw();
    }
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        w.screenshot().save(
            QString::fromStdString((std::filesystem::path(folder) / "github_pull_chat_cli.png").string()));
    auto project = chats().read(app).chat_project(cat);
    ASSERT_TRUE(project);
    // Ends the project's terminals and waits for their processes, so that none is still writing to
    // the test's folder when it is removed.
    terminal::TerminalHub::forget(app, project->id);
    app.run_until_idle();
    EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
}

// What a chat's finished round changes reaches the findings of its pull
// request shown in the repository's panel.
TEST_F(OnFakeGitHub, a_review_round_announced_reloads_the_findings_its_pull_request_shows) {
    open_seven();
    // The pull request is already open; opening it again with true brings up its findings, which
    // the rest of the test reads.
    view().update(app, [&](GithubView& v, auto& cx) { v.open_pull_of({"127.0.0.1", "octo", "cat", 7}, true, cx); });
    app.run_until_idle();
    const auto* panel = view().read(app).panel_of(cat);
    ASSERT_TRUE(panel && panel->read(app).pull_view);
    // A reference into the pull request's view, read again at the end. It holds while that view
    // stays in place, so the test also relies on the findings being reloaded there and not in a
    // new view.
    const auto& findings = panel->read(app).pull_view->read(app).findings;
    ASSERT_TRUE(findings);
    EXPECT_TRUE(findings->read(app).findings.empty());

    auto project = chats().read(app).chat_project(cat);
    ASSERT_TRUE(project);
    // Round and finding are written straight to the store because no agent runs here. Announcing
    // the round's id afterwards plays the part of a chat that has finished its work.
    auto round =
        store::insert_review(store(), project->id, {cat.host, cat.owner, cat.name, 7}, "Seven", "h", "full", "Codex");
    ASSERT_TRUE(round);
    store::PrFinding finding;
    finding.key = "a";
    finding.severity = "minor";
    finding.status = "open";
    ASSERT_TRUE(store::finish_review(store(), round->id, "", "", {finding}));
    agent::ReviewRounds::changed(round->id, app);
    app.run_until_idle();
    EXPECT_EQ(findings->read(app).findings.size(), 1u);
}

TEST_F(OnFakeGitHub, a_review_cards_check_of_the_fixes_starts_the_follow_up_of_that_review) {
    open_seven();
    auto project = chats().read(app).chat_project(cat);
    ASSERT_TRUE(project);
    auto earlier =
        store::insert_review(store(), project->id, {cat.host, cat.owner, cat.name, 7}, "Seven", "h", "full", "Codex");
    ASSERT_TRUE(earlier);
    // The earlier review is finished first, with a verdict and no findings, so that the card
    // stands for a completed review.
    ASSERT_TRUE(store::finish_review(store(), earlier->id, "Fine.", "approve", {}));
    // Without a lookup by id the chats could not know what to follow up: the event carries the
    // review's id alone. The new start is a check of fixes and not another full review, which its
    // title shows.
    in_chats([&](PullChats& c, auto& cx) {
        c.on_chat_event(cat, agent::ChatPanelEvent{agent::panel_event::OpenReview{earlier->id}}, cx);
    });
    const github_view::PullKey key{"127.0.0.1", "octo", "cat", 7};
    app.run_until([&] { return view().read(app).starting.contains(key); });
    ASSERT_TRUE(view().read(app).starting.contains(key));
    EXPECT_EQ(view().read(app).starting.at(key).title, "Check the fixes for #7 Teach the cat to fetch");
}

// The pull request's chat actions go through the view's own jobs: the
// walkthrough leaves the round the pull request's walkthrough tab reads,
// and every job's chat starts in, or tells its failure to, the pull
// request's panel.
TEST_F(OnFakeGitHub, walkthroughs_questions_and_replies_start_in_the_pull_requests_chat_through_the_views_jobs) {
    publish_seven();
    open_seven();
    const github::PullRequest pull = seven();
    // Reads the table directly and joins kind, round and agent into one text, such as "walkthrough
    // 0 " and the agent's name. The connection's lock is released when the lambda returns, so it
    // does not block the store calls that follow. A failed query gives an empty list, which the
    // comparisons then report.
    auto rounds_of_seven = [&] {
        auto conn = store().lock_conn();
        auto rows = conn->query_list("SELECT kind || ' ' || round || ' ' || agent FROM pr_reviews WHERE number = 7",
                                     [](const store::Row& r) { return r.text_at(0); });
        return rows ? *rows : std::vector<std::string>{};
    };

    ask(pulls::pull_action::Walkthrough{pull});
    // The message dereferences an optional that is empty when the check succeeds. That works
    // because googletest evaluates the streamed part on failure alone.
    ASSERT_EQ(shown().notice(), std::nullopt) << *shown().notice();
    EXPECT_EQ(shown().chat(app).title(), "Walkthrough #7: Teach the cat to fetch");
    const std::string walked = fmt::format("walkthrough 0 {}", agent::default_agent(store()).name);
    EXPECT_EQ(rounds_of_seven(), std::vector<std::string>{walked}) << "the round is named by the agent's name";
    EXPECT_TRUE(shown().chat(app).turn().review_link) << "the answer is taken into the round";

    ask(pulls::pull_action::AskAgent{"f7.txt", "Why?", pull, 3, 3});
    EXPECT_EQ(shown().notice(), std::nullopt);
    EXPECT_EQ(shown().chat(app).title(), "f7.txt:3 in #7");
    EXPECT_EQ(rounds_of_seven(), std::vector<std::string>{walked}) << "a question writes no round";

    // A reply about a finding on a pull request whose head cannot be
    // fetched says why in the panel.
    auto project = chats().read(app).chat_project(cat);
    ASSERT_TRUE(project);
    // Stored for #9, whose head the local upstream does not publish, so the claim's chat gets as
    // far as the checkout and fails there.
    auto round =
        store::insert_review(store(), project->id, {cat.host, cat.owner, cat.name, 9}, "Nine", "h", "full", "Codex");
    ASSERT_TRUE(round);
    store::PrFinding finding;
    finding.key = "a";
    finding.severity = "minor";
    finding.status = "disputed";
    finding.reason = "Not a bug.";
    ASSERT_TRUE(store::finish_review(store(), round->id, "", "", {finding}));
    // Read back because the store gives a finding its id when the review is finished; the object
    // made above never learns it, and the action needs it.
    auto findings = store::findings_of_review(store(), round->id);
    ASSERT_TRUE(findings && findings->size() == 1);
    ask(pulls::pull_action::CheckFinding{static_cast<std::uint64_t>(findings->front().id)});
    // The chat moves to the finding's pull request although #7 is the one open in the repository's
    // panel, so the failure is told where the question belongs.
    EXPECT_EQ(chats().read(app).chat_pull(cat), 9u);
    EXPECT_TRUE(shown().notice()) << "#9 has no head to check out";

    // On one that checks out, the chat reads its answer as the claim's
    // verdict on that finding.
    auto on_seven =
        store::insert_review(store(), project->id, {cat.host, cat.owner, cat.name, 7}, "Seven", "h", "full", "Codex");
    ASSERT_TRUE(on_seven);
    // The same finding is stored again under a round of #7, where it gets an id of its own. The
    // target checked below must be that id and not the one of #9.
    ASSERT_TRUE(store::finish_review(store(), on_seven->id, "", "", {finding}));
    auto of_seven = store::findings_of_review(store(), on_seven->id);
    ASSERT_TRUE(of_seven && of_seven->size() == 1);
    ask(pulls::pull_action::CheckFinding{static_cast<std::uint64_t>(of_seven->front().id)});
    ASSERT_EQ(shown().notice(), std::nullopt) << *shown().notice();
    // Copied out of the turn, so the checks don't depend on the chat staying as it is. The kind
    // says how the answer is to be read and the target which finding it is about.
    const std::optional<agent::Harvest> harvest = shown().chat(app).turn().harvest;
    ASSERT_TRUE(harvest);
    EXPECT_EQ(harvest->kind, agent::HarvestKind::ClaimAnswer);
    EXPECT_EQ(harvest->target, of_seven->front().id);
}

// The chat's agent opens as its own program: the walkthrough is typed
// there behind the read-only note and its round bound to the program's
// chat; a question binds nothing, and the form's failure is the panel's
// error line as it is. Once the agent opens as a chat again, so does the
// next question.
TEST_F(OnFakeGitHub, a_pull_requests_chat_whose_agent_opens_as_its_program_gets_its_prompts_there) {
    // Installed before open_seven makes the repository's panel; a form made with the panel would
    // stay the real one.
    const std::shared_ptr<FakeCliForm> form = install_fake_form(app);
    publish_seven();
    std::vector<std::int64_t> announced;
    // The subscription is kept in a variable for the whole test, since dropping it would end the
    // listening. The list then holds the id of each announced round.
    auto heard = app.subscribe<agent::RecordChanged>(
        agent::ReviewRounds::global(app),
        [&](const agent::RecordChanged& changed, runtime::App&) { announced.push_back(changed.id); });
    open_seven();
    EXPECT_EQ(chats().read(app).cli_forms().size(), 1u) << "made with the repository's panel";
    const std::string agent_id(agent::default_agent(store()).id);
    // Filled after the panel was made, which works because the form is asked anew for each
    // request.
    form->opens = {agent_id};
    auto project = chats().read(app).chat_project(cat);
    ASSERT_TRUE(project);
    auto row = store::create_session(store(), project->id, "Walkthrough", agent_id);
    ASSERT_TRUE(row);
    form->answer = *row;

    ask(pulls::pull_action::Walkthrough{seven()});
    ASSERT_EQ(form->sent.size(), 1u) << shown().notice().value_or("");
    const std::filesystem::path checkout = form->sent[0].folder;
    EXPECT_EQ(checkout.filename(), "pr-7");
    // An empty prompt leaves the note with its blank line, the exact beginning the typed text must
    // have. The length is compared next, because a note with nothing behind it would pass the
    // prefix check too.
    const std::string note = github_view::read_only_checkout_prompt(checkout, "");
    EXPECT_TRUE(form->sent[0].text.starts_with(note)) << form->sent[0].text;
    EXPECT_GT(form->sent[0].text.size(), note.size()) << "the prompt follows";
    EXPECT_EQ(form->sent[0].title, "Walkthrough #7: Teach the cat to fetch");
    EXPECT_EQ(form->sent[0].agent_id, agent_id);
    EXPECT_EQ(shown().notice(), std::nullopt);
    EXPECT_EQ(shown().preparing_step(), std::nullopt);
    EXPECT_FALSE(shown().chat(app).turn().review_link) << "no structured chat took it";
    ASSERT_EQ(announced.size(), 1u);
    // The announced round must carry the id of the session the form answered with. Without that
    // binding the walkthrough written in the program's chat would have no round to belong to.
    EXPECT_EQ(store::get_review(store(), announced[0]).value()->session_id, row->id);

    form->answer = base::fail("Claude Code's CLI did not start");
    ask(pulls::pull_action::AskAgent{"f7.txt", "Why?", seven(), 3, 3});
    // Two, because the fake records a send before it fails: the question did reach the form, and
    // the notice below is the form's own error, word for word.
    EXPECT_EQ(form->sent.size(), 2u);
    EXPECT_EQ(shown().notice(), "Claude Code's CLI did not start");
    EXPECT_EQ(announced.size(), 1u) << "a question is no review";

    // With the set empty, wants_cli says no and the next question goes to the structured chat, so
    // the count of sends stays at two. The lines asked about are 5 to 6, and the title names the
    // first of them.
    form->opens.clear();
    ask(pulls::pull_action::AskAgent{"f7.txt", "Why?", seven(), 5, 6});
    EXPECT_EQ(form->sent.size(), 2u);
    EXPECT_EQ(shown().chat(app).title(), "f7.txt:5 in #7");
}

}  // namespace
}  // namespace workspace
