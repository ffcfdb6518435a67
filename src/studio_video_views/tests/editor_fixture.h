/*
 * Builds an app, a document, an editor and a window so that tests can check video editing, by
 * default with a player that plays nothing. The document comes first, then the editor, which gets
 * its player from a factory, then the root view and last the window that draws it. Tests change
 * things through the helpers and read the outcome from the edit, its history, the editor or the
 * fake's list of calls. The helpers that act on the editor redraw before they return, so the
 * layout a test reads next is current.
 */
#pragma once

// A video editor over a document whose facts the test sets, steering a
// fake player whose position the test moves, drawn in a test window with
// its transport and timeline.

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "studio_video/video_document.h"
#include "studio_video_views/timeline.h"
#include "studio_video_views/video_editor.h"
#include "studio_views/actions.h"
#include "studio_views/tests/editor_setup.h"

namespace studio::testing {

// Records what it is told; a seek reaches the position only when the test
// lands it, as a real engine's seek lands later.
struct FakePlayer final : VideoPlayer {
    double at = 0;
    bool is_paused = true;
    bool at_end = false;
    float rate = 1;
    // The target asked for last. A second seek before `land` replaces the first, so only the later
    // one is reached, though both stay in `calls`.
    std::optional<double> seeking;
    std::optional<std::string> failed;
    // In the order they came. Seeks are written to three decimals, so 1.5 gives "seek 1.500",
    // while a rate of 2 gives "rate 2".
    std::vector<std::string> calls;
    // A test raises this to offer a picture. `take_new_frame` catches `taken` up in one go, so a
    // jump from 0 to 3 yields one frame, not three.
    std::uint64_t frames = 0;
    std::uint64_t taken = 0;

    std::optional<std::string> failure() const override { return failed; }
    double position() const override { return at; }
    bool paused() const override { return is_paused; }
    bool ended() const override { return at_end; }
    void seek(double seconds) override {
        seeking = seconds;
        calls.push_back(fmt::format("seek {:.3f}", seconds));
    }
    void set_rate(float r) override {
        rate = r;
        calls.push_back(fmt::format("rate {}", r));
    }
    void set_muted(bool muted) override { calls.push_back(muted ? "mute" : "sound"); }
    void play() override {
        is_paused = false;
        calls.push_back("play");
    }
    void pause() override {
        is_paused = true;
        calls.push_back("pause");
    }
    std::optional<media::SurfaceFrame> take_new_frame() override {
        if (frames == taken) return std::nullopt;
        taken = frames;
        // One opaque white pixel: four channels of 255.
        std::vector<std::uint8_t> pixels(4, 255);
        return media::rgba_image(1, 1, std::move(pixels));
    }
    // The pending seek lands.
    void land() {
        if (seeking) at = *seeking;
        seeking.reset();
    }
    // Plays on for `seconds` of the clock at its rate.
    void play_for(double seconds) {
        // At rate 2, 1.5 seconds of the clock move the position by 3. Nothing stops it at the
        // video's length; a test that wants the end sets `at_end` itself.
        if (!is_paused && !at_end) at += seconds * rate;
    }
};

// The editor over a document of `seconds`, 1280 × 720 at 30 frames a second.
struct VideoEditorFixture {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    // Must stay below `app`: the constructor fills it by calling `make`, which already uses the
    // app. The members further down are not set up at that moment, so `make` must leave them
    // alone.
    runtime::Entity<VideoDocument> doc;
    // Borrowed from the `unique_ptr` the factory gives away, so it is valid only while that player
    // lives. It stays null when the fixture has no player or the real one.
    FakePlayer* player = nullptr;
    runtime::Entity<VideoEditor> editor;
    runtime::Entity<gui::testing::FnView> root;
    std::unique_ptr<gui::testing::TestWindow> window;

    explicit VideoEditorFixture(double seconds = 10, QSizeF size = {1040, 400}, bool with_player = true)
        : VideoEditorFixture([seconds](VideoEditorFixture& f) { return f.make_document(seconds); }, size, with_player) {
    }
    // Over a real video, opened and with its frame times, with the real
    // player or none.
    VideoEditorFixture(const std::filesystem::path& video, QSizeF size, bool real_player = false)
        : VideoEditorFixture([&video](VideoEditorFixture& f) { return f.open_document(video); }, size, false,
                             real_player) {}

