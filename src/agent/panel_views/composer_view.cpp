/*
 * Draws the chat's composer and turns what the user types, pastes, drops or clicks into calls on
 * the `ChatPanel`, which holds the text, the attachments and the mention menu.
 * `ComposerView::create` connects the input's events to the panel and the panel's changes back to
 * the view; `render` then builds the box from the panel's state on each drawing, with the mention
 * menu, the attachment chips and the input. Handlers keep weak handles to the panel, so one that
 * fires after the panel is gone does nothing. The window last drawn in is remembered in
 * `drawn_in`, because focus requests and notices arrive outside a drawing and need a window to act
 * on.
 */
#include "agent/panel_views/composer_view.h"
#include "agent/panel/chat_panel.h"

#include <QBuffer>
#include <QImage>

#include <fmt/format.h>

#include "agent/panel/attachment_preview.h"
#include "agent/panel/dropped.h"
#include "agent/panel_views/attachment_views.h"
#include "agent/transcript/drop_zone.h"
#include "base/text.h"
#include "gui/keys/dispatch.h"
#include "gui/services.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dragged_entries.h"
#include "kit/label.h"
#include "kit/looks.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "store/paths.h"
#include "ui/file_icons.h"
#include "ui/images_safe/sources.h"

namespace agent {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

// Runs `fn` on the panel and passes on its answer, which says whether the panel used the key. A
// panel that is gone counts as "not used", so the key still reaches the input.
template <class F>
bool ask_panel(const WeakEntity<ChatPanel>& panel, App& app, F&& fn) {
    // Two levels of answer: `took` is empty when the panel could not be reached, and otherwise
    // holds what `fn` returned. Testing `took` alone would treat a refusal as a key used.
    auto took = panel.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { return fn(p, cx); });
    return took && *took;
}

// Shared by failed pastes and by the panel's own notice events, so both look alike. Any kind other
// than `Error` is shown as information.
void show_notice(gui::Window& window, const PanelNotice& notice) {
    kit::notify(window,
                kit::Notification{.message = notice.text,
                                  .kind = notice.kind == PanelNotice::Kind::Error ? gui::NotificationKind::Error
                                                                                  : gui::NotificationKind::Info});
}

// The short name used for a chip's text, its file icon and the title of its preview. A mention
// shows the last part of its path, a file its display name and a snippet its trimmed label.
std::string attachment_label(const Attachment& attachment) {
    if (const auto* mention = std::get_if<MentionAttachment>(&attachment)) {
        // Trailing slashes go first, as otherwise a folder would end in an empty name:
        // "src/agent/" becomes "src/agent" and then "agent". A path with no slash, such as
        // "notes.txt", is used whole.
        std::string_view path = mention->display_path;
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        const std::size_t slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    if (const auto* file = std::get_if<FileAttachment>(&attachment)) return file->display_name;
    // A note's label may start on a line of its own in the prompt; a chip
    // shows it on one line.
    return std::string(base::trim_unicode_space(std::get<SnippetAttachment>(attachment).label));
}

// A picture from the clipboard: written as PNG into the captures folder on
// the background executor, then attached; a failure is the window's notice.
void attach_pasted_image(gui::Window& window, const WeakEntity<ChatPanel>& panel, QImage image) {
    App& app = window.app();
    // The time is taken at the moment of the paste, before any waiting, so a slow encoding does
    // not change the time handed on with the saved picture.
    const std::int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
    // The task is detached and may outlive both the panel and the window. It therefore holds weak
    // handles to them and looks at them again after the wait.
    app.spawn([panel, image = std::move(image), now_ms,
               drawn = window.weak_handle()](App& app) mutable -> runtime::Task<void> {
           // Encoding and writing can take long for a large picture, so both run away from the
           // interface. This part gets only the image and the time; it must not touch the app, the
           // window or the panel.
           auto saving = app.background().spawn([image = std::move(image),
                                                 now_ms]() -> base::Result<std::filesystem::path> {
               QByteArray bytes;
               QBuffer buffer(&bytes);
               buffer.open(QIODevice::WriteOnly);
               // A picture that cannot be encoded returns through the same result as a failed
               // write, so one branch after the wait reports both.
               if (!image.save(&buffer, "PNG")) return base::fail("making a PNG of it failed");
               return save_pasted_picture(store::data_dir() / "captures", now_ms, "png",
                                          std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
           });
           base::Result<std::filesystem::path> saved = co_await std::move(saving);
           // The window may have closed during the wait. In that case neither the notice nor the
           // attachment is handed on.
           auto alive = drawn.lock();
           if (!alive || !*alive) co_return;
           gui::Window& window = **alive;
           if (!saved) {
               // The error concerns this chat's message, so nobody is told of it once the panel is
               // gone, even if the window is still open.
               if (panel.upgrade())
                   show_notice(window, {PanelNotice::Kind::Error, fmt::format("Could not attach the pasted image: {}",
                                                                              saved.error().with_causes())});
               co_return;
           }
           // The panel is reached only now, with the file already saved, so the attachment never
           // points at a picture that is still being written.
           panel.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) {
               p.add_attachment({FileAttachment{std::string(pasted_image_label), std::move(*saved)}, true}, cx);
           });
       })
        .detach();
}

