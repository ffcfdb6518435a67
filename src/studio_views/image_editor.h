#pragma once

// The picture editor: the view of one picture open in the studio. The
// picture, its edit and its history are the document's; the editor holds
// what the window shows around them: the controls, the tool and colour,
// the selected mark, the drag under way, the canvas's zoom and placement,
// and the pixel under the pointer. Every change of the edit is one step of
// the document (studio/steps.h).
//
//   auto editor = app.new_entity<studio::ImageEditor>([&](studio::ImageEditor::Cx& cx) {
//       return studio::ImageEditor(document, cx);
//   });

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QPointF>

#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "studio/document.h"
#include "studio/steps.h"
#include "studio_views/canvas_geometry.h"
#include "studio_views/editor_tables.h"

namespace studio {

struct DragIdle {};
struct DragDrawing {
    std::vector<Point> points;
    Point start;
    Point current;
    std::uint8_t kind = 0;
};
struct DragMoving {
    Point press;
    Point current;
    std::uint32_t mark = 0;
};
struct DragResizing {
    std::uint32_t mark = 0;
    Point press;
    Point handle_origin;
    Point current;
    Handle handle = 0;
};
struct DragCropping {
    Rect start;
    Point press;
    Point current;
    std::optional<Handle> handle;
    // The press was outside the crop: a new rectangle is drawn.
    bool fresh = false;
};
struct DragPanning {
    // Window points.
    Point press;
    Point pan_at_press;
};
using CanvasDrag = std::variant<DragIdle, DragDrawing, DragMoving, DragResizing, DragCropping, DragPanning>;

// The pixel under the pointer, in view pixels of what the canvas shows.
struct PointerReadout {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    Color colour;
};

class ImageEditor {
public:
    using Cx = runtime::Context<ImageEditor>;

    ImageEditor(runtime::Entity<ImageDocument> document, Cx& cx);

    // The header above the body, in one column.
    gui::Element render(gui::Window& window, Cx& cx);
    gui::Element header(gui::Window& window, Cx& cx);
    // Tool strip, canvas, side panel and status line, with the editing keys.
    gui::Element body(gui::Window& window, Cx& cx);

    const runtime::Entity<ImageDocument>& document() const { return m_document; }

    // ----- Commands
    void select_mark(std::optional<std::uint32_t> mark, Cx& cx);
    void add_mark(MarkKind kind, Cx& cx);
    void set_tool(StudioTool tool, Cx& cx);
    void undo(Cx& cx);
    void redo(Cx& cx);
    void delete_selected_mark(Cx& cx);
    void cancel(Cx& cx);
    void start_over(Cx& cx);
    void pick_aspect(std::optional<float> ratio, Cx& cx);
    void pick_colour(Color colour, Cx& cx);
    // Also the selected mark's colour, as one step.
    void pick_mark_colour(Color colour, Cx& cx);
    void apply_slider(SideSlider slider, float value, Cx& cx);
    // The release that ends a slider's drag: the next change is a new step.
    void slider_released(Cx& cx);
    void set_comparing(bool on, Cx& cx);

    void open_export_dialog(gui::Window& window, Cx& cx);
    void copy_image(gui::Window& window, Cx& cx);
    // Asks where, proposing "NAME-edited.EXT" beside the picture, and saves.
    void save_copy(gui::Window& window, Cx& cx);
    void replace_original(gui::Window& window, Cx& cx);
    void export_app_icons(gui::Window& window, Cx& cx);

    // ----- The canvas
    void canvas_press(QPointF position, gui::Window& window, Cx& cx);
    void canvas_move(QPointF position, bool left_held, Cx& cx);
    void canvas_release(Cx& cx);
    void canvas_scroll(const gui::ScrollWheelEvent& event, Cx& cx);
    void zoom_in(Cx& cx);
    void zoom_out(Cx& cx);
    void zoom_fit(Cx& cx);
    void zoom_actual(Cx& cx);
    // The crop that the running crop drag describes.
    std::optional<Rect> crop_drag_rect(const runtime::App& app) const;
    // Lays the picture out for this frame from the document and the bounds
    // of the last one.
    void lay_out(const runtime::App& app);

    // ----- What the views read
    StudioTool tool() const { return m_tool; }
    std::optional<std::uint32_t> selected_mark() const { return m_selected; }
    Color mark_color() const { return m_mark_color; }
    bool comparing() const { return m_comparing; }
    std::optional<float> crop_ratio() const { return m_crop_ratio; }
    bool keep_proportions() const { return m_keep_proportions; }
    const CanvasDrag& drag() const { return m_drag; }
    const std::optional<PointerReadout>& readout() const { return m_readout; }
    const CanvasLayout& layout() const { return m_layout; }
    const CanvasBounds& canvas_bounds() const { return *m_canvas_bounds; }
    std::optional<float> zoom() const { return m_zoom; }
    Point pan() const { return m_pan; }
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    const gui::TextInput& width_field() const { return m_width_field; }
    const gui::TextInput& height_field() const { return m_height_field; }
    const gui::TextInput& cap_field() const { return m_cap_field; }
    const gui::TextInput& text_field() const { return m_text_field; }
    // The shown value of a knob, held in its range; none for a mark knob
    // without a mark of its kind selected.
    std::optional<float> knob_value(SideSlider slider, const runtime::App& app) const;

