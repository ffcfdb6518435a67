#pragma once

// The video editor: the view of one video open in the studio. The edit and
// its history are the document's; the editor holds what goes on around
// them: the player that previews the result, the playhead and the A and B
// marks, the tool and colour, the selection, the pointer gesture under way,
// the controls of the options bar and the canvas's mark pictures. Every
// change of the edit is one step of the document (studio/steps.h).
//
//   auto editor = app.new_entity<studio::VideoEditor>([&](studio::VideoEditor::Cx& cx) {
//       return studio::VideoEditor(document, cx);
//   });

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QImage>
#include <QPointF>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "media/frame.h"
#include "runtime/app.h"
#include "studio/document.h"
#include "studio/steps.h"
#include "studio_video/render_video.h"
#include "studio_video_views/canvas_marks.h"
#include "studio_video_views/playback.h"

namespace studio {

// 0..10 are the mark kinds in their fixed order.
enum class EditorTool : std::uint8_t {
    Rectangle,
    Ellipse,
    Arrow,
    Line,
    Pen,
    Text,
    Step,
    Highlight,
    Blur,
    Pixelate,
    Spotlight,
    Select,
    Crop,
    Resize,
};
inline bool is_mark_tool(EditorTool tool) { return tool < EditorTool::Select; }

struct NoSelection {
    friend bool operator==(NoSelection, NoSelection) = default;
};
struct SelectedMark {
    std::uint32_t id = 0;
    friend bool operator==(SelectedMark, SelectedMark) = default;
};
struct SelectedPart {
    std::size_t index = 0;
    friend bool operator==(SelectedPart, SelectedPart) = default;
};
using Selection = std::variant<NoSelection, SelectedMark, SelectedPart>;

// The pointer gesture under way, on the canvas or on the timeline.
struct Drag {
    struct None {};
    // The pointer's path from the press on, in source pixels.
    struct DrawMark {
        std::vector<Point> points;
        Point start;
        Point current;
        EditorTool tool = EditorTool::Rectangle;
    };
    struct MoveMark {
        Point start;
        Point current;
        std::uint32_t mark = 0;
    };
    struct ResizeMark {
        std::uint32_t mark = 0;
        Point current;
        Handle handle = 0;
    };
    struct Crop {
        // The crop when pressed.
        Rect start_rect;
        Point start;
        Point current;
        // 0..7, or `whole_box` for a move.
        Handle handle = 0;
        bool new_box = false;
    };
    // The playhead follows the pointer.
    struct Scrub {};
    struct PartEdge {
        std::size_t part = 0;
        // Time of the result under the pointer.
        double pointer = 0;
        bool end_edge = false;
    };
    struct MarkTime {
        // The pointer's time less the bar's start at the press.
        double grab_offset = 0;
        double pointer = 0;
        std::uint32_t mark = 0;
        BarPart mode = BarPart::Whole;
    };
    using State = std::variant<None, DrawMark, MoveMark, ResizeMark, Crop, Scrub, PartEdge, MarkTime>;

    State state;

    bool none() const { return std::holds_alternative<None>(state); }
    template <class T>
    T* as() {
        return std::get_if<T>(&state);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&state);
    }
};
inline constexpr Handle whole_box = 255;

// Where the picture lies on the canvas: a region of the frame, where its
// top-left corner lands in window points, and points per source pixel.
struct CanvasView {
    Rect region;
    Point origin;
    float scale = 1;
};

// A mark's picture as last rendered for the canvas.
struct OverlayPicture {
    media::SurfaceFrame picture;
    // Source pixels the picture covers.
    Rect placement;
    // What it was drawn from: the same kind is the same picture without
    // writing the kind out, which a render of many marks did for each.
    MarkKind kind;
    std::uint64_t fingerprint = 0;
};

// One property slider of the options bar and the range its mark's value
// is shown in.
struct PropertySlider {
    MarkProperty property;
    std::string_view label;
    float min = 0;
    float max = 0;
    float value = 0;
};
inline constexpr std::size_t property_slider_count = 6;

