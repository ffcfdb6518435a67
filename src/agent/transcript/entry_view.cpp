/*
 * Draws one row of the transcript from the chat's current state. transcript_rows gives the list a
 * callback that makes sure the row's reply view exists and then calls render_row, which maps the
 * row to its entries, picks a body by view mode and entry type, and adds the turn's header, footer
 * and working line where they belong. Elements are built anew on each call, so lasting state such
 * as folds, scroll positions and long-text boxes lives in the pane or the chat. Click handlers
 * keep an index or copied values and mostly weak handles, since the chat may change or close
 * before a click.
 */
#include "agent/transcript/entry_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/connection/supported_agents.h"
#include "agent/records/permission_request.h"
#include "agent/reply/reply.h"
#include "agent/setup_views/agent_icon.h"
#include "agent/transcript/asked_input.h"
#include "agent/transcript/attachment_tiles.h"
#include "agent/transcript/chat_document.h"
#include "agent/transcript/entry_parts.h"
#include "agent/transcript/review_card_view.h"
#include "agent/transcript/turn_changes.h"
#include "base/text.h"
#include "gui/entity_handler.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/looks.h"
#include "kit/theme.h"
#include "ui/copy_button.h"
#include "ui/images_safe/sources.h"
#include "ui/loader.h"

namespace agent::entry_view {

namespace {

using Thread = runtime::Entity<ChatThread>;
using WeakThread = runtime::WeakEntity<ChatThread>;
using Pane = runtime::Entity<TranscriptPane>;

bool blank_agent(const ThreadEntry& entry) {
    const auto* agent = std::get_if<AgentMessageEntry>(&entry);
    return agent && base::is_blank(agent->text);
}

// Disables the buttons that put files back, so that no restore can be started from them during a
// turn or while another restore is under way.
bool busy(const ChatThread& thread) { return thread.in_turn() || thread.phase() == TurnPhase::Restoring; }

QColor muted(const runtime::App& app) { return kit::color(app, "muted.foreground"); }

// The words of an entry's part, at their place in the chat.
gui::Element chat_words(const Pane& pane, std::size_t index, ChatPart part, std::string text, runtime::App& app) {
    // The source is built first because it needs text.size(), and the next statement moves the
    // text away.
    std::shared_ptr<const gui::TextSource> source =
        chat_text_source(pane.read(app).chat_document(), index, part, text.size());
    return gui::text(std::move(text)).text_source(std::move(source));
}

// The zero least width lets the text wrap inside a narrow flex row, and selectable() makes its
// words part of the chat's selection.
gui::Element chat_text(const Pane& pane, std::size_t index, ChatPart part, std::string text, runtime::App& app) {
    return gui::div().min_w(gui::px(0)).selectable().child(chat_words(pane, index, part, std::move(text), app));
}

// ----- Step bodies

gui::Element indented(gui::Element content, runtime::App& app) {
    return gui::div()
        .flex_col()
        .ml(gui::rem(0.3125))
        .pl(gui::rem(0.75))
        .border_l()
        .border_color(kit::color(app, "border"))
        .child(std::move(content));
}

gui::Element thought_body(const Pane& pane, std::size_t index, const ThoughtEntry& thought, gui::Window& window,
                          runtime::App& app) {
    gui::Element line =
        step_line(StepLine{.id = element_id("thought", index),
                           .leading = gui::svg("icons/brain.svg").size(gui::rem(0.875)).text_color(muted(app)),
                           .label = "Thinking",
                           .open = thought.expanded,
                           .expandable = true},
                  window, app);
    // The handler keeps the entry's index and a weak pane, not the thought itself, so it stays
    // valid after this element and the entry references are gone.
    line.on_click(gui::on_entity(pane.downgrade(),
                                 [index](TranscriptPane& p, TranscriptPane::Cx& cx) { p.toggle_entry(index, cx); }));
    gui::Element body = gui::div().flex_col().child(std::move(line));
    // for_each_chat_text tests the same flag. The two must agree, or a copy would include a folded
    // thought or leave out a visible one.
    if (thought.expanded)
        body.child(gui::div()
                       .id(element_id("thought-text", index))
                       .flex_col()
                       .ml(gui::rem(0.3125))
                       .my(gui::rem(0.25))
                       .pl(gui::rem(0.75))
                       .gap(gui::rem(0.25))
                       .border_l()
                       .border_color(kit::color(app, "border"))
                       .italic()
                       .text_xs()
                       .text_color(muted(app))
                       .child(chat_text(pane, index, ChatPart::Words, thought.text, app)));
    return body;
}

// A long text of an entry as rows, each read from the entry when drawn:
// `text_of` finds the text in the entry, none once it is gone.
// Each row stands at its place in the chat, the entry's `part`; a row
// drawn otherwise than it stands (`shown`) says where its bytes stand.
using ShownRow = std::string (*)(std::string_view, std::vector<gui::SourceMark>*, std::size_t);
// The pane keeps the box under `key`, so the division into rows and the list's position last from
// one draw to the next; the key must therefore be stable for the entry and differ from those of
// other long texts. With `from_end` the list is scrolled to its end when the box is first filled.
gui::Element long_text_rows(const Pane& pane, const std::string& key, std::string_view text, std::size_t index,
                            ChatPart part, const std::string& id, const std::string* (*text_of)(const ThreadEntry&),
                            gui::Window& window, runtime::App& app, ShownRow shown = nullptr, bool from_end = false) {
    const TranscriptPane& own = pane.read(app);
    std::shared_ptr<LongTextBox> box = own.long_text_box(key);
    // Has to be read before follow(), which brings the rows up to date with the text. At most one
    // row means the box has not yet been filled with a long text, so this is the moment to choose
    // where it opens.
    const bool first = box->rows.count() <= 1;
    box->follow(text);
    // A command's output opens at its newest lines, and follows them.
    if (first && from_end) box->list.scroll_to_end();
    // The callback runs later, when a row is drawn, so it holds no view of `text`, which may have
    // grown or moved by then. It finds the text again through the thread, the index and text_of.
    // The document is held weakly, so the callback does not keep it alive.
    LongTextRow row = [box, thread = own.thread(), document = std::weak_ptr(own.chat_document()), index, part, text_of,
                       shown](std::size_t at, runtime::App& a) {
        LongTextLine out;
        (void)thread.read_with(a, [&](const ChatThread& t) {
            const std::vector<ThreadEntry>& entries = t.entries();
            // The entry at this index may be gone or of another type by now; a null text leaves
            // the line empty.
            const std::string* whole = index < entries.size() ? text_of(entries[index]) : nullptr;
            if (!whole) return;
            const std::string_view row_text = box->rows.row(*whole, at);
            // row() returns a view into *whole, so the distance between the two data pointers is
            // the row's byte offset in the entry. A row that begins 9000 bytes in gets start 9000,
            // and its place in the chat counts from there.
            const auto start = std::size_t(row_text.data() - whole->data());
            if (shown) {
                // A row drawn in another form than it is stored has byte offsets of its own.
                // `shown` fills the marks with offsets counted from `start`, and the end is given
                // in stored bytes, as the drawn length would be too long.
                std::vector<gui::SourceMark> marks;
                out.text = shown(row_text, &marks, start);
                out.source = chat_text_source(document.lock(), index, part, std::move(marks), start + row_text.size());
                return;
            }
            out.text = std::string(row_text);
            out.source = chat_text_source(document.lock(), index, part, row_text.size(), start);
        });
        return out;
    };
    return long_text_box(window, id, *box, std::move(row), app);
}

// Returns a pointer into the entry, valid only while the thread is being read and unchanged. Null
// says that the entry is no longer a tool call.
const std::string* tool_output_of(const ThreadEntry& entry) {
    const auto* call = std::get_if<ToolCallEntry>(&entry);
    return call ? &call->tool.output : nullptr;
}

const std::string* user_text_of(const ThreadEntry& entry) {
    const auto* user = std::get_if<UserMessage>(&entry);
    return user ? &user->text : nullptr;
}

gui::Element tool_body(const ChatThread& shown, const Pane& pane, std::size_t index, const ToolEntry& tool,
                       gui::Window& window, runtime::App& app) {
    const bool details = has_details(tool);
    const std::string loader = element_id("tool-loader", index);
    gui::Element mark;
    // A subagent can still be at work after its own call has ended, so it gets the loader for as
    // long as subagent_busy says, but only during a turn. Once the turn is over the quiet span no
    // longer counts, and tool_status_icon goes by the call's own status.
    if (is_subagent(tool) && shown.in_turn() && subagent_busy(tool, app.now()))
        mark = ui::Loader{.id = loader}.render(window, app);
    else
        mark = tool_status_icon(tool, loader, window, app);
    gui::Element header = step_line(StepLine{.id = element_id("tool", index),
                                             .leading = std::move(mark),
                                             .label = tool_label(tool),
                                             .right_label = tool_right_label(tool),
                                             .open = tool.expanded && details,
                                             .expandable = details},
                                    window, app);
    // A call without details gets no handler, in line with `expandable` above, so it neither looks
    // nor acts like something to open.
    if (details)
        header.on_click(gui::on_entity(
            pane.downgrade(), [index](TranscriptPane& p, TranscriptPane::Cx& cx) { p.toggle_entry(index, cx); }));
    gui::Element column = gui::div().flex_col().child(std::move(header));
    // From here on the body is built. The early return keeps a folded call cheap, as its diffs,
    // pictures and output are not touched.
    if (!details || !tool.expanded) return column;

    gui::Element body = gui::div()
                            .flex_col()
                            .gap(gui::rem(0.25))
                            .ml(gui::rem(0.3125))
                            .my(gui::rem(0.25))
                            .pl(gui::rem(0.75))
                            .border_l()
                            .border_color(kit::color(app, "border"));
    // Each child's loader id joins the entry's index and the child's place: child 2 of entry 7 is
    // "tool-loader-7-2", which stays apart from the parent's "tool-loader-7".
    for (std::size_t i = 0; i < tool.children.size(); ++i)
        body.child(child_tool_row(tool.children[i], fmt::format("tool-loader-{}-{}", index, i), window, app));
    // Draws the same shortened words that for_each_chat_text offers under AgentWords. Drawing the
    // full text here would shift each selected byte by the length of the part left out.
    if (!base::is_blank(tool.agent_text))
        body.child(gui::div()
                       .text_xs()
                       .text_color(muted(app))
                       .child(chat_text(pane, index, ChatPart::AgentWords, last_words(tool.agent_text), app)));
    if (!tool.diffs.empty()) {
        gui::Element diffs =
            gui::div().flex_col().set(kit::bordered_look(app)).bg(kit::color(app, "background")).overflow_hidden();
        for (const FileDiff& diff : tool.diffs) diffs.child(diff_card(diff, tool.id, shown.spec().folder, window, app));
        body.child(std::move(diffs));
    }
    if (!tool.images.empty()) {
        gui::Element pictures = gui::div().flex_row().flex_wrap().gap(gui::rem(0.5));
        const auto* tiles = app.try_global<AttachmentTiles>();
        for (std::size_t i = 0; i < tool.images.size(); ++i) {
            const std::string id = fmt::format("tool-image-{}-{}", tool.id, i);
            // Both the global and its callback may be absent; then a plain picture is drawn, with
            // the tool's label as its tooltip. The id is the same either way.
            if (tiles && tiles->picture) {
                pictures.child(tiles->picture(window, id, tool_label(tool), tool.images[i]));
                continue;
            }
            pictures.child(ui::file_picture(window, tool.images[i])
                               .id(id)
                               .tooltip(tool_label(tool))
                               .max_w(gui::rem(10))
                               .max_h(gui::rem(10)));
        }
        body.child(std::move(pictures));
    }
    // Size is tested before blankness, so a very long output goes to the row list, where only the
    // rows asked for are read. A command's output starts at its end; that of other kinds starts at
    // the top.
    if (tool.output.size() > LongTextBox::plain_bytes) {
        body.child(long_text_rows(pane, fmt::format("tool-output/{}", tool.id), tool.output, index, ChatPart::Output,
                                  element_id("tool-output", index), &tool_output_of, window, app, nullptr,
                                  tool.kind == ToolKind::Execute));
    } else if (!base::is_blank(tool.output)) {
        gui::Element output = gui::div();
        // The pane may hold a scroll handle for this tool id. Tracking it ties the box to a
        // position that outlives this element, which is built anew with the row.
        if (auto scroll = pane.read(app).tool_output_scroll(tool.id)) output.track_scroll(*scroll);
        body.child(output.id(element_id("tool-output", index))
                       .py(gui::rem(0.5))
                       .px(gui::rem(0.75))
                       .max_h(gui::rem(22.5))
                       .flex_col()
                       .overflow_y_scroll()
                       .rounded(gui::px(kit::active_theme(app).radius))
                       .bg(faded(kit::color(app, "muted.background"), 0.4f))
                       .font_family(kit::active_theme(app).mono_font_family)
                       .text_xs()
                       .text_color(muted(app))
                       // Its own height, however tall, for the box to scroll.
                       .child(chat_text(pane, index, ChatPart::Output, tool.output, app).flex_none()));
    }
    return column.child(std::move(body));
}

// ----- Messages

gui::Element user_body(const ChatThread& shown, const Thread& thread, const Pane& pane, std::size_t index,
                       const UserMessage& user, gui::Window& window, runtime::App& app) {
    gui::Element column = gui::div().flex_col().items_end().gap(gui::rem(0.375)).w_full();
    gui::Element pictures = gui::div().flex_row().flex_wrap().justify_end().gap(gui::rem(0.375));
    gui::Element files = gui::div().flex_row().flex_wrap().justify_end().gap(gui::rem(0.25));
    bool any_picture = false;
    bool any_file = false;
    // Counts pictures only, while `at` counts all attachments. For a file followed by two images,
    // the chip gets place 0 and the pictures get the ids 0 and 1, so sent_chip can find its
    // attachment by `at` in the entry.
    std::size_t picture = 0;
    const auto* tiles = app.try_global<AttachmentTiles>();
    for (std::size_t at = 0; at < user.attachments.size(); ++at) {
        const AttachmentSummary& attachment = user.attachments[at];
        // The installed tiles come first, for pictures and for chips separately, and the plain
        // forms are the fallback. If just one of the two callbacks is set, the other kind of
        // attachment still draws.
        if (attachment.image && tiles && tiles->picture) {
            any_picture = true;
            pictures.child(tiles->picture(window, fmt::format("sent-image-{}-{}", index, picture++), attachment.label,
                                          *attachment.image));
        } else if (!attachment.image && tiles && tiles->sent_chip) {
            any_file = true;
            files.child(tiles->sent_chip(window, index, at, attachment));
        } else if (attachment.image) {
            any_picture = true;
            pictures.child(ui::file_picture(window, *attachment.image)
                               .id(fmt::format("sent-image-{}-{}", index, picture++))
                               .tooltip(attachment.label)
                               .max_w(gui::rem(8))
                               .max_h(gui::rem(8))
                               .rounded(gui::rem(0.375)));
        } else {
            any_file = true;
            files.child(gui::div()
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.25))
                            .px(gui::rem(0.5))
                            .py(gui::rem(0.125))
                            .rounded(gui::rem(0.375))
                            .border()
                            .border_color(kit::color(app, "border"))
                            .text_xs()
                            .child(gui::svg("icons/file.svg").size(gui::rem(0.75)).text_color(muted(app)))
                            .child(attachment.label));
        }
    }
    // The two rows are added only when filled, since an empty one would still take up a gap in the
    // column. Pictures come above files whatever order they were attached in.
    if (any_picture) column.child(std::move(pictures));
    if (any_file) column.child(std::move(files));
    // This limit has to match the one in for_each_chat_text. Above it the places count bytes of
    // the stored message, and typed_text supplies marks for each row; below it they count bytes of
    // the widened text, which is passed on whole. If the two sides differed, copies of indented
    // text would be shifted.
    if (user.text.size() > LongTextBox::plain_bytes) {
        // As long as a tool's output, pasted: rows, as the typed text would show.
        column.child(gui::div()
                         .id(fmt::format("user-text-{}", index))
                         .w(gui::fraction(0.85f))
                         .child(long_text_rows(pane, fmt::format("user-text/{}", index), user.text, index,
                                               ChatPart::Words, fmt::format("user-text-rows-{}", index), &user_text_of,
                                               window, app, &typed_text)));
    } else if (!user.text.empty())
        column.child(gui::div()
                         .max_w(gui::fraction(0.85f))
                         .py(gui::rem(0.5))
                         .px(gui::rem(0.875))
                         .rounded(gui::px(kit::active_theme(app).radius_lg))
                         .bg(kit::color(app, "muted.background"))
                         .text_sm()
                         // Shown as typed: nothing of it is read as Markdown.
                         .child(gui::div()
                                    .id(fmt::format("user-text-{}", index))
                                    .selectable()
                                    .child(chat_words(pane, index, ChatPart::Words, typed_text(user.text), app))));
    // Without a checkpoint there is nothing to go back to, so the message is returned without the
    // hover row and its button.
    if (!user.checkpoint) return column;

