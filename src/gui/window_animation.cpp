/*
 * Turns elapsed time into eased values while a view renders. Both animation and transition keep
 * their progress in state that use_state files under the given id, and while a value is moving
 * they note the rendering view in m_animating with the wait it can accept. The timer task in
 * request_animation_frame marks the noted views dirty and asks for a frame, and rendering them
 * computes the next values.
 */
#include "gui/window.h"

#include <algorithm>
#include <cmath>

#include "gui/window_kept.h"

// Animations and transitions: their values at the frame's time, and the
// frames they ask for while they run.

namespace gui {

void Window::request_animation_frame(runtime::Duration step) {
    // One timer serves the whole window: a request made while it waits is dropped, whatever its
    // step.
    if (m_animation.is_pending()) return;
    if (m_reduced_motion) return;
    m_animation =
        m_app.spawn([alive = std::weak_ptr<Window*>(m_alive), step](runtime::App& app) -> runtime::Task<void> {
            auto wait = app.timer(step);
            co_await std::move(wait);
            // The window may close during the wait, so it is reached through the weak handle, and
            // m_animating is read only now.
            if (auto w = alive.lock()) {
                for (const AnimatingView& animating : (*w)->m_animating) {
                    auto it = (*w)->m_views.find(animating.view);
                    if (it != (*w)->m_views.end()) it->second.dirty = true;
                }
                (*w)->request_frame();
            }
        });
}

float ease(Easing easing, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (easing) {
        case Easing::Linear:
            return t;
        case Easing::EaseIn:
            return t * t * t;
        case Easing::EaseOut: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Easing::EaseInOut:
            // The two cubic halves meet at 0.5: t = 0.25 gives 0.0625 and t = 0.75 gives 0.9375.
            return t < 0.5f ? 4.0f * t * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 3.0f) / 2.0f;
    }
    return t;
}

void Window::set_reduced_motion(bool reduced) {
    if (reduced == m_reduced_motion) return;
    m_reduced_motion = reduced;
    if (reduced) m_animation = {};
    for (auto& [id, record] : m_views) record.dirty = true;
    request_frame();
}

// Keeps one entry per owner with the shortest step asked for, so the fastest animation in a view
// sets its pace.
void Window::note_animating(runtime::Duration step) {
    const runtime::EntityId owner = m_render.owner();
    auto it = std::find_if(m_animating.begin(), m_animating.end(),
                           [&](const AnimatingView& animating) { return animating.view == owner; });
    if (it == m_animating.end())
        m_animating.push_back({owner, step});
    else
        it->step = std::min(it->step, step);
}

float Window::animation(std::string_view id, const Animation& animation) {
    ++m_kept->animation_calls;
    auto state = use_state<AnimationState>(id, [] { return AnimationState{}; });
    const AnimationState a = state.update(m_app, [&](AnimationState& s) {
        if (!s.started) {
            s.started = true;
            s.start = m_app.now();
        }
        return s;
    });
    // Without motion a repeating animation rests at its start and a single one at its end.
    if (m_reduced_motion) return animation.repeat ? 0.0f : 1.0f;
    const double total = double(animation.duration.count());
    if (total <= 0) return 1.0f;
    double t = double((m_app.now() - a.start).count()) / total;
    if (animation.repeat) {
        // Keeps the fraction of the current round: 2.25 durations in, t is 0.25.
        t = t - std::floor(t);
    } else if (t >= 1.0) {
        // Returns before the view is noted, so a finished animation asks for no more frames.
        return ease(animation.easing, 1.0f);
    }
    // A max_fps of 20 gives a step of 50 ms.
    note_animating(animation.max_fps > 0 ? std::chrono::duration_cast<runtime::Duration>(
                                               std::chrono::duration<double>(1.0 / animation.max_fps))
                                         : frame_interval);
    return ease(animation.easing, float(t));
}

float Window::transition(std::string_view id, float target, runtime::Duration duration, Easing easing) {
    ++m_kept->animation_calls;
    // Both ends begin at the target, so the first value stands still.
    auto state = use_state<AnimationState>(id, [target] { return AnimationState{{}, target, target, true}; });
    const double total = double(duration.count());
    auto value_at = [&](const AnimationState& a, runtime::Instant now) {
        if (total <= 0 || m_reduced_motion) return a.to;
        const float t = float(std::min(1.0, double((now - a.start).count()) / total));
        return a.from + (a.to - a.from) * ease(easing, t);
    };
    const AnimationState a = state.update(m_app, [&](AnimationState& s) {
        if (target != s.to) {
            // A new target starts from wherever the value is now.
            s.from = value_at(s, m_app.now());
            // Replaced only after value_at has read the old target and start. A linear move from 0
            // to 1 turned back halfway sets out from 0.5 and takes the full duration again.
            s.to = target;
            s.start = m_app.now();
        }
        return s;
    });
    const float value = value_at(a, m_app.now());
    if (value != a.to) note_animating(frame_interval);
    return value;
}

}  // namespace gui
