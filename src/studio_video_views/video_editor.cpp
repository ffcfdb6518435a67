/*
 * Sets up and tears down the editor of one video and holds its small shared helpers. Typed mark
 * text goes through `step`, which runs a callback on the document and notifies only when something
 * was recorded, while the export size cap is written to the document's settings directly. A ticker
 * task calls `follow_player` for as long as the editor lives and takes its next delay from the
 * answer. Replaced canvas pictures wait in `playback.released_pictures` until they are taken or
 * the editor ends.
 */
#include "studio_video_views/video_editor.h"

#include <algorithm>

#include "gui/images.h"
#include "studio_picture/picture_work.h"
#include "studio_video/video_document.h"

namespace studio {

using Cx = VideoEditor::Cx;

namespace {

// By property index: what each slider changes and the range it shows.
constexpr std::array<PropertySlider, property_slider_count> slider_table{{
    {MarkProperty::LineWidth, "Line width", 1, 60, 1},
    {MarkProperty::Size, "Size", 8, 300, 8},
    {MarkProperty::Size, "Size", 8, 300, 8},
    {MarkProperty::Dim, "Dim", 0, 100, 0},
    {MarkProperty::Strength, "Strength", 2, 100, 2},
    {MarkProperty::SquareSize, "Square size", 2, 120, 2},
}};

}  // namespace

std::optional<std::uint32_t> selected_mark(const Selection& selection) {
    if (const auto* m = std::get_if<SelectedMark>(&selection)) return m->id;
    return std::nullopt;
}

// Index 0 is a valid part, so test whether the result holds a value, not whether it is nonzero.
std::optional<std::size_t> selected_part(const Selection& selection) {
    if (const auto* p = std::get_if<SelectedPart>(&selection)) return p->index;
    return std::nullopt;
}

VideoEditor::VideoEditor(runtime::Entity<VideoDocument> document, Cx& cx, OpenVideoPlayer open_player)
    : property_sliders(slider_table),
      text_input({.mode = gui::InputMode::MultiLine,
                  .placeholder = "Type the text",
                  .rows = {1, 4},
                  .enter = gui::EnterKey::NewLine,
                  .keeping = gui::not_kept("the words of a mark on the video, part of the video's edit")}),
      size_cap_input({.placeholder = "No limit"}),
      m_document(std::move(document)) {
    // The editor owns the fields that store these callbacks, so they hold it weakly: a strong
    // handle would let the editor keep itself alive.
    const auto weak = cx.weak_entity();
    auto on_change = [weak](auto fn) {
        return [weak, fn](gui::TextInputEvent event, const std::string& text, gui::Window&, runtime::App& app) {
            if (event != gui::TextInputEvent::Changed) return;
            weak.update_if_live(app, [&](VideoEditor& e, Cx& cx) { fn(e, text, cx); });
        };
    };
    text_input.on_event(on_change([](VideoEditor& e, const std::string& text, Cx& cx) {
        const auto id = selected_mark(e.selection);
        // With no mark selected the typed text is dropped, since there is no mark to write it to.
        if (id) e.step(cx.app(), [&](VideoSteps& s) { return s.text(*id, text); });
    }));
    size_cap_input.on_event(on_change([](VideoEditor& e, const std::string& text, Cx& cx) {
        const std::optional<std::uint32_t> typed = read_field_number(text);
        e.m_document.update(cx.app(), [&](VideoDocument& doc, runtime::Context<VideoDocument>& dcx) {
            // Copies all the settings and changes one, so the other export choices stay as they
            // are. When the field yields no number, `max_mb` becomes empty and the cap is gone.
            VideoExport next = doc.export_settings;
            next.max_mb = typed;
            set_video_export(doc, next, dcx);
        });
    }));
    // Runs at each notification of the document, so a step recorded by `step` reaches the controls
    // this way too.
    m_subscriptions.push_back(cx.observe(m_document, [](VideoEditor& e, Cx& cx) { e.on_export_finished(cx); }));
    const std::filesystem::path path = m_document.read(cx.app()).path;
    // An empty opener leaves `m_player` null; the editor then works without playback and
    // `player_failure` supplies the message.
    if (open_player) m_player = open_player(path, cx.app());
    m_ticker = cx.spawn([](runtime::WeakEntity<VideoEditor> weak, runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            const auto playing = weak.update(app, [](VideoEditor& e, Cx& cx) { return e.follow_player(cx); });
            // Two answers are folded into `playing`: an empty optional means the editor is gone
            // and ends the loop, while a held false only means paused and picks the idle delay.
            // Testing the inner value here would stop the ticker at the first pause.
            if (!playing) co_return;
            co_await app.timer(*playing ? tick_playing : tick_idle);
        }
    });
}

