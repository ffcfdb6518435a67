/*
 * Checks which git marks a workspace screen hands its files page, and when. MarksPage takes the
 * place of the page: it records the marks it is given and keeps the screen's callback so a test
 * can report a change itself. The tests alter files in real repositories and poll until the disk
 * watch and the status read have brought new marks. One covers a workspace that is a subfolder of
 * its repository, the other the page's own reports, which must not bring the same marks back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "git/runner.h"
#include "workspace/screen/tests/screen_fixture.h"

namespace workspace {
namespace {

// Overrides that the tests do not examine answer like a page with no open files, no unsaved work
// and no wish for focus.
struct MarksPage : FilesPage {
    explicit MarksPage(runtime::Entity<testing::Host> drawn) : drawn_by(std::move(drawn)) {}
    runtime::Entity<testing::Host> drawn_by;
    // Empty until the first handing, which keeps "not told yet" apart from "told there are no
    // marks".
    std::optional<GitMarks> marks;
    // Goes up on each handing, even when the marks are equal to the last ones, so a needless
    // handing can be seen.
    int handed = 0;
    std::function<void(runtime::App&)> changed;
    // Keeps the callback for the test to call. The subscription returned is empty, so dropping it
    // does not stop the callback.
    runtime::Subscription observe_changes(std::function<void(runtime::App&)> fn) override {
        changed = std::move(fn);
        return {};
    }
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    std::vector<std::string> open_files(const runtime::App&) const override { return {}; }
    std::optional<std::string> active_file(const runtime::App&) const override { return std::nullopt; }
    std::size_t unsaved_files(const runtime::App&) const override { return 0; }
    void show_git_marks(GitMarks m, runtime::App&) override {
        marks = std::move(m);
        ++handed;
    }
    bool take_focus(gui::Window&, runtime::App&) override { return false; }
    void quick_open(gui::Window&, runtime::App&) override {}
    void go_to_symbol(gui::Window&, runtime::App&) override {}
    void focus_search(gui::Window&, runtime::App&) override {}
    void open_file_at(const std::string&, std::optional<std::uint32_t>, std::optional<std::uint32_t>, gui::Window&,
                      runtime::App&) override {}
};

// The temporary stream closes at the end of the statement, so the text is written out before a
// following git command reads the file.
void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// Gives 0 on success. The && after cd means that a folder that cannot be entered runs nothing and
// gives a nonzero result.
int sh(const std::filesystem::path& dir, const std::string& command) {
    return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str());
}

class SubfolderMarks : public testing::ScreenFixture {
protected:
    SubfolderMarks() {
        // Git takes settings from the home folder, XDG_CONFIG_HOME and the system file. Moving the
        // first, unsetting the second and switching off the third leaves the tests independent of
        // the machine's own configuration.
        const auto home = tmp.mkdir("home");
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        git::set_search_path(git::SearchPath::OwnEnvironment);
        // A commit needs a name and an email, and the new home folder has none until this is
        // written.
        write_file(home / ".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.com\n");
    }
};

TEST_F(SubfolderMarks, a_workspace_inside_its_repository_marks_its_files_by_their_own_paths) {
    const auto repo = tmp.mkdir("repo");
    std::filesystem::create_directories(repo / "web" / "src");
    write_file(repo / "web" / "src" / "a.ts", "one\n");
    write_file(repo / "top.txt", "top\n");
    ASSERT_EQ(sh(repo, "git init -q && git add -A && git commit -qm first"), 0);
    // Both files differ from the commit, but only this one lies inside web, the folder opened as
    // the workspace. Git knows it as web/src/a.ts, and the page must get src/a.ts.
    write_file(repo / "web" / "src" / "a.ts", "two\n");
    write_file(repo / "top.txt", "changed\n");

    auto opened = store::open_project(store(), repo / "web");
    ASSERT_TRUE(opened);
    project = *opened;
    make_screen();
    auto page = std::make_shared<MarksPage>(host);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.files_panel = page;
        (void)sc.switch_folder(0, cx);
    });
    app.run_until_idle();
    // Asks for the marks outright, so the first checks do not hang on the disk watch.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.push_git_marks(cx); });
    ASSERT_TRUE(page->marks);
    EXPECT_TRUE(page->marks->contains("src/a.ts"));
    // A change outside the workspace's folder is no file of it.
    EXPECT_EQ(page->marks->size(), 1u);

    // A file another program writes is marked without a look forced.
    write_file(repo / "web" / "src" / "b.ts", "new\n");
    // Real time lets the disk event arrive, and the app's clock moves on for delays timed on it.
    // The loop gives up after 300 rounds, about three real seconds.
    for (int i = 0; i < 300 && !page->marks->contains("src/b.ts"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.advance_clock(std::chrono::milliseconds(200));
        app.run_until_idle();
    }
    EXPECT_TRUE(page->marks->contains("src/b.ts"));
}

// The files page reads git's index again at every handing of the marks, and
// tells of a change at every step of a search and every key typed in a file.
TEST_F(SubfolderMarks, the_files_pages_own_changes_hand_it_the_marks_only_when_they_differ) {
    const auto repo = tmp.mkdir("repo");
    write_file(repo / "a.ts", "one\n");
    ASSERT_EQ(sh(repo, "git init -q && git add -A && git commit -qm first"), 0);
    write_file(repo / "a.ts", "two\n");
    auto opened = store::open_project(store(), repo);
    ASSERT_TRUE(opened);
    project = *opened;
    auto page = std::make_shared<MarksPage>(host);
    ToolPageMakers makers;
    // The maker hands out the page the test already holds. It is registered before make_screen so
    // that it is in place when files_page asks for a page.
    makers.files = [page](const PageContext&, gui::Window&, runtime::App&) { return page; };
    app.set_global(std::move(makers));
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { (void)sc.files_page(win(), cx); });
    ASSERT_TRUE(page->changed);
    auto marked = [&](const std::string& path) {
        // The marks may not have been handed over yet, so their presence is tested before their
        // content.
        for (int i = 0; i < 300 && !(page->marks && page->marks->contains(path)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            app.advance_clock(std::chrono::milliseconds(200));
            app.run_until_idle();
        }
        return page->marks && page->marks->contains(path);
    };
    ASSERT_TRUE(marked("a.ts"));

    // Taken once a.ts is marked. The three reports below change nothing in git, so the count must
    // stay where it is.
    const int handed = page->handed;
    for (int i = 0; i < 3; ++i) page->changed(app);
    app.run_until_idle();
    EXPECT_EQ(page->handed, handed);

    // The repository's own news still hands them.
    write_file(repo / "b.ts", "new\n");
    // A new untracked file makes the marks differ, so this handing must come through although the
    // repeated ones did not.
    EXPECT_TRUE(marked("b.ts"));
    EXPECT_GT(page->handed, handed);
}

}  // namespace
}  // namespace workspace
