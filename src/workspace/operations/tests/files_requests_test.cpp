/*
 * Checks that a project search or a file diff brings the right workspace and its Files tool
 * forward, and then reaches that workspace's panel. The first test looks at the navigation alone,
 * the second puts a counting panel and a recording diff hook into the app's globals, and the third
 * uses the real Files page on files on disk. Requests are made inside act() or dispatched as
 * actions, and pending work is run before a panel is looked at.
 */
#include "workspace/operations/files_requests.h"

#include <fstream>

#include "files_views/files_page.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/root/actions.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {
namespace {

// The smallest view there is, so that SearchCounter has an entity to hand out from view().
struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div(); }
};

// A Files panel that counts the searches it was asked for.
struct SearchCounter final : FilesPage {
    explicit SearchCounter(runtime::Entity<Blank> drawn) : drawn_by(std::move(drawn)) {}
    // Held strongly here, which keeps the entity alive as long as the panel is.
    runtime::Entity<Blank> drawn_by;
    int searches = 0;
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    std::vector<std::string> open_files(const runtime::App&) const override { return {}; }
    std::optional<std::string> active_file(const runtime::App&) const override { return std::nullopt; }
    std::size_t unsaved_files(const runtime::App&) const override { return 0; }
    void show_git_marks(GitMarks, runtime::App&) override {}
    bool take_focus(gui::Window&, runtime::App&) override { return false; }
    void quick_open(gui::Window&, runtime::App&) override {}
    void go_to_symbol(gui::Window&, runtime::App&) override {}
    // The one override that records something; the others are empty or give fixed answers.
    void focus_search(gui::Window&, runtime::App&) override { ++searches; }
    void open_file_at(const std::string&, std::optional<std::uint32_t>, std::optional<std::uint32_t>, gui::Window&,
                      runtime::App&) override {}
};

class FilesRequests : public ops_testing::RootTest {
protected:
    // Both workspaces exist before the window opens, so it can list them. Workspace a is then
    // brought to the front, so a later current == b can come only from the request under test.
    FilesRequests() {
        a = folder_workspace("a");
        b = folder_workspace("b");
        open_window();
        act([&](Workspace& ws, auto& cx) { switch_to_workspace(ws, a, this->w(), cx); });
    }
    // Needs a screen for the id: at() throws when the workspace has none.
    ContextTab tool_of(std::int64_t id) { return view().screens.at(id).read(app).context_tab; }

    // What the diff hook was called with. The base is kept as text and not as a pointer, so that
    // comparing two of these compares contents.
    struct Diff {
        std::int64_t workspace;
        std::string path;
        std::string base;
        friend bool operator==(const Diff&, const Diff&) = default;
    };
    std::int64_t a = 0;
    std::int64_t b = 0;
};

TEST_F(FilesRequests, a_search_or_a_diff_brings_the_files_tool_of_its_workspace_forward) {
    // Starts from the Terminal tool with the Bridge in front, so both the front view and the tool
    // have to change for the test to pass.
    view().screens.at(a).update(app,
                                [&](WorkspaceScreen& s, auto& scx) { s.show_tool(ContextTab::Terminal, w(), scx); });
    show_front_view_of_main(FrontView::bridge());
    w().dispatch_action(files::FindInProject{});
    window->draw();
    EXPECT_EQ(view().front, FrontView::workspace());
    EXPECT_EQ(tool_of(a), ContextTab::Files);

    // Workspace b is not the current one, so the request has to switch to it first.
    act([&](Workspace& ws, auto& cx) {
        show_file_diff(ws, b, "src/main.cpp", std::make_shared<const std::string>(""), this->w(), cx);
    });
    EXPECT_EQ(view().current, b);
}