    // The handler copies the checkpoint and the text because `user` is a reference into the
    // entries and may not outlive this draw. The thread is held weakly; a click after the chat is
    // gone does nothing. The message text is passed on as the label of the restore.
    gui::Element restore = kit::button(window, element_id("restore-checkpoint", index))
                               .ghost()
                               .xsmall()
                               .icon("icons/undo-2.svg")
                               .label("Restore files")
                               .tooltip("Put the project's files back as they were before this message")
                               .disabled(busy(shown))
                               .on_click([weak = thread.downgrade(), checkpoint = *user.checkpoint, text = user.text](
                                             const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                                   auto live = weak.upgrade();
                                   if (live) confirm_restore(live, checkpoint, text, w, a);
                               });
    // The group name ties the button row to the whole message: it is hidden until the pointer is
    // anywhere over this element. The id carries the index, so each message is a separate element.
    return gui::div()
        .id(element_id("user-message", index))
        .group("user-message")
        .flex_col()
        .items_end()
        .gap(gui::rem(0.125))
        .w_full()
        .child(gui::div().w_full().child(std::move(column)))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .invisible()
                   .group_hover("user-message", gui::PaintStyle{}.visible())
                   .child(std::move(restore)));
}

gui::Element agent_body(const Pane& pane, const Thread& thread, std::size_t index, const AgentMessageEntry& agent,
                        gui::Window& window, runtime::App& app) {
    // A message of white space alone draws an empty element, without a copy button. entry_gap
    // gives it no space either, so it leaves no hole in the transcript.
    if (base::is_blank(agent.text)) return gui::div();
    // The list gives a message its view before drawing it; the text is the
    // fallback of a message drawn some other way.
    const std::optional<runtime::Entity<Reply>> reply = pane.read(app).reply_view(index);
    return gui::div()
        .id(element_id("agent-message", index))
        .group("agent-message")
        .flex_col()
        .gap(gui::rem(0.25))
        .child(reply ? gui::view(*reply) : chat_text(pane, index, ChatPart::Words, agent.text.str(), app))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .invisible()
                   .group_hover("agent-message", gui::PaintStyle{}.visible())
                   .child(ui::CopyButton{
                       .size = kit::Size::xsmall(),
                       .id = element_id("copy-message", index),
                       .tooltip = "Copy",
                       // Read when clicked: a reply that streams in is drawn
                       // at every piece and would be copied as often.
                       .value = [weak = thread.downgrade(), index](gui::Window&, runtime::App& a) -> std::string {
                           // The index was taken when the row was drawn, so both its bound and the
                           // entry's type are checked again at the click. If either no longer
                           // holds, or the chat has closed, an empty string is returned.
                           const auto live = weak.upgrade();
                           if (!live) return {};
                           const std::vector<ThreadEntry>& entries = live.read(a).entries();
                           const auto* message =
                               index < entries.size() ? std::get_if<AgentMessageEntry>(&entries[index]) : nullptr;
                           return message ? message->text.str() : std::string();
                       }}.render(window, app)));
}

