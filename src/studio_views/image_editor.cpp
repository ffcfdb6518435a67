/*
 * Turns commands, slider and field changes and pointer input into edits of one ImageDocument, and
 * keeps the view state beside it: tool, selected mark, zoom, pan and the drag under way. Most
 * edits go through step, which notifies the document; the editor observes the document and
 * redraws. A gesture begins in canvas_press, which stores a drag, is followed by canvas_move and
 * becomes an edit in canvas_release. Pointer positions are read through m_layout, so lay_out must
 * have run for the canvas as it now stands.
 */
#include "studio_views/image_editor.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "studio_picture/fit.h"
#include "studio_picture/picture_document.h"
#include "studio_picture/picture_work.h"

namespace studio {

namespace {

// Gives 0 by 0 while there is no decoded picture, so that callers do not take a size for pixels
// that are not there.
std::pair<std::uint32_t, std::uint32_t> decoded_size(const ImageDocument& doc) {
    if (!doc.decoded) return {0, 0};
    return {doc.width, doc.height};
}

bool cropping(const ImageDocument& doc) { return doc.work && doc.work->cropping; }

}  // namespace

// Runs one change on the document. The callback returns whether it recorded anything, and
// observers are notified just then, so a change that does nothing causes no redraw. It runs before
// step returns, which is why callers may capture locals by reference.
bool ImageEditor::step(runtime::App& app, const std::function<bool(PictureSteps&)>& fn) {
    bool recorded = false;
    m_document.update(app, [&](ImageDocument& doc, runtime::Context<ImageDocument>& dcx) {
        PictureSteps steps{doc, app.now()};
        recorded = fn(steps);
        if (recorded) dcx.notify();
    });
    return recorded;
}

ImageEditor::ImageEditor(runtime::Entity<ImageDocument> document, Cx& cx)
    : m_document(std::move(document)),
      m_width_field({.placeholder = "Width"}),
      m_height_field({.placeholder = "Height"}),
      m_cap_field({.placeholder = "No limit"}),
      m_text_field({.mode = gui::InputMode::MultiLine,
                    .placeholder = "Type the text",
                    .rows = {1, 4},
                    .enter = gui::EnterKey::NewLine,
                    .keeping = gui::not_kept("the words of a mark on the picture, part of the picture's edit")}) {
    const auto weak = cx.weak_entity();
    // Wraps a field's handler so that it runs for changes of the text and not for the field's
    // other events, and holds the editor weakly because the field's callback is stored.
    auto on_change = [weak](auto fn) {
        return [weak, fn](gui::TextInputEvent event, const std::string& text, gui::Window&, runtime::App& app) {
            if (event != gui::TextInputEvent::Changed) return;
            weak.update_if_live(app, [&](ImageEditor& e, Cx& cx) { fn(e, text, cx); });
        };
    };
    m_width_field.on_event(
        on_change([](ImageEditor& e, const std::string& text, Cx& cx) { e.typed_side(TypedSide::Width, text, cx); }));
    m_height_field.on_event(
        on_change([](ImageEditor& e, const std::string& text, Cx& cx) { e.typed_side(TypedSide::Height, text, cx); }));
    m_cap_field.on_event(on_change([](ImageEditor& e, const std::string& text, Cx& cx) {
        ExportSettings next = e.m_document.read(cx.app()).export_settings;
        // When the text gives no number, the cap is cleared, which the field shows as "No limit".
        next.max_kb = read_field_number(text);
        set_export_settings(e.m_document, next, cx.app());
    }));
    m_text_field.on_event(on_change([](ImageEditor& e, const std::string& text, Cx& cx) {
        // The field edits the selected mark; without a selection, typing changes nothing in the
        // picture.
        if (!e.m_selected) return;
        const std::uint32_t id = *e.m_selected;
        e.step(cx.app(), [&](PictureSteps& s) { return s.text(id, text); });
    }));
    // Any notify on the document redraws the editor, so code that notifies the document need not
    // do both. The subscription is kept in m_watching.
    m_watching = cx.observe(m_document, [](ImageEditor&, Cx& cx) { cx.notify(); });
}

// ----- Commands

void ImageEditor::select_mark(std::optional<std::uint32_t> mark, Cx& cx) {
    // Leaving a text mark that has no words removes it: placing a text and then clicking elsewhere
    // without typing leaves nothing behind. Selecting the same mark again skips this.
    if (m_selected && mark != m_selected) {
        const std::uint32_t old = *m_selected;
        const Mark* previous = find_mark(m_document.read(cx.app()).edit(), old);
        if (previous && is_empty_text(previous->kind))
            step(cx.app(), [&](PictureSteps& s) { return s.remove_empty_text(old); });
    }
    m_selected = mark;
    // Ends the merging of history steps, so that a change to the newly selected mark is not joined
    // with one made before the selection moved.
    m_document.update(cx.app(), [](ImageDocument& doc) { doc.history.break_merge(); });
    cx.notify();
}

void ImageEditor::add_mark(MarkKind kind, Cx& cx) {
    // The new id is carried out of the update, because select_mark updates the document again and
    // so has to wait until this update is over. If no mark was added, the selection stays as it
    // was.
    std::optional<std::uint32_t> added;
    m_document.update(cx.app(), [&](ImageDocument& doc, runtime::Context<ImageDocument>& dcx) {
        PictureSteps steps{doc, cx.app().now()};
        added = steps.add_mark(std::move(kind));
        if (added) dcx.notify();
    });
    if (added) select_mark(*added, cx);
}

void ImageEditor::set_tool(StudioTool tool, Cx& cx) {
    // Cropping is a state of the document, not of the editor, so leaving the crop tool has to
    // switch it off there. Moving between two other tools does not touch it.
    if (m_tool == tool_crop && tool != tool_crop) set_cropping(m_document, false, cx.app());
    if (tool == tool_crop) {
        m_selected.reset();
        set_cropping(m_document, true, cx.app());
    }
    m_tool = tool;
    // A drag belongs to the tool that started it; kept across a change, it would be finished under
    // the wrong one.
    drop_drag();
    cx.notify();
}

void ImageEditor::undo(Cx& cx) {
    // Dropped first, since a drag can name a mark by its id, and the undo may take that mark away.
    drop_drag();
    m_document.update(cx.app(), [&](ImageDocument& doc, runtime::Context<ImageDocument>& dcx) {
        if (!doc.history.undo()) return;
        // History swaps the edit without the document noticing, so edit_changed must follow a
        // successful undo. With nothing to undo, the document is left alone.
        doc.edit_changed(cx.app().now());
        dcx.notify();
    });
    cx.notify();
}

// Mirrors undo: the same order, with the drag dropped before the edit is exchanged.
void ImageEditor::redo(Cx& cx) {
    drop_drag();
    m_document.update(cx.app(), [&](ImageDocument& doc, runtime::Context<ImageDocument>& dcx) {
        if (!doc.history.redo()) return;
        doc.edit_changed(cx.app().now());
        dcx.notify();
    });
    cx.notify();
}

void ImageEditor::delete_selected_mark(Cx& cx) {
    if (!m_selected) return;
    const std::uint32_t id = *m_selected;
    step(cx.app(), [&](PictureSteps& s) { return s.delete_mark(id); });
    // Deselects after the deletion. select_mark then looks for the old mark, finds none and
    // records no second removal, even if it was an empty text.
    select_mark(std::nullopt, cx);
}

void ImageEditor::cancel(Cx& cx) {
    // Each press backs out of one thing. In the middle of drawing a rectangle, the first drops the
    // drawing, the second returns to the select tool and the third clears the selection.
    if (!std::holds_alternative<DragIdle>(m_drag)) {
        drop_drag();
        cx.notify();
    } else if (m_tool == tool_select) {
        select_mark(std::nullopt, cx);
    } else {
        set_tool(tool_select, cx);
    }
}

void ImageEditor::start_over(Cx& cx) {
    // Clears the selection before the reset, so that m_selected does not go on naming a mark that
    // the reset takes away.
    select_mark(std::nullopt, cx);
    step(cx.app(), [](PictureSteps& s) { return s.reset(); });
}

void ImageEditor::pick_aspect(std::optional<float> ratio, Cx& cx) {
    // The ratio is kept for later crop drags too. Picking "Free" just lifts the limit and leaves
    // the present crop alone, while a number reshapes it at once, with the last dragged crop
    // passed along as the region.
    m_crop_ratio = ratio;
    if (ratio) {
        const std::optional<Rect> region = m_last_crop;
        step(cx.app(), [&](PictureSteps& s) { return s.crop_to_ratio(*ratio, region); });
    }
    set_tool(tool_crop, cx);
}

// Sets the colour for marks still to be drawn; pick_mark_colour also recolours the selected one.
void ImageEditor::pick_colour(Color colour, Cx& cx) {
    m_mark_color = colour;
    cx.notify();
}

void ImageEditor::pick_mark_colour(Color colour, Cx& cx) {
    m_mark_color = colour;
    if (m_selected) {
        const std::uint32_t id = *m_selected;
        step(cx.app(), [&](PictureSteps& s) { return s.mark_color(id, colour); });
    }
    cx.notify();
}

// Sorts sliders by their place in SideSlider: 0 to 4 adjust the picture, 5 to 7 shape the frame,
// then quality, then the selected mark. The offsets are cast to AdjustSlider and FrameSlider, so
// the orders must agree: Shadow is 7, less Padding's 5, giving frame slider 2.
void ImageEditor::apply_slider(SideSlider slider, float value, Cx& cx) {
    const auto index = static_cast<std::size_t>(slider);
    if (index <= static_cast<std::size_t>(SideSlider::Sharpen)) {
        step(cx.app(), [&](PictureSteps& s) { return s.adjust(static_cast<AdjustSlider>(index), value); });
    } else if (index <= static_cast<std::size_t>(SideSlider::Shadow)) {
        const auto which = static_cast<FrameSlider>(index - static_cast<std::size_t>(SideSlider::Padding));
        step(cx.app(), [&](PictureSteps& s) { return s.frame_slider(which, value); });
    } else if (slider == SideSlider::Quality) {
        step(cx.app(), [&](PictureSteps& s) { return s.export_quality(value); });
    } else if (m_selected) {
        const std::uint32_t id = *m_selected;
        const Mark* mark = find_mark(m_document.read(cx.app()).edit(), id);
        if (!mark) return;
        // The number of the shape, as in mark_kind_names. Sizes belong to 5, 6 and 8 to 10;
        // Highlight, 7, and the shapes below 5 have none, so a size slider does nothing to them.
        const std::size_t kind = mark->kind.number();
        if (slider == SideSlider::LineWidth) {
            step(cx.app(), [&](PictureSteps& s) { return s.line_width(id, value); });
            return;
        }
        // Each of these sliders sets what the selected mark's own kind has.
        const bool has = kind == 5 || kind == 6 || kind >= 8;
        if (has) step(cx.app(), [&](PictureSteps& s) { return s.mark_size(id, knob(slider).name, value); });
    }
}

void ImageEditor::slider_released(Cx& cx) {
    // Values sent during one slider drag can merge into a single history step; ending the merge at
    // the release gives the next drag a step of its own.
    m_document.update(cx.app(), [](ImageDocument& doc) { doc.history.break_merge(); });
}

void ImageEditor::set_comparing(bool on, Cx& cx) {
    if (m_comparing == on) return;
    m_comparing = on;
    cx.notify();
}

void ImageEditor::typed_side(TypedSide side, const std::string& text, Cx& cx) {
    const auto typed = read_field_number(text);
    // Half-typed or out-of-range values are passed over without touching the document or the
    // field, so a side can be cleared and typed anew.
    if (!typed || *typed < 1 || *typed > result_most_side) return;
    const bool keep = m_keep_proportions;
    step(cx.app(), [&](PictureSteps& s) { return s.typed_size(side, keep, *typed); });
    cx.notify();
}

// Gives the value a slider should show, held within its knob's range, or nothing when the selected
// mark has no such value. A picture without a frame reads the defaults of Frame.
std::optional<float> ImageEditor::knob_value(SideSlider slider, const runtime::App& app) const {
    const ImageDocument& doc = m_document.read(app);
    const ImageEdit& edit = doc.edit();
    const Frame frame = edit.frame.value_or(Frame{});
    const Knob& k = knob(slider);
    auto held = [&](float v) { return std::clamp(v, k.min, k.max); };
    switch (slider) {
        case SideSlider::Brightness:
            return held(edit.adjust.brightness);
        case SideSlider::Contrast:
            return held(edit.adjust.contrast);
        case SideSlider::Saturation:
            return held(edit.adjust.saturation);
        case SideSlider::Blur:
            return held(edit.adjust.blur);
        case SideSlider::Sharpen:
            return held(edit.adjust.sharpen);
        case SideSlider::Padding:
            return held(float(frame.padding));
        case SideSlider::Corners:
            return held(float(frame.radius));
        case SideSlider::Shadow:
            return held(float(frame.shadow));
        case SideSlider::Quality:
            return held(float(doc.export_settings.quality));
        default:
            break;
    }
    if (!m_selected) return std::nullopt;
    const Mark* mark = find_mark(edit, *m_selected);
    if (!mark) return std::nullopt;
    // Line width is offered for whatever shape has a stroke member, found at compile time, so a
    // new stroked shape needs no case here. The others match one type each: a Spotlight answers to
    // Dim and gives nothing for Strength.
    return std::visit(
        [&](const auto& m) -> std::optional<float> {
            using K = std::decay_t<decltype(m)>;
            if (slider == SideSlider::LineWidth) {
                if constexpr (requires { m.stroke; }) return held(m.stroke);
            } else if constexpr (std::is_same_v<K, MarkKind::Text>) {
                if (slider == SideSlider::TextSize) return held(m.size);
            } else if constexpr (std::is_same_v<K, MarkKind::Step>) {
                if (slider == SideSlider::StepSize) return held(m.size);
            } else if constexpr (std::is_same_v<K, MarkKind::Spotlight>) {
                if (slider == SideSlider::Dim) return held(float(m.dim));
            } else if constexpr (std::is_same_v<K, MarkKind::Blur>) {
                if (slider == SideSlider::Strength) return held(m.strength);
            } else if constexpr (std::is_same_v<K, MarkKind::Pixelate>) {
                if (slider == SideSlider::SquareSize) return held(m.size);
            }
            return std::nullopt;
        },
        mark->kind.shape);
}

void ImageEditor::sync_fields(gui::Window& window, const runtime::App& app) {
    const ImageDocument& doc = m_document.read(app);
    const ImageEdit& edit = doc.edit();
    auto sync = [&](const gui::TextInput& field, const std::string& wanted) {
        // A focused field is left alone, or the user's typing would be overwritten at the next
        // render.
        if (field.focus_handle().is_focused(window)) return;
        const auto have = read_field_number(field.text());
        const auto want = read_field_number(wanted);
        // Compares numbers before text, so a different spelling of the same number is not
        // rewritten. When neither side reads as a number, the text decides: leftover letters in
        // the cap field are cleared if no cap is set.
        if (have == want && (have || field.text() == wanted)) return;
        if (!have && !want && !wanted.empty()) return;
        field.model().set_text(wanted);
    };
    if (picture_open(doc)) {
        Size wanted;
        if (edit.resize) {
            wanted = *edit.resize;
        } else {
            // Without a resize the fields show the cropped size, rounded, with a side that rounds
            // to 0 shown as 1.
            const auto [w, h] = edit.cropped_size(doc.width, doc.height);
            wanted = {std::max(round_u32(w), 1u), std::max(round_u32(h), 1u)};
        }
        sync(m_width_field, std::to_string(wanted.width));
        sync(m_height_field, std::to_string(wanted.height));
    }
    const auto cap = doc.export_settings.max_kb;
    sync(m_cap_field, cap ? std::to_string(*cap) : std::string());
    // Written just when the words differ, since setting the text also moves the cursor to the
    // start.
    if (m_selected && !m_text_field.focus_handle().is_focused(window)) {
        if (const Mark* mark = find_mark(edit, *m_selected))
            if (const auto* text = std::get_if<MarkKind::Text>(&mark->kind.shape);
                text && text->text != m_text_field.text()) {
                m_text_field.model().set_text(text->text);
                m_text_field.model().set_selection({0, 0});
            }
    }
}

// ----- The canvas

void ImageEditor::lay_out(const runtime::App& app) {
    // Places the picture within m_canvas_bounds, which must hold a value by now, and stores the
    // result that the pointer and zoom methods read.
    const ImageDocument& doc = m_document.read(app);
    CanvasScene scene;
    if (picture_open(doc)) scene.picture = std::pair(doc.width, doc.height);
    scene.edit = &doc.edit();
    scene.cropping = cropping(doc);
    scene.comparing = m_comparing;
    m_layout = place_picture(scene, *m_canvas_bounds, m_zoom, m_pan);
}

std::optional<Rect> ImageEditor::crop_drag_rect(const runtime::App& app) const {
    const auto* crop = std::get_if<DragCropping>(&m_drag);
    if (!crop) return std::nullopt;
    const ImageDocument& doc = m_document.read(app);
    const auto [w, h] = doc.edit().oriented_size(decoded_size(doc).first, decoded_size(doc).second);
    // The same call, with the same arguments, as in canvas_release, so the outline shown during
    // the drag is the crop that the release records.
    return crop_from_drag(crop->start, crop->press, crop->current, crop->handle, crop->fresh, m_crop_ratio, w, h);
}

void ImageEditor::canvas_press(QPointF position, gui::Window& window, Cx& cx) {
    // Comes before the early return, so that a click on an empty canvas still gives the editor the
    // letter keys.
    m_focus.focus(window);
    const ImageDocument& doc = m_document.read(cx.app());
    if (m_layout.mode == CanvasMode::Empty || !picture_open(doc)) return;
    const ImageEdit& edit = doc.edit();
    // Two steps: the window position becomes a view position, used to tell whether the press is on
    // the picture, and then a picture position, used for marks and crops.
    const Point v = window_to_view(m_layout, {float(position.x()), float(position.y())});
    const Point p = view_to_picture(v, m_layout.mode, edit, doc.width, doc.height);
    const float t = pointer_tolerance(m_layout, edit, doc.width, doc.height);
    const bool inside = v.x >= 0 && v.x <= m_layout.width && v.y >= 0 && v.y <= m_layout.height;
    if (m_tool == tool_crop) {
        const Rect r = visible_rect(edit, doc.width, doc.height);
        // Handles are caught from one and a half times the usual tolerance. A press outside the
        // crop that meets no handle starts a fresh rectangle; one inside it carries neither a
        // handle nor the fresh flag.
        const auto handle = crop_handle_at(r, p, 1.5f * t, m_crop_ratio.has_value());
        const bool outside = p.x < r.x || p.x > r.x + r.width || p.y < r.y || p.y > r.y + r.height;
        m_drag = DragCropping{r, p, p, handle, !handle && outside};
    } else if (is_mark_tool(m_tool)) {
        if (!inside) return;
        if (m_tool == tool_text) {
            // The text starts out empty. add_mark has selected it by the time the tool goes back
            // to select, and the flag below has the next render focus the text field. A numbered
            // step leaves its tool on, so several can be placed in a row.
            add_mark(MarkKind(MarkKind::Text{p.x, p.y, "", 0, m_mark_color, std::nullopt, true, TextAlign::Left}), cx);
            set_tool(tool_select, cx);
            m_focus_text = true;
        } else if (m_tool == tool_step) {
            add_mark(MarkKind(MarkKind::Step{p.x, p.y, 0, m_mark_color, 0}), cx);
        } else {
            // Nothing enters the document yet; the press point is stored as the first of the
            // stroke, which canvas_release relies on.
            m_drag = DragDrawing{{p}, p, p, m_tool};
        }
    } else {
        press_selecting(p, position, t, doc, cx);
    }
    cx.notify();
}

void ImageEditor::press_selecting(Point p, QPointF window_point, float t, const ImageDocument& doc, Cx& cx) {
    const ImageEdit& edit = doc.edit();
    // Handles of the selected mark are tried before the marks themselves, so a handle stays within
    // reach where another mark lies over it.
    if (m_selected)
        if (const Mark* mark = find_mark(edit, *m_selected))
            if (auto handle = mark_handle_at(mark->kind, p, 1.5f * t)) {
                m_drag = DragResizing{mark->id, p, handle->second, p, handle->first};
                return;
            }
    // Goes from the last mark to the first, so that the later one wins where two overlap.
    for (auto it = edit.marks.rbegin(); it != edit.marks.rend(); ++it) {
        if (!mark_hit(it->kind, p, t)) continue;
        // Copied before select_mark, which can remove an empty text from the list and leave the
        // iterator invalid. Nothing below may use it.
        const std::uint32_t id = it->id;
        if (m_selected != id) select_mark(id, cx);
        m_drag = DragMoving{p, p, id};
        return;
    }
    select_mark(std::nullopt, cx);
    // Panning needs a zoom that was set; without one, dragging beside the marks just clears the
    // selection.
    if (m_zoom) m_drag = DragPanning{{float(window_point.x()), float(window_point.y())}, m_pan};
}

void ImageEditor::canvas_move(QPointF position, bool left_held, Cx& cx) {
    if (m_layout.mode == CanvasMode::Empty) return;
    const ImageDocument& doc = m_document.read(cx.app());
    const Point v = window_to_view(m_layout, {float(position.x()), float(position.y())});
    // Cleared on each move and set again below, so the readout disappears once the pointer leaves
    // the picture.
    m_readout.reset();
    if (doc.work && doc.work->view && doc.work->view->pixels && v.x >= 0 && v.x < m_layout.width && v.y >= 0 &&
        v.y < m_layout.height) {
        const Picture& shown = *doc.work->view->pixels;
        if (shown.width > 0 && shown.height > 0) {
            // The pixels shown may differ in size from the view. With 800 pixels across a view 400
            // wide, x = 100 reads column 200. The minimum guards the last column against rounding
            // up.
            const auto column =
                std::min<std::uint32_t>(std::uint32_t(shown.width * v.x / m_layout.width), shown.width - 1);
            const auto row =
                std::min<std::uint32_t>(std::uint32_t(shown.height * v.y / m_layout.height), shown.height - 1);
            const std::uint8_t* px = shown.at(column, row);
            m_readout = PointerReadout{std::uint32_t(v.x), std::uint32_t(v.y), Color{px[0], px[1], px[2], px[3]}};
        }
    }
    // A move with the button up means the release was not seen here, so the drag is dropped and
    // not recorded.
    if (!left_held) {
        drop_drag();
        cx.notify();
        return;
    }
    const auto [w, h] = decoded_size(doc);
    const Point p = view_to_picture(v, m_layout.mode, doc.edit(), w, h);
    std::visit(
        [&](auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, DragMoving> || std::is_same_v<D, DragResizing> ||
                          std::is_same_v<D, DragCropping>) {
                // Just the current point moves. The press point stays fixed, so the release
                // measures the whole distance at once and no rounding builds up.
                d.current = p;
            } else if constexpr (std::is_same_v<D, DragPanning>) {
                // Uses window positions, as the view itself shifts during a pan: a pan of 20,
                // pressed at 100 and now at 130, becomes 50.
                m_pan = {d.pan_at_press.x + float(position.x()) - d.press.x,
                         d.pan_at_press.y + float(position.y()) - d.press.y};
            } else if constexpr (std::is_same_v<D, DragDrawing>) {
                d.current = p;
                const float t = pointer_tolerance(m_layout, doc.edit(), w, h);
                // Takes a point when it is more than a third of the tolerance from the last one,
                // which keeps slow strokes from piling up points: with a tolerance of 6, moves of
                // 2 or less are skipped.
                if (d.points.empty() || std::hypot(p.x - d.points.back().x, p.y - d.points.back().y) > t / 3)
                    d.points.push_back(p);
            }
        },
        m_drag);
    cx.notify();
}

