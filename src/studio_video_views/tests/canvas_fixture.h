/*
 * Sets up the editor as the canvas tests need it: a clip is made, opened as a document and probed,
 * then an editor and its window are built on it. Tests change the editor through `run` or through
 * presses given in source points, and both draw the window again before they return. The player is
 * a plain value holder, so time moves only when a test moves it.
 */
#pragma once

// A video editor over a clip that the real ffmpeg makes once per test run,
// in a test window with the header above it, with a player the test steers.

#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/tests/kit_fixture.h"
#include "runtime/test_app.h"
#include "studio_video/video_document.h"
#include "studio_video_views/canvas_geometry.h"
#include "studio_video_views/video_window.h"
#include "studio_views/tests/editor_setup.h"
#include "test_support/temp_dir.h"

namespace studio::testing {

// 2 s at 30 fps with a tone; none without ffmpeg.
inline const std::optional<std::filesystem::path>& test_clip() {
    // Static and declared before the clip, so the folder is there when ffmpeg writes and stays
    // until the test program ends.
    static qm_test::TempDir dir;
    static const std::optional<std::filesystem::path> made = []() -> std::optional<std::filesystem::path> {
        const auto path = dir.path() / "clip.mp4";
        const std::string command = fmt::format(
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 -f lavfi -i "
            "sine=frequency=440:duration=2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '{}' "
            ">/dev/null 2>&1",
            path.string());
        // ffmpeg's own messages go to /dev/null; a missing program and a failed encode both show
        // only as a status other than 0.
        if (std::system(command.c_str()) != 0) return std::nullopt;
        return path;
    }();
    return made;
}

// The skip returns from the function it stands in, so this belongs in the test's own body, ahead
// of the fixture, whose constructor dereferences the clip.
#define QM_NEED_CLIP() \
    if (!::studio::testing::test_clip()) GTEST_SKIP() << "ffmpeg is not installed, so no clip can be made"

// Stands where the media engine would: seeks land at once.
struct SteadyPlayer : VideoPlayer {
    double at = 0;
    bool is_paused = true;
    std::optional<std::string> failure() const override { return std::nullopt; }
    double position() const override { return at; }
    bool paused() const override { return is_paused; }
    bool ended() const override { return false; }
    void seek(double seconds) override { at = seconds; }
    void set_rate(float) override {}
    void set_muted(bool) override {}
    void play() override { is_paused = false; }
    void pause() override { is_paused = true; }
    // No picture comes from here; a test that needs one puts it into the editor's `player_frame`
    // itself.
    std::optional<media::SurfaceFrame> take_new_frame() override { return std::nullopt; }
};

struct CanvasFixture {
    // Members are destroyed in reverse order, so the window goes first and the app, which the
    // others are built on, last.
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<VideoDocument> doc;
    std::optional<runtime::Entity<VideoEditor>> editor_entity;
    std::optional<runtime::Entity<VideoWindowRoot>> root;
    std::unique_ptr<gui::testing::TestWindow> window;

    explicit CanvasFixture(QSizeF size = {1280, 860}) : doc(open_video_document(app, *test_clip(), std::nullopt)) {
        install_editor_setup(app, services);
        // The probe arrives while the app runs, so the app is driven until it is there; the editor
        // is made only after that.
        EXPECT_TRUE(app.run_until([&] { return work().probe() != nullptr; }));
        editor_entity = app.new_entity<VideoEditor>([&](VideoEditor::Cx& cx) {
            return VideoEditor(doc, cx, [](const std::filesystem::path&, runtime::App&) {
                return std::unique_ptr<VideoPlayer>(std::make_unique<SteadyPlayer>());
            });
        });
        root = app.new_entity<VideoWindowRoot>(
            [&](VideoWindowRoot::Cx& cx) { return VideoWindowRoot(*editor_entity, cx); });
        window = std::make_unique<gui::testing::TestWindow>(app, *root, size);
        settle();
    }

    const VideoWork& work() { return *doc.read(app).work; }
    const VideoEdit& edit() { return doc.read(app).edit(); }
    const VideoEditor& ed() { return editor_entity->read(app); }
    gui::testing::TestWindow& w() { return *window; }
    void settle() {
        for (int i = 0; i < 3; ++i) window->draw();
    }
    void run(auto&& fn) {
        editor_entity->update(app, [&](VideoEditor& e, VideoEditor::Cx& cx) { fn(e, cx); });
        settle();
    }
    void tool(EditorTool t) {
        run([t](VideoEditor& e, VideoEditor::Cx& cx) { e.set_tool(t, cx); });
    }
    // The window point of a source point, as the canvas lays it out now.
    QPointF at(Point p) {
        // Reads the view of the last layout, so the window must have been drawn; after a crop or
        // resize, call `settle` first.
        const Point q = source_to_window(*ed().view, p);
        return {q.x, q.y};
    }
    void drag(Point from, Point to) {
        w().press_at(at(from));
        // A stop halfway gives the canvas a real move before the final one, as a hand would.
        w().move_pressed(at({(from.x + to.x) / 2, (from.y + to.y) / 2}));
        w().move_pressed(at(to));
        w().release_at(at(to));
        settle();
    }
    void click(Point p) {
        w().press_at(at(p));
        w().release_at(at(p));
        settle();
    }
    std::size_t steps() { return doc.read(app).history.undo_steps(); }
};

}  // namespace studio::testing
