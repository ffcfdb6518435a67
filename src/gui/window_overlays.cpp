/*
 * Gathers the window's dialogs, notifications, tooltip and drag preview into one layer of
 * elements, built anew from stored state whenever it is asked for. Opening, answering, closing and
 * hiding only change that state (`m_overlays`, `m_tooltip`, `m_notifications_top`) and request a
 * frame; `overlay_layers` then reads it. Dialogs are known by id, so a handler that fires late
 * finds nothing and does nothing. Work that can outlast the window, such as a tooltip's wait,
 * holds a weak pointer to `m_alive` and checks it before touching the window.
 */
#include "gui/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "base/assert.h"
#include "base/log.h"
#include "gui/accessibility.h"
#include "gui/appearance.h"
#include "gui/drawing.h"
#include "gui/host.h"
#include "gui/input.h"
#include "gui/list_element.h"
#include "gui/scroll.h"
#include "gui/services.h"
#include "gui/text_input/text_client.h"
#include "gui/text_input/utf16.h"

// The window's dialogs, notifications and tooltips.

namespace gui {

// ----- Overlays

Element Window::overlay_layers() {
    const bool preview = is_dragging() && m_pointer.drag->preview;
    // With nothing to show the result is an empty element rather than an empty layer over the
    // whole window.
    if (m_overlays.empty() && !m_tooltip.shown() && !preview) return {};
    const bool dark = appearance() == Appearance::Dark;
    Element layers = div().absolute().inset(px(0)).id("overlays");
    for (const OpenDialog& d : m_overlays.dialogs()) {
        // The handlers below run long after this loop, when `d` may be gone, so they hold the id
        // and look the dialog up again.
        const std::uint64_t id = d.id;
        Element backdrop =
            div()
                .absolute()
                .inset(px(0))
                .bg(QColor(0, 0, 0, 90))
                .occlude()
                .on_click([id, close = d.options.close_on_backdrop](const ClickEvent&, Window& w, runtime::App&) {
                    // The backdrop takes the click either way; `close_on_backdrop` only decides
                    // whether it also counts as a cancel.
                    if (close) w.answer_dialog(id, false);
                });
        Element box = div()
                          .id(d.options.id)
                          .role(AccessRole::Dialog)
                          .occlude()
                          .track_focus(d.focus)
                          .key_context("Dialog")
                          .flex_col()
                          .on_action<menu::Confirm>(
                              [id](const menu::Confirm&, Window& w, runtime::App&) { w.answer_dialog(id, true); })
                          .on_action<menu::Cancel>(
                              [id](const menu::Cancel&, Window& w, runtime::App&) { w.answer_dialog(id, false); })
                          .child(d.content(*this, m_app));
        if (!d.options.own_size) {
            // Limits of the window's own size: a card's share of this
            // content-sized box would shrink it instead.
            box.max_w(fraction(0.9f)).max_h(fraction(0.85f));
        }
        Element place = div().absolute().inset(px(0)).flex_col().items_center();
        if (d.options.near_top)
            place.justify_start().pt(rem(4.5f));
        else
            place.justify_center();
        layers.child(place.child(backdrop).child(box));
    }
    // The list starts three quarters of a rem below the line set by `keep_notifications_below`:
    // with a rem of 16 and the line at 40, at 52.
    if (auto list = m_overlays.notification_list(dark, m_notifications_top + 0.75f * m_rem, *this, m_app))
        layers.child(std::move(*list));
    if (const TooltipSlot::Tooltip* tooltip = m_tooltip.shown()) {
        // Laid out with the whole window's room, then placed beside the
        // pointer by `place`, so that it never wraps or cuts at an edge.
        Element box = div().absolute().left(px(0)).top(px(0)).id("tooltip").occlude().role(AccessRole::Tooltip);
        // Never taller than the window: what does not fit is cut, not
        // moved past an edge.
        box.max_w(rem(20)).max_h(fraction(1.0f)).overflow_hidden().child(tooltip->content);
        layers.child(div().absolute().inset(px(0)).id("tooltip-layer").child(box));
    }
    if (preview) {
        // Beside the pointer rather than under it, so the drop target stays
        // visible; hit testing skips it either way.
        const QPointF at = m_pointer.mouse + QPointF(8, 8);
        layers.child(div()
                         .absolute()
                         .id("drag-preview")
                         .left(px(float(at.x())))
                         .top(px(float(at.y())))
                         .opacity(0.85f)
                         .child(m_pointer.drag->preview(*this, m_app)));
    }
    return layers;
}

std::uint64_t Window::open_dialog(OverlayBuilder content, DialogOptions options) {
    // The focus of this moment is stored with the dialog, before `focus(target)` moves it, so that
    // `close_dialog` can give it back.
    const OpenDialog& d = m_overlays.push_dialog(std::move(content), std::move(options), m_focus.focused());
    const FocusHandle target = d.options.initial_focus.value_or(d.focus);
    const std::uint64_t id = d.id;
    hide_tooltip();
    focus(target);
    request_frame();
    return id;
}

void Window::close_dialog(std::uint64_t dialog) {
    auto closed = m_overlays.remove_dialog(dialog);
    if (!closed) return;
    // Only a dialog that was in front hands the focus back; closing one behind it leaves the focus
    // where it is.
    if (closed->was_in_front) {
        focus_changed(m_focus.move_to(closed->focus_before));
    }
    request_frame();
}

// Closes without an answer: neither `on_confirm` nor `on_cancel` runs.
void Window::close_top_dialog() {
    if (const OpenDialog* top = m_overlays.dialog_in_front()) close_dialog(top->id);
}

void Window::answer_dialog(std::uint64_t dialog, bool confirmed) {
    const OpenDialog* d = m_overlays.find_dialog(dialog);
    if (!d) return;
    // Copied out first, because `close_dialog` removes the dialog that owns it. The callback then
    // runs with the dialog gone and may open another; a second answer to the same id stops at the
    // lookup above.
    OverlayCallback callback = confirmed ? d->options.on_confirm : d->options.on_cancel;
    close_dialog(dialog);
    if (callback) m_app.update([&](runtime::App& app) { callback(*this, app); });
}

void Window::notify(Notification notification) {
    m_overlays.show_notification(std::move(notification), m_app,
                                 [alive = std::weak_ptr<Window*>(m_alive)](const std::string& id) {
                                     if (auto w = alive.lock()) (*w)->dismiss_notification(id);
                                 });
    request_frame();
}

void Window::dismiss_notification(std::string_view id) {
    if (m_overlays.dismiss_notification(id)) request_frame();
}

void Window::keep_notifications_below(float y) {
    if (y == m_notifications_top) return;
    m_notifications_top = y;
    // The new line is kept in any case; a frame is needed only when there is a notification to
    // move.
    if (m_overlays.notification_count() > 0) request_frame();
}

std::optional<std::string> Window::tooltip_owner() const {
    if (const TooltipSlot::Tooltip* tooltip = m_tooltip.shown()) return tooltip->owner;
    return std::nullopt;
}

void Window::hide_tooltip() {
    if (m_tooltip.hide()) request_frame();
}

Element Window::tooltip_of_text(const std::string& shown) {
    if (const FrameworkLook* look = m_app.try_global<FrameworkLook>(); look && look->tooltip)
        return look->tooltip(shown, *this, m_app);
    return div()
        .bg(QColor(30, 30, 30, 240))
        .text_color(QColor(240, 240, 240))
        .text_size(rem(0.8125f))
        .px(rem(0.5f))
        .py(rem(0.25f))
        .rounded(px(4))
        .child(text(shown));
}

// `node` must have interactivity with a tooltip or a tooltip text, as `update_hover` has checked.
// Moves over the same element call this again, and it then leaves the running wait alone instead
// of starting it over.
void Window::schedule_tooltip(const FrameNode& node) {
    const Interactivity* in = node.interactivity();
    if (m_tooltip.owned_by(node.path)) {
        // A button whose tooltip changed under the pointer ("Play" became
        // "Pause") must not go on showing the old words.
        const TooltipSlot::Tooltip* current = m_tooltip.current();
        if (!in->tooltip && in->tooltip_text && current->text != in->tooltip_text &&
            m_tooltip.retext(tooltip_of_text(*in->tooltip_text), *in->tooltip_text))
            request_frame();
        return;
    }
    hide_tooltip();
    TooltipSlot::Tooltip t;
    t.owner = node.path;
    t.position = m_pointer.mouse;
    t.hoverable = in->tooltip_hoverable;
    if (in->tooltip) {
        // The content is built now, at the start of the wait, not when the tooltip comes up.
        t.content = in->tooltip(*this, m_app);
    } else {
        t.content = tooltip_of_text(*in->tooltip_text);
        t.text = *in->tooltip_text;
    }
    m_tooltip.ask(std::move(t),
                  m_app.spawn([alive = std::weak_ptr<Window*>(m_alive)](runtime::App& app) -> runtime::Task<void> {
                      auto wait = app.timer(tooltip_delay);
                      co_await std::move(wait);
                      // The window may have closed during the wait, so it is looked up again
                      // before its tooltip is shown.
                      if (auto w = alive.lock()) {
                          if ((*w)->m_tooltip.show()) (*w)->request_frame();
                      }
                  }));
}

}  // namespace gui
