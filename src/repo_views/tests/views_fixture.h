#pragma once

// The repository views over real repositories in temporary folders: the
// repository model's fixture with the kit's themes, icons and keys, a
// reading of the notifications a window shows, and pictures of a window in
// the dark and the light theme for a developer to look at.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QWidget>

#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "kit/tests/overlay_fixture.h"
#include "repo/tests/repo_fixture.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace repo_views_test {

// The notifications shown, each as "title: message" or the message alone,
// oldest first.
inline std::vector<std::string> shown_notifications(const gui::testing::TestWindow& w) {
    std::vector<std::string> shown;
    const gui::Frame& frame = w.frame();
    for (const gui::FrameNode& node : frame.nodes) {
        const std::string& id = node.element->id;
        if (!id.starts_with("notification-") || !id.ends_with("-message")) continue;
        const std::string card = id.substr(0, id.size() - std::string_view("-message").size());
        const gui::FrameNode* title = frame.find(card + "-title");
        shown.push_back(title ? frame.text_of(*title) + ": " + frame.text_of(node) : frame.text_of(node));
    }
    return shown;
}

// The global id of the element `id` inside the element `ancestor`, for the
// controls that repeat in every row of a list.
inline std::string inside(const gui::testing::TestWindow& w, std::string_view ancestor, std::string_view id) {
    const gui::Frame& frame = w.frame();
    for (const gui::FrameNode& node : frame.nodes) {
        if (node.element->id != id) continue;
        for (int up = node.parent; up >= 0; up = frame.nodes[std::size_t(up)].parent) {
            if (frame.nodes[std::size_t(up)].element->id == ancestor) return node.global_id;
        }
    }
    ADD_FAILURE() << "No element \"" << id << "\" inside \"" << ancestor << "\" was drawn.";
    return std::string(id);
}

// With QM_REPO_VIEWS_PICTURES naming a folder, pictures of the windows are
// written there; a test run without it writes nothing.
inline const char* pictures_folder() {
    const char* folder = std::getenv("QM_REPO_VIEWS_PICTURES");
    return folder && *folder ? folder : nullptr;
}

// The program's fonts, for pictures that look like the program; only when
// pictures are asked for, so that no other test depends on them.
inline void use_picture_fonts(runtime::App& app) {
    if (!pictures_folder()) return;
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
}

// Writes `<name>-dark.png` and `<name>-light.png` of the window.
inline void pictures(gui::testing::TestWindow& w, const std::string& name) {
    const char* folder = pictures_folder();
    if (!folder) return;
    std::filesystem::create_directories(folder);
    for (bool dark : {true, false}) {
        kit::WindowTheme follow(w.window(), [dark](const runtime::App&) {
            return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
        });
        // Drawn without running the background jobs, so that a picture of
        // a view at work shows it at work.
        w.app().run_foreground_until_idle();
        w.window().draw_frame();
        const auto file = std::filesystem::path(folder) / (name + (dark ? "-dark.png" : "-light.png"));
        EXPECT_TRUE(w.window().widget()->grab().toImage().save(QString::fromStdString(file.string())));
    }
}

class ViewsTest : public repo_test::RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        use_picture_fonts(app);
    }

    // Clicks the element and draws the frame that follows, leaving the
    // background jobs the click started queued: to look at a view while an
    // operation runs.
    void click_while_working(gui::testing::TestWindow& w, std::string_view id) {
        const QPointF at = w.bounds(id).center();
        gui::Window& window = w.window();
        window.dispatch_mouse_move(gui::MouseMoveEvent{at, std::nullopt, {}});
        window.dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Left, {}, 1});
        window.dispatch_mouse_up(gui::MouseUpEvent{at, gui::MouseButton::Left, {}, 1});
        app.run_foreground_until_idle();
        window.draw_frame();
    }
};

}  // namespace repo_views_test
