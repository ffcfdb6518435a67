/*
 * Passes the wishes of other views on to a chat panel that is held weakly, by running a closure
 * inside `update_if_live`. Several closures capture their arguments by reference and move out of
 * them, so they have to run before the function returns. `hand_over` holds the real choice,
 * between the command-line program, a working agent and the composer, and `send_review_notes` goes
 * through it. `report_review_start` shares `clear_start_state` with callers that have no error to
 * tell.
 */
#include "workspace/screen/panel_requests.h"

#include <fmt/format.h>

#include "workspace/screen/screen_events.h"

namespace workspace::panel_requests {

namespace {

using PCx = agent::ChatPanel::Cx;

// The thread is tested before `chat` is asked, so a panel without one counts as not running.
bool is_running(const agent::ChatPanel& panel, const runtime::App& app) {
    return panel.thread() && !panel.chat(app).turn().state.idle();
}

}  // namespace

void focus_composer(const Panel& panel, runtime::App& app) {
    panel.update_if_live(app, [](agent::ChatPanel& p, PCx& cx) { p.focus_composer(cx); });
}

void open_stored_chat(const Panel& panel, store::Session row, runtime::App& app) {
    panel.update_if_live(app, [&](agent::ChatPanel& p, PCx& cx) { p.open_stored(std::move(row), cx); });
}

void add_attachments(const Panel& panel, std::vector<agent::ComposerAttachment> attachments, runtime::App& app) {
    panel.update_if_live(app, [&](agent::ChatPanel& p, PCx& cx) {
        for (auto& attachment : attachments) p.add_attachment(std::move(attachment), cx);
    });
}

void set_pull_request_mentions(const Panel& panel, std::vector<agent::ChatPullRequest> pulls, runtime::App& app) {
    panel.update_if_live(app, [&](agent::ChatPanel& p, PCx& cx) { p.set_pull_requests(std::move(pulls), cx); });
}

void hand_over(const Panel& panel, agent::ComposerAttachment reference, std::optional<LabelledText> labelled,
               runtime::App& app) {
    panel.update_if_live(app, [&](agent::ChatPanel& p, PCx& cx) {
        const std::string text = labelled ? labelled->text : std::string();
        // The reference is passed here without being moved, because a false answer means the
        // branches below still need it whole.
        if (p.pass_to_cli(reference, text, cx)) {
            // The callback is queued instead of being called in the middle of the panel's update;
            // an empty one is skipped.
            if (reference.on_sent) cx.defer([sent = std::move(reference.on_sent)](runtime::App& a) { sent(a); });
            return;
        }
        if (is_running(p, cx.app())) {
            // One message to the working agent with the reference alone; what
            // the user was writing and attaching stays in the composer.
            std::vector<agent::ComposerAttachment> handed;
            handed.push_back(std::move(reference));
            p.send_handed({.text = text,
                           .title = labelled ? std::optional(labelled->label) : std::nullopt,
                           .attachments = std::move(handed)},
                          cx);
            // Leaving here matters: the reference was moved into the message and must not reach
            // the composer as well.
            return;
        }
        p.add_attachment(std::move(reference), cx);
        if (labelled) p.hand_in_text(labelled->text, cx);
    });
}

void send_review_notes(const Panel& panel, std::string notes, std::function<void(runtime::App&)> taken,
                       runtime::App& app) {
    // The label serves twice, as the attachment's name and as the message's title. `taken` travels
    // as `on_sent`, so whichever route `hand_over` picks also settles when it is called.
    hand_over(panel,
              agent::ComposerAttachment{
                  .attachment = agent::SnippetAttachment{.label = std::string(review_notes_label), .content = notes},
                  .image = false,
                  .on_sent = std::move(taken)},
              LabelledText{.label = std::string(review_notes_label), .text = std::string(review_notes_request)}, app);
}

void start_with_text(const Panel& panel, LabelledText labelled, runtime::App& app) {
    // The fresh thread comes first, so that the text lands in the new chat's composer and not in
    // the one before it.
    panel.update_if_live(app, [&](agent::ChatPanel& p, PCx& cx) {
        p.fresh_thread(cx);
        p.hand_in_text(labelled.text, cx);
        p.focus_composer(cx);
    });
}

void clear_start_state(const Panel& panel, runtime::App& app) {
    panel.update_if_live(app, [](agent::ChatPanel& p, PCx& cx) {
        p.clear_pending(cx);
        p.clear_notice(cx);
    });
}

void report_review_start(const Panel& panel, std::optional<std::string> error, runtime::App& app) {
    if (!error) {
        clear_start_state(panel, app);
        return;
    }
    panel.update_if_live(
        app, [&](agent::ChatPanel& p, PCx& cx) { p.show_error("Could not start the review: " + *error, cx); });
}

void show_cli_opening(const Panel& panel, std::string_view agent_name, runtime::App& app) {
    panel.update_if_live(app, [&](agent::ChatPanel& p, PCx& cx) {
        p.begin_start(std::nullopt, fmt::format("Opening {}'s CLI\u2026", agent_name), cx);
        p.clear_notice(cx);
    });
}

}  // namespace workspace::panel_requests