// Moving is sound because the constructor's callbacks reach the editor through its entity handle
// and never capture `this`.
VideoEditor::VideoEditor(VideoEditor&&) noexcept = default;
VideoEditor& VideoEditor::operator=(VideoEditor&&) noexcept = default;

VideoEditor::~VideoEditor() {
    // The player stops with the editor; what it last showed leaves the
    // windows' picture caches.
    if (m_player) m_player->pause();
    // A moved-from editor holds empty frames, whose id is 0.
    if (playback.player_frame && playback.player_frame->id() != 0)
        gui::release_picture_everywhere(playback.player_frame->id());
    // Replaced pictures that nobody fetched with `take_released_pictures` would otherwise stay in
    // the windows' caches.
    for (const media::SurfaceFrame& frame : playback.released_pictures)
        if (frame.id() != 0) gui::release_picture_everywhere(frame.id());
}

// The pointer leads into the document itself, so use it at once and don't keep it across a change
// of the document.
const VideoFacts* VideoEditor::facts(const runtime::App& app) const {
    const auto& f = m_document.read(app).facts;
    return f ? &*f : nullptr;
}

double VideoEditor::duration(const runtime::App& app) const {
    const VideoFacts* f = facts(app);
    return f ? std::max(f->seconds, 0.0) : 0.0;
}

// Falls back to 30 when the video is not open or reports a rate of 0 or less, so callers can
// divide by the result. At that rate 1.5 seconds count as 45 frames.
double VideoEditor::frame_rate(const runtime::App& app) const {
    const VideoFacts* f = facts(app);
    return f && f->fps > 0 ? f->fps : 30.0;
}

const std::vector<double>& VideoEditor::frame_times(const runtime::App& app) const {
    // Gives the returned reference something that outlives the call when the document has no
    // `work`.
    static const std::vector<double> none;
    const VideoDocument& doc = m_document.read(app);
    return doc.work ? doc.work->frame_times : none;
}

VideoPlayer* VideoEditor::ready_player() const { return m_player && !m_player->failure() ? m_player.get() : nullptr; }

// Complements `ready_player`: either that returns a player or this returns a message, never both.
std::optional<std::string> VideoEditor::player_failure() const {
    if (!m_player) return std::string("The video cannot be played here.");
    return m_player->failure();
}

void VideoEditor::set_tool(EditorTool next, Cx& cx) {
    tool = next;
    if (next == EditorTool::Crop) selection = NoSelection{};
    drag = {};
    cx.notify();
}

// Also gives the editor the keyboard focus, so its keys work right after the pick; `set_tool`
// leaves the focus alone.
void VideoEditor::pick_tool(EditorTool next, gui::Window& window, Cx& cx) {
    set_tool(next, cx);
    focus_handle.focus(window);
}

void VideoEditor::drop_drag(Cx& cx) {
    drag = {};
    cx.notify();
}

void VideoEditor::store_overlay_picture(std::uint32_t id, std::optional<OverlayPicture> picture, Cx& cx) {
    // The job's entry goes even when the render gave no picture, so the mark no longer counts as
    // being rendered. The previous picture then stays in place.
    overlay_jobs.erase(id);
    if (!picture) return;
    if (auto old = overlay_pictures.find(id); old != overlay_pictures.end())
        playback.released_pictures.push_back(std::move(old->second.picture));
    // The old picture has to be moved out before this assignment, which would otherwise discard
    // the frame whose id is needed to release it.
    overlay_pictures[id] = std::move(*picture);
    cx.notify();
}

std::vector<media::SurfaceFrame> VideoEditor::take_released_pictures() {
    // Leaves an empty list behind, so each picture is handed over once and the caller must release
    // it.
    return std::exchange(playback.released_pictures, {});
}

// `fn` must not be empty and reports whether it recorded a step. On false the observers are not
// told, so an edit without effect causes no redraw from here.
bool VideoEditor::step(runtime::App& app, const std::function<bool(VideoSteps&)>& fn) {
    bool recorded = false;
    m_document.update(app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& dcx) {
        VideoSteps steps{doc, app.now()};
        recorded = fn(steps);
        if (recorded) dcx.notify();
    });
    return recorded;
}

}  // namespace studio
