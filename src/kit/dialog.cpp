/*
 * Builds modal dialogs and puts them on the window. confirm() and prompt() both describe their
 * dialog as a Dialog and hand it to open_dialog(), which wraps it in a content builder and passes
 * the window its options. A prompt also has a state shared by its body, its callbacks and a
 * running action. Its text goes through take_prompt_text(), which checks it and then either starts
 * the action or closes the dialog and passes the text on. The dialog's number is known only after
 * opening, so handlers read it when they run.
 */
#include "kit/dialog.h"

#include <memory>

#include "gui/input.h"
#include "kit/notification.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace kit {

// The full-size limits on width and height keep the card from growing past the space it is given,
// whatever width the caller asks for.
gui::Element dialog_card(const runtime::App& app, gui::Length width) {
    const theme::AppliedTheme& theme = active_theme(app);
    gui::Element card = gui::div()
                            .flex_col()
                            .gap(gui::rem(0.75f))
                            .w(width)
                            .max_w(gui::fraction(1.0f))
                            .max_h(gui::fraction(1.0f))
                            .p(gui::rem(1))
                            .bg(color(app, "background"))
                            .text_color(color(app, "foreground"))
                            .border(1)
                            .border_color(color(app, "border"))
                            .rounded(gui::px(theme.radius_lg))
                            .text_sm();
    if (theme.shadow) card.shadow(gui::BoxShadow{QColor(0, 0, 0, 70), QPointF(0, 8), 28, 0});
    return card;
}

std::uint64_t open_dialog(gui::Window& window, Dialog dialog) {
    // The buttons close the dialog they are in, whose number is known once
    // it is open; the content is only built after that.
    auto number = std::make_shared<std::uint64_t>(0);
    // The content builder and the click handlers outlive this call, so they share one Dialog on
    // the heap. Nothing changes it after this point.
    auto shared = std::make_shared<Dialog>(std::move(dialog));
    gui::OverlayBuilder content = [number, shared](gui::Window& w, runtime::App& app) -> gui::Element {
        const Dialog& d = *shared;
        gui::Element card = dialog_card(app, d.fit_width ? d.fit_width(w) : d.width.value_or(gui::rem(28)));
        // A dialog with neither title nor close button gets no head at all, so the card's gap does
        // not leave an empty strip above the body.
        if (!d.title.empty() || d.close_button) {
            gui::Element head = gui::div().flex_row().items_center().gap(gui::rem(0.5f));
            gui::Element title = gui::div().id(d.id + "-title").text_base().font_semibold().child(d.title);
            if (d.title_extra) {
                head.child(gui::div()
                               .flex_row()
                               .items_baseline()
                               .gap(gui::rem(0.5f))
                               .grow()
                               .min_w(gui::px(0))
                               .child(std::move(title))
                               .child(d.title_extra(w, app)));
            } else {
                // The title takes up the free space even when it is empty, which keeps the close
                // button at the far end. The zero minimum width lets a long title shrink instead
                // of pushing the button out.
                head.child(std::move(title).grow().min_w(gui::px(0)));
            }
            if (d.close_button) {
                head.child(icon_button(w, d.id + "-close", "icons/close.svg")
                               .small()
                               .tooltip("Close")
                               .on_click([number, shared](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                                   // The dialog closes before the callback runs, so a callback
                                   // that opens another dialog does not have it closed in place of
                                   // this one.
                                   w.close_dialog(*number);
                                   if (shared->on_cancel) shared->on_cancel(w, app);
                               }));
            }
            card.child(std::move(head));
        }
        // The body is the part of the card that gives way: with a zero minimum height and its own
        // scrolling, a long content scrolls while the head and the buttons stay in view.
        if (d.body)
            card.child(gui::div()
                           .id(d.id + "-body")
                           .flex_col()
                           .min_h(gui::px(0))
                           .overflow_y_scroll()
                           .text_color(color(app, "muted.foreground"))
                           .child(d.body(w, app)));
        if (!d.buttons.empty()) {
            // Buttons that do not fit side by side in a narrow window go on
            // a second line rather than out of the card.
            gui::Element foot = gui::div().flex_row().flex_wrap().justify_end().gap(gui::rem(0.5f)).pt(gui::rem(0.25f));
            for (std::size_t i = 0; i < d.buttons.size(); ++i) {
                const DialogButton& b = d.buttons[i];
                Button shown = button(w, b.id).label(b.label).variant(b.variant);
                if (!b.icon.isEmpty()) shown.icon(b.icon);
                if (b.focus) shown.track_focus(*b.focus);
                // The handler captures the index and the shared Dialog rather than the loop's
                // reference. The button list is not changed after opening, so the index stays
                // valid.
                shown.on_click([number, shared, i](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                    const DialogButton& pressed = shared->buttons[i];
                    if (!pressed.keeps_open) w.close_dialog(*number);
                    if (pressed.on_click) pressed.on_click(w, app);
                });
                foot.child(std::move(shown));
            }
            card.child(std::move(foot));
        }
        return card;
    };
    *number = window.open_dialog(std::move(content), {.id = shared->id,
                                                      .on_confirm = shared->on_confirm,
                                                      .on_cancel = shared->on_cancel,
                                                      .close_on_backdrop = shared->close_on_backdrop,
                                                      .initial_focus = shared->initial_focus,
                                                      .own_size = static_cast<bool>(shared->fit_width)});
    return *number;
}

