/*
 * Lays out panels along one axis with draggable dividers, keeping their pixel sizes by panel id in
 * a ResizableState. The first draw does not know the group's length, so the panels share it
 * equally; the layout callback stores the length and asks for another draw, in which sizes_in
 * resolves the real sizes. A press on a divider's handle records a Drag, the group's move handler
 * turns pointer travel into new kept sizes, and each change redraws the group. The last panel's
 * size is not kept by layout or dragging: it fills what remains.
 */
#include "kit/resizable.h"

#include <algorithm>

#include "kit/theme.h"

namespace kit {

// Gives the kept size, which can exceed the drawn one while the group is squeezed. The last panel
// has none unless set_size gave it one.
std::optional<float> ResizableState::size_of(const std::string& panel) const {
    auto it = m_sizes.find(panel);
    if (it == m_sizes.end()) return std::nullopt;
    return it->second;
}

namespace {

float resolve(const gui::Length& l, float rem, float group, float fallback) {
    return l.resolve(rem, group).value_or(fallback);
}

// Redraws the view that draws a group whose state its owner keeps.
struct StateWatch {
    // The entity observed now, so that render subscribes again only when the owner hands in a
    // different one.
    runtime::EntityId watched{};
    runtime::Subscription subscription;
};

}  // namespace

// Computes the sizes for this draw and also writes to the state: a panel seen for the first time
// gets its initial size stored. From then on that pixel value counts, so a panel that began as
// half of 1000 stays at 500 when the group grows.
ResizablePanelGroup::Sizes ResizablePanelGroup::sizes_in(ResizableState& s, float rem) const {
    const std::size_t n = panels.size();
    std::vector<float> sizes(n, 0);
    std::vector<float> mins(n, 0);
    // A panel without a maximum gets a bound so large that clamping to it has no effect in
    // practice.
    std::vector<float> maxs(n, 1e9f);
    // Panels without a kept size get their initial one once the group's
    // length is known; until then they share it equally.
    const bool known = s.m_group > 0;
    const float group = s.m_group;
    // The check for zero panels keeps the unsigned n - 1 from wrapping round.
    const float handles = float(n > 0 ? n - 1 : 0) * divider_width;
    // A last panel with a size of its own leaves the rest to the others.
    const std::optional<float> last_initial =
        n > 1 && panels.back().initial ? std::optional(resolve(*panels.back().initial, rem, group, 0)) : std::nullopt;
    // With a group of 1000 and three panels, the two dividers leave 998: each share is about
    // 332.7, or 399 for the first two when the last asks for 200.
    const float share = last_initial ? (group - handles - *last_initial) / float(n - 1) : (group - handles) / float(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ResizablePanel& p = panels[i];
        mins[i] = resolve(p.min, rem, group, 0);
        // The maximum is raised to the minimum if it lies below it, because std::clamp needs
        // ordered bounds.
        if (p.max) maxs[i] = std::max(mins[i], resolve(*p.max, rem, group, 1e9f));
        if (!known) continue;
        auto kept = s.m_sizes.find(p.id);
        float size = kept != s.m_sizes.end() ? kept->second : (p.initial ? resolve(*p.initial, rem, group, 0) : share);
        // Only this draw's copy is clamped. A kept 500 under a maximum of 300 is drawn at 300 and
        // returns to 500 if the maximum is lifted.
        size = std::clamp(size, mins[i], maxs[i]);
        if (kept == s.m_sizes.end() && i + 1 < n) s.m_sizes[p.id] = size;
        sizes[i] = size;
    }
    // A group that became too small for its panels takes the room from
    // the panels nearest the last, down to their minimums, without
    // forgetting their sizes: they come back when it grows again.
    if (known && n > 1) {
        float used = 0;
        for (std::size_t i = 0; i + 1 < n; ++i) used += sizes[i];
        const float room = std::max(0.0f, group - handles - mins[n - 1]);
        // The decrement in the condition starts the walk at the panel before the last and ends it
        // after panel 0. Example: a group of 302 with kept sizes 200 and 150, minimums of 50 and a
        // last minimum of 100 has room for 200. The excess is 150: the second panel gives 100 and
        // the first gives 50, leaving 150 and 50.
        for (std::size_t i = n - 1; i-- > 0 && used > room;) {
            const float cut = std::min(used - room, std::max(0.0f, sizes[i] - mins[i]));
            sizes[i] -= cut;
            used -= cut;
        }
    }
    return Sizes{std::move(sizes), std::move(mins), std::move(maxs), known};
}

gui::Element ResizablePanelGroup::divider(std::size_t i, const Sizes& laid, runtime::WeakEntity<ResizableState> weak,
                                          std::shared_ptr<const std::vector<std::string>> ids,
                                          runtime::App& app) const {
    const bool horizontal = axis == Axis::Horizontal;
    const std::vector<float>& sizes = laid.sizes;
    const bool known = laid.known;
    // The line is thin; the handle that takes the press is wider and
    // lies over both neighbours.
    const float slop = (handle_width - divider_width) / 2;
    // The handle is placed against its divider, which is positioned relative for this. With a 6
    // pixel handle over a 1 pixel line, it starts 2.5 pixels before the line and ends 2.5 after
    // it.
    gui::Element handle = gui::div()
                              .absolute()
                              .id(id + "-handle-" + std::to_string(i))
                              .cursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor)
                              .hover(gui::paint().bg(color(app, "drag.border")));
    if (horizontal) {
        handle.top(gui::px(0)).bottom(gui::px(0)).left(gui::px(-slop)).w(gui::px(handle_width));
    } else {
        handle.left(gui::px(0)).right(gui::px(0)).top(gui::px(-slop)).h(gui::px(handle_width));
    }
    // The sizes are captured by value, so a press starts from the sizes that were drawn, including
    // any squeeze, and not from the kept ones.
    handle.on_mouse_down([weak, i, horizontal, ids, sizes, known](const gui::MouseDownEvent& event, gui::Window& w,
                                                                  runtime::App& app) {
        // Before the length is known the captured sizes are all 0, and a drag begun from them
        // would collapse the panels.
        if (event.button != gui::MouseButton::Left || !known) return;
        w.stop_propagation();
        (void)weak.update(app, [&](ResizableState& s) {
            if (s.m_group <= 0) return;
            float second = i + 1 < sizes.size() ? sizes[i + 1] : 0;
            // True when the panel after the divider is the last. In a group of 1000 with drawn
            // sizes 300 and 200 and two dividers, the others take 502, so the last panel holds
            // 498.
            if (i + 2 == ids->size()) {
                // The last panel holds what the others leave.
                float others = float(ids->size() - 1) * divider_width;
                for (std::size_t k = 0; k + 1 < sizes.size(); ++k) others += sizes[k];
                second = s.m_group - others;
            }
            s.m_drag =
                ResizableState::Drag{i, float(horizontal ? event.position.x() : event.position.y()), sizes[i], second};
        });
    });
    gui::Element divider = gui::div().relative().flex_none().bg(color(app, "border")).child(std::move(handle));
    if (horizontal) {
        divider.w(gui::px(divider_width)).h_full();
    } else {
        divider.h(gui::px(divider_width)).w_full();
    }
    return divider;
}

