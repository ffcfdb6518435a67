/*
 * Checks how a line of a file is explained, from the facts gathered about it to the dialog that
 * shows them. The first half runs why_facts on real Git repositories and a real store: blame finds
 * the line's commit, and stored explanations or a chat turn decide which kind of answer comes
 * back. The second half hands ready-made facts to WhyView, draws it in a test window and reads
 * elements by their ids. Button presses and file links leave the view as events, which the fixture
 * collects, while web pages go to a fake desktop service.
 */
#include "workspace/screen/why.h"

#include <cstdlib>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/setup/installed.h"
#include "base/text.h"
#include "git/tests/git_fixture.h"
#include "gui/services.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "runtime/test_app.h"
#include "store/records.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace workspace {
namespace {

using ::testing::HasSubstr;

// Each test starts from a repository with three commits over src/a.txt and an empty store, so
// explanations exist only where a test adds them.
class WhyFactsTest : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        write("src/a.txt", "one\ntwo\n");
        commit_all("Add the a file");
        // An empty commit between the two that touch the file: blame has to pass over it, and the
        // first commit is therefore HEAD~2 once SetUp is done.
        sh("git -c user.name='Ada Writer' -c user.email=ada@example.com commit -q --allow-empty -m 'Nothing'");
        write("src/a.txt", "one\ntwo\nthree\n");
        sh("git add -A && git -c user.name='Ada Writer' -c user.email=ada@example.com commit -q -m 'Count to three'");
        // The facts carry the resolved root, so the expected one is resolved too; a temporary
        // folder reached through a link would otherwise compare unequal.
        root = std::filesystem::canonical(repo);
    }
    std::string rev(const std::string& name) {
        // Git ends its output with a newline, which has to go before the id can be compared or
        // stored.
        return std::string(base::trim_unicode_space(sh("git rev-parse " + name)));
    }
    // Without sources nobody can name a chat turn, so tests that leave them out see only blame and
    // stored explanations.
    base::Result<LineFacts> facts(const std::filesystem::path& path, std::uint32_t line, WhySources sources = {}) {
        return why_facts(store, store::Project{}, path, line, sources);
    }
    // A finished explanation of `subject` with the files as given.
    std::int64_t explained(const std::string& subject, const std::string& title,
                           const std::vector<store::ExplanationFile>& files) {
        // Stored under the resolved root, the same one the facts report. The subject is either a
        // commit's full id or "changes" for work not committed yet.
        const auto id = store::add_explanation(store, root.string(), subject, "Claude Code", "[]", files);
        // The id is tested first, so a failed insert is reported here and never dereferenced; the
        // helper then returns 0.
        EXPECT_TRUE(id && store::finish_explanation(store, *id, title, "Because.", std::nullopt));
        return id.value_or(0);
    }

    std::filesystem::path root;
    store::StoreHandle store = *store::StoreHandle::open(temp.path() / "data" / "db.sqlite");
};