// ----- Other entries

gui::Element restored_body(const ChatThread& shown, const Thread& thread, const Pane& pane, std::size_t index,
                           const RestoredEntry& restored, gui::Window& window, runtime::App& app) {
    gui::Element row = gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5))
                           .text_xs()
                           .text_color(muted(app))
                           .child(gui::svg("icons/undo-2.svg").size(gui::rem(0.75)).text_color(muted(app)))
                           .child(gui::div()
                                      .flex_1()
                                      .min_w(gui::px(0))
                                      .child(chat_text(pane, index, ChatPart::Words, restored.text, app)));
    // The button appears only when the restore left a checkpoint of its own. Undoing is an
    // ordinary restore to that checkpoint, with std::nullopt because no message belongs to it, and
    // it runs without the confirmation that confirm_restore asks for.
    if (restored.undo_checkpoint)
        row.child(kit::button(window, element_id("undo-restore", index))
                      .ghost()
                      .xsmall()
                      .label("Undo")
                      .tooltip("Put the files back as they were before the restore")
                      .disabled(busy(shown))
                      .on_click(gui::on_entity(thread.downgrade(),
                                               [undo = *restored.undo_checkpoint](ChatThread& t, ChatThread::Cx& cx) {
                                                   t.restore_checkpoint(undo, std::nullopt, cx);
                                               })));
    return row;
}

