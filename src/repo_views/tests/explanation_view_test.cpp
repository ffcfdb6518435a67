/*
 * Drives the view that shows a written explanation of uncommitted changes or of a commit, along
 * with the functions that find, share and remove such explanations. The fixture builds a git
 * repository with one edited file and an in-memory store, and open() puts a view in a test window
 * and records the events it emits. The view answers asynchronously, so tests change it through a
 * click or on_view() and settle before reading drawn text by element id. Table tests further down
 * call the functions directly, some of them without a repository.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "base/text.h"
#include "git/file_queries.h"
#include "git/status.h"
#include "gui/testing/fake_services.h"
#include "gui/view.h"
#include "platform/root.h"
#include "repo_views/explanation_view.h"
#include "review/explanation_files.h"
#include "views_fixture.h"

namespace {

using repo_views::ExplainedCommit;
using repo_views::ExplanationAsked;
using repo_views::ExplanationView;
using repo_views::FoundExplanation;
using repo_views_test::pictures;
using ::testing::HasSubstr;

// Members are destroyed in reverse order: the window goes first, then the subscription, the view
// and last the store that the view was given. Keep the store above the view and the window below
// it when adding fields.
class ExplanationViewTest : public repo_views_test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        // As the workspace model holds the folder it shows.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(repo)));
        write("a.txt", "a\n");
        write("b.txt", "b\n");
        commit_all("first");
        // Left uncommitted, so a test starts with a.txt as the one changed file. b.txt stays clean
        // and is there for tests that need another file to change later.
        write("a.txt", "a2\n");
        // The store shares the app's clock, so app.advance_clock() also ages the rows in it. The
        // tests on unfinished explanations rely on this.
        store = store::StoreHandle::open(":memory:", {.clock = app.shared_clock(), .migrations = {}});
        ASSERT_TRUE(store);
    }
    // No subject means the uncommitted changes. A second call in the same test replaces view,
    // subscription and window, but the recorded events and files_changed carry on from before.
    void open(repo_views::ExplanationSubject subject = std::nullopt) {
        view = ExplanationView::create(app, repo, std::move(subject), *store, "Claude Code");
        heard = app.subscribe<repo_views::ExplanationEvent>(view, [this](const repo_views::ExplanationEvent& e) {
            if (const auto* a = std::get_if<ExplanationAsked>(&e)) asked.push_back(*a);
            if (const auto* o = std::get_if<repo_views::ExplanationFileOpened>(&e)) opened.push_back(*o);
            if (std::holds_alternative<repo_views::ExplanationFileChanged>(e)) ++files_changed;
        });
        // Drawing the view is what starts its first load, so loads is already 1 when open()
        // returns. open() does not settle; a test that needs the answer does so itself.
        w = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF{520, 420});
    }
    // Two rounds are needed because drawing can itself start work, as the first drawing starts a
    // load. The first round draws and thereby starts it, the second lets it answer and draws the
    // result.
    void settle() {
        app.run_until_idle();
        w->draw();
        app.run_until_idle();
        w->draw();
    }
    // Drawn with the load it starts waiting in the background.
    void first_frame() {
        app.run_foreground_until_idle();
        w->window().draw_frame();
    }
    template <class F>
    void on_view(F&& fn) {
        // fn runs inside one update of the view, so several calls made in it reach the screen
        // together. Settling afterwards lets the caller check drawn text on its next line.
        view.update(app, [&](ExplanationView& v, runtime::Context<ExplanationView>& cx) { fn(v, cx); });
        settle();
    }
    // The uncommitted changes explained as they are now.
    void explain_changes(const std::string& markdown) {
        // The files are recorded with the hashes they have at this moment, so editing or adding a
        // changed file afterwards makes the explanation stale. The row is added first and finished
        // second; a row that never gets the second step counts as still being written.
        std::vector<store::ExplanationFile> files;
        const auto changed = git::status_with_hashes(repo);
        for (const git::PathHash& f : *changed) files.push_back({.path = f.path, .blob = f.id});
        // "changes" marks the row as one for the uncommitted work. A row for a commit has the
        // commit's hash in this place.
        const std::int64_t id = *store::add_explanation(*store, top(), "changes", "Claude Code", "[]", files);
        EXPECT_TRUE(store::finish_explanation(*store, id, "Title", markdown, std::nullopt));
    }

    // Rows are stored under the repository's root, not under the folder a view was opened on, so
    // an explanation is also found from a subfolder.
    std::string top() const { return git::repo_root(repo)->string(); }

    // Holds an error until SetUp opens the store. The table of load cases puts a new store here
    // for each case, so that no row of an earlier case can match in a later one.
    base::Result<store::StoreHandle> store = std::unexpected(base::Error("not opened"));
    runtime::Entity<ExplanationView> view;
    std::vector<ExplanationAsked> asked;
    std::vector<repo_views::ExplanationFileOpened> opened;
    // Counts the endings of a share that were told, failed ones included. A share replaced by a
    // newer one before it answered adds nothing.
    int files_changed = 0;
    runtime::Subscription heard;
    std::unique_ptr<gui::testing::TestWindow> w;
};

// Walks a view without an explanation from the offer through the request and the preparation to
// the writing. The view only announces that it was asked; the test then plays its owner's part and
// reports progress through set_getting_ready() and set_writing().
TEST_F(ExplanationViewTest, it_looks_once_then_offers_an_agent_and_follows_the_preparation) {
    open();
    EXPECT_EQ(view.read(app).loads, 1u) << "the first drawing looked";
    // Reloads asked for while a load runs fold into one after it.
    auto reload = [&] {
        // Calls update directly instead of on_view(), which would settle and let the load finish
        // before the next reload is asked for.
        view.update(app, [](ExplanationView& v, runtime::Context<ExplanationView>& cx) { v.reload(cx); });
    };
    reload();
    first_frame();
    EXPECT_EQ(view.read(app).loads, 2u);
    // The load counted as the second is still unanswered here, so these three requests become one
    // further load: the count ends at 3, not at 5.
    for (int i = 0; i < 3; ++i) reload();
    settle();
    EXPECT_EQ(view.read(app).loads, 3u);

    EXPECT_EQ(w->text("explanation-heading"), "Understand these changes before you commit them");
    EXPECT_EQ(w->text("explain-ask"), "Explain these changes");
    EXPECT_EQ(w->text("explanation-agent"), "Written by Claude Code");
    pictures(*w, "explanation-unwritten");
    w->click("explain-ask");
    settle();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].subject, std::nullopt);

    // The name passed here is the one shown from now on, in place of the one given when the view
    // was created.
    on_view([](ExplanationView& v, auto& cx) { v.set_getting_ready(cx, true, "Codex"); });
    EXPECT_EQ(w->text("explanation-getting-ready"), "Reading the change and what was asked for, for Codex\u2026");
    // Calls ask() itself rather than clicking, so the refusal is checked in the view's own logic
    // and does not depend on a button being hidden.
    on_view([](ExplanationView& v, auto& cx) { v.ask(cx); });
    EXPECT_EQ(asked.size(), 1u) << "no second request while the first is prepared";
    // Both calls share one update, so no frame is drawn between the end of the preparation and the
    // start of the writing.
    on_view([](ExplanationView& v, auto& cx) {
        v.set_getting_ready(cx, false, "Codex");
        v.set_writing(cx);
    });
    EXPECT_EQ(w->text("explanation-writing"), "Codex: is reading the change and writing (in the chat beside)\u2026");
}

// The buttons name the agent that would write it as asked now, and say
// before a click that none is installed.
TEST_F(ExplanationViewTest, the_buttons_name_the_agent_that_would_write_it_or_say_none_is_installed) {
    // Shared between the test and the callback below, so the test can change the answer after the
    // view has received the callback.
    auto writer = std::make_shared<std::optional<std::string>>("Codex");
    open();
    on_view([&](ExplanationView& v, auto& cx) {
        v.writer = [writer](const runtime::App&) { return *writer; };
        cx.notify();
    });
    EXPECT_EQ(w->text("explanation-agent"), "Written by Codex");
    *writer = std::nullopt;
    // The view cannot know that the value behind its callback changed. The notify makes it draw
    // again, and drawing asks the callback anew.
    on_view([](ExplanationView&, auto& cx) { cx.notify(); });
    EXPECT_EQ(w->text("explanation-agent"), "No coding agent is installed to write this.");
    pictures(*w, "explanation-no-agent");
    // The button is still drawn when no agent is installed, so the click itself has to come to
    // nothing.
    w->click("explain-ask");
    settle();
    EXPECT_TRUE(asked.empty()) << "nobody could answer it";

    // "Again" exists only beside a shown explanation, so one is stored and loaded before the same
    // rule is checked on that button.
    explain_changes("The text.");
    on_view([](ExplanationView& v, auto& cx) { v.reload(cx); });
    settle();
    ASSERT_TRUE(w->exists("explain-again"));
    w->click("explain-again");
    settle();
    EXPECT_TRUE(asked.empty());
    *writer = "Codex";
    on_view([](ExplanationView&, auto& cx) { cx.notify(); });
    w->click("explain-again");
    settle();
    EXPECT_EQ(asked.size(), 1u);
}

// Holds a view once given one, so that a test sees its first frame before
// the load it starts has answered.
struct Holder {
    runtime::Entity<ExplanationView> shown;
    gui::Element render(gui::Window&, runtime::Context<Holder>&) {
        // Without a view this is an empty element, so a window built over the holder starts no
        // load.
        return shown ? gui::div().size_full().child(gui::view(shown)) : gui::div();
    }
};

TEST_F(ExplanationViewTest, a_new_view_looks_first) {
    auto holder = app.new_entity<Holder>();
    // Built over an empty holder, so that the window's own first drawing is already over when a
    // view is put in and its first frame can be caught.
    gui::testing::TestWindow held(app, holder, QSizeF{520, 200});
    const struct {
        repo_views::ExplanationSubject subject;
        const char* looking;
    } cases[] = {
        {std::nullopt, "Looking for an explanation of these changes\u2026"},
        {ExplainedCommit{.hash = "HEAD", .title = "first"}, "Looking for an explanation of this commit\u2026"}};
    for (const auto& c : cases) {
        holder.update(app, [&](Holder& h, runtime::Context<Holder>& cx) {
            h.shown = ExplanationView::create(app, repo, c.subject, *store, "Claude Code");
            cx.notify();
        });
        // Runs foreground work only and draws a single frame. The load stays unanswered in the
        // background, which is the short state checked here; held.draw() below then lets it
        // finish.
        app.run_foreground_until_idle();
        held.window().draw_frame();
        EXPECT_EQ(held.text("explanation-looking-text"), c.looking);
        pictures(held, c.subject ? "explanation-looking-commit" : "explanation-looking");
        held.draw();
        EXPECT_FALSE(held.exists("explanation-looking-text")) << "until the load answers";
    }
}

TEST_F(ExplanationViewTest, a_stored_explanation_shows_until_the_work_moves_on) {
    explain_changes("The parser now **keeps** comments.");
    open();
    settle();
    // The text is checked as rendered: the asterisks around "keeps" in the Markdown are gone.
    EXPECT_THAT(w->text("explanation-body"), HasSubstr("The parser now keeps comments."));
    EXPECT_THAT(w->text("explanation-byline"), HasSubstr("Claude Code"));
    EXPECT_FALSE(w->exists("explanation-stale"));
    EXPECT_EQ(w->text("explain-again"), "Again");
    pictures(*w, "explanation-shown");

    // b.txt was clean when the explanation was stored, so it is new among the changed files, while
    // a.txt still has its recorded hash. That makes the one file in the message.
    write("b.txt", "b2\n");
    on_view([](ExplanationView& v, auto& cx) { v.reload(cx); });
    EXPECT_EQ(w->text("explanation-stale"), "The work moved on since (1 file): ask again for it");

    // A rewrite under way leaves the last one shown, with "Again" held.
    (void)*store::add_explanation(*store, top(), "changes", "Claude Code", "[]", {});
    // The row just added was never finished, so the load reports a rewrite in progress beside the
    // finished explanation it found.
    on_view([](ExplanationView& v, auto& cx) { v.reload(cx); });
    EXPECT_EQ(view.read(app).state, ExplanationView::State::Shown);
    EXPECT_EQ(w->text("explain-again"), "Writing\u2026");
    // An unfinished row stops counting somewhere between 19 and 21 minutes; the load cases below
    // check both sides. Without such a limit an agent that never finished would block "Again" for
    // good.
    app.advance_clock(std::chrono::minutes(21));
    on_view([](ExplanationView& v, auto& cx) { v.reload(cx); });
    EXPECT_EQ(w->text("explain-again"), "Again") << "an unfinished one this old is given up";
}

TEST_F(ExplanationViewTest, it_is_added_to_the_commit_as_a_file_taken_out_again_and_links_the_files_it_names) {
    explain_changes("See `a.txt:1` and `nowhere.txt`.");
    // Something has to be staged beforehand: sharing stages its new file only when the index
    // already holds changes. With an empty index the file is written but left unstaged.
    sh("git add a.txt");
    open();
    settle();
    // Only names of existing files become links, so nowhere.txt stays plain code. The line number
    // moves from ":1" in the text to "#1" in the link target.
    EXPECT_EQ(view.read(app).found.linked, "See [`a.txt:1`](quillmarch-file:a.txt#1) and `nowhere.txt`.");
    on_view([](ExplanationView& v, auto& cx) { v.open_link(cx, "quillmarch-file:a.txt#1"); });
    on_view([](ExplanationView& v, auto& cx) { v.open_link(cx, "quillmarch-file:../a.txt"); });
    ASSERT_EQ(opened.size(), 1u) << "a path out of the repository opens nothing";
    // The link holds a path relative to the repository's root; the event carries it joined to that
    // root, with the part after "#" as the line.
    EXPECT_EQ(opened[0].path, std::filesystem::path(top()) / "a.txt");
    EXPECT_EQ(opened[0].line, 1u);

    ASSERT_TRUE(w->exists("explain-share"));
    w->click("explain-share");
    settle();
    EXPECT_EQ(files_changed, 1);
    const std::string staged = sh("git diff --cached --name-only");
    EXPECT_THAT(staged, HasSubstr(".quillmarch/explanations/")) << "staged beside what was staged";
    EXPECT_THAT(w->text("explanation-byline"), HasSubstr("a file now, not committed yet"));
    ASSERT_TRUE(w->exists("explain-unshare"));
    EXPECT_FALSE(w->exists("explain-share"));
    pictures(*w, "explanation-shared");

    // Taking out has to undo both the file on disk and its entry in the index. If either remained,
    // git status would still list the folder.
    w->click("explain-unshare");
    settle();
    EXPECT_THAT(sh("git status --porcelain"), ::testing::Not(HasSubstr(".quillmarch")));
    EXPECT_TRUE(w->exists("explain-share"));

    // A shared file that went away meanwhile cannot be taken out.
    w->click("explain-share");
    settle();
    // Removes the file behind the view's back, from the index as well as from disk. The view has
    // not reloaded and still believes it is shared, so take_out() runs into the missing file and
    // must report it.
    sh("git reset -q && rm -r .quillmarch");
    on_view([](ExplanationView& v, auto& cx) { v.take_out(cx); });
    EXPECT_EQ(w->text("explanation-error"), "Could not take it out: No such file or directory");
}

// No row is stored here, so what the view shows can only come from the shared file. The second
// half commits that file together with the change and opens the resulting commit.
TEST_F(ExplanationViewTest, a_file_a_teammate_shared_is_shown_when_none_was_written_here) {
    const auto changed = git::status_with_hashes(repo);
    review::ExplanationFile shared{
        .body = "# Two letters\n\nThe a file grew.", .author = "Ann", .agent = "Codex", .files = {}, .written = 100};
    // Recorded with the present hashes, so that the shared file matches the uncommitted work and
    // is picked for it.
    for (const git::PathHash& f : *changed) shared.files.push_back({.path = f.path, .blob = f.id});
    ASSERT_TRUE(review::share_explanation(platform::Root::held_folder(top()).value(), shared));
    open();
    settle();
    ASSERT_EQ(view.read(app).state, ExplanationView::State::Shown);
    EXPECT_THAT(w->text("explanation-body"), HasSubstr("The a file grew."));
    EXPECT_THAT(w->text("explanation-byline"), HasSubstr("a file now, not committed yet"));
    EXPECT_TRUE(w->exists("explain-unshare"));

    // Commits the edit and the explanation file in one commit, so that commit brings its own
    // explanation along.
    commit_all("with its explanation");
    std::string head = sh("git rev-parse HEAD");
    // git ends its output with a newline, which must go before the text can serve as a hash.
    head.pop_back();
    open(ExplainedCommit{.hash = head, .title = "with its explanation"});
    settle();
    EXPECT_THAT(w->text("explanation-byline"), HasSubstr("in the repository"));
    EXPECT_FALSE(w->exists("explain-unshare")) << "a committed file is not taken out";
    EXPECT_FALSE(w->exists("explain-share"));
}

TEST_F(ExplanationViewTest, a_commit_has_its_own_words) {
    commit_all("second");
    std::string head = sh("git rev-parse HEAD");
    head.pop_back();
    open(ExplainedCommit{.hash = head, .title = "second"});
    EXPECT_EQ(w->text("explanation-heading"), "No explanation of this commit yet");
    EXPECT_EQ(w->text("explain-ask"), "Explain this commit");
    w->click("explain-ask");
    settle();
    ASSERT_EQ(asked.size(), 1u);
    // The request carries the commit it is about, so whoever answers it need not look at the view.
    EXPECT_EQ(asked[0].subject->hash, head);
}

// Runs find_explanation() without a window over a table of situations. A case's make() builds its
// own folder and store, leaves them in the fixture's repo and store, and returns the subject to
// look for.
TEST_F(ExplanationViewTest, the_load_finds_the_explanation_that_matches_the_work) {
    // Every commit and every stored row at fixed times around the fake
    // clock's start, so that "before the last commit" means the same on
    // every run.
    const std::int64_t start = store->now_ms() / 1000;
    // The result is a shell assignment that holds for just the one command after it, which is why
    // it is repeated after "&&" in the commands below.
    auto at = [](std::int64_t seconds) { return fmt::format("GIT_COMMITTER_DATE='@{} +0000' ", seconds); };
    // Replaces the fixture's repository and store. The first commit is dated 100 seconds before
    // the clock's start, so rows stored by a case are newer than it. The name goes into the file
    // contents to keep the blobs of differently named repositories apart.
    auto fresh_repo = [&](const std::string& name) {
        repo = temp.mkdir(name);
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(repo)));
        sh("git init -q");
        write("a.txt", "a of " + name + "\n");
        write("b.txt", "b of " + name + "\n");
        sh(at(start - 100) + "git add -A && " + at(start - 100) + "git commit -q -m first");
        write("a.txt", "a2 of " + name + "\n");
        store = store::StoreHandle::open(":memory:", {.clock = app.shared_clock(), .migrations = {}});
    };
    auto head = [&] { return std::string(base::trim_unicode_space(sh("git rev-parse HEAD"))); };
    struct Expect {
        // The defaults describe a load that found nothing, so a case lists only the fields in
        // which it differs.
        std::optional<std::string> title = {};
        std::size_t changed = 0;
        std::optional<std::string> newer = {};
        bool writing = false;
        bool shared = false;
        bool uncommitted = false;
    };
    struct Case {
        const char* what;
        std::function<repo_views::ExplanationSubject()> make;
        Expect expect;
        // Loaded from this folder below the top, when given.
        const char* below = nullptr;
    };
    const Case cases[] = {
        {"a folder outside git, with an agent asked for it",
         [&]() -> repo_views::ExplanationSubject {
             // Without git there is no root to store under, so the folder's own path is the key.
             // The unfinished row is still found and reported as being written.
             repo = temp.mkdir("plain");
             write("a.txt", "a\n");
             store = store::StoreHandle::open(":memory:", {.clock = app.shared_clock(), .migrations = {}});
             (void)*store::add_explanation(*store, repo.string(), "changes", "Codex", "[]", {});
             return std::nullopt;
         },
         {.writing = true}},
        {"changes a stored explanation covers",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("covered");
             explain_changes("Words.");
             return std::nullopt;
         },
         {.title = "Title"}},
        {"changes a stored explanation covers, loaded from a folder below the top",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("below");
             // The empty folder adds nothing to git's status, so the work stays as explained; only
             // the place the load starts from differs.
             std::filesystem::create_directories(repo / "sub");
             explain_changes("Words.");
             return std::nullopt;
         },
         {.title = "Title"},
         "sub"},
        {"one file edited again since",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("edited");
             explain_changes("Words.");
             write("a.txt", "a3\n");
             return std::nullopt;
         },
         {.title = "Title", .changed = 2}},
        {"found through the file's history and written before the last commit",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("before");
             // "old" is no real blob hash, so this row cannot match by content and can only be
             // found through the path a.txt.
             const auto id = store::add_explanation(*store, top(), "changes", "Codex", "[]", {{"a.txt", "old"}});
             EXPECT_TRUE(store::finish_explanation(*store, *id, "Of old", "Old.", std::nullopt));
             write("b.txt", "b2\n");
             // The row was stored at second start and this commit is dated start + 1, so the
             // explanation is older than the last commit and is not offered.
             sh(at(start + 1) + "git add b.txt && " + at(start + 1) + "git commit -q -m later");
             return std::nullopt;
         },
         {}},
        {"found through the file's history and written with the last commit",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("same-second");
             const auto id = store::add_explanation(*store, top(), "changes", "Codex", "[]", {{"a.txt", "old"}});
             EXPECT_TRUE(store::finish_explanation(*store, *id, "Of old", "Old.", std::nullopt));
             write("b.txt", "b2\n");
             // Here the commit has the same second as the row. A tie counts as not older, so the
             // explanation is kept. Together with the case above this fixes the comparison to the
             // second.
             sh(at(start) + "git add b.txt && " + at(start) + "git commit -q -m later");
             return std::nullopt;
         },
         {.title = "Of old", .changed = 2}},
        {"only shared explanations changed",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("only-shared");
             // Restores a.txt, which leaves the explanation file as the sole change. Although a
             // stored row covers that very file, nothing is found: shared explanations do not
             // count as work to explain.
             sh("git checkout -q -- a.txt");
             write(".quillmarch/explanations/x.md", "x");
             explain_changes("Words.");
             return std::nullopt;
         },
         {}},
        {"a commit with a newer explanation of its files",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("newer");
             sh(at(start) + "git add -A && " + at(start) + "git commit -q -m second");
             const std::string second = head();
             // The real blob hash of a.txt in this commit, so the stored row describes exactly
             // what the commit contains.
             const std::string blob = std::string(base::trim_unicode_space(sh("git rev-parse HEAD:a.txt")));
             auto id = store::add_explanation(*store, top(), second, "Codex", "[]", {{"a.txt", blob}});
             EXPECT_TRUE(store::finish_explanation(*store, *id, "Second", "Two.", std::nullopt));
             write("a.txt", "a3\n");
             sh(at(start) + "git add -A && " + at(start) + "git commit -q -m third");
             // Holds the blob of a.txt in the third commit, not the commit's hash; that comes from
             // head() in the next statement.
             const std::string third = std::string(base::trim_unicode_space(sh("git rev-parse HEAD:a.txt")));
             id = store::add_explanation(*store, top(), head(), "Codex", "[]", {{"a.txt", third}});
             EXPECT_TRUE(store::finish_explanation(*store, *id, "Third", "Three.", std::nullopt));
             // Asks about the older commit: it keeps its own explanation, while the later change
             // to a.txt counts as one changed file and the later row supplies the newer title.
             return ExplainedCommit{.hash = second, .title = "second"};
         },
         {.title = "Second", .changed = 1, .newer = "Third"}},
        {"a shared file beside its stored copy",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("beside");
             // The stored row is titled "Title", but the text starts with the heading "Shared
             // words". The case expects the latter, which shows that the shared file is preferred
             // over its stored copy and takes its title from its heading.
             explain_changes("# Shared words\n\nWords.");
             auto found = repo_views::find_explanation(repo, std::nullopt, *store);
             EXPECT_TRUE(repo_views::write_to_repository(found.top, *found.explanation));
             EXPECT_EQ(sh("git diff --cached --name-only"), "") << "nothing was staged, so neither is it";
             return std::nullopt;
         },
         {.title = "Shared words", .shared = true, .uncommitted = true}},
        {"an agent asked 19 minutes ago",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("nineteen");
             (void)*store::add_explanation(*store, top(), "changes", "Codex", "[]", {});
             // This case and the next move the clock for good, so they stand last: the cases above
             // compare rows stored at start with commits dated around it. The next row is stored
             // after this step, so its age is 21 minutes and not 40.
             app.advance_clock(std::chrono::minutes(19));
             return std::nullopt;
         },
         {.writing = true}},
        {"an agent asked 21 minutes ago",
         [&]() -> repo_views::ExplanationSubject {
             fresh_repo("twenty-one");
             (void)*store::add_explanation(*store, top(), "changes", "Codex", "[]", {});
             app.advance_clock(std::chrono::minutes(21));
             return std::nullopt;
         },
         {.writing = false}},
    };
    for (const Case& c : cases) {
        // Must stay a statement of its own ahead of the load, because make() replaces repo and
        // store, which the next line reads.
        const repo_views::ExplanationSubject subject = c.make();
        const FoundExplanation found = repo_views::find_explanation(c.below ? repo / c.below : repo, subject, *store);
        const Expect& e = c.expect;
        EXPECT_EQ(found.explanation ? std::optional(found.explanation->title) : std::nullopt, e.title) << c.what;
        EXPECT_EQ(found.changed_files, e.changed) << c.what;
        EXPECT_EQ(found.newer_title, e.newer) << c.what;
        EXPECT_EQ(found.writing, e.writing) << c.what;
        // shared_path() gives null when the explanation found does not come from a shared file.
        EXPECT_EQ(found.shared_path() != nullptr, e.shared) << c.what;
        EXPECT_EQ(found.uncommitted, e.uncommitted) << c.what;
    }
}

TEST_F(ExplanationViewTest, a_result_for_a_closed_or_replaced_task_is_dropped) {
    explain_changes("Words.");
    open();
    ASSERT_EQ(view.read(app).loads, 1u);
    // Closed while its load waits: nothing is left to draw it in.
    runtime::WeakEntity<ExplanationView> weak = view.downgrade();
    // Window, subscription and view handle are all dropped, leaving just the weak handle. A strong
    // one kept by the waiting load would show up as a view that is not released.
    w.reset();
    heard = {};
    view = {};
    app.run_until_idle();
    EXPECT_TRUE(weak.is_released()) << "the waiting load kept no hold on the view";

    // A second share in the slot before the first has answered: only the
    // newer one reports back.
    open();
    settle();
    ASSERT_EQ(view.read(app).state, ExplanationView::State::Shown);
    // Both calls are made in one update, so nothing can run between them and the second is certain
    // to replace a share that has not answered.
    view.update(app, [](ExplanationView& v, runtime::Context<ExplanationView>& cx) {
        v.add_to_commit(cx);
        v.add_to_commit(cx);
    });
    settle();
    EXPECT_EQ(files_changed, 1);
    // The dropped first result must not leave the view busy; the newer share clears the mark when
    // it ends.
    EXPECT_FALSE(view.read(app).busy);
}

// Within one view a second share replaces the first, but two views know nothing of each other.
// Both write the same explanation, so the file names must differ or one would overwrite the other.
TEST_F(ExplanationViewTest, two_views_sharing_at_once_write_two_files) {
    explain_changes("Words.");
    open();
    settle();
    auto second = ExplanationView::create(app, repo, std::nullopt, *store, "Claude Code");
    gui::testing::TestWindow other(app, second, QSizeF{520, 420});
    // settle() draws only the fixture's own window, so the second one is run and drawn by hand
    // here.
    app.run_until_idle();
    other.draw();
    app.run_until_idle();
    ASSERT_EQ(second.read(app).state, ExplanationView::State::Shown);
    // Neither update is followed by a run of the app until both shares have been asked for.
    view.update(app, [](ExplanationView& v, runtime::Context<ExplanationView>& cx) { v.add_to_commit(cx); });
    second.update(app, [](ExplanationView& v, runtime::Context<ExplanationView>& cx) { v.add_to_commit(cx); });
    settle();
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(repo / ".quillmarch/explanations"))
        ++files;
    EXPECT_EQ(files, 2u);
}

// A path is accepted only if it names a regular file directly inside the explanations folder. The
// refused paths are a file elsewhere, one reached through "..", one in a subfolder, a symlink and
// a missing file.
TEST_F(ExplanationViewTest, taking_out_deletes_only_a_shared_explanations_own_file) {
    write(".quillmarch/explanations/x.md", "x");
    write(".quillmarch/explanations/sub/y.md", "y");
    // The link has the right place and ending and points at the whole repository, so the test also
    // shows that a link is judged as a link and not followed.
    std::filesystem::create_directory_symlink(repo, repo / ".quillmarch/explanations/link.md");
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"a.txt", "a.txt is not a shared explanation"},
        {".quillmarch/explanations/../../a.txt", ".quillmarch/explanations/../../a.txt is not a shared explanation"},
        {".quillmarch/explanations/sub/y.md", ".quillmarch/explanations/sub/y.md is not a shared explanation"},
        {".quillmarch/explanations/link.md", ".quillmarch/explanations/link.md is not a regular file"},
        {".quillmarch/explanations/gone.md", "No such file or directory"},
    };
    for (const Case& c : cases) {
        auto removed = repo_views::remove_from_repository(repo, c.path);
        ASSERT_FALSE(removed) << c.path;
        EXPECT_EQ(removed.error().with_causes(), c.error);
    }
    // An error alone would not prove that nothing was deleted, so the files named by the refused
    // paths are looked up on disk before x.md is removed as the accepted case.
    EXPECT_TRUE(std::filesystem::exists(repo / "a.txt"));
    EXPECT_TRUE(std::filesystem::exists(repo / ".quillmarch/explanations/sub/y.md"));
    EXPECT_TRUE(std::filesystem::is_symlink(repo / ".quillmarch/explanations/link.md"));
    EXPECT_TRUE(repo_views::remove_from_repository(repo, ".quillmarch/explanations/x.md"));
    EXPECT_FALSE(std::filesystem::exists(repo / ".quillmarch/explanations/x.md"));
}

TEST_F(ExplanationViewTest, shown_it_copies_what_the_agent_wrote_opens_web_links_and_holds_while_asking) {
    gui::testing::FakeServices services;
    // Replaces clipboard and desktop with recorders, so nothing leaves the test and both can be
    // inspected.
    services.install(app);
    explain_changes("See `a.txt` and [the page](https://example.com/p).");
    open();
    settle();
    EXPECT_THAT(w->text("explanation-byline"), HasSubstr("Claude Code \u00b7 ")) << "a stored one names no author";
    w->click("explain-copy");
    settle();
    ASSERT_TRUE(services.clipboard->text);
    // The view keeps the text as written apart from the version with file links that it draws; the
    // copy is taken from the former.
    EXPECT_EQ(services.clipboard->text->plain, "See `a.txt` and [the page](https://example.com/p).")
        << "as written, without the links the view adds";

    on_view([](ExplanationView& v, auto& cx) { v.open_link(cx, "https://example.com/p"); });
    // Only the web address reaches the desktop: another scheme is ignored, and neither link is
    // taken for a file of the repository.
    on_view([](ExplanationView& v, auto& cx) { v.open_link(cx, "mailto:a@example.com"); });
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), "https://example.com/p");
    EXPECT_TRUE(opened.empty());

    on_view([](ExplanationView& v, auto& cx) { v.set_getting_ready(cx, true, "Codex"); });
    EXPECT_EQ(w->text("explain-again"), "Getting ready\u2026");
    on_view([](ExplanationView& v, auto& cx) { v.ask(cx); });
    EXPECT_TRUE(asked.empty()) << "nothing is asked twice while the chat is prepared";
    on_view([](ExplanationView& v, auto& cx) {
        v.set_getting_ready(cx, false, "");
        v.set_writing(cx);
    });
    EXPECT_EQ(w->text("explain-again"), "Writing\u2026");
    pictures(*w, "explanation-writing");
}

TEST_F(ExplanationViewTest, a_failed_share_says_why_and_leaves_the_view_usable) {
    explain_changes("Words.");
    open();
    settle();
    // The cases run in order on one view and one repository, so a spoil() also has to clear what
    // the one before it left behind.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string error_start;
        bool written;
    };
    const Case cases[] = {
        {"the folder cannot be made", [&] { write(".quillmarch", "a file in the way"); },
         "Could not add it to the commit: making ", false},
        {"staging fails after the file was written",
         [&] {
             // Takes away the file that blocked the folder in the first case, so that this time
             // the writing succeeds.
             std::filesystem::remove(repo / ".quillmarch");
             // Staged so that the share has a reason to call git add. This must come before the
             // lock file below, which makes git refuse any change to the index, this one included.
             sh("git add a.txt");
             write(".git/index.lock", "");
         },
         "Could not add it to the commit: git --literal-pathspecs add -- .quillmarch/explanations/", true},
    };
    for (const Case& c : cases) {
        c.spoil();
        w->click("explain-share");
        settle();
        EXPECT_THAT(w->text("explanation-error"), ::testing::StartsWith(c.error_start)) << c.what;
        // A failed staging does not undo the writing: the folder stays in the second case, while
        // in the first it was never made.
        EXPECT_EQ(std::filesystem::is_directory(repo / ".quillmarch/explanations"), c.written) << c.what;
        EXPECT_FALSE(view.read(app).busy) << c.what;
    }
    EXPECT_EQ(files_changed, 2) << "each ending told, well or not";
    pictures(*w, "explanation-failed");
}

// Author and agent are trimmed and blank ones left out, so " " counts as no agent and "with"
// appears only between two names. With neither, the age stands alone.
TEST(Byline, names_who_wrote_it_and_when) {
    runtime::FakeClock clock;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch()).count();
    struct Case {
        std::string author;
        std::string agent;
        std::string byline;
    };
    const Case cases[] = {
        {" Ann ", "Codex", "Ann with Codex \u00b7 2 hours ago"},
        {"", "Codex", "Codex \u00b7 2 hours ago"},
        {"Ann", " ", "Ann \u00b7 2 hours ago"},
        {"", "", "2 hours ago"},
    };
    for (const Case& c : cases) {
        review::ExplanationEntry e;
        e.author = c.author;
        e.agent = c.agent;
        // 2 * 3600 is 7200 seconds before the fake clock's present, which gives "2 hours ago"
        // whatever the real time is.
        e.written = now - 2 * 3600;
        EXPECT_EQ(repo_views::byline(clock, e), c.byline);
    }
}

// An empty mark means nothing moved on. Uncommitted work is told to ask again, with "file" or
// "files" by count; a commit is told how many of its files changed, unless a newer explanation is
// known, whose title then replaces the count.
TEST(StaleMark, names_what_moved_on) {
    const review::ExplanationEntry shown{.source = review::StoredSource{.id = 1, .session_id = std::nullopt},
                                         .title = "t",
                                         .body = "m",
                                         .author = "",
                                         .agent = "a",
                                         .files = {{"a", "1"}, {"b", "2"}, {"c", "3"}},
                                         .asked = "[]",
                                         .written = 0};
    const repo_views::ExplanationSubject commit = ExplainedCommit{.hash = "c", .title = "t"};
    struct Case {
        repo_views::ExplanationSubject subject;
        std::size_t changed;
        std::optional<std::string> newer;
        std::string mark;
    };
    const Case cases[] = {
        {std::nullopt, 0, std::nullopt, ""},
        {std::nullopt, 1, std::nullopt, "The work moved on since (1 file): ask again for it"},
        {std::nullopt, 2, std::nullopt, "The work moved on since (2 files): ask again for it"},
        {commit, 3, std::nullopt, "3 of its files changed since"},
        {commit, 1, std::string("Newer words"), "Changed since. Newer: \u201CNewer words\u201D"},
    };
    for (const Case& c : cases) {
        const FoundExplanation found{
            .explanation = shown, .writing = false, .changed_files = c.changed, .newer_title = c.newer};
        EXPECT_EQ(repo_views::stale_mark(c.subject, found), c.mark) << c.changed;
    }
}

}  // namespace
