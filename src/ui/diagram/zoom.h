#pragma once

// The zoom state of one diagram card: fitted (the scale follows the room
// the card has) or an explicit scale, and where the zoomed picture is
// scrolled. An entity kept as element state under the card's id.

#include <optional>

#include <QPointF>

#include "gui/element.h"
#include "runtime/app.h"

namespace ui::diagram {

inline constexpr float min_scale = 0.1f;
inline constexpr float max_scale = 8.0f;
// A zoomed card grows with its picture up to the larger of its fitted
// height and this, then scrolls.
inline constexpr float zoomed_card_height = 480.0f;

// What the zoom is told about the picture by the card that draws it.
struct PictureFacts {
    float width = 1;  // natural size, each at least 1
    float height = 1;
    float max_width = 756;
    bool large = false;  // the body of the large view
};

struct Zoom {
    std::optional<float> scale;
    // Shared with the card's viewport. Its offset is the framework's,
    // positive towards the end of the content.
    gui::ScrollHandle scroll;

    // The scale of the fitted picture in a viewport of that size.
    static float fit_scale(const PictureFacts& facts, float viewport_width, float viewport_height);
    // The height a card gives its zoomed viewport.
    static float card_height(const PictureFacts& facts, float scale, float viewport_width);

    // Scales by `factor` (within 0.1 to 8) about `anchor`, a point in window
    // coordinates (the viewport's centre when none), so that the point of
    // the picture under it stays there as far as the scroll range allows.
    void zoom_by(const PictureFacts& facts, float factor, std::optional<QPointF> anchor, runtime::Context<Zoom>& cx);
    void fit(runtime::Context<Zoom>& cx);
};

}  // namespace ui::diagram