    // The view's parts, built in their own files.
    gui::Element render_canvas(gui::Window& window, Cx& cx);
    gui::Element render_side_panel(gui::Window& window, Cx& cx);
    gui::Element knob_row(SideSlider slider, std::string value_text, gui::Window& window, Cx& cx);
    gui::Element export_dialog_body(gui::Window& window, runtime::App& app);

    void flip_proportions(Cx& cx) {
        m_keep_proportions = !m_keep_proportions;
        cx.notify();
    }
    // The dialog's way out by any road: the estimate stops.
    void export_dialog_closed(runtime::App& app);

private:
    // Runs one step on the document; whether it recorded.
    bool step(runtime::App& app, const std::function<bool(PictureSteps&)>& fn);
    // The canvas's parts: the picture with the marks' chrome over it, the
    // pointer's handlers and the zoom bar.
    void add_picture(gui::Element& root, const ImageDocument& doc, runtime::App& app);
    std::optional<gui::Element> render_chrome(const ImageDocument& doc, runtime::App& app);
    static void take_canvas_pointer(gui::Element& root, const runtime::WeakEntity<ImageEditor>& weak);
    gui::Element render_zoom_bar(gui::Window& window, Cx& cx);
    // A check box's handler: one step with its new state.
    using CheckChange = std::function<void(bool, gui::Window&, runtime::App&)>;
    static CheckChange step_toggle(runtime::WeakEntity<ImageEditor> weak, std::function<bool(PictureSteps&, bool)> fn);
    // The side panel's parts: the swatches, the selected mark's options and
    // each tool's.
    gui::Element colour_row(Color shown, bool marks_too, gui::Window& window, Cx& cx);
    void add_mark_options(gui::Element& panel, const Mark& mark, gui::Window& window, Cx& cx);
    void add_text_mark_options(gui::Element& panel, std::uint32_t id, const MarkKind::Text& m, gui::Window& window,
                               Cx& cx);
    void add_crop_options(gui::Element& panel, const ImageDocument& doc, gui::Window& window, Cx& cx);
    void add_adjust_options(gui::Element& panel, const ImageEdit& edit, gui::Window& window, Cx& cx);
    void add_resize_options(gui::Element& panel, const ImageEdit& edit, gui::Window& window, Cx& cx);
    void add_frame_options(gui::Element& panel, const ImageEdit& edit, gui::Window& window, Cx& cx);
    void sync_fields(gui::Window& window, const runtime::App& app);
    void typed_side(TypedSide side, const std::string& text, Cx& cx);
    void drop_drag() { m_drag = DragIdle{}; }
    void press_selecting(Point p, QPointF window_point, float t, const ImageDocument& doc, Cx& cx);

    runtime::Entity<ImageDocument> m_document;
    gui::TextInput m_width_field;
    gui::TextInput m_height_field;
    gui::TextInput m_cap_field;
    gui::TextInput m_text_field;
    bool m_keep_proportions = true;
    std::optional<float> m_crop_ratio;
    std::optional<Rect> m_last_crop;
    StudioTool m_tool = tool_select;
    Color m_mark_color = mark_red;
    std::optional<std::uint32_t> m_selected;
    bool m_comparing = false;
    CanvasDrag m_drag = DragIdle{};
    std::optional<PointerReadout> m_readout;
    CanvasLayout m_layout;
    // Written by the canvas's layout, read by the next render.
    std::shared_ptr<CanvasBounds> m_canvas_bounds = std::make_shared<CanvasBounds>();
    std::optional<float> m_zoom;
    Point m_pan;
    gui::FocusHandle m_focus;
    // Focus the mark text field at the next frame, after a text mark was placed.
    bool m_focus_text = false;
    std::optional<std::uint64_t> m_export_dialog;
    runtime::Subscription m_watching;
};

// The mark with the id, or null.
const Mark* find_mark(const ImageEdit& edit, std::uint32_t id);
// Read and decoded: the editor can work on it.
inline bool picture_open(const ImageDocument& doc) { return doc.decoded && doc.source != nullptr; }

// The picture's own kind and size for the status line: "1920 × 1080 PNG · 245 KB",
// "320 × 200 QOI · 313 KB".
std::string picture_facts_text(const ImageDocument& document);

}  // namespace studio