// The paste shortcut: copied files and pictures are attached; text is left
// to the input.
bool paste_into_composer(gui::Window& window, const WeakEntity<ChatPanel>& panel) {
    const std::shared_ptr<gui::Clipboard>& clipboard = gui::services(window.app()).clipboard;
    if (!clipboard) return false;
    // Copied files come before text because a clipboard often offers their paths as text too, and
    // that text would otherwise land in the message in place of the attachments.
    std::vector<QString> paths = clipboard->read_paths();
    if (!paths.empty()) {
        std::vector<std::filesystem::path> dropped;
        for (const QString& path : paths) dropped.emplace_back(path.toStdString());
        panel.update_if_live(window.app(),
                             [&](ChatPanel& p, ChatPanel::Cx& cx) { p.drop_paths(std::move(dropped), cx); });
        return true;
    }
    // Text that is not blank wins over a picture: cells copied from a spreadsheet often come as
    // both, and the text is what gets pasted. Blank text does not hide a picture; with no picture
    // either, the input still receives it.
    if (auto text = clipboard->read_text(); text && !base::is_blank(*text)) return false;
    std::optional<QImage> image = clipboard->read_image();
    if (!image || image->isNull()) return false;
    attach_pasted_image(window, panel, std::move(*image));
    // True is returned as soon as the saving has started. A failure later on shows as a notice,
    // and by then the paste can no longer go to the input.
    return true;
}

gui::Element send_button(gui::Window& window, const ChatPanel& panel, const WeakEntity<ChatPanel>& weak) {
    // An attachment alone is enough to send, and so is text alone. Text made only of white space
    // counts as none.
    const bool empty = base::is_blank(panel.composer().text()) && panel.composer().attachments.empty();
    return kit::icon_button(window, "composer-send", "icons/arrow-up.svg")
        .primary()
        .small()
        .tooltip("Send")
        .disabled(empty || panel.preparing_step().has_value())
        .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
            // The same `submit` that the input's `Submitted` event calls. The disabled look above
            // governs this button alone, not sending from the keyboard.
            weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.submit(cx); });
        });
}

}  // namespace

// ----- The composer

