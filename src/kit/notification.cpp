/*
 * Draws notification cards and puts the kit's notifications on the window's list. notify moves the
 * notification into shared state and gives the window a builder that makes the card from it, while
 * notification_card puts a framework notification's content or text into the same kind of card.
 * Both end in card, which adds the icon and the close button. The id ties it together: the close
 * button and the action buttons dismiss by it, and it names the elements inside.
 */
#include "kit/notification.h"

#include "kit/button.h"
#include "kit/theme.h"

namespace kit {

namespace {

// Info leaves the switch and shares the last return with values outside the enumeration, so there
// is a look for whatever comes in. Without a default label, a compiler that checks switches can
// point out a new kind that has no case. The accent is a view of a string literal, so it stays
// valid after the return.
std::pair<QString, std::string_view> kind_look(gui::NotificationKind kind) {
    switch (kind) {
        case gui::NotificationKind::Success:
            return {"icons/circle-check.svg", "success.background"};
        case gui::NotificationKind::Warning:
            return {"icons/triangle-alert.svg", "warning.background"};
        case gui::NotificationKind::Error:
            return {"icons/circle-x.svg", "danger.background"};
        case gui::NotificationKind::Info:
            break;
    }
    return {"icons/info.svg", "info.background"};
}

// The card: the kind's icon, the title and the body, and a close button.
gui::Element card(gui::Window& w, runtime::App& app, const std::string& id, gui::NotificationKind kind,
                  gui::Element body) {
    const theme::AppliedTheme& theme = active_theme(app);
    const auto [icon, accent] = kind_look(kind);
    gui::Element card = gui::div()
                            .flex_row()
                            .items_start()
                            .gap(gui::rem(0.625f))
                            .p(gui::rem(0.75f))
                            .bg(color(app, "popover.background"))
                            .text_color(color(app, "popover.foreground"))
                            .border(1)
                            .border_color(color(app, "border"))
                            .rounded(gui::px(theme.radius))
                            .text_sm()
                            .child(gui::svg(icon).size(gui::rem(1.125f)).flex_none().text_color(color(app, accent)))
                            .child(std::move(body))
                            .child(icon_button(w, id + "-close", "icons/close.svg")
                                       .xsmall()
                                       .tooltip("Dismiss")
                                       .on_click([id](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                                           // The handler has its own copy of the id, because the
                                           // reference passed to card may be gone by the time of
                                           // the click.
                                           w.dismiss_notification(id);
                                       }));
    if (theme.shadow) card.shadow(gui::BoxShadow{QColor(0, 0, 0, 50), QPointF(0, 4), 14, 0});
    return card;
}

}  // namespace

gui::Element notification_card(const gui::Notification& n, gui::Window& window, runtime::App& app) {
    gui::Element body = gui::div().flex_col().grow().min_w(gui::px(0));
    // Content wins over text: when both are set, the text is not drawn.
    if (n.content) {
        body.child(n.content(window, app));
    } else {
        body.child(gui::div().id(n.id + "-message").child(n.text));
    }
    return card(window, app, n.id, n.kind, std::move(body));
}

std::string notify(gui::Window& window, Notification n) {
    // One counter serves all windows, so generated ids do not repeat between them; the first is
    // "notification-1". It advances only when the caller gave no id.
    static std::uint64_t next = 0;
    if (n.id.empty()) n.id = "notification-" + std::to_string(++next);
    // Copied before n is moved from, for the window's notification and the return value.
    const std::string id = n.id;
    // The builder and the click handlers share this one object, which therefore lives as long as
    // any of them.
    auto shared = std::make_shared<Notification>(std::move(n));
    gui::OverlayBuilder content = [shared](gui::Window& w, runtime::App& app) -> gui::Element {
        const Notification& n = *shared;
        gui::Element text = gui::div().flex_col().grow().min_w(gui::px(0)).gap(gui::rem(0.25f));
        if (n.title) text.child(gui::div().id(n.id + "-title").font_semibold().child(*n.title));
        // Under a title the message is the detail; alone it is the news.
        gui::Element message = gui::div().id(n.id + "-message").child(n.message);
        if (n.title) message.text_color(color(app, "muted.foreground"));
        text.child(std::move(message));
        if (!n.actions.empty()) {
            gui::Element row = gui::div().flex_row().gap(gui::rem(0.5f)).pt(gui::rem(0.25f));
            for (std::size_t i = 0; i < n.actions.size(); ++i) {
                row.child(button(w, shared->actions[i].id)
                              .label(shared->actions[i].label)
                              .small()
                              .on_click([shared, i](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                                  // Copied to a local first: dismissing may destroy this handler
                                  // together with its captures, and the callback has to outlast
                                  // that.
                                  const gui::OverlayCallback action = shared->actions[i].on_click;
                                  // Dismissed before the action runs, so that an action which
                                  // shows a new notification under the same id does not have it
                                  // removed again.
                                  w.dismiss_notification(shared->id);
                                  if (action) action(w, app);
                              }));
            }
            text.child(std::move(row));
        }
        return card(w, app, n.id, n.kind, std::move(text));
    };
    // The plain text joins both parts: title "Saved" and message "3 files" give "Saved: 3 files".
    // own_card says that the content already brings its card, so it needs no second one around it.
    window.notify(gui::Notification{.id = id,
                                    .text = shared->title ? *shared->title + ": " + shared->message : shared->message,
                                    .kind = shared->kind,
                                    .auto_dismiss = shared->auto_hide,
                                    .content = std::move(content),
                                    .own_card = true});
    return id;
}

}  // namespace kit