gui::Element plan_body(const PlanEntry& plan, gui::Window& window, runtime::App& app) {
    // With two completed items out of five the heading reads "2/5". The total counts only the
    // items the entry holds; those in left_out are reported in a line of their own below.
    const auto done = std::count_if(plan.items.begin(), plan.items.end(),
                                    [](const PlanItem& item) { return item.status == "completed"; });
    gui::Element card =
        gui::div()
            .flex_col()
            .gap(gui::rem(0.375))
            .py(gui::rem(0.625))
            .px(gui::rem(0.75))
            .set(kit::card_look(app))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .text_xs()
                       .font_medium()
                       .child(gui::svg("icons/list-todo.svg").size(gui::rem(0.875)))
                       .child("Plan")
                       .child(gui::div().text_color(muted(app)).child(fmt::format("{}/{}", done, plan.items.size()))));
    for (const PlanItem& item : plan.items) card.child(plan_item_row(item, window, app));
    if (plan.left_out > 0)
        card.child(gui::div().text_xs().text_color(muted(app)).child(left_out_note(plan.left_out, "step", "steps")));
    return card;
}

// Errors take the danger colour and an icon, other notices the muted colour alone. The words go
// through chat_text in both cases, so both can be selected.
gui::Element notice_body(const Pane& pane, std::size_t index, const NoticeEntry& notice, runtime::App& app) {
    const QColor colour = notice.is_error ? kit::color(app, "danger.background") : muted(app);
    gui::Element row = gui::div().flex_row().items_start().gap(gui::rem(0.5)).text_xs().text_color(colour);
    if (notice.is_error) row.child(gui::svg("icons/circle-alert.svg").size(gui::rem(0.875)).text_color(colour));
    return row.child(
        gui::div().flex_1().min_w(gui::px(0)).child(chat_text(pane, index, ChatPart::Words, notice.text, app)));
}