std::uint64_t confirm(gui::Window& window, Confirmation c) {
    // Copied out because the body's builder runs again for later frames, long after the
    // confirmation passed in is gone.
    const std::string message = c.message;
    // Each handle is given both to its button and, for the default one, to initial_focus. Using
    // the same handle in both places is what makes the first focus land on that button.
    const gui::FocusHandle cancel_focus;
    const gui::FocusHandle confirm_focus;
    // This choice steers two settings that must agree. With Default::Cancel the focus starts on
    // the cancel button and the dialog's on_confirm is the caller's on_cancel, so Enter cancels by
    // either path.
    const bool cancels = c.default_button == Confirmation::Default::Cancel;
    return open_dialog(
        window,
        Dialog{.id = c.id,
               .title = std::move(c.title),
               .body = message.empty() ? gui::OverlayBuilder{}
                                       : gui::OverlayBuilder([message](gui::Window&, runtime::App&) {
                                             return gui::div().child(message);
                                         }),
               .width = gui::rem(24),
               .buttons =
                   {{.id = c.id + "-cancel", .label = c.cancel_label, .on_click = c.on_cancel, .focus = cancel_focus},
                    {.id = c.id + "-confirm",
                     .label = c.confirm_label,
                     .variant = c.danger ? ButtonVariant::Danger : ButtonVariant::Primary,
                     .on_click = c.on_confirm,
                     .focus = confirm_focus}},
               .close_button = false,
               .on_confirm = cancels ? c.on_cancel : c.on_confirm,
               .on_cancel = c.on_cancel,
               .initial_focus = cancels ? cancel_focus : confirm_focus});
}

namespace {

// What a prompt keeps between frames. The body's builder holds it strongly and so keeps it alive
// with the dialog's content, and a running action holds it too. The button and cancel callbacks
// hold it weakly and do nothing once it is gone.
struct PromptState {
    Prompt prompt;
    gui::TextInput input;
    // The message under the field, from a refused check or a failed action. It is cleared when the
    // next action starts.
    std::optional<std::string> error;
    std::uint64_t dialog = 0;
    // The action runs; a second Enter waits for it.
    bool acting = false;
    // Cancelled by the user: an action's answer comes too late for it.
    bool closed = false;
};

// Runs the prompt's action and answers the dialog when it ends.
void run_prompt_action(const std::shared_ptr<PromptState>& state, std::string text, gui::Window& window,
                       runtime::App& app) {
    // Set before act is called, so that take_prompt_text() turns away any further Enter until the
    // answer has come.
    state->acting = true;
    state->error.reset();
    window.request_frame();
    runtime::Task<PromptAnswer> action = state->prompt.act(std::move(text), window, app);
    app.spawn([state, action = std::move(action),
               win = window.weak_handle()](runtime::App& app) mutable -> runtime::Task<void> {
           PromptAnswer answer = co_await std::move(action);
           // Cleared before any of the early returns below, so that after a failure the mended
           // text can be sent again.
           state->acting = false;
           auto alive = win.lock();
           // The window may close while the action runs, so the task holds it weakly. In that case
           // neither the failure is shown nor the follow-up run.
           if (!alive || !*alive) co_return;
           gui::Window& shown = **alive;
           // This case must come before the plain failure: with the dialog cancelled, there is no
           // field left to show the message under, so it becomes a notification.
           if (answer.failure && state->closed) {
               notify(shown, Notification{.message = *answer.failure, .kind = gui::NotificationKind::Error});
               co_return;
           }
           if (answer.failure) {
               state->error = std::move(answer.failure);
               shown.request_frame();
               co_return;
           }
           // A success after a cancel skips the closing, since the dialog is already gone, but
           // still runs the follow-up: the action did take place.
           if (!state->closed) shown.close_dialog(state->dialog);
           if (answer.then) answer.then(shown, app);
       })
        .detach();
}

// Enter and the confirm button both come here; a refused text leaves the
// dialog open, so that the typed text can be mended rather than retyped.
void take_prompt_text(const std::shared_ptr<PromptState>& state, gui::Window& window, runtime::App& app) {
    if (state->acting) return;
    // Read once, so the check and the action get the same text even if the user goes on typing
    // while the action runs.
    std::string text = state->input.text();
    if (state->prompt.check) {
        if (std::optional<std::string> refused = state->prompt.check(text, app)) {
            state->error = std::move(refused);
            window.request_frame();
            return;
        }
    }
    // An action takes precedence: when a prompt has both act and on_confirm, on_confirm is not
    // called.
    if (state->prompt.act) {
        run_prompt_action(state, std::move(text), window, app);
        return;
    }
    window.close_dialog(state->dialog);
    if (state->prompt.on_confirm) state->prompt.on_confirm(std::move(text), window, app);
}

}  // namespace