inline constexpr Color new_mark_color{0xFF, 0x3B, 0x30, 0xFF};

class VideoEditor {
public:
    using Cx = runtime::Context<VideoEditor>;

    // `open_player` is for tests; the program opens `documents::MediaPlayer`.
    VideoEditor(runtime::Entity<VideoDocument> document, Cx& cx, OpenVideoPlayer open_player = open_media_player);
    VideoEditor(VideoEditor&&) noexcept;
    VideoEditor& operator=(VideoEditor&&) noexcept;
    ~VideoEditor();

    const runtime::Entity<VideoDocument>& document() const { return m_document; }
    // None when the video is not open yet.
    const VideoFacts* facts(const runtime::App& app) const;
    // The video's length, 0 while it is not open.
    double duration(const runtime::App& app) const;
    double frame_rate(const runtime::App& app) const;
    // The source frame's start times, ascending; empty when none were read.
    const std::vector<double>& frame_times(const runtime::App& app) const;
    VideoPlayer* player() const { return m_player.get(); }
    // The player is there and has not failed.
    VideoPlayer* ready_player() const;
    std::optional<std::string> player_failure() const;

    // ----- Tools and selection
    // Also ends any gesture; the crop tool drops the selection.
    void pick_tool(EditorTool tool, gui::Window& window, Cx& cx);
    void set_tool(EditorTool tool, Cx& cx);
    // Leaving a text mark that holds no text removes it; the mark's row
    // comes into view, and the next change is a step of its own.
    void select(Selection selection, Cx& cx);
    void drop_drag(Cx& cx);
    // The sliders and fields show the selected mark and the export
    // settings; a field that has the keys keeps what is typed.
    void sync_controls(Cx& cx);
    // After every change of the document: the controls follow, and an
    // export that ended says how.
    void on_export_finished(Cx& cx);

    // ----- Time of the result and seeking
    double output_playhead(const runtime::App& app) const;
    void seek_source(double source, Cx& cx);
    void seek_output(double time, Cx& cx);

    // ----- Play, pause and frame stepping
    void toggle_play(Cx& cx);
    void step_frames(int direction, Cx& cx);
    void to_start(Cx& cx);
    // The tick the ticker runs; whether the video plays.
    bool follow_player(Cx& cx);

    // ----- Transport
    void toggle_mark_a(Cx& cx);
    void toggle_mark_b(Cx& cx);
    // "Δ 1500 ms · 45 frames", or none unless both marks are set.
    std::optional<std::string> mark_distance_text(const runtime::App& app) const;

    // ----- Edit commands
    void split_here(Cx& cx);
    // Timed from the playhead; the new mark becomes the selection.
    void add_mark(MarkKind kind, Cx& cx);
    void delete_selection(Cx& cx);
    void choose_select_tool(Cx& cx);
    void flip_mute(Cx& cx);
    void part_speed(std::size_t index, float speed, Cx& cx);
    void undo(Cx& cx);
    void redo(Cx& cx);
    // Keys of the editor; the taken ones stop there.
    void handle_key(gui::KeyDownEvent& event, gui::Window& window, Cx& cx);
    // The editor's root: its focus, keys, undo and redo, in the editing
    // keys' context.
    gui::Element with_keys(gui::Element root, gui::Window& window, Cx& cx);
    // Runs one step on the document; whether it recorded.
    bool step(runtime::App& app, const std::function<bool(VideoSteps&)>& fn);

    // ----- Timeline
    gui::Element render_timeline(gui::Window& window, Cx& cx);
    gui::Element render_transport(gui::Window& window, Cx& cx);
    // The time of the result under a window point of the track.
    double timeline_time(QPointF position, const runtime::App& app) const;
    // Window points.
    void timeline_mouse_down(QPointF position, gui::Window& window, Cx& cx);
    void timeline_mouse_move(QPointF position, Cx& cx);
    void timeline_mouse_up(Cx& cx);
    // On the bar of mark `id`, whose span in the result is `start`..`end`.
    void mark_bar_mouse_down(QPointF position, std::uint32_t id, double start, double end, gui::Window& window, Cx& cx);

