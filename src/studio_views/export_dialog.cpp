// The picture export dialog: the format with its menu, the JPEG quality,
// the PNG palette, the size cap and the size estimate that the document
// keeps while the dialog is open. It keeps no settings of its own: every
// control writes the document's.

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/menu.h"
#include "kit/slider.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "studio_picture/picture_document.h"
#include "studio_picture/picture_work.h"
#include "studio_views/export_dialog.h"
#include "studio_views/image_editor.h"

namespace studio {

namespace {

// Changes a copy and hands it over whole, so that the new values reach the document through
// set_export_settings and not by a write behind its back. The callback should touch just the
// fields it means to change; the rest carry over from the current settings.
void change_settings(const runtime::Entity<ImageDocument>& document, runtime::App& app,
                     const std::function<void(ExportSettings&)>& change) {
    ExportSettings next = document.read(app).export_settings;
    change(next);
    set_export_settings(document, next, app);
}

}  // namespace

// The label's cell and the lines under the rows are columns, so that each
// text is laid out once, at their width: a text in a row is laid out whole
// and then at its narrowest first.
gui::Element dialog_row(std::string label, gui::Element content, float label_rem) {
    // The cell is made even for an empty label, so that a control without one, such as the palette
    // checkbox, still lines up with the controls above it.
    gui::Element cell = gui::div().w(gui::rem(label_rem)).flex_none().flex_col().text_sm();
    if (!label.empty()) cell.child(gui::text(std::move(label)));
    return gui::div().flex_row().items_center().gap(gui::rem(0.5f)).child(std::move(cell)).child(std::move(content));
}

kit::PopupMenu picture_format_menu(kit::PopupMenu menu, const runtime::Entity<ImageDocument>& document,
                                   Format current) {
    // The index is cast straight to a Format, so format_tags must list the formats in the enum's
    // order. The tag also makes the row's id.
    for (std::size_t i = 0; i < std::size(format_tags); ++i) {
        const auto format = static_cast<Format>(i);
        menu.item({.label = format_menu_label(format),
                   .id = fmt::format("studio-format-{}", format_tags[i]),
                   .checked = format == current,
                   .on_click = [weak = document.downgrade(), format](gui::Window&, runtime::App& app) {
                       // The row holds the document weakly; if it is gone by the time of the
                       // click, nothing happens.
                       if (auto doc = weak.upgrade())
                           change_settings(doc, app, [format](ExportSettings& s) { s.format = format; });
                   }});
    }
    return menu;
}

// Checks from the outside in: no work yet, then an estimate made for an older revision, then its
// outcome. The revision comes before the outcome so that a size or a failure belonging to earlier
// settings is not shown as current. A state that is neither failed nor done reads as still
// working.
std::string estimate_text(const ImageDocument& doc) {
    if (!doc.work) return "Working out the size\u2026";
    const SizeEstimate& estimate = doc.work->estimate;
    if (estimate.revision != doc.revision) return "Working out the size\u2026";
    if (const auto* failed = std::get_if<EstimateFailed>(&estimate.state)) return failed->text;
    if (const auto* done = std::get_if<EstimateDone>(&estimate.state))
        return fmt::format("{} \u00d7 {}, about {}{}", done->width, done->height, size_text(done->bytes),
                           done->note ? fmt::format(" ({})", *done->note) : std::string());
    return "Working out the size\u2026";
}

// Switches the size estimate on for as long as the dialog is open. Cancel, "Save a copy" and
// on_cancel all lead to export_dialog_closed, which switches it off again; a new way out of the
// dialog must do the same, or the estimate stays on.
void ImageEditor::open_export_dialog(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const ImageDocument& doc = m_document.read(app);
    if (!picture_open(doc)) return;
    set_estimate_on(m_document, true, app);
    const auto weak = cx.weak_entity();
    auto closed = [weak](gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [](ImageEditor& e, Cx& cx) { e.export_dialog_closed(cx.app()); });
    };
    m_export_dialog = kit::open_dialog(
        window, kit::Dialog{
                    .id = "studio-export-dialog",
                    .title = "Export",
                    .body = [weak](gui::Window& window, runtime::App& app) -> gui::Element {
                        // The dialog calls this to get its content, so the body is built from the
                        // document's settings at that moment. If the editor is gone, the content
                        // is empty.
                        auto editor = weak.upgrade();
                        if (!editor) return gui::div();
                        return editor.update(app, [&](ImageEditor& e) { return e.export_dialog_body(window, app); });
                    },
                    .width = gui::rem(26.25f),
                    .buttons = {kit::DialogButton{.id = "studio-export-cancel",
                                                  .label = "Cancel",
                                                  .variant = kit::ButtonVariant::Ghost,
                                                  .on_click = closed},
                                kit::DialogButton{.id = "studio-export-save",
                                                  .label = "Save a copy",
                                                  .variant = kit::ButtonVariant::Primary,
                                                  .on_click =
                                                      [weak](gui::Window& window, runtime::App& app) {
                                                          weak.update_if_live(app, [&](ImageEditor& e, Cx& cx) {
                                                              // Closing comes first: the handle is dropped and the
                                                              // estimate switched off before the copy is saved.
                                                              // The settings live in the document, so closing
                                                              // loses none of them.
                                                              e.export_dialog_closed(cx.app());
                                                              e.save_copy(window, cx);
                                                          });
                                                      },
                                                  .icon = "icons/download.svg"}},
                    .on_cancel = closed,
                });
}

