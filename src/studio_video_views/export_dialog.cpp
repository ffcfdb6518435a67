/*
 * Builds the video export dialog and the texts it shows. Each draw reads the document's settings
 * and edit, plans the output anew and turns that one plan into the summary and the sound note. The
 * choice buttons write to the export settings through change_export and the format menu through
 * set_video_export_format, while the sound switch goes through the editor's step because mute
 * belongs to the edit. The dialog keeps no copy of the settings: the Export button calls
 * export_to_file, which reads them from the document.
 */
#include "studio_video_views/export_dialog.h"

#include <cmath>

#include <functional>

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "studio_video/render_video.h"
#include "studio_video/video_document.h"
#include "studio_video_views/video_editor.h"
#include "studio_views/export_dialog.h"

#include "studio/export_path.h"
#include "studio_video_views/layout.h"

namespace studio {

// Every entry has a value, so with max_mb unset, or set to a cap such as 30, no button is shown as
// chosen.
const std::array<ExportOption, 4> size_cap_options = {{{"10", 10}, {"25", 25}, {"50", 50}, {"100", 100}}};
// This table and the GIF one set the same fps field, so an unset rate lights "As recorded" here
// and "12/s" there. A rate the shown table lacks lights no button.
const std::array<ExportOption, 4> video_fps_options = {
    {{"As recorded", std::nullopt}, {"60/s", 60}, {"30/s", 30}, {"24/s", 24}}};
// A GIF's default rate is 12 a second, which the plan gives a rate left unset.
const std::array<ExportOption, 4> gif_fps_options = {{{"12/s", std::nullopt}, {"8/s", 8}, {"15/s", 15}, {"24/s", 24}}};
// Every entry must hold a value, since the dialog dereferences it without a check.
const std::array<ExportOption, 4> gif_width_options = {{{"480", 480}, {"720", 720}, {"960", 960}, {"1280", 1280}}};

std::string video_format_menu_label(VideoFormat format) {
    // The enum's value is the index into both tables, so a new format needs its entry at the same
    // position in each, and in video_format_tags, whose length bounds the dialog's menu.
    const auto i = static_cast<std::size_t>(format);
    return fmt::format("{}  \u00b7  {}", video_format_names[i], video_format_descriptions[i]);
}

bool video_format_offered(VideoFormat format, bool ffmpeg_found, bool hevc_encoder) {
    switch (format) {
        case VideoFormat::Hevc:
            return ffmpeg_found || hevc_encoder;
        case VideoFormat::Webm:
            return ffmpeg_found;
        // A format added to the enum lands here and is offered on every machine until it gets a
        // case of its own.
        default:
            return true;
    }
}

std::uint64_t estimated_bytes(const VideoPlan& plan) {
    // Sound counts for the whole duration as soon as one part keeps it, so the estimate runs high
    // when other parts are silent.
    const double sound = plan.sound_parts.empty() ? 0 : 128'000;
    // Ten seconds at 4,000,000 bit/s with sound: 10 × 4,128,000 × 0.125 gives 5,160,000 bytes, and
    // the 2 % brings it to 5,263,200.
    const double bytes = std::max(plan.duration, 0.0) * (double(plan.bit_rate) + sound) * 0.125 * 1.02;
    // Written as a negated test so that NaN, which fails every comparison and passes through
    // std::max above, also ends as 0.
    if (!(bytes > 0)) return 0;
    // The limit sits just under 2^64, about 1.845e19. Converting a double beyond the integer's
    // range is undefined, so such values, infinity included, stop at the maximum.
    if (bytes >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(bytes);
}

std::string export_summary_text(const VideoPlan& plan, VideoFormat format) {
    // The rate is rounded for the text alone: 29.97 reads as "30 fps".
    const std::string head = fmt::format("{} \u00d7 {} \u00b7 {:.0f} fps \u00b7 {}", plan.width, plan.height, plan.fps,
                                         clock_text(plan.duration));
    if (format == VideoFormat::Gif) return head;
    return fmt::format("{} \u00b7 about {}", head, size_text(estimated_bytes(plan)));
}

std::string export_sound_text(const VideoProbe& probe, const VideoEdit& edit, const VideoPlan& plan,
                              VideoFormat format) {
    // Tested first, so a muted or silent video exported as GIF gets the GIF's line.
    if (format == VideoFormat::Gif) return "No sound in a GIF.";
    if (!probe.has_sound || edit.mute) return "No sound.";
    // An edit without segments counts as one part. Without this floor, zero sound parts against
    // zero segments would read as "With sound."
    const std::size_t parts = std::max<std::size_t>(edit.segments.size(), 1);
    // Three segments with one of them sped up leave two sound parts, and 2 < 3 picks this line.
    if (plan.sound_parts.size() < parts) return "With sound, except the parts sped up or slowed down.";
    return "With sound.";
}

}  // namespace studio

// ----- The dialog as drawn

namespace studio {

namespace {

using Cx = VideoEditor::Cx;

// Stores the settings brought into range; the dialog draws again only when
// something really changed.
void change_export(const runtime::Entity<VideoDocument>& document, runtime::App& app,
                   const std::function<void(VideoExport&)>& change) {
    document.update(app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& dcx) {
        // The change is made on a copy, so the stored settings don't pass through a state that
        // normalize has not seen.
        VideoExport next = doc.export_settings;
        change(next);
        next.normalize();
        // Compared after normalize, so a click on the option already chosen, or a value brought
        // back to the stored one, neither stores nor notifies.
        if (next == doc.export_settings) return;
        doc.export_settings = next;
        dcx.notify();
    });
}

// A row with the label column a little wider than the picture's dialog has.
gui::Element video_row(std::string label, gui::Element content) {
    return dialog_row(std::move(label), std::move(content), 5);
}

// The member pointer says which setting the buttons write, which lets one function serve both the
// size cap and the frame rate. The field argument is that setting's value at this draw and decides
// only which button is highlighted.
template <std::size_t N>
gui::Element option_row(gui::Window& window, std::string id, const std::array<ExportOption, N>& options,
                        std::optional<std::uint32_t> field, const runtime::Entity<VideoDocument>& document,
                        std::optional<std::uint32_t> VideoExport::*member) {
    auto row = gui::div().id(id).flex_row().items_center().gap(gui::rem(0.25f));
    for (std::size_t i = 0; i < N; ++i) {
        const ExportOption& option = options[i];
        auto b = kit::button(window, fmt::format("{}-{}", id, i)).xsmall().label(std::string(option.label));
        if (option_matches(option, field))
            b.primary();
        else
            b.ghost();
        // The handler runs after this draw, so it takes copies of the handle and the value.
        // change_export reads the settings afresh at the click, which keeps changes made to other
        // settings in between.
        b.on_click([document, member, value = option.value](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            change_export(document, app, [&](VideoExport& s) { s.*member = value; });
        });
        row.child(std::move(b));
    }
    return row;
}

}  // namespace

void VideoEditor::open_export_dialog(gui::Window& window, Cx& cx) {
    const VideoDocument& doc = m_document.read(cx.app());
    // The dialog needs the probe to plan anything, and a second export is not offered while one
    // runs. export_to_file tests the same again, because either can change while the dialog is
    // open.
    if (!doc.work || !doc.work->probe() || doc.work->export_run) return;
    // Both callbacks below outlive this call and hold the editor weakly, so an open dialog does
    // not keep it alive. Once the editor is gone the body is empty and Export does nothing.
    const auto weak = cx.weak_entity();
    kit::open_dialog(window, kit::Dialog{
                                 .id = "video-export-dialog",
                                 .title = "Export",
                                 .body = [weak](gui::Window& window, runtime::App& app) -> gui::Element {
                                     auto editor = weak.upgrade();
                                     if (!editor) return gui::div();
                                     return editor.update(
                                         app, [&](VideoEditor& e, Cx& cx) { return e.export_dialog_body(window, cx); });
                                 },
                                 .width = gui::rem(27.5f),
                                 .buttons = {kit::DialogButton{.id = "video-export-cancel-dialog",
                                                               .label = "Cancel",
                                                               .variant = kit::ButtonVariant::Ghost},
                                             kit::DialogButton{.id = "video-export-go",
                                                               .label = "Export",
                                                               .variant = kit::ButtonVariant::Primary,
                                                               .on_click =
                                                                   [weak](gui::Window& window, runtime::App& app) {
                                                                       weak.update_if_live(
                                                                           app, [&](VideoEditor& e, Cx& cx) {
                                                                               e.export_to_file(window, cx);
                                                                           });
                                                                   },
                                                               .icon = "icons/download.svg"}},
                             });
}

gui::Element VideoEditor::export_dialog_body(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    // Ties the dialog to the document, so that the notify in change_export leads to a new draw
    // with a new plan.
    window.observe(m_document);
    auto body = gui::div().id("video-export-body").flex_col().gap(gui::rem(0.75f));
    const VideoDocument& doc = m_document.read(app);
    const VideoProbe* probe = doc.work ? doc.work->probe() : nullptr;
    // The body is built again while the dialog stays open, so the probe is tested at each draw and
    // not just at opening.
    if (!probe) return body;
    const VideoExport& settings = doc.export_settings;
    const VideoEdit& edit = doc.edit();
    const bool gif = settings.format == VideoFormat::Gif;
    // The handlers below capture this copy of the handle, since the references doc and settings
    // are only good for this draw.
    const auto document = m_document;

    const VideoFormat current = settings.format;
    body.child(video_row(
        "Format", kit::dropdown_menu(
                      "video-format-menu",
                      kit::button(window, "video-format")
                          .label(std::string(video_format_names[static_cast<std::size_t>(current)])),
                      [document, current](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                          // Both lookups are made once for the menu, ahead of the loop, and not
                          // once for each format.
                          const bool ffmpeg = find_ffmpeg_tools().has_value();
                          const bool hevc = hevc_encoder_available();
                          for (std::size_t i = 0; i < std::size(video_format_tags); ++i) {
                              const auto format = static_cast<VideoFormat>(i);
                              // A format left out does not shift the others, as id, label and
                              // value all come from i. The button above still names the current
                              // format even when the menu does not offer it.
                              if (!video_format_offered(format, ffmpeg, hevc)) continue;
                              menu.item({.label = video_format_menu_label(format),
                                         .id = fmt::format("video-format-{}", video_format_tags[i]),
                                         .checked = format == current,
                                         .on_click = [document, format](gui::Window&, runtime::App& app) {
                                             document.update(
                                                 app, [&](VideoDocument& d, runtime::Context<VideoDocument>& dcx) {
                                                     set_video_export_format(d, format, dcx);
                                                 });
                                         }});
                          }
                          return menu;
                      },
                      window, app)));
    body.child(video_row(
        "At most",
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5f))
            .child(gui::div().w(gui::rem(5)).child(kit::text_field(window, "video-max-mb", size_cap_input).small()))
            .child(gui::text("MB").text_sm())
            .child(
                option_row(window, "video-limit", size_cap_options, settings.max_mb, document, &VideoExport::max_mb))));
    // Only the table changes with the format; both write VideoExport::fps under the same row id.
    body.child(video_row("Frames", option_row(window, "video-fps", gif ? gif_fps_options : video_fps_options,
                                              settings.fps, document, &VideoExport::fps)));
    // A GIF gets a width row where the other formats get the sound switch. A video without sound
    // in another format gets neither.
    if (gif) {
        auto widths = gui::div().id("video-gif-width").flex_row().items_center().gap(gui::rem(0.25f));
        for (std::size_t i = 0; i < gif_width_options.size(); ++i) {
            const std::uint32_t w = *gif_width_options[i].value;
            auto b = kit::button(window, fmt::format("video-gif-width-{}", i))
                         .xsmall()
                         .label(std::string(gif_width_options[i].label));
            if (settings.gif_width == w)
                b.primary();
            else
                b.ghost();
            // Captures the number and not the table entry, and goes through change_export so that
            // the width is normalized like the other settings.
            b.on_click([document, w](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                change_export(document, app, [w](VideoExport& s) { s.gif_width = w; });
            });
            widths.child(std::move(b));
        }
        body.child(video_row("Width", std::move(widths)));
    } else if (probe->has_sound) {
        // The switch shows the opposite of mute, hence the negation both when it is drawn and when
        // it changes. The change goes through step, as the timeline commands in the header's More
        // menu do.
        const auto weak = cx.weak_entity();
        body.child(video_row("Sound", kit::switch_(window, "video-export-sound")
                                          .checked(!edit.mute)
                                          .label(edit.mute ? "Off: a smaller file" : "On")
                                          .on_change([weak](bool on, gui::Window&, runtime::App& app) {
                                              weak.update_if_live(app, [on](VideoEditor& e, Cx& cx) {
                                                  e.step(cx.app(), [on](VideoSteps& s) { return s.set_mute(!on); });
                                              });
                                          })));
    }
    // Planned after the controls from the same settings and edit they show, and used for both
    // lines below, so size and sound describe the same output.
    const VideoPlan plan = plan_video_output(*probe, edit, settings);
    body.child(
        gui::div().id("video-export-summary").text_sm().child(gui::text(export_summary_text(plan, settings.format))));
    body.child(gui::div()
                   .id("video-export-sound-note")
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::text(export_sound_text(*probe, edit, plan, settings.format))));
    return body;
}

}  // namespace studio
