/*
 * Draws the video editor's frame: a tool rail beside a column of canvas, transport, timeline,
 * options bar and information line. The rail and the key lookup read one table, so a tool's
 * button, tooltip and letter stay in step. Each draw builds the elements anew from the editor's
 * state and its document, and clicks and actions come back to the editor through a weak handle.
 * The helpers for clock text and result size are also used by the options bar and the mark
 * controls, so the figures shown there agree.
 */
#include "studio_video_views/layout.h"

#include <cmath>

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "studio_video/compose.h"
#include "studio_video/video_document.h"
#include "studio_views/actions.h"
#include "ui/tip.h"

namespace studio {

// The order here is the order on the rail, and an empty entry is drawn as a rule between groups.
// Keys must be capitals, because the lookup raises the typed letter before it compares; of two
// entries with the same letter the first would win.
const std::array<ToolEntry, 15> video_tools = {{
    {"Select and move", "icons/mouse-pointer-2.svg", EditorTool::Select, 'V'},
    {},
    {"Crop", "icons/crop.svg", EditorTool::Crop, 'C'},
    {"Resize", "icons/scaling.svg", EditorTool::Resize, 0},
    {},
    {"Arrow", "icons/move-up-right.svg", EditorTool::Arrow, 'A'},
    {"Rectangle", "icons/square.svg", EditorTool::Rectangle, 'R'},
    {"Ellipse", "icons/circle.svg", EditorTool::Ellipse, 'O'},
    {"Text", "icons/type.svg", EditorTool::Text, 'T'},
    {"Numbered step", "icons/hash.svg", EditorTool::Step, 'N'},
    {"Highlight", "icons/highlighter.svg", EditorTool::Highlight, 'H'},
    {},
    {"Blur (hide an area)", "icons/droplet.svg", EditorTool::Blur, 'B'},
    {"Pixelate (hide an area)", "icons/grid-3x3.svg", EditorTool::Pixelate, 'X'},
    {"Spotlight (dim the rest)", "icons/focus.svg", EditorTool::Spotlight, 0},
}};

std::string video_tool_tooltip(const ToolEntry& entry) {
    // Without this test a key of 0 would be formatted as a NUL character between the brackets.
    if (entry.key == 0) return std::string(entry.label);
    return fmt::format("{} ({})", entry.label, entry.key);
}

std::optional<EditorTool> video_tool_for_key(std::string_view key_text) {
    // Turns away an empty text before front() reads it, and longer texts such as the names of
    // special keys.
    if (key_text.size() != 1) return std::nullopt;
    char c = key_text.front();
    // Raises ASCII letters without asking the locale, so 'v' finds the entry with 'V'.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const ToolEntry& entry : video_tools)
        if (entry.tool && entry.key != 0 && entry.key == c) return entry.tool;
    return std::nullopt;
}

std::string clock_text(double seconds) {
    // A time that is no number is shown as the start rather than as "nan".
    const double t = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    // 125.5 s gives 2 whole minutes and a rest of 5.5, shown as "2:05.500". Minutes are not split
    // into hours: 3600 s is "60:00.000".
    const double minutes = std::floor(t / 60);
    return fmt::format("{}:{:06.3f}", static_cast<std::uint64_t>(minutes), t - 60 * minutes);
}

Size result_frame_size(const VideoProbe& probe, const VideoEdit& edit) {
    std::uint32_t w = probe.width, h = probe.height;
    if (edit.resize) {
        w = edit.resize->width;
        h = edit.resize->height;
    } else if (edit.crop) {
        // Clamped before rounding, as the options bar does for the crop size it shows, so both
        // start from the same rectangle.
        const Rect c = edit.crop->clamp_to(float(probe.width), float(probe.height));
        w = saturate_side(std::round(c.width));
        h = saturate_side(std::round(c.height));
    }
    // Applied once for all three sources, so an odd side of the frame is adjusted even when there
    // is no crop or resize.
    return {even_side(w), even_side(h)};
}

std::string info_line_text(const VideoProbe& probe, const VideoEdit& edit) {
    const Size out = result_frame_size(probe, edit);
    const char* reader = std::holds_alternative<FfmpegBackend>(probe.backend) ? "ffmpeg" : "the FFmpeg libraries";
    // The source stands left of the arrow and the result right of it. The result's length comes
    // from the edit, which is given the source's duration.
    return fmt::format("{} \u00d7 {} \u00b7 {:.0f} fps \u00b7 {} \u00b7 read with {}   \u2192   {} \u00d7 {} \u00b7 {}",
                       probe.width, probe.height, probe.frame_rate, clock_text(probe.duration), reader, out.width,
                       out.height, clock_text(edit.result_length(probe.duration)));
}

}  // namespace studio