Entity<ComposerView> ComposerView::create(App& app, Entity<ChatPanel> panel) {
    // The callbacks below receive `self` when they run and do not capture `view`, which is a local
    // value that is returned into the entity and would not be there later.
    return app.new_entity<ComposerView>([&](Context<ComposerView>& cx) {
        ComposerView view{.panel = panel,
                          .shown_focus_requests = 0,
                          .in_composer_box = false,
                          .drawn_in = {},
                          .panel_observation = {},
                          .panel_events = {},
                          .renders = 0};
        const ChatPanel& now = panel.read(app);
        const gui::TextInput& input = now.composer().input;
        // The hint is kept in the input's options and in its model, so both are set together, here
        // and again in `render`.
        input.state()->options.placeholder = std::string(composer_placeholder);
        input.model().set_placeholder(std::string(composer_placeholder));
        // Requests made before this view existed count as seen. Starting from 0 instead, a panel
        // whose counter stood at 3 would pull the focus here at its first unrelated change.
        view.shown_focus_requests = now.composer_focus_requests();
        // The input belongs to the panel, so a strong handle to the panel in this callback would
        // let the panel keep itself alive.
        input.on_event(
            [weak = panel.downgrade()](gui::TextInputEvent event, const std::string&, gui::Window&, App& app) {
                if (event == gui::TextInputEvent::Submitted) {
                    weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.submit(cx); });
                } else if (event == gui::TextInputEvent::Blurred) {
                    weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.composer_blurred(cx); });
                } else if (event == gui::TextInputEvent::Focused) {
                    // Coming back to the composer is taken as the moment to look at the agent's
                    // state again, as it may have changed while the user was elsewhere.
                    weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.refresh_agent_state(cx); });
                } else if (event == gui::TextInputEvent::Changed) {
                    weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.composer_edited(cx); });
                }
            });
        // Runs on each change the panel announces, most of which have nothing to do with focus.
        // The counter tells them apart: only a value that differs from the last one seen moves the
        // focus, so a redraw does not steal it from another control.
        view.panel_observation = cx.observe(panel, [](ComposerView& self, Context<ComposerView>& cx) {
            const ChatPanel& p = self.panel.read(cx.app());
            if (p.composer_focus_requests() != self.shown_focus_requests) {
                // Stored before the focus moves, so that a change of the panel set off by the
                // focus itself is not taken for a new request.
                self.shown_focus_requests = p.composer_focus_requests();
                if (auto window = self.drawn_in.lock(); window && *window)
                    (*window)->focus(p.composer().input.focus_handle());
            }
            cx.notify();
        });
        // Notices come as events and not as state, so each is shown once and a redraw does not
        // repeat it. The panel's other events are ignored here.
        view.panel_events = cx.template subscribe<ChatPanelEvent>(
            panel, [](ComposerView& self, const ChatPanelEvent& event, Context<ComposerView>&) {
                const auto* notice = std::get_if<panel_event::WindowNotice>(&event);
                if (!notice) return;
                if (auto window = self.drawn_in.lock(); window && *window) show_notice(**window, notice->notice);
            });
        return view;
    });
}