TEST_F(WhyFactsTest, a_committed_line_is_blamed_alone_and_is_unexplained_until_its_commit_is) {
    auto first = facts(root / "src/a.txt", 2);
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ(first->root, root);
    EXPECT_FALSE(first->root_on_network_drive);
    EXPECT_EQ(first->path, "src/a.txt");
    EXPECT_EQ(first->blame.text, "two");
    EXPECT_EQ(first->blame.commit, rev("HEAD~2"));
    EXPECT_EQ(first->blame.summary, "Add the a file");
    EXPECT_EQ(first->blame.author, "Test Person");
    ASSERT_TRUE(std::holds_alternative<line_answer::Unexplained>(first->answer));
    // The store holds no explanation yet, so there is no newest one of this file to offer either.
    EXPECT_FALSE(std::get<line_answer::Unexplained>(first->answer).newest);

    auto zero = facts(root / "src/a.txt", 0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->line, 1u) << "line 0 is the first line";
    EXPECT_EQ(zero->blame.text, "one");

    // The commit explained, as HEAD still has its file: no stale mark.
    const std::string blob = rev("HEAD:src/a.txt");
    // The recorded blob is the one HEAD holds for the file. Staleness is judged by comparing the
    // two, so this explanation starts out fresh.
    explained(rev("HEAD"), "Counting", {{.path = "src/a.txt", .blob = blob}});
    auto third = facts(root / "src/a.txt", 3);
    ASSERT_TRUE(third);
    ASSERT_TRUE(std::holds_alternative<line_answer::Explained>(third->answer));
    const auto& fresh = std::get<line_answer::Explained>(third->answer);
    EXPECT_EQ(fresh.explanation.title, "Counting");
    EXPECT_FALSE(fresh.stale);
    EXPECT_FALSE(fresh.newer);
    // The earlier commit's line now finds that later explanation of its file.
    auto older = facts(root / "src/a.txt", 2);
    ASSERT_TRUE(older);
    ASSERT_TRUE(std::holds_alternative<line_answer::Unexplained>(older->answer));
    EXPECT_EQ(std::get<line_answer::Unexplained>(older->answer).newest->title, "Counting");

    // The file moves on: the explanation goes stale, and names a newer one.
    write("src/a.txt", "ONE\ntwo\nthree\n");
    commit_all("Shout");
    explained(rev("HEAD"), "Shouting", {{.path = "src/a.txt", .blob = rev("HEAD:src/a.txt")}});
    auto stale = facts(root / "src/a.txt", 3);
    ASSERT_TRUE(stale && std::holds_alternative<line_answer::Explained>(stale->answer));
    const auto& moved = std::get<line_answer::Explained>(stale->answer);
    EXPECT_TRUE(moved.stale);
    ASSERT_TRUE(moved.newer);
    EXPECT_EQ(moved.newer->title, "Shouting");
}

TEST_F(WhyFactsTest, a_line_not_committed_yet_has_its_chat_turn_and_an_explanation_of_the_file_as_it_is) {
    write("src/a.txt", "one\nchanged\nthree\n");
    write("src/new.txt", "fresh\nlines\n");
    // The chats' records as a fixture: the turn whose edit added the text.
    WhySources sources{.turn_that_wrote = [](const store::StoreHandle&, const store::Project&,
                                             const std::filesystem::path&, const std::string& path,
                                             const std::string& text) -> std::optional<review::Asked> {
        // Answers for exactly one path and text, which shows that the lookup is given the path
        // inside the repository and the line's own content, not an absolute path.
        if (path != "src/a.txt" || text != "changed") return std::nullopt;
        return review::Asked{
            .chat = "Tidy", .agent = "Codex", .session = 7, .request = "Change it", .outcome = {}, .commands = {}};
    }};
    auto changed = facts(root / "src/a.txt", 2, sources);
    ASSERT_TRUE(changed) << changed.error().with_causes();
    EXPECT_FALSE(changed->committed());
    EXPECT_EQ(changed->blame.text, "changed");
    ASSERT_TRUE(std::holds_alternative<line_answer::Uncommitted>(changed->answer));
    const auto& answer = std::get<line_answer::Uncommitted>(changed->answer);
    ASSERT_TRUE(answer.turn);
    EXPECT_EQ(answer.turn->session, 7);
    // A known chat turn does not bring an explanation with it; the two are found separately and
    // either may be missing.
    EXPECT_FALSE(answer.explanation);

    // One of the file at an older content says nothing of this line.
    explained("changes", "Before", {{.path = "src/a.txt", .blob = rev("HEAD:src/a.txt")}});
    // Asked without sources, as only the explanation matters from here on. The stored blob is the
    // committed content, while the line belongs to the edited file.
    auto before = facts(root / "src/a.txt", 2);
    ASSERT_TRUE(before);
    EXPECT_FALSE(std::get<line_answer::Uncommitted>(before->answer).explanation);
    // hash-object gives the id of the file as it lies on disk, uncommitted edit included. The
    // first 40 characters are the id and leave out the newline.
    explained("changes", "Now", {{.path = "src/a.txt", .blob = sh("git hash-object src/a.txt").substr(0, 40)}});
    auto now = facts(root / "src/a.txt", 2);
    ASSERT_TRUE(now);
    ASSERT_TRUE(std::get<line_answer::Uncommitted>(now->answer).explanation);
    EXPECT_EQ(std::get<line_answer::Uncommitted>(now->answer).explanation->title, "Now");

    // An untracked file has no history to blame, yet its line still gets an answer: the text is
    // read and the line counts as uncommitted.
    auto fresh = facts(root / "src/new.txt", 2);
    ASSERT_TRUE(fresh) << fresh.error().with_causes();
    EXPECT_EQ(fresh->blame.text, "lines");
    EXPECT_TRUE(std::holds_alternative<line_answer::Uncommitted>(fresh->answer));
    auto kept = facts(root / "src/a.txt", 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->blame.summary, "Add the a file") << "the unchanged line keeps its commit";
}