void ImageEditor::canvas_release(Cx& cx) {
    // Takes the drag out first, so the editor is idle again whichever way this method ends and
    // before any step runs.
    CanvasDrag taken = std::exchange(m_drag, DragIdle{});
    if (std::holds_alternative<DragIdle>(taken) || m_layout.mode == CanvasMode::Empty) return;
    const ImageDocument& doc = m_document.read(cx.app());
    const auto [w, h] = decoded_size(doc);
    const float t = pointer_tolerance(m_layout, doc.edit(), w, h);
    if (auto* moving = std::get_if<DragMoving>(&taken)) {
        const float dx = moving->current.x - moving->press.x, dy = moving->current.y - moving->press.y;
        // A press and release on one spot has already selected the mark and records no move.
        if (dx != 0 || dy != 0) step(cx.app(), [&](PictureSteps& s) { return s.move(moving->mark, dx, dy); });
    } else if (auto* resizing = std::get_if<DragResizing>(&taken)) {
        if (!(resizing->current == resizing->press)) {
            // Moves the handle by the pointer's travel and not to the pointer, so a slightly
            // missed grab does not jump: a handle at 100, caught at 103 and let go at 113, ends at
            // 110.
            const Point to{resizing->handle_origin.x + resizing->current.x - resizing->press.x,
                           resizing->handle_origin.y + resizing->current.y - resizing->press.y};
            step(cx.app(), [&](PictureSteps& s) { return s.resize_mark(resizing->mark, resizing->handle, to); });
        }
    } else if (auto* crop = std::get_if<DragCropping>(&taken)) {
        if (!(crop->current == crop->press)) {
            const auto [ow, oh] = doc.edit().oriented_size(w, h);
            const Rect r = crop_from_drag(crop->start, crop->press, crop->current, crop->handle, crop->fresh,
                                          m_crop_ratio, ow, oh);
            // Crops under 4 pixels on a side are taken as slips, and one equal to the present crop
            // would add an empty step to the history. Just a crop that passes is remembered for
            // pick_aspect.
            if (r.width >= 4 && r.height >= 4 && !(r == visible_rect(doc.edit(), w, h))) {
                m_last_crop = r;
                step(cx.app(), [&](PictureSteps& s) { return s.crop(r); });
            }
        }
    } else if (auto* drawing = std::get_if<DragDrawing>(&taken)) {
        // A pen stroke is judged by the box around its points and not by its two ends, since a
        // closed loop ends where it began. Other shapes need the distance from press to release to
        // reach the tolerance.
        if (drawing->kind == 4) {
            float left = drawing->points.front().x, right = left, top = drawing->points.front().y, bottom = top;
            for (const Point& q : drawing->points) {
                left = std::min(left, q.x), right = std::max(right, q.x);
                top = std::min(top, q.y), bottom = std::max(bottom, q.y);
            }
            if (std::hypot(right - left, bottom - top) >= t) {
                std::vector<Point> points = std::move(drawing->points);
                // Strokes with more than pen_most_points are thinned before they become a mark.
                if (points.size() > pen_most_points) points = thin_stroke(std::move(points));
                add_mark(MarkKind(MarkKind::Pen{SharedPoints(std::move(points)), m_mark_color, 0}), cx);
            }
        } else if (std::hypot(drawing->current.x - drawing->start.x, drawing->current.y - drawing->start.y) >= t) {
            add_mark(MarkKind::from_drag(drawing->kind, drawing->start, drawing->current, m_mark_color), cx);
        }
    }
    cx.notify();
}

