// Seeking, playing and stepping through the result, the A and B marks, and
// the transport bar between the canvas and the timeline.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "gui/images.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "studio_video/video_document.h"
#include "studio_video_views/transport.h"
#include "studio_video_views/video_editor.h"
#include "ui/shortcut_label.h"
#include "ui/tip.h"

namespace studio {

using Cx = VideoEditor::Cx;

// 65.25 seconds read "1:05.250"; negative times read as zero.
std::string result_time_text(double seconds) {
    const double t = std::max(seconds, 0.0);
    const double minutes = std::floor(t / 60);
    return fmt::format("{}:{:06.3f}", static_cast<std::int64_t>(minutes), t - 60 * minutes);
}

// The order of the marks does not matter. Marks at 1.0 and 1.5 at 30 frames a second give 500 ms
// and 15 frames.
std::string mark_distance_text(double a, double b, double frame_rate) {
    const double d = std::abs(b - a);
    return fmt::format("\u0394 {:.0f} ms \u00b7 {:.0f} frames", d * 1000, d * frame_rate);
}

// Counts the frames that begin at or before the playhead, so numbering starts at 1; `frame_times`
// must be sorted. With frames at 0, 0.04 and 0.08, a playhead at 0.04 gives 2. The small addition
// keeps rounding from placing a playhead that sits on a frame just before it.
std::size_t frame_number(const std::vector<double>& frame_times, double playhead) {
    const auto n = std::upper_bound(frame_times.begin(), frame_times.end(), playhead + 0.000001) - frame_times.begin();
    return std::max<std::size_t>(static_cast<std::size_t>(n), 1);
}

double VideoEditor::output_playhead(const runtime::App& app) const {
    return m_document.read(app).edit().output_position(duration(app), playback.playhead);
}

// Seeks to a time of the video itself. The target stays a margin short of the end, and falls to 0
// when the video is shorter than that margin. The playhead is set at once, so the time and the
// timeline show the target without waiting for the player to get there.
void VideoEditor::seek_source(double source, Cx& cx) {
    const double u = std::clamp(source, 0.0, std::max(duration(cx.app()) - seek_end_margin, 0.0));
    seek_player(playback, ready_player(), u, cx.app().now());
    playback.playhead = u;
    cx.notify();
}

// Takes a time of the result and hands its source time to seek_source.
void VideoEditor::seek_output(double time, Cx& cx) {
    const double d = duration(cx.app());
    seek_source(m_document.read(cx.app()).edit().source_time(d, std::max(time, 0.0)).second, cx);
}

void VideoEditor::to_start(Cx& cx) { seek_output(0, cx); }

// Pauses or starts the player, and does nothing until one is ready. Starting first makes sure that
// the position lies in a kept part, then gives the player that part's speed and sound.
void VideoEditor::toggle_play(Cx& cx) {
    VideoPlayer* player = ready_player();
    if (!player) return;
    if (player->paused() || player->ended()) {
        const VideoDocument& doc = m_document.read(cx.app());
        const std::vector<Segment> parts = doc.edit().kept_parts(duration(cx.app()));
        // While a seek is pending the player may still report the old position, so the seek's
        // target counts instead.
        const double e = playback.seek_at ? playback.seek_target : std::max(player->position(), 0.0);
        const Segment* from = nullptr;
        std::optional<double> target;
        // Within 0.05 seconds of the last part's end, or past it, playing starts over from the
        // first part. This reads the last part directly, so kept_parts must return at least one.
        if (e >= parts.back().end - 0.05) {
            from = &parts.front();
            target = from->start;
        } else if (auto holding = std::find_if(parts.begin(), parts.end(),
                                               [e](const Segment& s) { return s.start <= e && e < s.end; });
                   holding != parts.end()) {
            from = &*holding;
        } else {
            // The position lies in a stretch that was cut out, so playing starts at the next kept
            // part. With parts 0 to 10 and 20 to 30, a position of 12 goes to 20, while one of 5
            // is inside a part and needs no seek.
            auto next = std::find_if(parts.begin(), parts.end(), [e](const Segment& s) { return s.start > e; });
            from = next != parts.end() ? &*next : &parts.front();
            target = from->start;
        }
        if (target) {
            seek_player(playback, player, std::max(*target, 0.0), cx.app().now());
            playback.playhead = std::max(*target, 0.0);
        }
        // The rate is remembered because flip_mute needs it later: whether the player is silent
        // depends on the part's speed as well as on the edit's mute.
        playback.play_rate = from->speed;
        player->set_muted(player_muted(doc.edit().mute, from->speed));
        player->set_rate(from->speed);
        player->play();
    } else {
        player->pause();
        // Read after pausing, so the playhead matches where the player stopped.
        playback.playhead = std::max(player->position(), 0.0);
    }
    cx.notify();
}

// Moves to the neighbouring frame in source time, then, if that lies in a stretch that was cut
// out, on to the nearest kept part in the same direction. The player is paused first so that it
// does not run on from the new frame.
void VideoEditor::step_frames(int direction, Cx& cx) {
    if (VideoPlayer* player = ready_player()) player->pause();
    const runtime::App& app = cx.app();
    const double h = playback.playhead;
    const double f = 1.0 / frame_rate(app);
    const std::vector<double>& times = frame_times(app);
    double r = 0;
    if (direction < 0) {
        // The slack of 0.0001 keeps a playhead that sits on a frame from finding that same frame
        // as its neighbour. Where the list has no frame on that side, one frame's length is used
        // instead, and going back stops at 0.
        const auto below = std::lower_bound(times.begin(), times.end(), h - 0.0001);
        r = below != times.begin() ? *std::prev(below) : std::max(h - f, 0.0);
    } else {
        const auto above = std::upper_bound(times.begin(), times.end(), h + 0.0001);
        r = above != times.end() ? *above : h + f;
    }
    const VideoEdit& edit = m_document.read(app).edit();
    const double d = duration(app);
    double next = r;
    if (!edit.output_time(d, r)) {
        const std::vector<Segment> parts = edit.kept_parts(d);
        if (direction < 0) {
            // Going back lands one frame before the end of the nearest part behind, but not before
            // its start. With parts 0 to 10 and 20 to 30 at 25 frames a second, a step back from
            // 20 aims at 19.96 and ends at 9.96. If no part lies behind, the aimed time stands.
            auto before = std::find_if(parts.rbegin(), parts.rend(), [r](const Segment& s) { return s.end <= r; });
            if (before != parts.rend()) next = std::max(before->start, before->end - f);
        } else {
            // Going on enters the next part at its first moment: in the same example a step from
            // 9.96 aims at 10 and ends at 20.
            auto after = std::find_if(parts.begin(), parts.end(), [r](const Segment& s) { return s.start > r; });
            if (after != parts.end()) next = after->start;
        }
    }
    seek_source(next, cx);
}

// Brings the playback state up to date with the player, and returns whether it is playing.
bool VideoEditor::follow_player(Cx& cx) {
    VideoPlayer* player = ready_player();
    const VideoDocument& doc = m_document.read(cx.app());
    if (!player) return false;
    const std::vector<Segment> parts = doc.edit().kept_parts(duration(cx.app()));
    const TickOutcome tick = playback_tick(playback, *player, parts, doc.edit().mute, cx.app().now());
    // Of the pictures that left the screen, the newest may still be drawn
    // in this frame; the older ones go at once.
    auto& released = playback.released_pictures;
    // The list is in order of release, oldest first. The one kept back goes on a later call, once
    // a newer picture has joined it.
    if (released.size() > 1) {
        for (auto it = released.begin(); it + 1 != released.end(); ++it) gui::release_picture_everywhere(it->id());
        released.erase(released.begin(), released.end() - 1);
    }
    // A running export asks for redraws even when the picture stands still.
    const bool exporting = doc.work && doc.work->export_run;
    if (tick.redraw || exporting) cx.notify();
    return tick.playing;
}

// Sets the mark to the playhead's time in the result, or clears it when it is already there.
// Pressing again at another moment therefore moves the mark. The comparison allows for rounding in
// the conversion from source time.
void VideoEditor::toggle_mark(std::optional<double>& mark, Cx& cx) {
    const double x = output_playhead(cx.app());
    if (mark && std::abs(*mark - x) < 0.000001)
        mark.reset();
    else
        mark = x;
    cx.notify();
}

void VideoEditor::toggle_mark_a(Cx& cx) { toggle_mark(mark_a, cx); }
void VideoEditor::toggle_mark_b(Cx& cx) { toggle_mark(mark_b, cx); }

std::optional<std::string> VideoEditor::mark_distance_text(const runtime::App& app) const {
    if (!mark_a || !mark_b) return std::nullopt;
    // The namespace is needed because the member of the same name hides the free function.
    return studio::mark_distance_text(*mark_a, *mark_b, frame_rate(app));
}

// The step comes first, since the player's sound is then set from the edit's new value.
void VideoEditor::flip_mute(Cx& cx) {
    step(cx.app(), [](VideoSteps& s) { return s.flip_mute(); });
    if (VideoPlayer* player = ready_player())
        player->set_muted(player_muted(m_document.read(cx.app()).edit().mute, playback.play_rate));
}

gui::Element VideoEditor::render_transport(gui::Window& window, Cx& cx) {
    const runtime::App& app = cx.app();
    const VideoDocument& doc = m_document.read(app);
    const auto weak = cx.weak_entity();
    const VideoPlayer* player = ready_player();
    const bool playing = player && player->is_playing();
    const bool muted = doc.edit().mute;
    // Wraps a handler so that it reaches the editor through the weak handle. It holds `weak` by
    // reference and so is for use within this call only.
    auto run = [&weak](auto fn) { return gui::on_entity(weak, fn); };
    auto icon = [&window](std::string id, const char* name) {
        return kit::icon_button(window, std::move(id), QString("icons/%1.svg").arg(name)).ghost().small();
    };
    auto letter = [&window](std::string id, const char* text, bool on) {
        return kit::button(window, std::move(id)).label(text).ghost().xsmall().selected(on);
    };
    const auto& theme = kit::active_theme(app);
    const std::string mono = theme.mono_font_family.empty() ? "monospace" : theme.mono_font_family;

    auto bar = gui::div()
                   .id("video-transport")
                   .flex_row()
                   .items_center()
                   .flex_none()
                   .h(gui::rem(2.5f))
                   .px(gui::rem(0.5f))
                   .gap(gui::rem(0.25f))
                   .border_t()
                   .border_color(kit::color(app, "border"))
                   .bg(kit::color(app, "background"));
    bar.child(icon("video-start", "chevrons-left")
                  .tooltip(ui::wrap_tip_text("To the start (Home)"))
                  .on_click(run([](VideoEditor& e, Cx& cx) { e.to_start(cx); }))
                  .build());
    bar.child(icon("video-back", "chevron-left")
                  .tooltip(ui::wrap_tip_text(
                      fmt::format("A frame back (\u2190; {} a second)", ui::shortcut_label("shift-left"))))
                  .on_click(run([](VideoEditor& e, Cx& cx) { e.step_frames(-1, cx); }))
                  .build());
    bar.child(icon("video-play", playing ? "pause" : "play")
                  .tooltip(playing ? "Pause (Space)" : "Play (Space)")
                  .on_click(run([](VideoEditor& e, Cx& cx) { e.toggle_play(cx); }))
                  .build());
    bar.child(icon("video-forward", "chevron-right")
                  .tooltip(ui::wrap_tip_text(
                      fmt::format("A frame on (\u2192; {} a second)", ui::shortcut_label("shift-right"))))
                  .on_click(run([](VideoEditor& e, Cx& cx) { e.step_frames(1, cx); }))
                  .build());
    const double length = doc.edit().result_length(duration(app));
    // Both times are in time of the result, so they leave out what was cut and count each part at
    // its speed.
    bar.child(gui::div()
                  .id("video-time")
                  .ml(gui::rem(0.5f))
                  .text_sm()
                  .font_family(mono)
                  .child(gui::text(
                      fmt::format("{} / {}", result_time_text(output_playhead(app)), result_time_text(length)))));
    // The frame number, in contrast, is looked up with the source playhead, so it counts the
    // video's own frames, cut ones included. It is left out while no frame times are known.
    if (const std::vector<double>& times = frame_times(app); !times.empty())
        bar.child(gui::div()
                      .id("video-frame")
                      .text_xs()
                      .text_color(kit::color(app, "muted.foreground"))
                      .child(gui::text(fmt::format("frame {}", frame_number(times, playback.playhead)))));
    // Takes up the free width and so pushes the buttons that follow to the right end.
    bar.child(gui::div().flex_1());
    bar.child(letter("video-mark-a", "A", mark_a.has_value())
                  .tooltip("Mark this moment as A (again to clear)")
                  .on_click(run([](VideoEditor& e, Cx& cx) { e.toggle_mark_a(cx); }))
                  .build());
    bar.child(letter("video-mark-b", "B", mark_b.has_value())
                  .tooltip("Mark this moment as B (again to clear)")
                  .on_click(run([](VideoEditor& e, Cx& cx) { e.toggle_mark_b(cx); }))
                  .build());
    if (auto distance = mark_distance_text(app))
        bar.child(gui::div().id("video-mark-distance").text_xs().font_family(mono).child(gui::text(*distance)));
    bar.child(gui::div().w(gui::rem(0.5f)).flex_none());
    bar.child(icon("video-split", "scissors")
                  .tooltip("Split here (S)")
                  .on_click(run([](VideoEditor& e, Cx& cx) { e.split_here(cx); }))
                  .build());
    // Shows the edit's own setting, not the player's, which can also depend on a part's speed.
    bar.child(icon("video-mute", muted ? "volume-off" : "volume-2")
                  .tooltip(muted ? "Sound off in the result" : "Sound on in the result")
                  .on_click(run([](VideoEditor& e, Cx& cx) { e.flip_mute(cx); }))
                  .build());
    return bar;
}

}  // namespace studio