TEST_F(FilesRequests, the_panel_of_the_workspace_gets_the_search_and_the_diff_after_its_tool_shows) {
    std::shared_ptr<SearchCounter> panel;
    ToolPageMakers makers;
    // Runs when a Files page is made and keeps a second owner of it in panel, so the test can read
    // the count. The parameter a is the app and hides the fixture's workspace id of that name.
    makers.files = [&](const PageContext&, gui::Window&, runtime::App& a) {
        panel = std::make_shared<SearchCounter>(a.new_entity<Blank>());
        return panel;
    };
    app.set_global(std::move(makers));
    std::vector<Diff> diffs;
    app.set_global(FilesPanelDiffs{
        [&](std::int64_t id, std::string path, std::shared_ptr<const std::string> base, gui::Window&, runtime::App&) {
            // The Files tool is in front by the time the panel is asked.
            EXPECT_EQ(tool_of(id), ContextTab::Files);
            // The base is dereferenced, so the request must carry a non-null pointer.
            diffs.push_back({id, path, *base});
        }});

    w().dispatch_action(files::FindInProject{});
    // Runs the pending work first, so that the panel has been made and asked by the time it is
    // checked.
    app.run_until_idle();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->searches, 1);

    act([&](Workspace& ws, auto& cx) {
        show_file_diff(ws, b, "src/main.cpp", std::make_shared<const std::string>("int main() {}\n"), this->w(), cx);
    });
    app.run_until_idle();
    EXPECT_EQ(view().current, b);
    // Exactly one diff, for b and not for a, with path and base text unchanged.
    EXPECT_EQ(diffs, (std::vector<Diff>{{b, "src/main.cpp", "int main() {}\n"}}));
    EXPECT_EQ(w().notification_count(), 0u);
}

TEST_F(FilesRequests, the_program_s_files_panel_shows_the_file_against_the_base_text) {
    ToolPageMakers makers;
    makers.files = [](const PageContext& context, gui::Window& window, runtime::App& a) {
        return make_files_page(context, window, a);
    };
    app.set_global(std::move(makers));
    // Puts the program's own diff hook in the place that the test before this one filled with a
    // recorder.
    install_files_panel_diffs(app);
    std::filesystem::create_directories(folder("b") / "src");
    // The working text in b differs from the base used first in one line: "return start();" in
    // place of "return 0;". The temporary stream closes at the end of the statement, so the file
    // is complete before it is read.
    std::ofstream(folder("b") / "src" / "main.cpp") << "int main() {\n    return start();\n}\n";
    // Drawing can start new work, and finished work can need another draw, so the two alternate
    // for a fixed ten rounds.
    auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            app.run_until_idle();
            window->draw();
        }
    };
    auto request = [&](std::string path, std::string base) {
        act([&](Workspace& ws, auto& cx) {
            show_file_diff(ws, b, std::move(path), std::make_shared<const std::string>(std::move(base)), this->w(), cx);
        });
        settle();
    };

    request("src/main.cpp", "int main() {\n    return 0;\n}\n");
    EXPECT_EQ(window->text("diff-title"), "main.cpp");
    // One line replaced counts as one added and one removed.
    EXPECT_EQ(window->text("diff-file-0"), "src/main.cpp+1−1");
    const std::string shown = window->text("diff-view");
    EXPECT_NE(shown.find("return 0;"), std::string::npos) << shown;
    EXPECT_NE(shown.find("return start();"), std::string::npos) << shown;
    // A picture is saved only when QM_SCREENSHOTS names a folder; no check depends on it.
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        window->screenshot().save(QString(out) + "/files-request-diff.png");

    // An absolute path, and a file that is as the base has it: the same tab.
    request((folder("b") / "src" / "main.cpp").string(), "int main() {\n    return start();\n}\n");
    EXPECT_EQ(window->text("diff-title"), "main.cpp");
    // The base equals the file on disk, so the tab shows its empty state and not a diff.
    EXPECT_EQ(window->text("empty-state-title"), "No changes");

    // A file in none of the folders says so in the tab.
    request("src/gone.cpp", "");
    EXPECT_EQ(window->text("diff-title"), "gone.cpp");
    EXPECT_EQ(window->text("empty-state-description"), "The file src/gone.cpp could not be found.");
    // The missing file was reported inside the tab, so no notification may repeat it.
    EXPECT_EQ(w().notification_count(), 0u);
}

}  // namespace
}  // namespace workspace