void ImageEditor::canvas_scroll(const gui::ScrollWheelEvent& event, Cx& cx) {
    const CanvasBounds& b = *m_canvas_bounds;
    if (event.pinch) {
        if (*event.pinch == 0 || m_layout.mode == CanvasMode::Empty) return;
        // A pinch gives a relative change: 0.1 asks for 1.1 times the present scale, about the
        // pointer's position.
        std::tie(m_zoom, m_pan) = zoom_about(m_layout, b, {float(event.position.x()), float(event.position.y())},
                                             (1 + *event.pinch) * m_layout.scale);
        cx.notify();
        return;
    }
    const float dy = float(event.delta.y());
    if (event.modifiers & Qt::ControlModifier) {
        if (dy == 0 || m_layout.mode == CanvasMode::Empty) return;
        // The exponent makes equal turns up and down cancel out. One event is held to 0.4 either
        // way, a factor of about 1.49 or 0.67, reached at a delta of 100.
        const float z = m_layout.scale * std::exp(std::clamp(0.004f * dy, -0.4f, 0.4f));
        std::tie(m_zoom, m_pan) = zoom_about(m_layout, b, {float(event.position.x()), float(event.position.y())}, z);
    } else if (m_zoom) {
        // Plain scrolling pans, but just once a zoom is set.
        m_pan = {m_pan.x + float(event.delta.x()), m_pan.y + dy};
    } else {
        return;
    }
    cx.notify();
}