gui::Element ComposerView::render(gui::Window& window, Context<ComposerView>& cx) {
    ++renders;
    // Set again on each drawing, so focus and notices follow the view if it is drawn in another
    // window. The handle is weak, so the view does not hold a closed window.
    drawn_in = window.weak_handle();
    App& app = cx.app();
    const ChatPanel& p = panel.read(app);
    const WeakEntity<ChatPanel> weak = panel.downgrade();
    // The owner may change the hint after the input was made.
    const std::string_view hint = p.placeholder() ? std::string_view(*p.placeholder()) : composer_placeholder;
    // Compared first and written only when different, since this runs on every drawing. A panel
    // without a hint of its own falls back to `composer_placeholder`.
    if (const gui::TextInput& input = p.composer().input; input.model().placeholder() != hint) {
        input.state()->options.placeholder = std::string(hint);
        input.model().set_placeholder(std::string(hint));
    }

    gui::Element box = gui::div()
                           .id("composer")
                           // The mention menu floats above it.
                           .relative()
                           .flex_col()
                           .gap(gui::rem(0.375))
                           .p(gui::rem(0.5))
                           .set(kit::card_look(app))
                           .bg(kit::color(app, "background"))
                           .text_color(kit::color(app, "foreground"));
    // The panel's keys come before the input's own; each lets the key go on
    // when it has nothing to do, so the input moves, indents or pastes.
    auto take = [weak](auto key) {
        // The generic first parameter lets one wrapper serve all the action types below. Only a
        // key the panel says it used is stopped; stopping it regardless would leave the input
        // without its arrows, Enter and Tab.
        return [weak, key](const auto&, gui::ActionEvent& event, gui::Window&, App& app) {
            if (ask_panel(weak, app, key)) event.stop_propagation();
        };
    };
    // Enter and Indent both accept the highlighted mention. Outdent has no part in the menu: it
    // asks the panel to cycle the mode.
    box.capture_action<gui::MoveUp>(take([](ChatPanel& p, ChatPanel::Cx& cx) { return p.mention_menu_up(cx); }))
        .capture_action<gui::MoveDown>(take([](ChatPanel& p, ChatPanel::Cx& cx) { return p.mention_menu_down(cx); }))
        .capture_action<gui::Enter>(take([](ChatPanel& p, ChatPanel::Cx& cx) { return p.accept_selected_mention(cx); }))
        .capture_action<gui::Indent>(
            take([](ChatPanel& p, ChatPanel::Cx& cx) { return p.accept_selected_mention(cx); }))
        .capture_action<gui::Escape>(take([](ChatPanel& p, ChatPanel::Cx& cx) { return p.close_mention_menu(cx); }))
        .capture_action<gui::Outdent>(take([](ChatPanel& p, ChatPanel::Cx& cx) { return p.cycle_mode(cx); }))
        .capture_key_down([weak](gui::KeyDownEvent& event, gui::Window&, App& app) {
            // Ctrl+Enter sends and goes on with a new chat.
            if (event.keystroke().to_string() != "ctrl-enter") return;
            // Stopped without asking the panel for an answer, unlike the keys above, so the input
            // cannot act on the same Enter as well.
            event.stop_propagation();
            weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.send_and_start_new(cx); });
        })
        .capture_action<gui::Paste>([weak](const gui::Paste&, gui::ActionEvent& event, gui::Window& w, App&) {
            if (paste_into_composer(w, weak)) event.stop_propagation();
        });

    // The menu and the chips are each an empty element when there is nothing to show, so they are
    // added without a test. The menu is placed absolutely and takes no room in the column.
    box.child(mention_menu(window, p, weak));
    box.child(attachment_chips(window, p, weak));
    box.child(gui::text_input(p.composer().input).id("composer-input").w_full().text_sm());
    // Set by `ChatPanelView`, which places the composer inside its own panel body. The view then
    // gives up its border and background and leaves without the row that holds the send button.
    // The style is changed after the card look, so these values win.
    if (in_composer_box) {
        box.style([](gui::Style& style) {
            style.border_widths = gui::Edges<float>::all(0.0f);
            style.background.reset();
        });
        return box;
    }
    // The empty stretching element takes up the free width and so pushes the send button to the
    // right end.
    box.child(gui::div()
                  .id("composer-actions")
                  .flex_row()
                  .items_center()
                  .child(gui::div().flex_1())
                  .child(send_button(window, p, weak)));
    return box;
}

// Placed as a view of its own, so a change in the composer can be drawn without rendering the
// whole panel around it.
gui::Element composer_area(const Entity<ComposerView>& composer) { return gui::view(composer); }

// ----- Drops

gui::Element& take_drops(gui::Element& column, const WeakEntity<ChatPanel>& panel, App& app) {
    drop_highlight(column, app);
    column.on_drop_paths([panel](const std::vector<QString>& paths, gui::Window&, App& app) {
        std::vector<std::filesystem::path> dropped;
        for (const QString& path : paths) dropped.emplace_back(path.toStdString());
        panel.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.drop_paths(std::move(dropped), cx); });
    });
    // Paths dragged inside the program (the file tree's rows) become file mentions.
    column.on_drop<kit::DraggedEntries>([panel](const kit::DraggedEntries& dragged, gui::Window&, App& app) {
        // The dragged value holds its entries through a pointer that may be empty; such a drop
        // adds nothing.
        if (!dragged.entries) return;
        panel.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) {
            // All entries are added within one update of the panel, in the order in which they
            // were dragged.
            for (const std::string& path : *dragged.entries) p.add_attachment({MentionAttachment{path}, false}, cx);
        });
    });
    return column;
}

// ----- Attachment chips