// The card takes its heading from the entry's title, or builds one from the agent's name. Only
// entry.text is drawn as chat text, which matches what for_each_chat_text offers for an error, so
// the heading is not part of a copied selection.
gui::Element sign_in_body(const ChatThread& shown, const Thread& thread, const Pane& pane, std::size_t index,
                          const ErrorEntry& entry, gui::Window& window, runtime::App& app) {
    const QColor warning = kit::color(app, "warning.background");
    gui::Element card =
        gui::div()
            .flex_col()
            .gap(gui::rem(0.5))
            .p(gui::rem(0.75))
            .rounded(gui::px(kit::active_theme(app).radius_lg))
            .border()
            .border_color(faded(warning, 0.6f))
            .bg(faded(warning, 0.06f))
            .child(
                gui::div()
                    .flex_row()
                    .items_center()
                    .gap(gui::rem(0.5))
                    .text_sm()
                    .font_medium()
                    .child(gui::svg("icons/key-round.svg").size(gui::rem(0.875)).text_color(warning))
                    .child(entry.title ? *entry.title : fmt::format("Sign in to {}", shown.agent().info.display_name)));
    card.child(
        gui::div().text_xs().text_color(muted(app)).child(chat_text(pane, index, ChatPart::Words, entry.text, app)));
    return card.child(sign_in_buttons(thread, entry.sign_in_methods, index, window, app));
}

gui::Element permission_body(const Pane& pane, std::size_t index, const PermissionEntry& entry, gui::Window& window,
                             runtime::App& app) {
    // The entry holds its request through a base type. One that is not a PermissionQuestionHandle
    // has no entity to draw from, so it gets an empty element, just as for_each_chat_text offers
    // no text for it.
    const auto* handle = dynamic_cast<const PermissionQuestionHandle*>(entry.request.get());
    if (!handle) return gui::div();
    return asked_input_card(handle->entity(), window, app, pane.read(app).reply_view(index),
                            {pane.read(app).chat_document(), index});
}

gui::Element own_body(const ChatThread& shown, const Thread& thread, const Pane& pane, std::size_t index,
                      gui::Window& window, runtime::App& app) {
    const ThreadEntry& entry = shown.entries()[index];
    // Picks the body at compile time by the type held in the entry. The last `else` takes whatever
    // has no branch above and passes it to review_card_view, so a new entry type needs its own
    // branch before it. An error that has given way becomes an empty element.
    return std::visit(
        [&](const auto& e) -> gui::Element {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UserMessage>)
                return user_body(shown, thread, pane, index, e, window, app);
            else if constexpr (std::is_same_v<E, AgentMessageEntry>)
                return agent_body(pane, thread, index, e, window, app);
            else if constexpr (std::is_same_v<E, RestoredEntry>)
                return restored_body(shown, thread, pane, index, e, window, app);
            else if constexpr (std::is_same_v<E, ThoughtEntry>)
                return thought_body(pane, index, e, window, app);
            else if constexpr (std::is_same_v<E, ToolCallEntry>)
                return tool_body(shown, pane, index, e.tool, window, app);
            else if constexpr (std::is_same_v<E, PlanEntry>)
                return plan_body(e, window, app);
            else if constexpr (std::is_same_v<E, PermissionEntry>)
                return permission_body(pane, index, e, window, app);
            else if constexpr (std::is_same_v<E, NoticeEntry>)
                return notice_body(pane, index, e, app);
            else if constexpr (std::is_same_v<E, ErrorEntry>)
                return e.given_way ? gui::div() : sign_in_body(shown, thread, pane, index, e, window, app);
            else
                return gui::div().pt(gui::rem(0.5)).child(review_card_view(thread, index, e, window, app));
        },
        entry);
}

// The header of a folded run of tool calls, on the row of its first entry.
gui::Element run_header(const ChatThread& shown, const Pane& pane, std::pair<std::size_t, std::size_t> run, bool open,
                        gui::Window& window, runtime::App& app) {
    // Kept by the chat as its calls come: a run of thousands costs one.
    const RunTally tally = shown.tool_group_tally(run);
    // Stays null when no call is running. The tally gives an entry's index, which is checked
    // against the entries and for its type before the pointer is taken; the pointer is used only
    // within this function.
    const ToolEntry* running = nullptr;
    if (tally.running && *tally.running < shown.entries().size())
        if (const auto* call = std::get_if<ToolCallEntry>(&shown.entries()[*tally.running])) running = &call->tool;
    StepLine line{.id = element_id("run", run.first), .open = open, .expandable = true};
    // Set before the choice below, so failures show beside a running call's name as well as beside
    // the finished summary.
    if (tally.failed > 0) line.right_label = fmt::format("{} failed", tally.failed);
    // While a call runs, its name replaces the summary: "Running read file" instead of "Read 3
    // files". The counts come back once no call is running.
    if (running) {
        line.leading = ui::Loader{.id = element_id("run-loader", run.first)}.render(window, app);
        line.label = "Running " + tool_label(*running);
    } else {
        line.leading = gui::svg("icons/layers.svg").size(gui::rem(0.875)).text_color(kit::color(app, "link"));
        line.label = run_summary(tally);
    }
    gui::Element header = step_line(std::move(line), window, app);
    // The run is identified by its first entry, which stays the same while calls are added at its
    // end. Capturing the end as well would leave the handler with a range that soon goes stale.
    const std::size_t first = run.first;
    header.on_click(gui::on_entity(pane.downgrade(),
                                   [first](TranscriptPane& p, TranscriptPane::Cx& cx) { p.toggle_run(first, cx); }));
    return header;
}

