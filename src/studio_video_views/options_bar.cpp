// The options bar under the timeline: what the current tool or selection
// needs. Crop ratios, the crop's size, Clear and Done for the crop tool;
// the output sizes for the resize tool; colour and hint for a mark tool;
// the selected mark's controls; the selected part's speed and cut; else a
// line of help.

#include <cmath>

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "studio_video/video_document.h"
#include "studio_video_views/canvas_geometry.h"
#include "studio_video_views/layout.h"
#include "studio_video_views/mark_bar.h"
#include "studio_video_views/side_controls.h"
#include "studio_video_views/video_editor.h"

namespace studio {

using Cx = VideoEditor::Cx;

namespace {

gui::Element bar_text(std::string text, const runtime::App& app) {
    return gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child(gui::text(std::move(text)));
}

gui::Element choice_row(std::string id) {
    return gui::div().id(std::move(id)).flex_row().items_center().gap(gui::rem(0.25f));
}

// Returns the button itself rather than a finished element, so the caller can still chain its
// click handler. The choice in force is drawn as primary, the others as ghost.
kit::Button choice_button(gui::Window& window, std::string id, std::string_view label, bool current) {
    auto b = kit::button(window, std::move(id)).xsmall().label(std::string(label));
    if (current)
        b.primary();
    else
        b.ghost();
    return b;
}

std::string size_text_of(float w, float h) { return fmt::format("{:.0f} \u00d7 {:.0f}", std::round(w), std::round(h)); }

}  // namespace

// The first case that fits returns, so the order is the priority: crop tool, mark tool, selected
// mark, resize tool, selected part, help line. A selected mark therefore keeps its controls while
// the resize tool is active, but a crop or mark tool hides them.
gui::Element VideoEditor::render_options_bar(gui::Window& window, Cx& cx) {
    const runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    // The height is fixed, so the canvas and timeline above do not move when the content changes.
    auto bar = gui::div()
                   .id("video-options")
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .h(gui::rem(5.75f))
                   .py(gui::rem(0.5f))
                   .px(gui::rem(0.75f))
                   .gap(gui::rem(1))
                   .border_t()
                   .border_color(kit::color(app, "border"))
                   .bg(kit::color(app, "background"));
    const VideoDocument& doc = m_document.read(app);
    const VideoProbe* probe = doc.work ? doc.work->probe() : nullptr;
    // The cases below need the frame size or the duration from the probe. Until there is one, an
    // empty bar holds the place.
    if (!probe) return bar;
    const VideoEdit& edit = doc.edit();

    if (tool == EditorTool::Crop) {
        auto ratios = choice_row("video-aspects");
        for (std::size_t i = 0; i < crop_choices.size(); ++i) {
            const CropChoice& choice = crop_choices[i];
            ratios.child(choice_button(window, fmt::format("video-aspect-{}", i), choice.label,
                                       crop_choice_current(choice, crop_ratio_locked, crop_ratio))
                             .on_click(gui::on_entity(weak, [ratio = choice.ratio](VideoEditor& e, Cx& cx) {
                                 // A choice without a ratio just unlocks and leaves the crop as it
                                 // is. One with a ratio locks it, remembers it and reshapes the
                                 // crop in one step.
                                 e.crop_ratio_locked = ratio.has_value();
                                 if (ratio) {
                                     e.crop_ratio = *ratio;
                                     e.step(cx.app(), [&](VideoSteps& s) { return s.crop_to_ratio(*ratio); });
                                 }
                                 // The choice without a ratio makes no step, yet the marked button
                                 // changes, so the redraw is asked for here.
                                 cx.notify();
                             })));
        }
        bar.child(std::move(ratios));
        // With no crop set, the whole frame counts as the crop and its size is shown.
        const Rect r = edit.crop ? edit.crop->clamp_to(float(probe->width), float(probe->height))
                                 : Rect{0, 0, float(probe->width), float(probe->height)};
        bar.child(bar_text(size_text_of(r.width, r.height), app).id("video-crop-size"));
        auto buttons = choice_row("video-crop-buttons");
        // Clear is offered just while there is a crop to remove.
        if (edit.crop)
            buttons.child(kit::button(window, "video-crop-clear")
                              .ghost()
                              .xsmall()
                              .label("Clear")
                              .on_click(gui::on_entity(weak, [](VideoEditor& e, Cx& cx) {
                                  e.step(cx.app(), [](VideoSteps& s) { return s.remove_crop(); });
                              })));
        // Makes no step of its own: the crop is already part of the edit, so Done has only to
        // leave the tool.
        buttons.child(kit::button(window, "video-crop-done")
                          .primary()
                          .xsmall()
                          .label("Done")
                          .on_click(gui::on_entity(weak, [](VideoEditor& e, Cx& cx) { e.choose_select_tool(cx); })));
        bar.child(std::move(buttons));
        return bar;
    }

    if (is_mark_tool(tool)) {
        // These three tools work on the picture beneath them and take no colour, so they get the
        // hint alone.
        if (tool != EditorTool::Blur && tool != EditorTool::Pixelate && tool != EditorTool::Spotlight)
            bar.child(swatch_row(color, [weak](Color c, runtime::App& app) {
                weak.update_if_live(app, [c](VideoEditor& e, Cx& cx) {
                    // No mark is being edited here, so the pick changes just the editor's colour
                    // and makes no step. That colour is not part of the document, hence the
                    // notify.
                    e.color = c;
                    cx.notify();
                });
            }));
        bar.child(bar_text(std::string(mark_tool_hint(tool)), app).id("video-tool-hint"));
        return bar;
    }

    // The selection holds an id and not the mark itself, so the lookup can come back empty. The
    // cases below then get their turn.
    if (const auto id = selected_mark(selection))
        if (const Overlay* o = find_overlay(edit, *id)) return bar.child(mark_panel(*o, window, cx));

    if (tool == EditorTool::Resize) {
        const Size result = result_frame_size(*probe, edit);
        auto sizes = choice_row("video-sizes");
        for (std::size_t i = 0; i < size_choices.size(); ++i) {
            const SizeChoice& choice = size_choices[i];
            // Whether a resize is set is passed beside the size, because the size alone cannot
            // tell a chosen resize from a frame that happens to measure the same.
            sizes.child(choice_button(window, fmt::format("video-size-{}", i), choice.label,
                                      size_choice_current(choice, edit.resize.has_value(), result))
                            .on_click(gui::on_entity(weak, [side = choice.shorter_side](VideoEditor& e, Cx& cx) {
                                e.step(cx.app(), [&](VideoSteps& s) { return s.resize(side); });
                            })));
        }
        bar.child(std::move(sizes));
        bar.child(bar_text(fmt::format("{} \u00d7 {}", result.width, result.height), app).id("video-result-size"));
        return bar;
    }

    if (const auto index = selected_part(selection)) {
        const std::vector<Segment> parts = edit.kept_parts(probe->duration);
        const std::size_t i = *index;
        // The selected index can be out of date once there are fewer parts: index 2 with two parts
        // left gives an empty bar instead of a read past the end.
        if (i >= parts.size()) return bar;
        // Refers into the local list above, which ends with this call, so the handlers below
        // capture the index and the speed by value.
        const Segment& part = parts[i];
        bar.child(gui::div()
                      .id("video-part-title")
                      .text_xs()
                      .font_semibold()
                      .child(gui::text(fmt::format("Part {} of {}", i + 1, parts.size()))));
        bar.child(bar_text(fmt::format("{} \u2013 {} of the source", clock_text(part.start), clock_text(part.end)), app)
                      .id("video-part-range"));
        auto speeds = choice_row("video-speeds");
        for (std::size_t k = 0; k < speed_choices.size(); ++k) {
            const float speed = speed_choices[k];
            // The speeds are compared exactly, so a part whose speed is not in the table leaves no
            // button marked.
            speeds.child(
                choice_button(window, fmt::format("video-speed-{}", k), speed_label(speed), speed == part.speed)
                    .on_click(
                        gui::on_entity(weak, [i, speed](VideoEditor& e, Cx& cx) { e.part_speed(i, speed, cx); })));
        }
        bar.child(std::move(speeds));
        // At a speed of exactly 1 the note is empty but stays in the row as an element.
        bar.child(bar_text(part.speed == 1.0f ? std::string() : std::string("Silent when sped up or slowed down."), app)
                      .id("video-part-note"));
        // Disabled when a single part is left, since cutting it would leave a result with nothing
        // in it.
        bar.child(kit::button(window, "video-delete-part")
                      .ghost()
                      .xsmall()
                      .icon("icons/trash.svg")
                      .label("Cut this part")
                      .disabled(parts.size() < 2)
                      .on_click(gui::on_entity(weak, [](VideoEditor& e, Cx& cx) { e.delete_selection(cx); })));
        return bar;
    }

    bar.child(bar_text(std::string(video_help_line), app).id("video-help"));
    return bar;
}

}  // namespace studio
