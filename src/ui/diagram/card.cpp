/*
 * Draws a diagram with a toolbar to zoom, fit, enlarge and copy its source. Render reads a zoom
 * state kept in the window under the card's id: without a scale the picture is fitted, with one it
 * gets a box of that size inside a scrolling view. Wheel, pinch and buttons all change that state
 * through zoom_by. The large view is a copy of the card under another id, put through the same
 * render inside a dialog.
 */
#include "ui/diagram/card.h"

#include <cmath>

#include <QPainter>
#include <QSvgRenderer>

#include "gui/keys/keystroke.h"
#include "gui/scroll.h"

#include "kit/button.h"
#include "kit/looks.h"
#include "kit/theme.h"
#include "ui/copy_button.h"
#include "ui/images_safe/sources.h"
#include "ui/tip.h"

namespace ui::diagram {
namespace {

// The drawing's renderer, made once per picture and kept with the card.
struct Raster {
    // The picture the renderer was built from; 0 also stands for a card without a picture.
    std::uint64_t id = 0;
    std::shared_ptr<QSvgRenderer> renderer;
};

// Reuses the kept renderer while the picture's id is unchanged and otherwise builds and stores a
// new one, so a card that gets another picture under the same card id does not go on showing the
// old one. The pointer is tested too, since a fresh state has id 0, just like a missing picture.
// Without a picture the renderer loads empty bytes, and the isValid test in drawing then skips it.
std::shared_ptr<QSvgRenderer> renderer_for(gui::Window& window, const DiagramCard& card) {
    auto raster = window.use_state<Raster>(card.id + "-raster", [] { return Raster{}; });
    const std::uint64_t id = card.picture ? card.picture->id : 0;
    if (raster.read(window.app()).renderer && raster.read(window.app()).id == id) {
        return raster.read(window.app()).renderer;
    }
    auto renderer = std::make_shared<QSvgRenderer>(card.picture ? card.picture->bytes : QByteArray());
    raster.update(window.app(), [&](Raster& r) {
        r.id = id;
        r.renderer = renderer;
    });
    return renderer;
}

// A drawing is drawn from its SVG at every paint; a bitmap is decoded once
// in the background by the pictures' cache, and nothing is drawn till then.
struct Drawer {
    // At most one of the two is set; with neither, the canvas stays blank.
    std::shared_ptr<QSvgRenderer> renderer;
    ui::SharedPicture bitmap;
};

// A missing picture takes the SVG branch. For a bitmap, any state that holds no decoded picture
// with at least one frame gives an empty drawer, so drawing may call front() unchecked.
Drawer drawer_for(gui::Window& window, const DiagramCard& card) {
    if (!card.picture || card.picture->kind == PictureKind::Svg) return {renderer_for(window, card), nullptr};
    const PictureState state = encoded_picture_state(card.picture, window, window.app());
    const auto* decoded = std::get_if<SharedPicture>(&state);
    if (!decoded || !*decoded || (*decoded)->frames.empty()) return {};
    return {nullptr, *decoded};
}

// The picture fills its box keeping its proportions, centred.
gui::Element drawing(Drawer drawer, float width, float height) {
    return gui::canvas([drawer = std::move(drawer), width, height](QPainter& painter, const QRectF& bounds,
                                                                   const gui::Window&) {
               // The smaller ratio wins, so neither side overflows. A 400 by 200 picture in an 800
               // by 300 box has ratios 2 and 1.5; it is drawn 600 by 300 with 100 free at the left
               // and right. Both width and height must be above zero here.
               const float scale = std::min(float(bounds.width()) / width, float(bounds.height()) / height);
               const QSizeF size(width * scale, height * scale);
               const QRectF target(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
               if (drawer.bitmap) {
                   // Save and restore keep the smoothing hint from leaking into whatever is
                   // painted next.
                   painter.save();
                   painter.setRenderHint(QPainter::SmoothPixmapTransform);
                   // Only the first frame is drawn, so an animated picture stands still.
                   painter.drawImage(target, drawer.bitmap->frames.front().image);
                   painter.restore();
               } else if (drawer.renderer && drawer.renderer->isValid()) {
                   drawer.renderer->render(&painter, target);
               }
           })
        .role(gui::AccessRole::Image)
        .label("Diagram");
}

gui::DialogOptions dialog_options(std::string id) {
    gui::DialogOptions options;
    options.id = std::move(id);
    return options;
}

gui::BoxShadow shadow(float blur, float spread) { return {QColor(0, 0, 0, 26), QPointF(0, 1), blur, spread}; }

// The toolbar's extra small ghost button showing one icon, its tooltip
// wrapped and its name the tooltip's words.
gui::Element tool_button(gui::Window& window, std::string id, QString icon, const std::string& tooltip,
                         gui::ClickHandler on_click, bool disabled = false) {
    return kit::icon_button(window, std::move(id), std::move(icon))
        .ghost()
        .xsmall()
        .tooltip(wrap_tip_text(tooltip))
        .disabled(disabled)
        .on_click(std::move(on_click))
        .build()
        .label(tooltip);
}

}  // namespace

DiagramCard DiagramCard::make(std::string id, std::shared_ptr<const EncodedPicture> picture, float width, float height,
                              std::string source) {
    DiagramCard card;
    card.id = std::move(id);
    card.picture = std::move(picture);
    // Both sides are divisors later, in the scale, the fit and the aspect ratio, so they are kept
    // at 1 or more: 0 by 50 becomes 1 by 50.
    card.width = std::max(1.0f, width);
    card.height = std::max(1.0f, height);
    // Copies of the card, such as those held by the click handlers, share this one text.
    card.source = std::make_shared<const std::string>(std::move(source));
    return card;
}

gui::Element DiagramCard::render(gui::Window& window, runtime::App& app) const {
    auto zoom = window.use_state<Zoom>(id, [] { return Zoom{}; });
    const Zoom& state = zoom.read(app);
    const std::optional<float> scale = state.scale;
    const gui::ScrollHandle scroll = state.scroll;
    // The width stored by on_layout at an earlier layout; while it is not above zero, the fit
    // below uses the picture's own width.
    const float vw = float(scroll.bounds().width());
    const PictureFacts pic = facts();
    const Drawer renderer = drawer_for(window, *this);

    // The zoom reads the viewport's size from the handle, fitted or not.
    auto view = gui::div()
                    .id("diagram-view")
                    .w_full()
                    .track_scroll(scroll)
                    .on_layout([state = scroll.state()](const QRectF& bounds, gui::Window&, runtime::App&) {
                        state->bounds = bounds;
                    });
    // A pinch zooms by itself, a wheel only with Control held; a plain wheel event is left to
    // scroll the view or what surrounds it. Propagation is stopped before the tests for zero
    // movement, so an empty step of a zoom gesture does not scroll anything outside either.
    view.on_scroll_wheel([zoom, pic](const gui::ScrollWheelEvent& event, gui::Window& window, runtime::App& app) {
        if (event.pinch) {
            window.stop_propagation();
            if (*event.pinch == 0) return;
            // A pinch of 0.25 gives a factor of 1.25; one of -0.95 gives 0.1 instead of 0.05, so
            // the factor stays positive however strong the pinch.
            const float factor = std::max(0.1f, 1.0f + *event.pinch);
            zoom.update(app, [&](Zoom& z, runtime::Context<Zoom>& cx) { z.zoom_by(pic, factor, event.position, cx); });
            return;
        }
        if (!(event.modifiers & Qt::ControlModifier)) return;
        window.stop_propagation();
        const float dy = float(event.delta.y());
        if (dy == 0) return;
        // The exponential makes equal turns in opposite directions cancel: 50 gives about 1.22 and
        // -50 about 0.82. The clamp takes hold from 100 on, keeping one event between about 0.67
        // and 1.49.
        const float factor = std::exp(std::clamp(0.004f * dy, -0.4f, 0.4f));
        zoom.update(app, [&](Zoom& z, runtime::Context<Zoom>& cx) { z.zoom_by(pic, factor, event.position, cx); });
    });
    if (scale) {
        const float s = *scale;
        view.overflow_scroll();
        if (large) {
            view.h_full();
        } else {
            // An inline card grows with the zoom only up to a cap, the larger of its fitted height
            // and zoomed_card_height. For an 800 by 400 picture in a view 400 wide, with max_width
            // no smaller than that, fit is 0.5 and the fitted height 200. Scale 0.25 then gives a
            // view 100 high, while scale 2 asks for 800 and is held to the cap.
            const float fit = std::min(std::min(vw > 0 ? vw : width, max_width) / width, 1.0f);
            view.h(gui::px(std::min(s * height, std::max(fit * height, zoomed_card_height))));
        }
        // The minimum sizes keep a picture smaller than the view centred in it. Without flex_none
        // a larger one could be shrunk to the view, leaving nothing to scroll.
        view.child(gui::div()
                       .w(gui::px(s * width))
                       .h(gui::px(s * height))
                       .min_w(gui::full())
                       .min_h(gui::full())
                       .flex_none()
                       .flex()
                       .items_center()
                       .justify_center()
                       .child(drawing(renderer, width, height)
                                  .id("diagram-picture")
                                  .w(gui::px(s * width))
                                  .h(gui::px(s * height))
                                  .flex_none()));
    } else if (large) {
        view.h_full().child(drawing(renderer, width, height).id("diagram-picture").size_full());
    } else {
        view.flex().justify_center().child(
            // The box's height comes from its ratio, so the picture fills it
            // by stretching rather than by a fraction of a height.
            gui::div()
                .w_full()
                .max_w(gui::px(std::min(width, max_width)))
                .aspect_ratio(width / height)
                .flex()
                .child(drawing(renderer, width, height).id("diagram-picture").flex_1()));
    }

    const auto& theme = kit::active_theme(app);
    // Buttons pass no position to zoom_by, where wheel and pinch pass the pointer's.
    auto zoom_step = [zoom, pic](float factor) {
        return [zoom, pic, factor](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            zoom.update(app, [&](Zoom& z, runtime::Context<Zoom>& cx) { z.zoom_by(pic, factor, std::nullopt, cx); });
        };
    };
    auto toolbar = gui::div()
                       .id(id + "-toolbar")
                       .absolute()
                       .top(gui::rem(0.25))
                       .right(gui::rem(0.25))
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.125))
                       .p(gui::rem(0.125))
                       .border(1)
                       .border_color(kit::color(app, "border"))
                       .bg(kit::color(app, "popover.background"))
                       .rounded(gui::px(theme.radius))
                       .shadow(shadow(3, 0))
                       .shadow(shadow(2, -1))
                       .on_mouse_down([](const gui::MouseDownEvent& event, gui::Window& window, runtime::App&) {
                           // A left press on the bar, even between its buttons, goes no further
                           // than the bar.
                           if (event.button == gui::MouseButton::Left) window.stop_propagation();
                       });
    if (!large) {
        gui::PaintStyle shown;
        shown.visibility = gui::Visibility::Visible;
        // Inline, the bar shows only while the pointer is over the "diagram-card" group, which the
        // outermost element below declares; the names must match. The large view keeps it visible.
        toolbar.invisible().group_hover("diagram-card", shown);
    }
    const std::string wheel = gui::keystroke_label("secondary");
    // The two steps are reciprocal, 0.8 times 1.25 being 1, so one step out and one in cancel.
    toolbar.child(tool_button(window, id + "-zoom-out", "icons/zoom-out.svg",
                              "Zoom out (pinch, or " + wheel + " and scroll)", zoom_step(0.8f)));
    toolbar.child(tool_button(window, id + "-zoom-in", "icons/zoom-in.svg",
                              "Zoom in (pinch, or " + wheel + " and scroll)", zoom_step(1.25f)));
    // Disabled while no scale is set, since the picture is then fitted already.
    toolbar.child(tool_button(
        window, id + "-fit", "icons/scan.svg", "Fit",
        [zoom](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            zoom.update(app, [](Zoom& z, runtime::Context<Zoom>& cx) { z.fit(cx); });
        },
        !scale));
    if (!large) {
        // The handler holds a copy of the card, because the click comes after this render, when
        // the card itself may be gone.
        toolbar.child(tool_button(
            window, id + "-expand", "icons/maximize-2.svg", "Open the diagram large",
            [card = *this](const gui::ClickEvent&, gui::Window& window, runtime::App&) { card.open_large(window); }));
    }
    toolbar.child(
        CopyButton{.size = kit::Size::xsmall(),
                   .id = id + "-copy",
                   .label = std::nullopt,
                   .tooltip = "Copy the diagram's source",
                   .value = [source = source](gui::Window&, runtime::App&) { return source ? *source : std::string(); },
                   .primary = false,
                   .disabled = false}
            .render(window, app));

