/*
 * Holds open dialogs and shown notifications in two vectors whose order is their stacking and
 * display order. Dialogs go by a number given when pushed, and closing one hands its callbacks and
 * earlier focus back to the caller. Notifications go by their string id; a timed one owns a task
 * that waits, then posts the caller's dismiss callback. The list is built afresh from the stored
 * notifications at each call.
 */
#include "gui/overlay_stack.h"

#include <algorithm>
#include <iterator>

#include "gui/framework_look.h"

namespace gui {

// The returned reference points into the vector, so it holds only until the next push or removal.
const OpenDialog& OverlayStack::push_dialog(OverlayBuilder content, DialogOptions options,
                                            std::shared_ptr<FocusState> focus_before) {
    OpenDialog d;
    // Counted up before use, so the first dialog gets 1 and the default 0 names none; numbers are
    // not reused after a close.
    d.id = ++m_next_dialog;
    d.content = std::move(content);
    d.options = std::move(options);
    d.focus_before = std::move(focus_before);
    m_dialogs.push_back(std::move(d));
    return m_dialogs.back();
}

std::optional<OverlayStack::ClosedDialog> OverlayStack::remove_dialog(std::uint64_t id) {
    auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(), [&](const OpenDialog& d) { return d.id == id; });
    if (it == m_dialogs.end()) return std::nullopt;
    // Everything is moved out and the position tested before the erase, which invalidates the
    // iterator. With dialogs 1, 2 and 3 open, only removing 3 reports being in front.
    ClosedDialog closed{.options = std::move(it->options),
                        .focus_before = std::move(it->focus_before),
                        .was_in_front = std::next(it) == m_dialogs.end()};
    m_dialogs.erase(it);
    return closed;
}

const OpenDialog* OverlayStack::find_dialog(std::uint64_t id) const {
    auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(), [&](const OpenDialog& d) { return d.id == id; });
    return it == m_dialogs.end() ? nullptr : &*it;
}

void OverlayStack::show_notification(Notification notification, runtime::App& app,
                                     std::function<void(const std::string&)> dismiss) {
    (void)dismiss_notification(notification.id);
    // The parameter is moved from here, so the id and duration below are read from the stored
    // copy.
    ShownNotification shown{std::move(notification), {}};
    if (shown.notification.auto_dismiss) {
        shown.timer = app.spawn([dismiss = std::move(dismiss), id = shown.notification.id,
                                 after = *shown.notification.auto_dismiss](runtime::App& a) -> runtime::Task<void> {
            auto wait = a.timer(after);
            co_await std::move(wait);
            // Dismissing drops this task's handle, so it happens once the
            // task has ended.
            a.foreground().post([dismiss, id] { dismiss(id); });
        });
    }
    // A replacement joins at the end, not in the old one's place: showing a, b, then a again
    // leaves b, a.
    m_notifications.push_back(std::move(shown));
}

bool OverlayStack::dismiss_notification(std::string_view id) {
    const std::size_t before = m_notifications.size();
    std::erase_if(m_notifications, [&](const ShownNotification& n) { return n.notification.id == id; });
    return m_notifications.size() != before;
}

std::optional<Element> OverlayStack::notification_list(bool dark, float top, Window& window, runtime::App& app) const {
    if (m_notifications.empty()) return std::nullopt;
    Element list = div().absolute().top(px(top)).right(rem(0.75)).flex_col().gap(rem(0.5)).w(rem(22));
    for (const auto& shown : m_notifications) {
        const Notification& n = shown.notification;
        // A card drawn by its owner or by the component library, as it stands.
        std::optional<Element> drawn;
        // An owner's whole card comes first, then the installed look, then the built-in card
        // below. Content without own_card therefore still goes to the look when there is one.
        if (n.own_card && n.content) {
            drawn = n.content(window, app);
        } else if (const FrameworkLook* look = app.try_global<FrameworkLook>(); look && look->notification) {
            drawn = look->notification(n, window, app);
        }
        if (drawn) {
            // The wrapper gives a card drawn elsewhere the same id, alert role, label and
            // occlusion as the built-in one.
            list.child(
                div().id(n.id).flex_col().role(AccessRole::Alert).label(n.text).occlude().child(std::move(*drawn)));
            continue;
        }
        const QColor accent = n.kind == NotificationKind::Error     ? QColor(220, 60, 60)
                              : n.kind == NotificationKind::Warning ? QColor(220, 160, 40)
                              : n.kind == NotificationKind::Success ? QColor(50, 170, 90)
                                                                    : QColor(90, 120, 220);
        Element card = div()
                           .id(n.id)
                           .role(AccessRole::Alert)
                           .label(n.text)
                           .occlude()
                           .bg(dark ? QColor(40, 40, 46) : QColor(255, 255, 255))
                           .border(1)
                           .border_color(dark ? QColor(70, 70, 80) : QColor(220, 220, 228))
                           .border_l(3)
                           .rounded(rem(0.375))
                           .px(rem(0.75))
                           .py(rem(0.5))
                           .text_sm()
                           .shadow(BoxShadow{QColor(0, 0, 0, 50), QPointF(0, 2), 8, 0});
        card.style([&](Style& s) { s.border_color = accent; });
        // Custom content replaces only the visible text; the accessible label stays the
        // notification's text.
        card.child(n.content ? n.content(window, app) : text(n.text));
        list.child(card);
    }
    return list;
}

}  // namespace gui