// ----- Under the last entry of a turn

std::optional<gui::Element> turn_footer(const ChatThread& shown, const Thread& thread, std::size_t index,
                                        gui::Window& window, runtime::App& app) {
    const auto& entries = shown.entries();
    // Kept by the chat as its entries come: drawing it walks none of them.
    const auto [start, summary] = shown.turn_changes(index);
    // A turn that changed no files has no footer at all, so render_row adds nothing for it.
    if (summary.files == 0) return std::nullopt;
    // The text serves as the footer's words and, captured below, as the title given to
    // open_turn_changes: one file gives "Changed 1 file", three give "Changed 3 files".
    const std::string changed = fmt::format("Changed {} file{}", summary.files, summary.files == 1 ? "" : "s");
    gui::Element row =
        gui::div()
            .id(element_id("turn-footer", index))
            .flex_row()
            .items_center()
            .pt(gui::rem(0.5))
            .gap(gui::rem(0.5))
            .text_xs()
            .text_color(muted(app))
            .child(changed)
            .child(
                gui::div().text_color(kit::color(app, "success.background")).child(fmt::format("+{}", summary.added)))
            .child(gui::div()
                       .text_color(kit::color(app, "danger.background"))
                       .child(fmt::format("\u2212{}", summary.removed)))
            .child(gui::div().flex_1());
    row.child(kit::button(window, element_id("turn-review", index))
                  .ghost()
                  .xsmall()
                  .label("Review changes")
                  .on_click([weak = thread.downgrade(), changed, start, index](const gui::ClickEvent&, gui::Window& w,
                                                                               runtime::App& a) {
                      if (auto live = weak.upgrade()) open_turn_changes(changed, live, start, index, w, a);
                  }));
    // `start` is the turn's first entry after the user's message, so the message stands at start -
    // 1; with start 5 it is entry 4. A start of 0 means that no message opened the turn, and there
    // is no checkpoint to offer. std::get throws if that entry is anything but a UserMessage, so
    // turn_changes has to keep to this.
    if (start > 0) {
        const auto& opening = std::get<UserMessage>(entries[start - 1]);
        if (opening.checkpoint)
            row.child(kit::button(window, element_id("turn-undo", index))
                          .ghost()
                          .xsmall()
                          .label("Undo turn")
                          .tooltip("Put the files back as they were before this turn")
                          .disabled(busy(shown))
                          .on_click([weak = thread.downgrade(), checkpoint = *opening.checkpoint, text = opening.text](
                                        const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                              if (auto live = weak.upgrade()) confirm_restore(live, checkpoint, text, w, a);
                          }));
    }
    return row;
}

// The line is worked out afresh from app.now() on each draw, so the elapsed time moves on only
// when the row is drawn again.
gui::Element working_line(const ChatThread& shown, gui::Window& window, runtime::App& app) {
    return gui::div()
        .flex_row()
        .items_center()
        .pt(gui::rem(0.75))
        .gap(gui::rem(0.5))
        .text_xs()
        .text_color(muted(app))
        .child(ui::Loader{.id = "agent-working-loader"}.render(window, app))
        .child(gui::shimmer_text(working_text(shown, app.now(), app))
                   .id("agent-working")
                   .min_w(gui::px(0))
                   .whitespace_nowrap()
                   .truncate());
}

}  // namespace

std::shared_ptr<const TranscriptRowRenderer> transcript_rows(runtime::WeakEntity<TranscriptPane> pane) {
    return std::make_shared<const TranscriptRowRenderer>([weak = std::move(pane)](std::size_t row, gui::Window& window,
                                                                                  runtime::App& app) -> gui::Element {
        // The renderer holds the pane weakly, so it does not keep a closed pane alive; a late call
        // then gets an empty element.
        auto live = weak.upgrade();
        if (!live) return gui::div();
        // Read in a statement of its own, before the update that needs it. ensure_reply_view must
        // run ahead of render_row, because agent_body and permission_body only look up the reply
        // view and do not create one. The frame number and window id tell the pane when and where
        // the view was needed.
        const std::size_t first = live.read(app).rows().entries_of(row).first;
        live.update(app, [first, frame = window.frame_number(), id = window.id()](
                             TranscriptPane& p, TranscriptPane::Cx& cx) { p.ensure_reply_view(first, frame, cx, id); });
        return render_row(live, row, window, app);
    });
}

// Gives the space above an entry in pixels, before density is applied. The tests go from the
// strongest rule to the weakest, so a user message gets 20 whatever stands before it. Two calls
// with a blank message between them get 0 and then 1, the same total as two calls in direct
// succession.
float entry_gap(const std::vector<ThreadEntry>& entries, std::size_t index) {
    if (index == 0 || index >= entries.size()) return 0;
    const ThreadEntry& entry = entries[index];
    const ThreadEntry& before = entries[index - 1];
    if (std::holds_alternative<UserMessage>(entry)) return 20;
    if (blank_agent(entry)) return 0;
    if (std::holds_alternative<UserMessage>(before)) return 4;
    const bool like = tool_like(entry);
    // Steps stay close together at 1 pixel, a change between a step and prose gets 8, and prose
    // after prose gets 10.
    if (like && (tool_like(before) || blank_agent(before))) return 1;
    if (!like && tool_like(before)) return 8;
    return like ? 8 : 10;
}

