// The editor's header and body: the buttons over the picture, the tool
// strip, the row of strip, canvas and side panel, and the status line.

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "studio_picture/picture_document.h"
#include "studio_views/actions.h"
#include "studio_views/image_editor.h"
#include "ui/tip.h"

namespace studio {

namespace {

// Alpha is written just for colours that are not opaque: red at 255 gives "#ff0000", at 128
// "#ff000080".
std::string colour_hex(Color c) {
    if (c.a == 255) return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

}  // namespace

// The header keeps its own height and the body takes what is left. The zero minimum height lets
// the body shrink below its content's height instead of pushing past the window.
gui::Element ImageEditor::render(gui::Window& window, Cx& cx) {
    return gui::div()
        .id("studio-editor")
        .flex_col()
        .size_full()
        .child(header(window, cx)
                   .px(gui::rem(0.5f))
                   .py(gui::rem(0.375f))
                   .border_b()
                   .border_color(kit::color(cx.app(), "border")))
        .child(body(window, cx).flex_1().min_h(gui::px(0)));
}

gui::Element ImageEditor::header(gui::Window& window, Cx& cx) {
    const ImageDocument& doc = m_document.read(cx.app());
    const bool open = picture_open(doc);
    // The handlers below outlive this call, so they hold the editor weakly and a leftover button
    // or menu does not keep it alive.
    const auto weak = cx.weak_entity();
    auto undo = kit::icon_button(window, "studio-undo", "icons/undo-2.svg")
                    .tooltip(ui::wrap_tip_text("Undo (Ctrl+Z)"))
                    .disabled(!doc.history.can_undo())
                    .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.undo(cx); }));
    auto redo = kit::icon_button(window, "studio-redo", "icons/redo-2.svg")
                    .tooltip("Redo")
                    .disabled(!doc.history.can_redo())
                    .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.redo(cx); }));

    // Held to compare: the original shows while the button is down, and any
    // release ends it, wherever the pointer went meanwhile.
    const bool empty = doc.edit().is_empty();
    // The mouse handlers sit on a wrapper around the button, because comparing needs the press and
    // the release apart, not a click. The button stays enabled while comparing even if the edit
    // has become empty meanwhile.
    auto compare = gui::div().id("studio-compare").tooltip("Hold to see the original");
    compare.child(kit::icon_button(window, "studio-compare-button", "icons/eye.svg")
                      .selected(m_comparing)
                      .disabled(empty && !m_comparing));
    // The edit is read again at the press instead of using the value from the last render, so
    // comparing does not start on a picture that has no edits by then.
    compare.on_mouse_down([weak](const gui::MouseDownEvent& e, gui::Window&, runtime::App& app) {
        if (e.button != gui::MouseButton::Left) return;
        weak.update_if_live(app, [](ImageEditor& ed, Cx& cx) {
            if (!ed.m_document.read(cx.app()).edit().is_empty()) ed.set_comparing(true, cx);
        });
    });
    // One handler serves a release over the button and one outside it. The second also runs for
    // releases that have nothing to do with comparing; set_comparing returns at once for those, as
    // the flag is already off.
    auto release = [weak](const gui::MouseUpEvent& e, gui::Window&, runtime::App& app) {
        if (e.button != gui::MouseButton::Left) return;
        weak.update_if_live(app, [](ImageEditor& ed, Cx& cx) { ed.set_comparing(false, cx); });
    };
    compare.on_mouse_up(release);
    compare.on_mouse_up_out(release);

    auto more_button =
        kit::icon_button(window, "studio-more-button", "icons/ellipsis.svg").tooltip("More").disabled(!open);
    // Without an open picture the disabled button stands alone, with no menu attached to it.
    gui::Element more =
        open ? kit::dropdown_menu(
                   "studio-more", more_button,
                   [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                       // Wraps a member function that takes the window and the context as a menu
                       // handler. Starting over needs no window, so its row has a lambda of its
                       // own.
                       auto run = [weak](void (ImageEditor::*command)(gui::Window&, Cx&)) {
                           return gui::on_entity(
                               weak, [command](ImageEditor& e, gui::Window& w, Cx& cx) { (e.*command)(w, cx); });
                       };
                       return std::move(menu)
                           .item({.label = "Copy the picture",
                                  .id = "studio-more-copy",
                                  .on_click = run(&ImageEditor::copy_image)})
                           .item({.label = "Make app icons",
                                  .id = "studio-more-icons",
                                  .on_click = run(&ImageEditor::export_app_icons)})
                           .separator()
                           .item({.label = "Start over",
                                  .id = "studio-more-start-over",
                                  .on_click = gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.start_over(cx); })})
                           .item({.label = "Replace the original",
                                  .id = "studio-more-replace",
                                  .on_click = run(&ImageEditor::replace_original)});
                   },
                   window, cx.app())
             : gui::Element(more_button);
    auto export_button = kit::button(window, "studio-export")
                             .label("Export")
                             .icon("icons/download.svg")
                             .tooltip(ui::wrap_tip_text("Save the result as a new file (Ctrl+S)"))
                             .disabled(!open)
                             .on_click(gui::on_entity(
                                 weak, [](ImageEditor& e, gui::Window& w, Cx& cx) { e.open_export_dialog(w, cx); }));

    return gui::div()
        .id("studio-header")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25f))
        .child(std::move(undo))
        .child(std::move(redo))
        .child(std::move(compare))
        .child(gui::div().flex_1())
        .child(std::move(more))
        .child(std::move(export_button));
}