gui::Element attachment_chips(gui::Window& window, const ChatPanel& panel, const WeakEntity<ChatPanel>& weak) {
    const auto& attachments = panel.composer().attachments;
    if (attachments.empty()) return gui::div();
    App& app = window.app();
    const std::vector<LabelledFolder> roots = panel.chat_roots(app);
    gui::Element row = gui::div().id("attachments").flex_row().flex_wrap().gap(gui::rem(0.375));
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const ComposerAttachment& attachment = attachments[i];
        const std::string label = attachment_label(attachment.attachment);
        gui::Element icon = gui::div().size(gui::rem(1.5)).flex().items_center().justify_center();
        // Only a file marked as an image gets a small picture. Any other file, and a mention, gets
        // an icon chosen from its label, so the label has to keep the file's ending.
        if (const auto* file = std::get_if<FileAttachment>(&attachment.attachment); file && attachment.image) {
            const ui::PictureState picture = ui::file_image_source(file->path)(window, app);
            // A refusal's words do not fit the chip; its card and dialog say them.
            if (std::holds_alternative<base::Error>(picture))
                icon.child(ui::file_icon(label, 14));
            else
                icon.child(ui::picture_element(picture)
                               .id(fmt::format("attachment-{}-picture", i))
                               .size(gui::rem(1.5))
                               .rounded(gui::px(4)));
        } else if (std::holds_alternative<SnippetAttachment>(attachment.attachment)) {
            icon.child(gui::svg("icons/scroll-text.svg").size(gui::rem(0.875)));
        } else {
            icon.child(ui::file_icon(label, 14));
        }
        const std::string chip_id = fmt::format("attachment-{}", i);
        // One loader serves both the card and the preview opened by a click. The click handler
        // copies it first; the last use below may then move it.
        PreviewLoader loader = fixed_preview(attachment_card_source(attachment, roots));
        gui::Element chip =
            gui::div()
                .id(chip_id)
                .cursor_pointer()
                .on_click([label, loader](const gui::ClickEvent&, gui::Window& w, App&) {
                    open_attachment_preview(w, label, loader);
                })
                .flex_row()
                .items_center()
                .gap(gui::rem(0.25))
                .pl(gui::rem(0.25))
                .pr(gui::rem(0.125))
                .py(gui::rem(0.125))
                .set(kit::chip_look(app))
                .child(std::move(icon))
                .child(gui::div().max_w(gui::rem(12)).min_w(gui::px(0)).truncate().text_xs().child(label))
                .child(kit::icon_button(window, fmt::format("remove-attachment-{}", i), "icons/close.svg")
                           .ghost()
                           .xsmall()
                           .on_click([weak, i](const gui::ClickEvent&, gui::Window& w, App& app) {
                               // The button lies inside the chip, which has a click handler of its
                               // own. Without this, removing an attachment would also open its
                               // preview.
                               w.stop_propagation();
                               // Filled in by the panel, and still empty if the panel is gone or
                               // removed nothing. The image is released after the update, once the
                               // attachment has left the list.
                               std::optional<ComposerAttachment> removed;
                               weak.update_if_live(
                                   app, [&](ChatPanel& p, ChatPanel::Cx& cx) { removed = p.remove_attachment(i, cx); });
                               // Only image files had a picture loaded for the chip, so only they
                               // have one to release.
                               if (!removed || !removed->image) return;
                               if (const auto* file = std::get_if<FileAttachment>(&removed->attachment))
                                   ui::release_held_images({file->path}, app);
                           }));
        row.child(with_attachment_card(window, std::move(chip), chip_id, label, std::move(loader)));
    }
    return row;
}

// ----- The mention menu

