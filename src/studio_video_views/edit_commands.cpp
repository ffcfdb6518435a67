// The editor's edit commands and keys, the selection, and the controls
// brought into line with the document after each of its changes.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "studio/export_path.h"
#include "studio_picture/picture_work.h"
#include "studio_video/video_document.h"
#include "studio_video_views/canvas_geometry.h"
#include "studio_video_views/layout.h"
#include "studio_video_views/timeline.h"
#include "studio_video_views/video_editor.h"
#include "studio_views/actions.h"
#include "studio_views/notices.h"

namespace studio {

using Cx = VideoEditor::Cx;

namespace {

// The value of a slider's property on a mark, when the mark has it.
std::optional<float> property_of(const MarkKind& kind, std::size_t index) {
    // The index is the slider's place in property_sliders, and each kind answers to one index at
    // most: a text gives its size for 1 and nothing for 0.
    return std::visit(
        [index](const auto& s) -> std::optional<float> {
            using S = std::decay_t<decltype(s)>;
            // The branches are chosen at compile time because a shape has only its own fields; a
            // plain if would not compile.
            if constexpr (std::is_same_v<S, MarkKind::Rect> || std::is_same_v<S, MarkKind::Ellipse> ||
                          std::is_same_v<S, MarkKind::Arrow> || std::is_same_v<S, MarkKind::Line> ||
                          std::is_same_v<S, MarkKind::Pen>) {
                if (index == 0) return s.stroke;
            } else if constexpr (std::is_same_v<S, MarkKind::Text>) {
                if (index == 1) return s.size;
            } else if constexpr (std::is_same_v<S, MarkKind::Step>) {
                if (index == 2) return s.size;
            } else if constexpr (std::is_same_v<S, MarkKind::Spotlight>) {
                if (index == 3) return static_cast<float>(s.dim);
            } else if constexpr (std::is_same_v<S, MarkKind::Blur>) {
                if (index == 4) return s.strength;
            } else if constexpr (std::is_same_v<S, MarkKind::Pixelate>) {
                if (index == 5) return s.size;
            }
            return std::nullopt;
        },
        kind.shape);
}

std::string file_name(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

// Turns an export's result into a message and its kind. A string means that no file was saved, and
// the exact text "Stopped." marks a stop rather than an error, so that wording must match where it
// is produced.
ExportReport export_report(const ExportResult& result) {
    if (const auto* error = std::get_if<std::string>(&result)) {
        if (*error == "Stopped.") return {"Export stopped.", gui::NotificationKind::Info};
        return {fmt::format("Not exported: {}", *error), gui::NotificationKind::Error};
    }
    const auto& done = std::get<ExportOutcome>(result);
    // A requested path is present when the file went to another place; done.path is where it was
    // really saved.
    if (done.requested)
        return {fmt::format("{} is open somewhere and could not be replaced: saved as {} ({}).",
                            file_name(*done.requested), file_name(done.path), size_text(done.bytes)),
                gui::NotificationKind::Warning};
    return {fmt::format("Saved {} ({}).", file_name(done.path), size_text(done.bytes)), gui::NotificationKind::Success};
}

// Changes the selection and brings the scroll position, history and controls into line with it.
// The order matters: the mark being left is dealt with while it is still selected, and the
// controls are synced once the new selection is set.
void VideoEditor::select(Selection next, Cx& cx) {
    runtime::App& app = cx.app();
    if (const auto current = selected_mark(selection)) {
        // Leaving a text mark that is still empty removes it from the edit; selecting the same
        // mark again keeps it.
        if (selected_mark(next) != current) {
            const Overlay* o = find_overlay(m_document.read(app).edit(), *current);
            // The step captures the id by value, as the overlay pointer may not outlive a change
            // to the edit.
            const std::uint32_t id = *current;
            if (o && is_empty_text(o->kind)) step(app, [id](VideoSteps& s) { return s.remove_empty_text(id); });
        }
    }
    selection = next;
    if (const auto id = selected_mark(selection)) {
        const VideoDocument& doc = m_document.read(app);
        for (const MarkRow& row : mark_rows(doc.edit(), duration(app))) {
            if (row.id != *id) continue;
            // The offset counts down from the top row.
            const QPointF offset = mark_rows_scroll.offset();
            // Scrolls no further than needed: a row above the view is brought to its top, one
            // below it to its bottom, and a row in full view leaves the offset alone.
            const double top = static_cast<double>(row.row) * mark_row_height;
            const double bottom = top + mark_row_height;
            if (offset.y() > top)
                mark_rows_scroll.set_offset({offset.x(), top});
            else if (bottom > mark_rows_visible + offset.y())
                mark_rows_scroll.set_offset({offset.x(), bottom - mark_rows_visible});
            break;
        }
    }
    // Runs on every call, even when the selection stays the same.
    m_document.update(app, [](VideoDocument& doc) { doc.history.break_merge(); });
    sync_controls(cx);
    cx.notify();
}

// Copies values from the document to the controls and never back. Fields with the keyboard focus
// are left alone so that typing is not overwritten; without a live window no field counts as
// focused.
void VideoEditor::sync_controls(Cx& cx) {
    const runtime::App& app = cx.app();
    const VideoDocument& doc = m_document.read(app);
    gui::Window* window = live_window(m_window);
    const auto focused = [window](const gui::TextInput& field) {
        return window && field.focus_handle().is_focused(*window);
    };
    if (const auto id = selected_mark(selection)) {
        // The selected id may no longer be in the edit, for example after an undo, and then the
        // sliders and text keep what they show.
        if (const Overlay* o = find_overlay(doc.edit(), *id)) {
            for (std::size_t i = 0; i < property_sliders.size(); ++i) {
                PropertySlider& slider = property_sliders[i];
                if (const auto v = property_of(o->kind, i)) {
                    // A value outside the slider's range shows at its nearer end, while the mark
                    // keeps its own value. Differences up to 0.001 are ignored.
                    const float shown = std::clamp(*v, slider.min, slider.max);
                    if (std::abs(shown - slider.value) > 0.001f) slider.value = shown;
                }
            }
            if (const auto* text = std::get_if<MarkKind::Text>(&o->kind.shape);
                text && !focused(text_input) && text->text != text_input.text()) {
                text_input.model().set_text(text->text);
                // The earlier selection range belonged to the former text, so it is set to the
                // start.
                text_input.model().set_selection({0, 0});
            }
        }
    }
    if (!focused(size_cap_input)) {
        const auto cap = doc.export_settings.max_mb;
        const auto have = read_field_number(size_cap_input.text());
        // Compares numbers rather than text, so a field that already reads as the cap keeps its
        // wording. Without a cap, a field that does not read as a number is left as it is.
        const bool same = cap ? have == cap : !have;
        if (!same) size_cap_input.model().set_text(cap ? std::to_string(*cap) : std::string());
    }
}

void VideoEditor::on_export_finished(Cx& cx) {
    sync_controls(cx);
    std::optional<ExportResult> result;
    m_document.update(cx.app(), [&](VideoDocument& doc) {
        // Taking the result out of the document makes sure that it is reported once; a second call
        // finds none and returns early.
        if (doc.work) result = std::exchange(doc.work->last_export, std::nullopt);
    });
    if (!result) return;
    // The result has already been taken, so without a live window it goes unreported.
    if (gui::Window* window = live_window(m_window)) {
        const ExportReport report = export_report(*result);
        if (report.kind == gui::NotificationKind::Success)
            show_success(*window, report.text);
        else if (report.kind == gui::NotificationKind::Warning)
            show_warning(*window, report.text);
        else if (report.kind == gui::NotificationKind::Error)
            show_failure(*window, report.text);
        else
            show_info(*window, report.text);
    }
    cx.notify();
}

void VideoEditor::split_here(Cx& cx) {
    const double at = playback.playhead;
    step(cx.app(), [at](VideoSteps& s) { return s.split(at); });
}

// Adds a mark at the playhead and selects it. The id is filled in by the step's callback, so step
// must run it before returning, and the selection comes afterwards because select looks the mark
// up in the edit.
void VideoEditor::add_mark(MarkKind kind, Cx& cx) {
    const double at = playback.playhead;
    std::optional<std::uint32_t> id;
    step(cx.app(), [&](VideoSteps& s) {
        id = s.add_mark(std::move(kind), at);
        // Tells the step whether a mark was added.
        return id.has_value();
    });
    if (id) select(SelectedMark{*id}, cx);
}

// Deletes the selected mark or, failing that, the selected part; with neither, nothing is redrawn.
void VideoEditor::delete_selection(Cx& cx) {
    if (const auto id = selected_mark(selection)) {
        const std::uint32_t mark = *id;
        step(cx.app(), [mark](VideoSteps& s) { return s.delete_mark(mark); });
    } else if (const auto part = selected_part(selection)) {
        const std::size_t index = *part;
        step(cx.app(), [index](VideoSteps& s) { return s.delete_part(index); });
    } else {
        return;
    }
    // Set directly rather than through select, as there is no mark left to tidy up or scroll to. A
    // part is selected by index, which could name a different part after the deletion.
    selection = NoSelection{};
    cx.notify();
}

void VideoEditor::choose_select_tool(Cx& cx) {
    tool = EditorTool::Select;
    drag = {};
    cx.notify();
}

void VideoEditor::part_speed(std::size_t index, float speed, Cx& cx) {
    step(cx.app(), [index, speed](VideoSteps& s) { return s.part_speed(index, speed); });
}

// Drops any drag first, since it was begun on the edit that is about to be replaced. The document
// is told of a change only when the history had something to undo, but the editor redraws either
// way because the drag is gone.
void VideoEditor::undo(Cx& cx) {
    drag = {};
    m_document.update(cx.app(), [&](VideoDocument& doc, runtime::Context<VideoDocument>& dcx) {
        if (!doc.history.undo()) return;
        doc.edit_changed(cx.app().now());
        dcx.notify();
    });
    cx.notify();
}

// Follows the same order as undo, with the history moving forwards.
void VideoEditor::redo(Cx& cx) {
    drag = {};
    m_document.update(cx.app(), [&](VideoDocument& doc, runtime::Context<VideoDocument>& dcx) {
        if (!doc.history.redo()) return;
        doc.edit_changed(cx.app().now());
        dcx.notify();
    });
    cx.notify();
}

void VideoEditor::handle_key(gui::KeyDownEvent& event, gui::Window& window, Cx& cx) {
    const gui::Keystroke& k = event.keystroke();
    // Combinations with these modifiers are left to others; shift passes because it widens the
    // arrow keys' steps.
    if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform) return;
    // Acts only while the editor itself has the focus, so an "s" typed into a text field does not
    // split the video.
    if (!focus_handle.is_focused(window)) return;
    const std::string& key = k.key;
    const bool shift = k.modifiers.shift;
    if (key == "s") {
        split_here(cx);
    } else if (key == "delete" || key == "backspace") {
        delete_selection(cx);
    } else if (key == "escape") {
        // Escape backs out one stage at a time: first a drag, then a tool other than Select, and
        // last the selection.
        if (!drag.none())
            drop_drag(cx);
        else if (tool == EditorTool::Select)
            select(NoSelection{}, cx);
        else
            choose_select_tool(cx);
    } else if (key == "left") {
        // With shift the arrows move by 1 in output time, without it by one frame.
        if (shift)
            seek_output(output_playhead(cx.app()) - 1, cx);
        else
            step_frames(-1, cx);
    } else if (key == "right") {
        if (shift)
            seek_output(output_playhead(cx.app()) + 1, cx);
        else
            step_frames(1, cx);
    } else if (key == "home") {
        seek_output(0, cx);
    } else if (key == "space") {
        // Tool keys are looked up last, so a tool given one of the keys above would not be
        // reached.
        toggle_play(cx);
    } else if (const auto picked = video_tool_for_key(key)) {
        set_tool(*picked, cx);
    } else {
        // An unknown key leaves before the propagation is stopped, so other handlers still get it.
        return;
    }
    event.stop_propagation();
}

// Attaches the focus, keys and undo actions to the root element. It also records the window, which
// sync_controls needs to tell focused fields and on_export_finished to show its notices.
gui::Element VideoEditor::with_keys(gui::Element root, gui::Window& window, Cx& cx) {
    const auto weak = cx.weak_entity();
    m_window = window.weak_handle();
    root.track_focus(focus_handle);
    // The handler holds the editor weakly, so the element does not keep it alive and a late key
    // does nothing.
    root.on_key_down([weak](gui::KeyDownEvent& e, gui::Window& window, runtime::App& app) {
        weak.update_if_live(app, [&](VideoEditor& ed, Cx& cx) { ed.handle_key(e, window, cx); });
    });
    root.on_action<Undo>(gui::on_entity(weak, [](VideoEditor& e, Cx& cx) { e.undo(cx); }));
    root.on_action<Redo>(gui::on_entity(weak, [](VideoEditor& e, Cx& cx) { e.redo(cx); }));
    return with_editing_keys(std::move(root));
}

}  // namespace studio
