/*
 * Opens single files in windows of their own and follows them as they are found again by path,
 * refreshed from disk, closed, or handed on to the studio or a workspace. The checks go through
 * the app-wide LoneFileWindows registry, where a path's key leads to a window id and to a view
 * handle that must be upgraded before it is read. A close finishes only as the loop runs, so the
 * tests settle before they check its outcome. A frame is drawn before anything is looked up in it.
 */
#include "workspace/companion/file_window.h"

#include <QWidget>

#include <fstream>

#include <gtest/gtest.h>

#include "editor/code_editor.h"
#include "gui/window.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/studio_window.h"
#include "workspace/companion/tests/companion_windows_fixture.h"
#include "workspace/root/actions.h"
#include "workspace/root/open_paths.h"

namespace workspace::file_window {
namespace {

class LoneFileWindow : public testing::CompanionWindowsTest {
protected:
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned. A file already there is overwritten.
    std::filesystem::path make_file(const std::string& relative, std::string_view text = "# Plan\n") {
        const auto path = data.path() / "loose" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // The registry may not exist before a window has opened, hence try_global: no registry and no
    // entry both give nullopt. The path goes through LoneFileWindows::key, the same key the
    // entries are stored under.
    std::optional<std::uint64_t> registered(const std::filesystem::path& path) {
        const auto* registry = app.try_global<LoneFileWindows>();
        if (!registry) return std::nullopt;
        auto it = registry->windows.find(LoneFileWindows::key(path));
        return it == registry->windows.end() ? std::nullopt : std::optional(it->second.window_id);
    }
    std::size_t open_windows() {
        const auto* registry = app.try_global<LoneFileWindows>();
        return registry ? registry->windows.size() : 0;
    }
    // Hides the fixture's function of the same name, so the call to that one has to be qualified.
    // A failed ASSERT leaves this helper alone; the calling test runs on.
    void close_by_hand(std::uint64_t id) {
        gui::Window* window = find_companion_window(id);
        ASSERT_TRUE(window);
        CompanionWindowsTest::close_by_hand(*window);
    }
};

TEST_F(LoneFileWindow, a_file_opens_titled_by_its_name_with_the_editor_focused_and_its_folder_named) {
    const auto plan = make_file("notes/plan.md");
    ASSERT_TRUE(open_lone_file_window(plan, app));
    app.run_until_idle();
    const auto id = registered(plan);
    ASSERT_TRUE(id);
    gui::Window* window = find_companion_window(*id);
    ASSERT_TRUE(window);
    window->draw_frame();
    EXPECT_EQ(window->title(), "plan.md");
    EXPECT_EQ(window->widget()->window()->minimumSize(), QSize(420, 300));

    {
        // The block ends the upgraded handle's life before the window is closed further down, so
        // the test does not itself hold the view through that close.
        auto file = app.global<LoneFileWindows>().windows.at(LoneFileWindows::key(plan)).view.upgrade();
        ASSERT_TRUE(file);
        const documents::FileView& view = file.read(app).file_view().read(app);
        EXPECT_EQ(view.root(), plan.parent_path());
        EXPECT_TRUE(view.editor().read(app).focus_handle().is_focused(*window)) << "typing goes to the file";
    }

    // The label carries the last folder's name, not the whole path: loose/notes/plan.md reads "in
    // notes".
    const gui::FrameNode* folder = window->frame().find("lone-file-folder");
    ASSERT_TRUE(folder);
    EXPECT_EQ(window->frame().text_of(*folder), "in notes");
    EXPECT_NE(window->frame().find("open-folder-as-project"), nullptr);
    picture_for_a_person(*window, "lone-file-window");

    close_by_hand(*id);
    EXPECT_FALSE(registered(plan)) << "closing the window empties its entry";
    EXPECT_EQ(open_windows(), 0u);
    ASSERT_TRUE(open_lone_file_window(plan, app));
    const auto again = registered(plan);
    EXPECT_NE(again, id) << "a closed file opens a new window";

    // Closed and asked for again before the window has gone.
    find_companion_window(*again)->widget()->window()->close();
    // No settle() has run since the close, so the old window's deferred delete may still be
    // pending. The opener must not take that closing window for an open one and merely bring it
    // forward.
    ASSERT_TRUE(open_lone_file_window(plan, app));
    const auto third = registered(plan);
    EXPECT_NE(third, again);
    // Runs the deferred delete of the second window. The path's entry belongs to the third window
    // by now, so a release that erased by path without comparing ids would lose the live one.
    settle();
    EXPECT_EQ(registered(plan), third) << "the closed window's release leaves the new one's entry";
}

TEST_F(LoneFileWindow, another_spelling_of_the_path_brings_the_window_forward) {
    const auto plan = make_file("notes/plan.md");
    ASSERT_TRUE(open_lone_file_window(plan, app));
    const auto id = registered(plan);
    // The spellings are notes//plan.md, notes/./plan.md and notes/plan.md/. If the key told any of
    // them apart from notes/plan.md, a second entry would appear and the count would be 2.
    for (const std::string& spelling :
         {plan.parent_path().string() + "//plan.md", plan.parent_path().string() + "/./plan.md", plan.string() + "/"}) {
        SCOPED_TRACE(spelling);
        ASSERT_TRUE(open_lone_file_window(spelling, app));
        EXPECT_EQ(registered(plan), id);
        EXPECT_EQ(open_windows(), 1u);
    }

    // Ctrl+W in the window closes it.
    gui::Window* window = find_companion_window(*id);
    window->draw_frame();
    EXPECT_TRUE(window->dispatch_action(files::CloseFile{}));
    settle();
    EXPECT_EQ(open_windows(), 0u);
}

TEST_F(LoneFileWindow, a_change_on_disk_reaches_the_file_shown) {
    const auto plan = make_file("notes/plan.md", "# Plan\n");
    ASSERT_TRUE(open_lone_file_window(plan, app));
    app.run_until_idle();
    auto file = app.global<LoneFileWindows>().windows.at(LoneFileWindows::key(plan)).view.upgrade();
    const auto shown = [&] { return file.read(app).file_view().read(app).saved_text().to_string(); };
    // The first text has to be shown before the file is overwritten. Otherwise the first load
    // could already read the new text, and the test would pass without any change being noticed.
    ASSERT_TRUE(app.run_until([&] { return shown() == "# Plan\n"; }));
    std::ofstream(plan) << "# Plan\n\nShip it.\n";
    // Each poll moves the app's clock on by 50 ms, so that work waiting on a timer of that clock
    // can come due.
    EXPECT_TRUE(app.run_until([&] {
        app.advance_clock(std::chrono::milliseconds(50));
        return shown() == "# Plan\n\nShip it.\n";
    })) << shown();
}

TEST_F(LoneFileWindow, a_pictures_edit_opens_the_studio_without_a_chat) {
    // The content is no valid image. What counts here is the .png path, which the studio must take
    // over.
    const auto shot = make_file("shots/shot.png", "not yet a picture");
    ASSERT_TRUE(open_lone_file_window(shot, app));
    auto file = app.global<LoneFileWindows>().windows.at(LoneFileWindows::key(shot)).view.upgrade();
    file.read(app).file_view().update(
        app, [](documents::FileView& v, documents::FileView::Cx& cx) { v.open_in_companion(cx); });
    settle();
    const auto& studios = app.global<studio_window::StudioWindows>().by_path;
    ASSERT_EQ(studios.size(), 1u);
    auto studio = studios.begin()->second.view.upgrade();
    ASSERT_TRUE(studio);
    EXPECT_EQ(studio.read(app).path(), studio_window::canonical_or_given(shot));
    EXPECT_FALSE(studio.read(app).chat()) << "a lone file has no workspace to chat in";
}

TEST_F(LoneFileWindow, a_file_of_no_workspace_opens_alone_without_a_workspace_window) {
    const auto lone = make_file("lone.txt", "x");
    const std::string missing = (data.path() / "missing").string();
    // The missing path comes first on purpose: it makes the result an error, yet the file after it
    // must still be opened.
    auto opened = open_paths(app, {missing, lone.string()});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), missing + " does not exist");
    app.run_until_idle();
    EXPECT_TRUE(registered(lone));
    EXPECT_TRUE(windows.empty()) << "no workspace window was needed";
}

TEST_F(LoneFileWindow, open_folder_closes_the_window_and_opens_the_file_in_the_folders_workspace) {
    const auto plan = make_file("notes/plan.md");
    ASSERT_TRUE(open_lone_file_window(plan, app));
    const auto id = registered(plan);
    ASSERT_TRUE(id);
    gui::Window* window = find_companion_window(*id);
    // The button's bounds come from a drawn frame, and the click below is aimed at their centre.
    window->draw_frame();
    const gui::FrameNode* button = window->frame().find("open-folder-as-project");
    ASSERT_TRUE(button);
    const QPointF centre = button->bounds.center();
    window->dispatch_mouse_down(
        {.position = centre, .button = gui::MouseButton::Left, .modifiers = {}, .click_count = 1});
    window->dispatch_mouse_up({.position = centre, .button = gui::MouseButton::Left, .modifiers = {}});
    settle();

    EXPECT_FALSE(find_companion_window(*id));
    EXPECT_FALSE(registered(plan));
    auto main = main_window(app);
    ASSERT_TRUE(main);
    const Workspace& root = main->workspace.read(app);
    ASSERT_TRUE(root.current);
    EXPECT_EQ(root.find_workspace(*root.current)->path, plan.parent_path());
    // The new workspace's screen holds the file as a request, with its path relative to the
    // workspace's folder: "plan.md", not the full path.
    const auto& request = root.screens.at(*root.current).read(app).pending_file;
    ASSERT_TRUE(request) << "the file opens inside the new workspace";
    EXPECT_EQ(request->path, "plan.md");
}

}  // namespace
}  // namespace workspace::file_window
