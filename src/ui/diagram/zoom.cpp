/*
 * Works out how large a diagram is drawn and how far it is scrolled. An unset scale means fitted:
 * the size is then computed from the viewport, until zoom_by() stores a number and fit() clears it
 * again. Both end in notify(), after the state is complete.
 */
#include "ui/diagram/zoom.h"

#include <algorithm>

namespace ui::diagram {

float Zoom::fit_scale(const PictureFacts& facts, float viewport_width, float viewport_height) {
    if (facts.large) return std::min(viewport_width / facts.width, viewport_height / facts.height);
    return std::min(std::min(viewport_width, facts.max_width) / facts.width, 1.0f);
}

// In a viewport 500 wide, a 1000 by 500 picture fits at 250 high; at scale 2 it wants 1000 and
// gets 480.
float Zoom::card_height(const PictureFacts& facts, float scale, float viewport_width) {
    const float fitted = facts.height * std::min(std::min(viewport_width, facts.max_width) / facts.width, 1.0f);
    return std::min(facts.height * scale, std::max(fitted, zoomed_card_height));
}

void Zoom::zoom_by(const PictureFacts& facts, float factor, std::optional<QPointF> anchor, runtime::Context<Zoom>& cx) {
    const QRectF bounds = scroll.bounds();
    const float vw = std::max(1.0f, float(bounds.width()));
    const float vh = std::max(1.0f, float(bounds.height()));
    const float s0 = scale ? *scale : fit_scale(facts, vw, vh);
    const float s1 = std::clamp(s0 * factor, min_scale, max_scale);
    const float visible = facts.large ? vh : card_height(facts, s1, vw);
    QPointF a = anchor ? *anchor - bounds.topLeft() : QPointF(vw / 2, vh / 2);
    // The new card may be shorter than the old viewport, so the anchor is kept inside it.
    a.setY(std::min(a.y(), double(visible)));

    // The arithmetic below counts offsets the other way round: negative
    // when the content is moved up or left.
    auto axis = [](float view, float old_size, float new_size, float at, float offset) {
        const float m0 = std::max((view - old_size) / 2, 0.0f);
        const float m1 = std::max((view - new_size) / 2, 0.0f);
        // The picture's share before the anchor: with a view of 400, a width going from 400 to 800
        // and the anchor at 100, u is 0.25, so the result is 100 - 200 = -100.
        const float u = std::clamp((at - offset - m0) / std::max(old_size, 1.0f), 0.0f, 1.0f);
        return std::clamp(at - m1 - u * new_size, std::min(view - new_size, 0.0f), 0.0f);
    };
    const QPointF old_offset = -scroll.offset();
    const float x = axis(vw, facts.width * s0, facts.width * s1, float(a.x()), float(old_offset.x()));
    const float y = axis(visible, facts.height * s0, facts.height * s1, float(a.y()), float(old_offset.y()));
    scroll.set_offset(QPointF(-x, -y));
    scale = s1;
    cx.notify();
}

void Zoom::fit(runtime::Context<Zoom>& cx) {
    scale.reset();
    scroll.set_offset(QPointF(0, 0));
    cx.notify();
}

}  // namespace ui::diagram