gui::Element ImageEditor::body(gui::Window& window, Cx& cx) {
    // Runs before the elements are built, so that the fields already show the document's values in
    // this render.
    sync_fields(window, cx.app());
    // canvas_press sets this flag after placing a text mark, and the focus moves here, once the
    // selection is in place. It is cleared first: left on, each render would empty the field and
    // take the focus again.
    if (m_focus_text) {
        m_focus_text = false;
        m_text_field.model().set_text("");
        window.focus(m_text_field.focus_handle());
    }
    const ImageDocument& doc = m_document.read(cx.app());
    const auto weak = cx.weak_entity();

    auto strip = gui::div()
                     .id("studio-tools")
                     .flex_col()
                     .gap(gui::rem(0.125f))
                     .p(gui::rem(0.25f))
                     .border_r()
                     .border_color(kit::color(cx.app(), "border"));
    // The index counts dividers too, so Crop, the third row, has the id "studio-tool-2".
    for (std::size_t i = 0; i < tool_rows.size(); ++i) {
        const ToolRow& row = tool_rows[i];
        if (!row.tool) {
            strip.child(gui::div().h(gui::px(1)).my(gui::rem(0.25f)).bg(kit::color(cx.app(), "border")));
            continue;
        }
        const StudioTool tool = *row.tool;
        strip.child(kit::icon_button(window, fmt::format("studio-tool-{}", i),
                                     QString::fromUtf8(row.icon.data(), int(row.icon.size())))
                        .tooltip(tool_tooltip(row))
                        .selected(tool == m_tool)
                        .on_click(gui::on_entity(weak, [tool](ImageEditor& e, gui::Window& w, Cx& cx) {
                            e.set_tool(tool, cx);
                            // Clicking a tool gives the keys back to the editor. Without this,
                            // focus left in a text field would keep the letter keys from picking
                            // tools.
                            e.m_focus.focus(w);
                        })));
    }

    auto main = gui::div()
                    .flex_row()
                    .flex_1()
                    .min_h(gui::px(0))
                    .child(std::move(strip))
                    .child(render_canvas(window, cx).flex_1().min_w(gui::px(0)))
                    .child(render_side_panel(window, cx));

    auto root = gui::div().id("studio-body").flex_col().size_full().child(std::move(main));

    if (picture_open(doc)) {
        const ImageEdit& edit = doc.edit();
        // Worked out from the whole edit, so it follows crops, resizes and frames as they change.
        const Size result = edit.result_size(doc.width, doc.height);
        auto status = gui::div()
                          .id("studio-status")
                          .flex_row()
                          .items_center()
                          .gap(gui::rem(0.5f))
                          .px(gui::rem(0.75f))
                          .py(gui::rem(0.25f))
                          .text_xs()
                          .border_t()
                          .border_color(kit::color(cx.app(), "border"))
                          .child(gui::text(picture_facts_text(doc)).id("studio-status-facts"));
        // The arrow and the result also appear when an edit leaves the size alone: an 800 × 600
        // picture that is merely brightened shows "→ 800 × 600".
        if (result.width != doc.width || result.height != doc.height || !edit.is_empty())
            status.child(gui::text("\u2192").text_color(kit::color(cx.app(), "muted.foreground")))
                .child(gui::text(fmt::format("{} \u00d7 {}", result.width, result.height)).id("studio-status-result"));
        // canvas_move fills the readout while the pointer is over the picture and clears it
        // elsewhere; the swatch keeps the pixel's alpha. The stretching spacer pushes it to the
        // right end of the line.
        if (m_readout) {
            const Color c = m_readout->colour;
            status.child(gui::div().flex_1())
                .child(gui::div()
                           .size(gui::rem(0.75f))
                           .rounded(gui::px(2))
                           .border()
                           .border_color(kit::color(cx.app(), "border"))
                           .bg(QColor(c.r, c.g, c.b, c.a)))
                .child(gui::text(colour_hex(c)).id("studio-status-colour"))
                .child(gui::text(fmt::format("{}, {}", m_readout->x, m_readout->y)).id("studio-status-position"));
        }
        root.child(std::move(status));
    }

    // The tool keys: single letters while the editor itself has the keys,
    // never while one of its fields does.
    root.on_key_down([weak](gui::KeyDownEvent& e, gui::Window& window, runtime::App& app) {
        const gui::Keystroke& k = e.keystroke();
        // Keeps Ctrl+C from picking Crop. Shift is not in the list, so Shift+C still does, as
        // tool_for_key takes either case.
        if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform) return;
        bool taken = false;
        weak.update_if_live(app, [&](ImageEditor& ed, Cx& cx) {
            // The handler sits on the root, where keys typed in a field inside it can arrive as
            // well. Testing the editor's own focus handle leaves those to the field.
            if (!ed.m_focus.is_focused(window)) return;
            if (const auto tool = tool_for_key(k.key)) {
                ed.set_tool(*tool, cx);
                taken = true;
            }
        });
        // A letter that picked a tool goes no further; other keys travel on to whatever else
        // listens.
        if (taken) e.stop_propagation();
    });
    // The actions call the same methods as the header's buttons, so a shortcut and a click cannot
    // drift apart. None is tied to a disabled state here: undo and redo check the history
    // themselves, and open_export_dialog returns when no picture is open.
    root.on_action<Undo>(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.undo(cx); }));
    root.on_action<Redo>(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.redo(cx); }));
    root.on_action<DeleteMark>(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.delete_selected_mark(cx); }));
    root.on_action<Cancel>(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.cancel(cx); }));
    root.on_action<SaveCopy>(
        gui::on_entity(weak, [](ImageEditor& e, gui::Window& w, Cx& cx) { e.open_export_dialog(w, cx); }));
    root.on_action<CopyImage>(
        gui::on_entity(weak, [](ImageEditor& e, gui::Window& w, Cx& cx) { e.copy_image(w, cx); }));
    return with_editing_keys(std::move(root));
}

}  // namespace studio