gui::Element mention_menu(gui::Window& window, const ChatPanel& panel, const WeakEntity<ChatPanel>& weak) {
    const auto& menu = panel.mention_menu();
    if (!menu) return gui::div();
    App& app = window.app();
    // A window of rows that keeps the highlighted one in view: once the
    // highlight passes the last row shown, it stays the last.
    const std::size_t count = menu->candidates.size();
    // With no more candidates than the window holds, these values stay: all rows are shown and
    // `position` remains empty.
    std::size_t first = 0;
    std::size_t end = count;
    std::string position;
    if (count > mention_menu_window) {
        const std::size_t last_first = count - mention_menu_window;
        // Suppose the window is 8 and there are 20 candidates. Highlight 10 gives 10 + 1 - 8 = 3,
        // so rows 3 to 10 show; highlight 5 gives 0; highlight 19 gives 12, which is also the
        // largest start allowed. The comparison comes before the subtraction because these numbers
        // are unsigned and would wrap around below zero.
        first = std::min(menu->selected + 1 > mention_menu_window ? menu->selected + 1 - mention_menu_window : 0,
                         last_first);
        end = first + mention_menu_window;
        // Counted from 1 for the reader: highlight 10 of 20 candidates reads "11 of 20".
        position = fmt::format("{} of {} \u00b7 ", menu->selected + 1, count);
    }
    // The composer box is the positioned parent. A bottom offset of its full height puts the
    // menu's lower edge at the box's top, and a small margin keeps the two apart.
    gui::Element list = gui::div()
                            .id("mention-menu")
                            .absolute()
                            .deferred()
                            .bottom(gui::fraction(1.0f))
                            .left(gui::px(0))
                            .mb(gui::rem(0.25))
                            .w(gui::rem(26.25))
                            .max_w(gui::fraction(1.0f))
                            .flex_col()
                            .gap(gui::px(1))
                            .p(gui::rem(0.25))
                            .set(kit::card_look(app))
                            .bg(kit::color(app, "popover.background"))
                            .shadow(gui::BoxShadow{QColor(0, 0, 0, 26), QPointF(0, 10), 15, -3})
                            .shadow(gui::BoxShadow{QColor(0, 0, 0, 26), QPointF(0, 4), 6, -4});
    // The menu grows upwards from the composer, so a line above the rows
    // moves none of them when it comes or goes.
    const std::optional<std::string>& drive_line =
        panel.mention_drive_reading() ? panel.mention_drive_reading() : panel.mention_drive_unanswered();
    // At most one line is shown: `mention_drive_reading` goes first, and
    // `mention_drive_unanswered` is used only when the former is empty.
    if (drive_line)
        list.child(gui::div()
                       .id("mention-menu-drive")
                       .px(gui::rem(0.5))
                       .pb(gui::rem(0.25))
                       .text_size(gui::rem(0.75))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child(*drive_line));
    // `i` counts through the whole candidate list, not the visible rows, so the id, the click and
    // the comparison with `selected` still mean the same candidate when the window of rows moves.
    for (std::size_t i = first; i < end; ++i) {
        const MentionCandidate& candidate = menu->candidates[i];
        gui::Element row =
            gui::div()
                .id(fmt::format("mention-item-{}", i))
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5))
                .px(gui::rem(0.5))
                .py(gui::rem(0.25))
                .rounded(gui::px(kit::active_theme(app).radius))
                .cursor_pointer()
                .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
                .child(gui::div().flex_none().text_size(gui::rem(0.875)).child(candidate.label))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .truncate()
                           .text_size(gui::rem(0.75))
                           .text_color(kit::color(app, "muted.foreground"))
                           .child(candidate.detail))
                .on_click([weak, i](const gui::ClickEvent& click, gui::Window& w, App& app) {
                    if (click.button != gui::MouseButton::Left) return;
                    // Keeps the click on a row from also reaching the composer elements that the
                    // menu belongs to.
                    w.stop_propagation();
                    // Accepts the row that was clicked, which need not be the highlighted one that
                    // Enter and Indent take.
                    weak.update_if_live(app, [i](ChatPanel& p, ChatPanel::Cx& cx) { p.accept_mention(i, cx); });
                });
        if (i == menu->selected) row.bg(kit::color(app, "list.active.background")).selected();
        list.child(std::move(row));
    }
    // Added even when `position` is empty, so the hint about the keys stays in place and only the
    // count before it comes and goes.
    list.child(gui::div()
                   .id("mention-menu-hint")
                   .px(gui::rem(0.5))
                   .pt(gui::rem(0.25))
                   .text_size(gui::rem(0.75))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(position + std::string(mention_menu_hint)));
    return list;
}

}  // namespace agent