TEST_F(WhyFactsTest, a_line_moved_from_another_file_is_followed_there_and_links_resolve) {
    // Three long lines, so that the move leaves enough common content for Git to connect the new
    // file with the old one.
    const std::string lines =
        "the first line of the old file is long enough to be followed\n"
        "the second line of the old file is long enough to be followed\n"
        "the third line of the old file is long enough to be followed too\n";
    write("old.txt", lines);
    commit_all("Old lines");
    // Taken before the move, since HEAD names the moving commit afterwards.
    const std::string first = rev("HEAD");
    // The move and the extra last line go into one commit, so the two files are similar but not
    // identical.
    sh("git mv old.txt moved.txt && printf 'top\\n' >> moved.txt && git add -A && git commit -q -m Move");
    auto moved = facts(root / "moved.txt", 2);
    ASSERT_TRUE(moved) << moved.error().with_causes();
    EXPECT_EQ(moved->blame.commit, first);
    // Blame reports the name the file had in the commit that wrote the line, while the path stays
    // the one asked about. Mixing them up would point the reader at a file that no longer exists.
    EXPECT_EQ(moved->blame.filename, "old.txt");
    EXPECT_EQ(moved->path, "moved.txt");

    // Reached through a linked folder: the path inside comes from the resolved forms.
    std::filesystem::create_directory_symlink(root / "src", temp.path() / "linked");
    auto linked = facts(temp.path() / "linked" / "a.txt", 1);
    ASSERT_TRUE(linked) << linked.error().with_causes();
    EXPECT_EQ(linked->path, "src/a.txt");
}

TEST_F(WhyFactsTest, what_cannot_be_answered_fails_with_its_reason) {
    // A folder beside the repository, so that no Git folder encloses its file.
    const auto outside = temp.mkdir("plain");
    git_test::GitTest::write_file(outside / "b.txt", "b\n");
    write("src/new.txt", "one line\n");
    // `message` is looked for in the outermost error alone and `cause` in the whole chain, so a
    // row can check both what the user reads first and what Git said underneath.
    const struct {
        std::filesystem::path path;
        std::uint32_t line;
        std::string_view message;
        std::string_view cause;
    } cases[] = {
        {"a.txt", 1, "the file has no folder", ""},
        {outside / "b.txt", 1, "this file is not in a Git repository", "git"},
        {root / "src/a.txt", 40, "git --literal-pathspecs blame", "has only 3 lines"},
        {root / "src/new.txt", 2, "Git does not know this line", ""},
    };
    for (const auto& c : cases) {
        auto result = facts(c.path, c.line);
        ASSERT_FALSE(result) << c.path;
        EXPECT_THAT(result.error().message(), HasSubstr(c.message)) << c.path;
        EXPECT_THAT(result.error().with_causes(), HasSubstr(c.cause)) << c.path;
    }
}