// ----- The editor's content as drawn

namespace studio {

using Cx = VideoEditor::Cx;

gui::Element VideoEditor::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    window.observe(m_document);
    // A request for one draw: it is cleared before the focus moves, or each later draw would pull
    // the focus back into the field.
    if (focus_text_next) {
        // A text mark was just placed: its text goes into the field.
        focus_text_next = false;
        window.focus(text_input.focus_handle());
    }
    const auto weak = cx.weak_entity();
    auto rail = gui::div()
                    .id("video-tools")
                    .flex_col()
                    .flex_none()
                    .items_center()
                    .w(gui::rem(2.75f))
                    .h_full()
                    .py(gui::rem(0.5f))
                    .gap(gui::rem(0.125f))
                    .border_r()
                    .border_color(kit::color(app, "border"))
                    .bg(kit::color(app, "background"));
    for (std::size_t i = 0; i < video_tools.size(); ++i) {
        const ToolEntry& entry = video_tools[i];
        // The index goes into the ids of rules and buttons alike, so a new table entry renumbers
        // those after it.
        if (!entry.tool) {
            rail.child(gui::div()
                           .id(fmt::format("video-tool-rule-{}", i))
                           .w(gui::rem(1.25f))
                           .h(gui::px(1))
                           .my(gui::rem(0.25f))
                           .bg(kit::color(app, "border")));
            continue;
        }
        // Copied by value for the click handler, which runs after this loop has ended.
        const EditorTool picked = *entry.tool;
        rail.child(kit::icon_button(window, fmt::format("video-tool-{}", i),
                                    QString::fromUtf8(entry.icon.data(), int(entry.icon.size())))
                       .ghost()
                       .tooltip(ui::wrap_tip_text(video_tool_tooltip(entry)))
                       .selected(picked == tool)
                       .on_click(gui::on_entity(
                           weak, [picked](VideoEditor& e, gui::Window& w, Cx& cx) { e.pick_tool(picked, w, cx); })));
    }

    const VideoDocument& doc = m_document.read(app);
    // Both the work and its probe may be absent. The information line then holds an empty text but
    // keeps its height, so the rest of the column does not move.
    const VideoProbe* probe = doc.work ? doc.work->probe() : nullptr;
    auto info = gui::div()
                    .id("video-info")
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .h(gui::rem(2))
                    .px(gui::rem(0.75f))
                    .text_size(gui::rem(0.75f))
                    .text_color(kit::color(app, "muted.foreground"))
                    .border_t()
                    .border_color(kit::color(app, "border"))
                    .child(gui::text(probe ? info_line_text(*probe, doc.edit()) : std::string()));

    // A zero basis and a zero minimum width let the column shrink below the natural width of its
    // content, so a wide row inside it does not squeeze the rail.
    auto column = gui::div()
                      .id("video-main")
                      .flex_col()
                      .flex_1()
                      .basis(gui::px(0))
                      .min_w(gui::px(0))
                      .h_full()
                      .child(render_canvas(window, cx))
                      .child(render_transport(window, cx))
                      .child(render_timeline(window, cx))
                      .child(render_options_bar(window, cx))
                      .child(std::move(info));

    auto root = gui::div().id("video-editor").flex_row().size_full().child(std::move(rail)).child(std::move(column));
    root.on_action<SaveCopy>(
        gui::on_entity(weak, [](VideoEditor& e, gui::Window& w, Cx& cx) { e.open_export_dialog(w, cx); }));
    root.on_action<CopyImage>(
        gui::on_entity(weak, [](VideoEditor& e, gui::Window& w, Cx& cx) { e.copy_frame(w, cx); }));
    return with_keys(std::move(root), window, cx);
}

}  // namespace studio