gui::Element ResizablePanelGroup::render(gui::Window& window, runtime::App& app) const {
    runtime::Entity<ResizableState> entity =
        state ? *state : window.use_state<ResizableState>(id, [] { return ResizableState{}; });
    if (state) {
        auto watch = window.use_state<StateWatch>(id + ":watch", [] { return StateWatch{}; });
        watch.update(app, [&](StateWatch& w, runtime::Context<StateWatch>& cx) {
            // Without this check every draw would subscribe anew.
            if (w.watched == entity.entity_id()) return;
            w.watched = entity.entity_id();
            w.subscription = cx.observe(entity, [](StateWatch&, runtime::Context<StateWatch>& wcx) { wcx.notify(); });
        });
    }
    auto weak = entity.downgrade();
    const bool horizontal = axis == Axis::Horizontal;
    const float rem = window.rem_size();
    const std::size_t n = panels.size();

    Sizes laid;
    // Storing initial sizes here asks for no redraw, since this draw already uses them.
    entity.update(app, [&](ResizableState& s) { laid = sizes_in(s, rem); });
    const std::vector<float>& sizes = laid.sizes;
    const std::vector<float>& mins = laid.mins;
    const std::vector<float>& maxs = laid.maxs;
    const bool known = laid.known;

    gui::Element group = gui::div()
                             .id(id)
                             .size_full()
                             .min_w(gui::px(0))
                             .min_h(gui::px(0))
                             .overflow_hidden()
                             .on_layout([weak, horizontal](const QRectF& bounds, gui::Window&, runtime::App& app) {
                                 const float length = float(horizontal ? bounds.width() : bounds.height());
                                 (void)weak.update(app, [&](ResizableState& s, runtime::Context<ResizableState>& cx) {
                                     // Ends the cycle of layout, notify and draw: once the length
                                     // is unchanged, no further draw is requested.
                                     if (s.m_group == length) return;
                                     // The length decides the initial sizes and what a
                                     // squeezed group gives each panel.
                                     s.m_group = length;
                                     cx.notify();
                                 });
                             });
    if (horizontal) {
        group.flex_row();
    } else {
        group.flex_col();
    }
    // The drag follows the pointer anywhere over the group and ends with
    // the button.
    auto names = std::make_shared<std::vector<std::string>>();
    for (const auto& p : panels) names->push_back(p.id);
    std::shared_ptr<const std::vector<std::string>> ids = std::move(names);
    group
        .on_mouse_move(
            [weak, horizontal, ids, mins, maxs](const gui::MouseMoveEvent& event, gui::Window&, runtime::App& app) {
                (void)weak.update(app, [&](ResizableState& s, runtime::Context<ResizableState>& cx) {
                    if (!s.m_drag) return;
                    // A button released outside the group may not reach the mouse-up handler
                    // below, so a move without the left button ends the drag too.
                    if (event.pressed != gui::MouseButton::Left) {
                        s.m_drag.reset();
                        return;
                    }
                    const ResizableState::Drag& d = *s.m_drag;
                    const std::size_t i = d.divider;
                    const bool second_is_last = i + 2 == ids->size();
                    // Measured from the press and not from the last move, so errors do not add up,
                    // and a pointer that overshot a bound must come back to it before the divider
                    // moves again.
                    float delta = float(horizontal ? event.position.x() : event.position.y()) - d.start;
                    // Neither panel goes past its bounds; the last panel's bounds
                    // hold for what the others leave it.
                    delta = std::clamp(delta, mins[i] - d.first, maxs[i] - d.first);
                    // The same travel shrinks the second panel, hence the reversed bounds. With
                    // sizes 300 and 200, minimums of 100 and a pointer moved by 150, the travel is
                    // cut to 100 and the panels become 400 and 100; their sum stays 500.
                    delta = std::clamp(delta, d.second - maxs[i + 1], d.second - mins[i + 1]);
                    s.m_sizes[(*ids)[i]] = d.first + delta;
                    // A last panel needs no entry, as it grows and shrinks with whatever the
                    // others leave.
                    if (!second_is_last) s.m_sizes[(*ids)[i + 1]] = d.second - delta;
                    cx.notify();
                });
            })
        .on_mouse_up([weak](const gui::MouseUpEvent&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [](ResizableState& s) { s.m_drag.reset(); });
        });

    for (std::size_t i = 0; i < n; ++i) {
        const ResizablePanel& p = panels[i];
        gui::Element panel = gui::div().id(p.id).relative().overflow_hidden().flex_col();
        // Letting the last panel flex absorbs rounding and changes of the group's length; the
        // others are fixed, because sizes_in has already fitted them.
        if (i + 1 == n || !known) {
            panel.flex_1();
        } else {
            panel.flex_none().basis(gui::px(sizes[i]));
        }
        if (horizontal) {
            // A zero minimum lets the panel become narrower than its content, which flex layout
            // would otherwise prevent.
            panel.min_w(gui::px(0)).h_full();
        } else {
            panel.min_h(gui::px(0)).w_full();
        }
        panel.child(p.content);
        group.child(std::move(panel));
        if (i + 1 == n) break;

        group.child(divider(i, laid, weak, ids, app));
    }
    return group;
}

}  // namespace kit