TEST(PathsNest, compares_whole_components) {
    // The order of the two paths does not matter, and a path nests with itself. /w/repo2 begins
    // with the same letters as /w/repo but is another component, so a plain prefix test would
    // wrongly accept it.
    const struct {
        const char* a;
        const char* b;
        bool nest;
    } cases[] = {
        {"/w/repo", "/w/repo/src/a.txt", true}, {"/w/repo/src/a.txt", "/w/repo", true},
        {"/w/repo", "/w/repo2/a.txt", false},   {"/w/repo/", "/w/repo/a.txt", true},
        {"/w/repo", "/w/repo", true},           {"/w/other", "/w/repo/a.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(paths_nest(c.a, c.b), c.nest) << c.a << " " << c.b;
}

// ----- The view

struct Host {
    // The window needs some root content; this one fills it and draws nothing that could be
    // mistaken for part of the dialog.
    gui::Element render(gui::Window&, runtime::Context<Host>&) { return gui::div().id("host").size_full(); }
};

// Feeds the view with facts built by hand, so no repository or store is needed to reach every kind
// of answer.
class WhyViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's fonts only for pictures, so that no test depends on them.
        if (std::getenv("QM_SCREENSHOTS")) {
            app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
            theme::init_fonts(app);
        }
        // Themes, icons and services are all in place before the window is made and anything is
        // drawn.
        kit::tests::install_themes(app);
        kit::use_builtin_icons();
        services.install(app);
        host = app.new_entity<Host>();
        w.emplace(app, host, QSizeF{900, 700});
    }
    // Opens the view of `facts` and draws it.
    void open(LineFacts facts) {
        // Opening again replaces both the view and the subscription, but `events` is never
        // cleared, so a test that opens twice counts the events of both views. The subscription is
        // made before the first draw, so nothing sent from then on is missed.
        view = WhyView::open(std::move(facts), w->window(), app);
        heard = app.subscribe<WhyViewEvent>(view, [this](const WhyViewEvent& e) { events.push_back(e); });
        settle();
    }
    void settle() {
        // Waiting work runs first and the draw comes after it, so that the texts, bounds and ids a
        // test reads belong to the current state.
        app.run_until_idle();
        w->draw();
    }
    // With QM_SCREENSHOTS naming a folder, pictures of the window in the
    // light and the dark theme, for a person to look at.
    void screenshots(const std::string& name) {
        const char* out = std::getenv("QM_SCREENSHOTS");
        if (!out) return;
        for (bool dark : {false, true}) {
            // The theme override is held by this object, so the window is drawn and saved before
            // it goes out of scope at the end of the round.
            kit::WindowTheme follow(w->window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            w->draw();
            w->screenshot().save(
                QString::fromStdString(fmt::format("{}/{}-{}.png", out, name, dark ? "dark" : "light")));
        }
    }
    // `asked` is a JSON list of chat turns; the default is an empty list, meaning the explanation
    // names no chat.
    static review::ExplanationEntry entry(std::string title, std::int64_t written, std::string asked = "[]") {
        return {.source = review::StoredSource{.id = 1, .session_id = std::nullopt},
                .title = std::move(title),
                .body = "# Heading\n\nIn plain words. See `src/app.rs`.",
                .author = "",
                .agent = "Codex",
                .files = {},
                .asked = std::move(asked),
                .written = written};
    }
    // The text has blanks at both ends on purpose: the header is expected to read `src/app.rs:3
    // let x = 1;`, with nothing left over after the semicolon.
    static git::LineOrigin committed(std::int64_t at = 0) {
        return {.commit = "1234567890abcdef1234567890abcdef12345678",
                .author = "Ann",
                .summary = "Make it so",
                .filename = "src/app.rs",
                .text = "  let x = 1;  ",
                .author_time = at};
    }

    // Declared first and so destroyed last, after the window, the view and the subscription that
    // were made from it.
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<Host> host;
    // Optional because the window can only be built in SetUp, once the app has its themes and
    // services.
    std::optional<gui::testing::TestWindow> w;
    runtime::Entity<WhyView> view;
    runtime::Subscription heard;
    std::vector<WhyViewEvent> events;
};

TEST_F(WhyViewTest, each_answer_draws_its_own_words_and_buttons) {
    // `texts` pairs an element's id with its exact text, and `absent` lists ids that must not be
    // drawn. An id in neither list is not checked.
    struct Case {
        const char* what;
        LineAnswer answer;
        git::LineOrigin blame;
        std::vector<std::pair<std::string, std::string>> texts;
        std::vector<std::string> absent;
    };
    const git::LineOrigin uncommitted{.commit = std::string(40, '0'),
                                      .author = {},
                                      .summary = {},
                                      .filename = "src/app.rs",
                                      .text = "x",
                                      .author_time = 0};
    // One character over the limit: 401 are cut to 400 and an ellipsis, while the case with
    // exactly 400 is shown whole.
    const std::string long_request(401, 'r');
    // The same kind of turn as the chat records give, but in the stored JSON form, from which the
    // view must read the chat and agent names.
    const std::string asked =
        R"([{"chat":"Tidy","agent":"Codex","session":7,"request":"Do it","outcome":"","commands":[]}])";
    // The cases sit at the points where the view changes its mind. A turn without a session has no
    // button to open the chat, and an existing explanation replaces the explain button. For the
    // newest explanation the times decide: written at 100 for a commit of 100 counts as before the
    // change, and only 101 counts as later.
    const Case cases[] = {
        {"a line nobody explained and no chat wrote",
         line_answer::Uncommitted{},
         uncommitted,
         {{"why-state", "This line is not committed yet."},
          {"why-no-chat",
           "No chat here shows an edit of this file: it was written by hand, in a terminal, or by an "
           "agent whose edits are not recorded."},
          {"why-explain", "Explain these changes"}},
         {"why-chat", "why-read"}},
        {"a chat turn of 401 characters, with its chat",
         line_answer::Uncommitted{.turn = review::Asked{.chat = " Tidy ",
                                                        .agent = "Codex",
                                                        .session = 7,
                                                        .request = long_request,
                                                        .outcome = {},
                                                        .commands = {}},
                                  .explanation = entry("Words", 0)},
         uncommitted,
         {{"why-asked-in", "It was written in \u201CTidy\u201D with Codex:"},
          {"why-request", std::string(400, 'r') + "\u2026"},
          {"why-chat", "Open the chat"},
          {"why-explanation-title", "Words"},
          {"why-read", "Read all of it"}},
         {"why-explain"}},
        {"a turn with no chat to open",
         line_answer::Uncommitted{.turn = review::Asked{.chat = "Tidy",
                                                        .agent = "Codex",
                                                        .session = std::nullopt,
                                                        .request = std::string(400, 'r'),
                                                        .outcome = {},
                                                        .commands = {}}},
         uncommitted,
         {{"why-request", std::string(400, 'r')}},
         {"why-chat"}},
        {"an explained commit gone stale with a newer one",
         line_answer::Explained{
             .explanation = entry("Old words", 0, asked), .newer = entry("New words", 0), .stale = true},
         committed(),
         {{"why-explanation-note", "Parts of this changed since. Newer: \u201CNew words\u201D"},
          {"why-asked-in", "Asked for in \u201CTidy\u201D with Codex:"},
          {"why-line", "src/app.rs:3  let x = 1;"}},
         {"why-explain"}},
        {"an explained commit gone stale alone, asked in no chat",
         line_answer::Explained{.explanation = entry("Old words", 0), .newer = std::nullopt, .stale = true},
         committed(),
         {{"why-explanation-note", "Parts of this changed since it was written"}},
         {"why-asked-in"}},
        {"an explained commit still fresh",
         line_answer::Explained{.explanation = entry("Old words", 0)},
         committed(),
         {},
         {"why-explanation-note"}},
        {"an unexplained commit with a newest explanation of the same second",
         line_answer::Unexplained{.newest = entry("Newest", 100)},
         committed(100),
         {{"why-commit-title", "Make it so"},
          {"why-state", "Nobody has explained this change. Git only knows the above."},
          {"why-explain", "Explain this commit"},
          {"why-newest-label", "The newest explanation of this file, written before this change:"}},
         {}},
        {"an unexplained commit with a later explanation",
         line_answer::Unexplained{.newest = entry("Newest", 101)},
         committed(100),
         {{"why-newest-label", "The newest explanation of this file, about a later change:"}},
         {}},
    };
    for (const Case& c : cases) {
        open(LineFacts{.answer = c.answer, .root = "/r", .path = "src/app.rs", .blame = c.blame, .line = 3});
        // The width is 640 for every answer, so the dialog does not change size with its content.
        EXPECT_EQ(w->bounds("why-dialog").width(), 40 * 16) << c.what;
        for (const auto& [id, text] : c.texts) EXPECT_EQ(w->text(id), text) << c.what << ": " << id;
        for (const auto& id : c.absent) EXPECT_FALSE(w->exists(id)) << c.what << ": " << id;
        screenshots(fmt::format("why-{}", &c - cases));
        // The next case must not find this dialog's elements, or its `absent` checks would see ids
        // left over from here.
        w->window().close_dialog(view.read(app).dialog);
    }
    // A line longer than three lines of the header is cut there.
    git::LineOrigin long_line = committed();
    // Adds 400 times five characters, 2000 in all, far more than fits in a few lines of a dialog
    // 640 wide.
    for (int i = 0; i < 400; ++i) long_line.text += "word ";
    open(LineFacts{
        .answer = line_answer::Unexplained{}, .root = "/r", .path = "src/app.rs", .blame = long_line, .line = 3});
    // The height must lie between 24 and 72: above the lower bound the text has wrapped, and below
    // the upper one it was cut instead of growing on.
    EXPECT_LT(w->bounds("why-line").height(), 4 * 0.75 * 16 * 1.5);
    EXPECT_GT(w->bounds("why-line").height(), 2 * 0.75 * 16);
    // Only the author at the start and the id at the end are pinned down; the time between them is
    // left open.
    EXPECT_TRUE(commit_meta(app, "abc", "Ann", 0).starts_with("Ann \u00b7 "));
    EXPECT_TRUE(commit_meta(app, "abc", "Ann", 0).ends_with(" \u00b7 abc")) << "a short id is shown whole";
}

TEST_F(WhyViewTest, the_buttons_close_the_dialog_and_ask_the_screen) {
    open(LineFacts{
        .answer = line_answer::Unexplained{}, .root = "/r", .path = "src/app.rs", .blame = committed(), .line = 3});
    w->click("why-explain");
    // The press is handled and the window drawn again before the checks, so a dialog that closed
    // is really gone from the drawing.
    settle();
    EXPECT_FALSE(w->exists("why-here")) << "closed before the screen acts";
    ASSERT_EQ(events.size(), 1u);
    // std::get throws for another kind of event, so this also checks that the explain button asked
    // for an explanation. The subject carries the commit's full id and its summary as title.
    const auto& subject = std::get<why_event::Explain>(events[0]).subject;
    ASSERT_TRUE(subject);
    EXPECT_EQ(subject->hash, committed().commit);
    EXPECT_EQ(subject->title, "Make it so");

    // The blame names a commit here although the answer is Uncommitted; the chat button appears
    // all the same, so it follows the answer.
    open(LineFacts{.answer = line_answer::Uncommitted{.turn = review::Asked{.chat = "Tidy",
                                                                            .agent = "Codex",
                                                                            .session = 7,
                                                                            .request = "Do it",
                                                                            .outcome = {},
                                                                            .commands = {}}},
                   .root = "/r",
                   .path = "src/app.rs",
                   .blame = committed(),
                   .line = 3});
    w->click("why-chat");
    settle();
    EXPECT_FALSE(w->exists("why-here"));
    // The explain event from the first dialog is still in the list, so the new one is at index 1.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<why_event::OpenSession>(events[1]).chat_id, 7);
}

// With no agent installed the explain button says so before it is pressed,
// and asks nothing.
TEST_F(WhyViewTest, the_explain_button_says_when_no_agent_could_write_it) {
    // Emptied before the dialog opens, because the missing agent has to show in its first drawing,
    // without any press.
    agent::installed_list().replace({});
    open(LineFacts{
        .answer = line_answer::Unexplained{}, .root = "/r", .path = "src/app.rs", .blame = committed(), .line = 3});
    EXPECT_EQ(w->text("why-explain-no-agent"), "No coding agent is installed to write this.");
    w->click("why-explain");
    settle();
    EXPECT_TRUE(events.empty());
    // The list lives outside the fixture, so the empty one would stay for later tests. The checks
    // above are EXPECT, which do not leave the test when they fail, so this line is still reached.
    agent::installed_list().forget();
}

TEST_F(WhyViewTest, read_all_shows_the_whole_text_whose_links_open_files_and_pages) {
    open(LineFacts{.answer = line_answer::Unexplained{.newest = entry("Newest", 0)},
                   .root = "/r",
                   .path = "src/app.rs",
                   .blame = committed(),
                   .line = 3});
    // Twice before the first has answered: one text, from the second.
    view.update(app, [](WhyView& v, runtime::Context<WhyView>& cx) {
        // The second call comes while the first reading is still under way, and the later one has
        // to win without the text showing up twice.
        v.read_all(cx);
        v.read_all(cx);
    });
    settle();
    ASSERT_TRUE(w->exists("why-full"));
    EXPECT_THAT(w->text("why-full"), HasSubstr("In plain words."));
    // The whole text takes the place of the short form: the button and the title go, the byline
    // stays.
    EXPECT_FALSE(w->exists("why-read"));
    EXPECT_FALSE(w->exists("why-explanation-title"));
    EXPECT_TRUE(w->exists("why-explanation-byline"));
    screenshots("why-read-all");

    // Closed while a reading waits: its text has nothing to go to.
    view.update(app, [](WhyView& v, runtime::Context<WhyView>& cx) { v.read_all(cx); });
    w->window().close_dialog(view.read(app).dialog);
    // Only foreground work runs, so the reading started above is still waiting when the test lets
    // go of the view.
    app.run_foreground_until_idle();
    // Taken while the strong handle still exists; afterwards it is the only way to ask whether the
    // view is gone.
    runtime::WeakEntity<WhyView> closed = view.downgrade();
    // The test's own subscription and handle are dropped, so anything that still held the view
    // would be the view's own work or the window.
    heard = {};
    view = {};
    app.run_until_idle();
    // Proves that neither the closed dialog nor the finished reading keeps the view alive.
    EXPECT_TRUE(closed.is_released());
    open(LineFacts{.answer = line_answer::Unexplained{.newest = entry("Newest", 0)},
                   .root = "/r",
                   .path = "src/app.rs",
                   .blame = committed(),
                   .line = 3});
    view.update(app, [](WhyView& v, runtime::Context<WhyView>& cx) { v.read_all(cx); });
    settle();

    auto click_link = [&](std::string target) {
        // Calls the view directly instead of clicking in the text, so targets that the drawn text
        // does not contain can be tried too.
        view.update(app, [&](WhyView& v, runtime::Context<WhyView>& cx) { v.open_link(target, w->window(), cx); });
        settle();
    };
    click_link("https://example.com/page");
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), "https://example.com/page");
    // A path that climbs out with `..`, one that starts with a drive letter and a mail address:
    // each is dropped without an event, and the dialog stays open.
    for (const char* ignored : {"quillmarch-file:../x.rs#1", "quillmarch-file:c:/x.rs", "mailto:a@b.c"})
        click_link(ignored);
    EXPECT_TRUE(events.empty()) << "neither a file of the repository nor a page";
    EXPECT_TRUE(w->exists("why-here"));
    // A number after `#` becomes the line. `#x` is no number, so the line is left out, but the
    // file is still opened.
    const struct {
        const char* target;
        std::optional<std::uint32_t> line;
    } files[] = {{"quillmarch-file:src/app.rs#42", 42},
                 {"quillmarch-file:src/app.rs#x", std::nullopt},
                 {"quillmarch-file:src/app.rs", std::nullopt}};
    for (const auto& f : files) click_link(f.target);
    // Exactly one event for each link and none from before, so the index pairs each event with its
    // row; the size is asserted first because the loop reads by index.
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& opened = std::get<why_event::OpenFile>(events[i]);
        // The link holds a path inside the repository and the event a full one: root /r joined
        // with src/app.rs, without the line part.
        EXPECT_EQ(opened.path, std::filesystem::path("/r/src/app.rs")) << files[i].target;
        EXPECT_EQ(opened.line, files[i].line) << files[i].target;
    }
}

}  // namespace
}  // namespace workspace
