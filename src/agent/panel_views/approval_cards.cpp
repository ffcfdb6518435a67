/*
 * Turns the inbox's pending permission requests into cards and keeps the drawing view up to date
 * with them. Each draw subscribes to the inbox and to every request shown, through watches kept as
 * element state, and then builds one card per row. Such a watch does nothing but notify, and that
 * brings the next draw. Answers go from the card's form or buttons to the request entity, so no
 * answer is kept here.
 */
#include "agent/panel_views/approval_cards.h"

#include <fmt/format.h>

#include "agent/transcript/asked_input.h"
#include "base/shown_text.h"
#include "kit/looks.h"
#include "kit/theme.h"

namespace agent {

namespace {

// Element state of the drawing view: while it lives, a change of what it
// follows draws that view again.
struct InboxWatch {
    // The subscription lives as long as this state does; dropping the state ends it.
    runtime::Subscription inbox;
};
// A request also goes when its chat does; its card must go with it.
struct RequestWatch {
    runtime::Subscription request;
    runtime::Subscription gone;
};

// Follows rows being added to or taken from the inbox; what changes inside a request is left to
// follow_request.
void follow_inbox(gui::Window& window, runtime::App& app) {
    const runtime::Entity<ApprovalInbox> inbox = ApprovalInbox::global(app);
    window.use_state<InboxWatch>("approval-inbox-watch", [&](runtime::Context<InboxWatch>& cx) {
        return InboxWatch{cx.observe(inbox, [](InboxWatch&, runtime::Context<InboxWatch>& c) { c.notify(); })};
    });
}

// The id must differ per request, because it names the state that holds the subscriptions; two
// requests under one id would share a single watch.
void follow_request(gui::Window& window, const std::string& id, const runtime::Entity<PermissionRequest>& request) {
    window.use_state<RequestWatch>(id, [&](runtime::Context<RequestWatch>& cx) {
        return RequestWatch{
            .request = cx.observe(request, [](RequestWatch&, runtime::Context<RequestWatch>& c) { c.notify(); }),
            .gone = cx.app().observe_release(request, [self = cx.weak_entity()](PermissionRequest&, runtime::App& a) {
                if (auto kept = self.upgrade()) a.notify(kept.entity_id());
            })};
    });
}

// The entity id serves as the number in element ids, so a request keeps its ids from frame to
// frame even when its place in the list changes.
std::uint64_t number_of(const runtime::Entity<PermissionRequest>& request) {
    return static_cast<std::uint64_t>(request.entity_id());
}

}  // namespace

std::size_t approval_count(runtime::App& app) { return ApprovalInbox::pending_count(app); }

std::vector<gui::Element> approval_cards(gui::Window& window, runtime::App& app) {
    // Called before the loop and not from within it: with an empty inbox this is the only
    // subscription, and without it the first question to arrive would not bring a draw.
    follow_inbox(window, app);
    std::vector<gui::Element> cards;
    for (const ApprovalInbox::Row& row : ApprovalInbox::pending_rows(app)) {
        // A pick in a form changes only the request, not the inbox.
        follow_request(window, fmt::format("approval-watch-{}", number_of(row.request)), row.request);
        cards.push_back(approval_card(row.request, window, app));
    }
    return cards;
}

gui::Element approval_card(const runtime::Entity<PermissionRequest>& request, gui::Window& window, runtime::App& app) {
    const PermissionRequest& shown = request.read(app);
    // Goes into the ids of the card, its caption and its title, so that cards drawn side by side
    // do not clash.
    const std::uint64_t number = number_of(request);
    gui::Element card = gui::div()
                            .id(fmt::format("approval-card-{}", number))
                            .flex_col()
                            .w_full()
                            .min_w(gui::px(0))
                            .gap(gui::rem(0.5))
                            .p(gui::rem(0.75))
                            .set(kit::card_look(app))
                            .bg(kit::color(app, "background"))
                            .child(gui::div()
                                       .flex_col()
                                       .gap(gui::rem(0.125))
                                       .min_w(gui::px(0))
                                       .child(gui::div()
                                                  .id(fmt::format("approval-caption-{}", number))
                                                  .text_xs()
                                                  .text_color(kit::color(app, "muted.foreground"))
                                                  .whitespace_nowrap()
                                                  .truncate()
                                                  .child(base::with_hidden_shown(shown.caption, false)))
                                       .child(gui::div()
                                                  .id(fmt::format("approval-title-{}", number))
                                                  .flex_col()
                                                  .text_sm()
                                                  .font_medium()
                                                  .child(entry_view::shown_question_title(shown))));
    // Allowed from here as from its chat, after the same whole detail.
    if (shown.form)
        card.child(entry_view::answer_form(request, *shown.form, window, app, approval_scope));
    else
        card.child(entry_view::permission_question(request, window, app, approval_scope));
    return card;
}

}  // namespace agent