    // The document is made once the app is.
    VideoEditorFixture(const std::function<runtime::Entity<VideoDocument>(VideoEditorFixture&)>& make, QSizeF size,
                       bool with_player, bool real_player = false)
        : doc(make(*this)) {
        editor = app.new_entity<VideoEditor>([&](VideoEditor::Cx& cx) {
            // The factory keeps `this`, so the fixture must not change its address while the
            // editor may still call it. `real_player` is asked first, because the constructor for
            // a real video passes false for `with_player`; with both false the editor gets a null
            // player.
            return VideoEditor(doc, cx,
                               [this, with_player, real_player](const std::filesystem::path& path, runtime::App& app) {
                                   if (real_player) return open_media_player(path, app);
                                   if (!with_player) return std::unique_ptr<VideoPlayer>();
                                   auto fake = std::make_unique<FakePlayer>();
                                   player = fake.get();
                                   return std::unique_ptr<VideoPlayer>(std::move(fake));
                               });
        });
        root = gui::testing::make_view(app, [this](gui::Window& w) {
            w.observe(editor);
            return editor.update(app, [&](VideoEditor& e, VideoEditor::Cx& cx) {
                // The empty `flex_1` child takes the height left over, which pushes the transport
                // and the timeline to the bottom and leaves the two inputs at the top.
                return e.with_keys(gui::div()
                                       .id("video-editor")
                                       .size_full()
                                       .flex_col()
                                       .child(gui::text_input(e.size_cap_input).id("size-cap").w_full())
                                       .child(gui::text_input(e.text_input).id("mark-text").w_full())
                                       .child(gui::div().flex_1())
                                       .child(e.render_transport(w, cx))
                                       .child(e.render_timeline(w, cx)),
                                   w, cx);
            });
        });
        install_editor_setup(app, services);
        window = std::make_unique<gui::testing::TestWindow>(app, root, size);
        settle();
    }

    runtime::Entity<VideoDocument> open_document(const std::filesystem::path& video) {
        auto d = open_video_document(app, video, std::nullopt);
        // A failed open ends the wait as well, since its frame times would never come. The
        // document is returned either way, so a test that needs the video must look at `source`.
        app.run_until([&] {
            const VideoWork& work = *d.read(app).work;
            return !work.frame_times.empty() || std::holds_alternative<OpenFailed>(work.source);
        });
        return d;
    }

    runtime::Entity<VideoDocument> make_document(double seconds) {
        auto d = app.new_entity<VideoDocument>(
            [&](runtime::Context<VideoDocument>&) { return VideoDocument("/clips/take.mp4", std::nullopt, app); });
        d.update(app, [&](VideoDocument& v) {
            v.facts = VideoFacts{.seconds = seconds, .width = 1280, .height = 720, .fps = 30};
            v.work = std::make_shared<VideoWork>();
            // Thumbnails of this file are never asked for: none is wanted
            // while the source is still opening.
            v.work->source = Opening{};
        });
        return d;
    }

    // A fixed number of draws, so that what one draw leaves behind can show in the next. It does
    // not wait for background work; use `app.run_until` for that.
    void settle() {
        for (int i = 0; i < 3; ++i) window->draw();
    }
    gui::testing::TestWindow& w() { return *window; }
    const VideoEditor& ed() { return editor.read(app); }
    const VideoEdit& edit() { return doc.read(app).edit(); }
    std::string last_label() { return std::string(doc.read(app).history.last_label()); }
    std::size_t steps() { return doc.read(app).history.undo_steps(); }
    void run(auto&& fn) {
        editor.update(app, [&](VideoEditor& e, VideoEditor::Cx& cx) { fn(e, cx); });
        settle();
    }
    // Puts the parts in through `history.reset` instead of as an edit, so a test starts from them.
    // The rest of the edit is carried over.
    void set_parts(std::vector<Segment> parts) {
        doc.update(app, [&](VideoDocument& d, runtime::Context<VideoDocument>& cx) {
            VideoEdit next = d.edit();
            next.segments = std::move(parts);
            d.history.reset(std::move(next));
            cx.notify();
        });
        settle();
    }
    // Neither notifies nor redraws, unlike `set_parts`; call `settle` if the picture matters.
    void set_frame_times(std::vector<double> times) {
        doc.update(app, [&](VideoDocument& d) { d.work->frame_times = std::move(times); });
    }
    void seek(double source) {
        run([source](VideoEditor& e, VideoEditor::Cx& cx) { e.seek_source(source, cx); });
    }
    double playhead() { return ed().playback.playhead; }
    // The facts must be set: the optional is read without a check.
    double result_length() { return edit().result_length(doc.read(app).facts->seconds); }
    // The window point of a time of the result, `y` below the track's top.
    QPointF at_time(double time, float y) {
        // The timeline must have been drawn, or there are no bounds to read. Its own offset is
        // added, so with the track at x 20, a time 100 points along it lies at 120.
        const Rect& b = *ed().timeline_bounds;
        return {b.x + timeline_x(time, result_length(), b.width), b.y + y};
    }
    // One move straight to the end point, with no draw before the release, so all three events
    // meet the layout of the last draw.
    void drag(QPointF from, QPointF to) {
        w().press_at(from);
        w().move_pressed(to);
        w().release_at(to);
        settle();
    }
};

}  // namespace studio::testing