    // ----- The view, its chrome and the canvas (drawn in their own files)
    // The tool rail beside the canvas, transport, timeline, options bar and
    // information line.
    gui::Element render(gui::Window& window, Cx& cx);
    // Undo, redo, More and Export, for the title bar of the window.
    gui::Element render_header(gui::Window& window, Cx& cx);
    gui::Element render_canvas(gui::Window& window, Cx& cx);
    gui::Element render_options_bar(gui::Window& window, Cx& cx);
    // The controls of the selected mark.
    gui::Element mark_panel(const Overlay& overlay, gui::Window& window, Cx& cx);
    // Window points.
    void canvas_mouse_down(QPointF position, gui::Window& window, Cx& cx);
    void canvas_mouse_move(QPointF position, bool left_held, Cx& cx);
    void canvas_mouse_up(Cx& cx);
    void open_export_dialog(gui::Window& window, Cx& cx);
    gui::Element export_dialog_body(gui::Window& window, Cx& cx);
    // The edited frame at the playhead to the clipboard, or to a PNG file.
    void copy_frame(gui::Window& window, Cx& cx);
    void save_frame(gui::Window& window, Cx& cx);
    // Asks where and starts the export with the document's settings.
    void export_to_file(gui::Window& window, Cx& cx);
    // The mark text field takes the keys at the next frame.
    bool focus_text_next = false;
    // Each mark's picture at the size the canvas shows it, made when the
    // picture or the size changes rather than at each paint.
    struct ScaledSprite {
        std::uint64_t picture = 0;
        std::shared_ptr<const ShownSprite> shown;
    };
    std::map<std::uint32_t, ScaledSprite> scaled_sprites;
    // The composites of the marks' runs, one for each canvas child
    // that draws marks.
    std::vector<std::shared_ptr<MarkLayers>> mark_layers;

    // ----- The canvas's pictures
    void store_overlay_picture(std::uint32_t id, std::optional<OverlayPicture> picture, Cx& cx);
    // Hands over the pictures waiting to be released.
    std::vector<media::SurfaceFrame> take_released_pictures();

    // ----- State, read and changed by the editor's parts
    PlayheadState playback;
    // Times of the result.
    std::optional<double> mark_a;
    std::optional<double> mark_b;
    Selection selection = NoSelection{};
    Drag drag;
    EditorTool tool = EditorTool::Select;
    Color color = new_mark_color;
    bool crop_ratio_locked = false;
    float crop_ratio = 1;
    std::optional<CanvasView> view;
    // The canvas's and the timeline track's bounds at their last layout, in
    // window points.
    std::shared_ptr<Rect> canvas_bounds = std::make_shared<Rect>();
    std::shared_ptr<Rect> timeline_bounds = std::make_shared<Rect>();
    gui::ScrollHandle mark_rows_scroll;
    std::map<std::uint32_t, OverlayPicture> overlay_pictures;
    std::map<std::uint32_t, runtime::Task<void>> overlay_jobs;
    std::array<PropertySlider, property_slider_count> property_sliders;
    gui::TextInput text_input;
    gui::TextInput size_cap_input;
    gui::FocusHandle focus_handle;

private:
    void toggle_mark(std::optional<double>& mark, Cx& cx);

    runtime::Entity<VideoDocument> m_document;
    // The window the editor was last drawn in, for its notices.
    std::weak_ptr<gui::Window*> m_window;
    std::unique_ptr<VideoPlayer> m_player;
    std::vector<runtime::Subscription> m_subscriptions;
    runtime::Task<void> m_ticker;
};

// What the user is told when an export ends.
struct ExportReport {
    std::string text;
    gui::NotificationKind kind = gui::NotificationKind::Info;
};
ExportReport export_report(const ExportResult& result);

// The selected mark's id, if a mark is selected.
std::optional<std::uint32_t> selected_mark(const Selection& selection);
std::optional<std::size_t> selected_part(const Selection& selection);

}  // namespace studio