float density_factor(theme::Density density) {
    switch (density) {
        case theme::Density::Compact:
            return 0.85f;
        case theme::Density::Comfortable:
            break;
        case theme::Density::Spacious:
            return 1.15f;
    }
    return 1.0f;
}

// An empty result means no greatest width, so the caller leaves max_w unset and the entry fills
// the row. Otherwise the value is in rem and grows with the root text size.
std::optional<float> chat_width_rem(theme::ChatWidth width) {
    switch (width) {
        case theme::ChatWidth::Comfortable:
            break;
        case theme::ChatWidth::Wide:
            return 62.5f;
        case theme::ChatWidth::Full:
            return std::nullopt;
    }
    return 47.5f;
}

// Holds for the first entry that is not the user's: at index 0, or straight after a user message.
// An index past the end is answered with no, so callers need no check.
bool starts_agent_turn(const std::vector<ThreadEntry>& entries, std::size_t index) {
    if (index >= entries.size() || std::holds_alternative<UserMessage>(entries[index])) return false;
    return index == 0 || std::holds_alternative<UserMessage>(entries[index - 1]);
}

bool closes_turn(const std::vector<ThreadEntry>& entries, std::size_t index, bool turn_running) {
    if (index >= entries.size()) return false;
    // The last entry closes its turn only once the turn has ended, as more entries may still
    // follow. Before that the footer is held back, and render_row draws the working line in its
    // place.
    if (index + 1 == entries.size()) return !turn_running;
    return std::holds_alternative<UserMessage>(entries[index + 1]);
}

gui::Element render_row(const Pane& pane, std::size_t row, gui::Window& window, runtime::App& app) {
    const TranscriptPane& look = pane.read(app);
    const Thread thread = look.thread().upgrade();
    if (!thread) return gui::div();
    const ChatThread& shown = thread.read(app);
    const auto& entries = shown.entries();
    const TranscriptRowMap& rows = look.rows();
    const auto [first, end] = rows.entries_of(row);
    // The list may ask for a row that no longer matches the entries. The check also guards the
    // subtraction in the next statement from wrapping when there are no entries.
    if (first >= entries.size() || end <= first) return gui::div();
    // A folded run's row draws its header, and what its first entry starts
    // and its last one closes.
    const std::size_t index = std::min(end, entries.size()) - 1;
    // `first` supplies the row's content and its header, `index` its end. A folded run of entries
    // 5 to 11 has first 5 and index 11; a row of one entry has both equal, which is how the code
    // below tells the two apart.
    const ThreadEntry& entry = entries[first];
    // A sign-in card that gave way draws nothing, not even its turn's header.
    if (const auto* card = std::get_if<ErrorEntry>(&entry); card && card->given_way && index == first)
        return gui::div();

    gui::Element body;
    bool hidden = false;
    switch (look.view_mode()) {
        case ChatViewMode::Normal:
            // Three cases: a row that covers several entries is a folded run and draws its header
            // alone; the first row of an open run draws the header above its own body; a later row
            // of that run draws just its indented body.
            if (const auto run = rows.run_at(first)) {
                const std::pair range{run->first, run->end};
                if (index > first) {
                    body = gui::div().flex_col().child(run_header(shown, pane, range, false, window, app));
                } else if (first == run->first) {
                    body = gui::div().flex_col().child(run_header(shown, pane, range, true, window, app));
                    body.child(indented(own_body(shown, thread, pane, first, window, app), app));
                } else {
                    body = indented(own_body(shown, thread, pane, first, window, app), app);
                }
                break;
            }
            body = own_body(shown, thread, pane, first, window, app);
            break;
        case ChatViewMode::Summary:
            // A hidden step still passes on to the code below, because it may be the entry on
            // which the turn's header, footer or working line has to hang.
            if (tool_like(entry)) {
                hidden = true;
                break;
            }
            body = own_body(shown, thread, pane, first, window, app);
            break;
        case ChatViewMode::Detailed:
            body = own_body(shown, thread, pane, first, window, app);
            break;
    }

    const bool last = index + 1 == entries.size();
    // A call the summary hides draws nothing of its own: one empty node, as
    // a turn of many thousands is drawn at every frame.
    if (hidden && !last && !starts_agent_turn(entries, first) && !closes_turn(entries, index, shown.in_turn()))
        return gui::div();
    // A hidden step that got this far carries only its turn's header, footer or working line, so
    // it has no gap of its own.
    const theme::Preferences preferences = theme::preferences(app);
    const float gap = hidden ? 0.0f : entry_gap(entries, first) * density_factor(preferences.density);

    // The entry's width is the row's: a least width of its own would be
    // its every text's widest word, which would shape each new piece of a
    // streaming reply once more, for a width that never decides anything.
    gui::Element frame =
        gui::div().id(element_id("entry", first)).flex_col().w_full().min_w(gui::px(0)).px(gui::rem(1.5));
    if (const auto width = chat_width_rem(preferences.chat_width)) frame.max_w(gui::rem(*width));
    // Uses `first`, while the footer further down uses `index`: a folded run opens a turn with its
    // first entry and closes it with its last.
    if (starts_agent_turn(entries, first)) {
        frame.pt(gui::rem(1));
        gui::Element header = gui::div()
                                  .id(element_id("agent-turn-header", first))
                                  .flex_row()
                                  .items_center()
                                  .gap(gui::rem(0.5))
                                  .pb(gui::rem(0.25));
        // An agent missing from the supported ones gets no icon; its display name is drawn in any
        // case.
        if (const SupportedAgent* agent = supported_agent(shown.agent_id())) header.child(agent_icon(*agent, 1.125f));
        header.child(gui::div().text_xs().font_medium().text_color(muted(app)).child(shown.agent().info.display_name));
        frame.child(std::move(header));
    }
    // Gaps are given in pixels at a root size of 16 and converted to rem here, so they scale with
    // the text. A gap of 20 at compact density is 20 × 0.85 = 17, or 1.0625 rem.
    gui::Element block = gui::div().flex_col().w_full().pt(gui::rem(gap / 16.0f));
    if (body) block.child(std::move(body));
    frame.child(std::move(block));
    if (closes_turn(entries, index, shown.in_turn()))
        if (auto footer = turn_footer(shown, thread, index, window, app)) frame.child(std::move(*footer));
    // The working line belongs to the chat's last row, beneath whatever that row draws.
    // closes_turn is false for the last entry during a turn, so the footer and this line never
    // appear together.
    if (last && shown.in_turn()) frame.child(working_line(shown, window, app));
    if (last) frame.pb(gui::rem(1));
    return gui::div().w_full().flex_row().justify_center().child(std::move(frame));
}