    return gui::div()
        .id(id)
        .group("diagram-card")
        .relative()
        .w_full()
        .when(large, [](gui::Element& e) { e.h_full(); })
        .child(std::move(view))
        .child(std::move(toolbar));
}

// The new id gives the copy its own zoom and renderer state: card "a" keeps its zoom under "a",
// the large one under "a-large", so zooming in the dialog leaves the inline card as it was. The
// large flag also drops the expand button, so the dialog cannot open a further one.
void DiagramCard::open_large(gui::Window& window) const {
    DiagramCard copy = *this;
    copy.large = true;
    copy.id = id + "-large";
    window.open_dialog(
        [copy](gui::Window& window, runtime::App& app) {
            // Sizes are taken from the window each time the builder runs: a 1000 by 800 window
            // gives a dialog 900 wide with a diagram area 576 high.
            const QSizeF viewport = window.viewport_size();
            return gui::div()
                .id(copy.id + "-dialog")
                .flex_col()
                .gap(gui::rem(0.5))
                .p(gui::rem(1))
                .w(gui::px(float(viewport.width()) * 0.9f))
                .bg(kit::color(app, "popover.background"))
                .set(kit::card_look(app))
                .role(gui::AccessRole::Dialog)
                .label("Diagram")
                .child(gui::div().id(copy.id + "-title").font_semibold().child("Diagram"))
                .child(
                    gui::div().w_full().h(gui::px(float(viewport.height()) * 0.72f)).child(copy.render(window, app)));
        },
        dialog_options(id + "-dialog"));
}

}  // namespace ui::diagram