// Takes the app and not the editor's context, as it changes the document and the dialog handle but
// does not ask the editor itself to redraw.
void ImageEditor::export_dialog_closed(runtime::App& app) {
    m_export_dialog.reset();
    set_estimate_on(m_document, false, app);
}

gui::Element ImageEditor::export_dialog_body(gui::Window& window, runtime::App& app) {
    const ImageDocument& doc = m_document.read(app);
    const ExportSettings& settings = doc.export_settings;
    // Used as an index into format_names, which therefore has to follow the order of Format.
    const auto format_index = static_cast<std::size_t>(settings.format);
    auto body = gui::div().id("studio-export-body").flex_col().gap(gui::rem(0.75f));

    // The callbacks below run after this function has returned, so they capture the entity and the
    // format by value and not the references doc and settings.
    const auto document = m_document;
    const Format current = settings.format;
    body.child(dialog_row(
        "Format",
        kit::dropdown_menu(
            "studio-format", kit::button(window, "studio-format-button").label(std::string(format_names[format_index])),
            [document, current](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                return picture_format_menu(std::move(menu), document, current);
            },
            window, app)));
    // The quality row exists for JPEG and the palette row for PNG; other formats show neither.
    // Both values stay in the settings when the format changes, so switching back brings them up
    // again.
    if (settings.format == Format::Jpeg) {
        // The range is the Quality knob's, 10 to 100 in steps of 1. The slider clamps to it but
        // the number beside it does not: a stored quality of 5 would put the slider at 10 and
        // still read 5.
        const Knob& k = knob(SideSlider::Quality);
        body.child(dialog_row(
            "Quality",
            gui::div()
                .id("studio-quality-row")
                .flex_row()
                .items_center()
                .flex_1()
                .gap(gui::rem(0.5f))
                .child(gui::div().flex_1().child(kit::slider(window, "studio-quality")
                                                     .range(k.min, k.max)
                                                     .step(k.step)
                                                     .value(std::clamp(float(settings.quality), k.min, k.max))
                                                     .on_change([document](float v, gui::Window&, runtime::App& app) {
                                                         document.update(
                                                             app, [&](ImageDocument& d,
                                                                      runtime::Context<ImageDocument>& dcx) {
                                                                 // Quality goes through PictureSteps, the same call
                                                                 // that apply_slider makes, and the document's
                                                                 // observers are told just when it reports a change.
                                                                 if (PictureSteps{d, app.now()}.export_quality(v))
                                                                     dcx.notify();
                                                             });
                                                     })))
                .child(gui::div().w(gui::rem(1.75f)).text_sm().child(gui::text(std::to_string(settings.quality))))));
    }
    if (settings.format == Format::Png)
        body.child(dialog_row("", kit::checkbox(window, "studio-palette")
                                      .label("256 colors: often a third of the size")
                                      .checked(settings.palette)
                                      .on_change([document](bool on, gui::Window&, runtime::App& app) {
                                          change_settings(document, app, [on](ExportSettings& s) { s.palette = on; });
                                      })));
    // There is no change handler here: the field belongs to the editor, whose constructor wires it
    // to max_kb, while sync_fields fills it from the document.
    body.child(dialog_row(
        "At most",
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5f))
            .child(gui::div().w(gui::rem(6.875f)).child(kit::text_field(window, "studio-max-kb", m_cap_field).small()))
            .child(gui::text("KB").flex_none().text_sm())));
    // Repeats estimate_text's revision test, so the line turns to the danger colour just when the
    // text shown is the failure itself. Keep the two in step.
    const bool failed = doc.work && doc.work->estimate.revision == doc.revision &&
                        std::holds_alternative<EstimateFailed>(doc.work->estimate.state);
    body.child(gui::div()
                   .id("studio-estimate")
                   .flex_col()
                   .text_sm()
                   .text_color(failed ? kit::color(app, "danger.background") : kit::color(app, "foreground"))
                   .child(gui::text(estimate_text(doc))));
    // JPEG and BMP are the formats whose note says that see-through parts turn white.
    const bool flattens = settings.format == Format::Jpeg || settings.format == Format::Bmp;
    body.child(gui::div()
                   .id("studio-export-note")
                   .flex_col()
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::text(flattens ? "See-through parts become white. Saved pictures carry no camera or "
                                               "location data."
                                             : "Saved pictures carry no camera or location data.")));
    return body;
}

}  // namespace studio