// 59 gives "59s", 75 gives "1m 15s" and 3600 gives "60m 00s", as minutes do not roll over into
// hours. The seconds are padded to two digits once there are minutes.
std::string elapsed_text(std::chrono::seconds elapsed) {
    const auto s = elapsed.count();
    if (s < 60) return fmt::format("{}s", s);
    return fmt::format("{}m {:02}s", s / 60, s % 60);
}

std::optional<Activity> current_activity(const ChatThread& thread, runtime::Instant now) {
    if (!thread.in_turn()) return std::nullopt;
    Activity activity;
    // A start later than `now` is left out, so the elapsed time is never negative; working_text
    // then shows 0 seconds.
    if (const auto started = thread.turn().state.started_at(); started && *started <= now)
        activity.elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *started);
    activity.label = thread.current_activity();
    return activity;
}

std::optional<std::string> pending_question(const ChatThread& thread, const runtime::App& app) {
    const auto& requests = thread.permission_requests();
    // Walks from the back, so of several waiting requests the one added last gives the title.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->read(app).pending()) return it->read(app).title;
    return std::nullopt;
}

std::string working_text(const ChatThread& thread, runtime::Instant now, const runtime::App& app) {
    const std::string& name = thread.agent().info.display_name;
    const std::optional<Activity> activity = current_activity(thread, now);
    const std::string elapsed =
        elapsed_text(activity && activity->elapsed ? *activity->elapsed : std::chrono::seconds(0));
    // An unanswered stop takes precedence over the other texts, but only from 3 seconds on, which
    // gives the agent time to end by itself. Until then the usual line stays.
    if (const auto stop = thread.turn().state.stop_requested_at(); stop && now - *stop >= std::chrono::seconds(3))
        return fmt::format("{} has not stopped \u00b7 press Stop again to end its process", name);
    // Only the presence of a question matters here; its title is not part of the line.
    if (pending_question(thread, app)) return fmt::format("{} is waiting for your answer \u00b7 {}", name, elapsed);
    std::string text = thread.agent_turn() ? fmt::format("{} is carrying on by itself \u00b7 {}", name, elapsed)
                                           : fmt::format("{} is working \u00b7 {}", name, elapsed);
    // The label comes last, giving for example "Helper is working · 1m 05s · Reading". The
    // truncated line that shows this text then loses the label before it loses the elapsed time.
    if (activity && activity->label) text += " \u00b7 " + *activity->label;
    return text;
}

// Nothing is restored until the dialog is confirmed. Unlike the buttons that lead here, on_confirm
// holds the thread strongly, so the chat stays alive for as long as the dialog keeps the callback.
// The checkpoint and label are taken by value and moved into it, as they have to outlive this
// call.
void confirm_restore(const Thread& thread, std::string checkpoint, std::string label, gui::Window& window,
                     runtime::App&) {
    kit::confirm(window,
                 {.id = "restore-files",
                  .title = "Restore files?",
                  .message = "Files changed since this message go back to how they were, and files created since are "
                             "removed. Git history, staged changes and branches are not touched. You can undo it.",
                  .confirm_label = "Restore files",
                  .on_confirm = [thread, checkpoint = std::move(checkpoint), label = std::move(label)](
                                    gui::Window&, runtime::App& app) {
                      thread.update(
                          app, [&](ChatThread& t, ChatThread::Cx& cx) { t.restore_checkpoint(checkpoint, label, cx); });
                  }});
}

gui::Element sign_in_buttons(const Thread& thread, const std::vector<SignInMethod>& methods, std::size_t index,
                             gui::Window& window, runtime::App&) {
    gui::Element row = gui::div().flex_row().flex_wrap().gap(gui::rem(0.5));
    for (std::size_t i = 0; i < methods.size(); ++i) {
        // The id joins entry and method: entry 3 with its second method gives 8 × 3 + 1,
        // "sign-in-25". Ids stay distinct across cards as long as a card offers no more than eight
        // methods.
        kit::Button button = kit::button(window, element_id("sign-in", 8 * index + i)).small().label(methods[i].name);
        // The first method is drawn as the main choice, so the order of `methods` matters to what
        // the user sees.
        if (i == 0)
            button.primary();
        else
            button.outline();
        // The handler takes its own copy of the method, because `methods` belongs to an entry that
        // may change before the click.
        row.child(button.on_click(gui::on_entity(
            thread.downgrade(), [method = methods[i]](ChatThread& t, ChatThread::Cx& cx) { t.sign_in(method, cx); })));
    }
    return row;
}

}  // namespace agent::entry_view