std::uint64_t prompt(gui::Window& window, Prompt p) {
    auto state = std::make_shared<PromptState>();
    state->input = gui::TextInput(gui::TextInputOptions{.placeholder = p.placeholder});
    // The text is set before it is selected, as selecting first would not cover it. Both come
    // before p is moved into the state, after which p.text may no longer be read.
    state->input.model().set_text(p.text);
    state->input.model().select_all();
    state->prompt = std::move(p);
    const Prompt& shown = state->prompt;
    // Serves the cancel button as well as the dialog's own on_cancel. Marking the state as closed
    // is how an action still running learns that its dialog is gone.
    gui::OverlayCallback cancelled = [weak = std::weak_ptr<PromptState>(state)](gui::Window& w, runtime::App& app) {
        auto s = weak.lock();
        if (!s) return;
        s->closed = true;
        if (s->prompt.on_cancel) s->prompt.on_cancel(w, app);
    };
    state->dialog = open_dialog(
        window, Dialog{.id = shown.id,
                       .title = shown.title,
                       .body = [state](gui::Window& w, runtime::App& app) -> gui::Element {
                           gui::Element body =
                               gui::div()
                                   .flex_col()
                                   .gap(gui::rem(0.5f))
                                   .on_action<gui::menu::Confirm>(
                                       [state](const gui::menu::Confirm&, gui::Window& w, runtime::App& app) {
                                           // The dialog's own on_confirm is left unset, so Enter
                                           // is handled here, where a refused text can leave the
                                           // dialog open.
                                           take_prompt_text(state, w, app);
                                       })
                                   .child(text_field(w, state->prompt.id + "-field", state->input).build());
                           if (state->error)
                               body.child(gui::div()
                                              .id(state->prompt.id + "-error")
                                              .text_xs()
                                              .text_color(color(app, "danger.background"))
                                              .role(gui::AccessRole::Alert)
                                              .child(*state->error));
                           return body;
                       },
                       .width = shown.width.value_or(gui::rem(24)),
                       .buttons = {{.id = shown.id + "-cancel", .label = shown.cancel_label, .on_click = cancelled},
                                   {.id = shown.id + "-confirm",
                                    .label = shown.confirm_label,
                                    .variant = ButtonVariant::Primary,
                                    .on_click =
                                        [weak = std::weak_ptr<PromptState>(state)](gui::Window& w, runtime::App& app) {
                                            // The button is marked keeps_open because
                                            // open_dialog() would otherwise close the dialog
                                            // before the text is checked. take_prompt_text() or
                                            // the finished action closes it instead.
                                            if (auto s = weak.lock()) take_prompt_text(s, w, app);
                                        },
                                    .keeps_open = true}},
                       .close_button = false,
                       .on_cancel = cancelled,
                       .initial_focus = state->input.focus_handle()});
    return state->dialog;
}

}  // namespace kit