void ImageEditor::zoom_in(Cx& cx) {
    if (m_layout.mode == CanvasMode::Empty) return;
    const CanvasBounds& b = *m_canvas_bounds;
    // Zooms about the middle of the canvas. The factor is the inverse of zoom_out's, 1.25 × 0.8 =
    // 1, so one of each leads back to the same scale.
    std::tie(m_zoom, m_pan) = zoom_about(m_layout, b, {b.x + b.width / 2, b.y + b.height / 2}, m_layout.scale * 1.25f);
    cx.notify();
}

void ImageEditor::zoom_out(Cx& cx) {
    if (m_layout.mode == CanvasMode::Empty) return;
    const CanvasBounds& b = *m_canvas_bounds;
    std::tie(m_zoom, m_pan) = zoom_about(m_layout, b, {b.x + b.width / 2, b.y + b.height / 2}, m_layout.scale * 0.8f);
    cx.notify();
}

void ImageEditor::zoom_fit(Cx& cx) {
    // Unsetting the zoom, unlike setting it to some value, also turns off panning by drag and by
    // scroll.
    m_zoom.reset();
    m_pan = {};
    cx.notify();
}

void ImageEditor::zoom_actual(Cx& cx) {
    // A set zoom, even of 1, counts as zoomed, so the picture can be panned from here.
    m_zoom = 1.0f;
    m_pan = {};
    cx.notify();
}

// Gives null when the mark is gone, which callers must check. The pointer leads into the edit's
// own list, so keep the id and not the pointer across a step that changes the marks.
const Mark* find_mark(const ImageEdit& edit, std::uint32_t id) {
    auto it = std::ranges::find_if(edit.marks, [id](const Mark& m) { return m.id == id; });
    return it == edit.marks.end() ? nullptr : &*it;
}

std::string picture_facts_text(const ImageDocument& doc) {
    // Without a source the kind is empty and the size counts as 0 bytes, so the line can still be
    // built.
    const std::string_view kind = doc.source ? doc.source->kind : std::string_view();
    const std::uint64_t bytes = doc.source ? doc.source->bytes : 0;
    return fmt::format("{} \u00d7 {} {} \u00b7 {}", doc.width, doc.height, kind, size_text(bytes));
}

}  // namespace studio
