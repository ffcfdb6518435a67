/*
 * Shows a saturation and lightness area, a hue strip, an optional alpha strip and a hex field for
 * one colour. The colour belongs to the caller: render() draws `value`, the handlers derive a new
 * colour from it and pass that to on_change, and the picker shows it once the caller renders with
 * it. State kept under the picker's id holds the text field, the drag under way and the bounds of
 * each part. Layout callbacks write those bounds, and the mouse handlers need them to turn a
 * position into a channel between 0 and 1.
 */
#include "kit/color_picker.h"

#include <algorithm>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "gui/input.h"
#include "kit/theme.h"

namespace kit {

namespace {

enum class Part : std::uint8_t { None, Area, Hue, Alpha };

// What has to last from one render to the next. `shown` is the text last brought in line with the
// colour, either written into the field by render() or typed and parsed; `invalid` tells that the
// latest edit did not parse.
struct ColorPickerState {
    gui::TextInput hex{gui::TextInputOptions{.placeholder = "#rrggbb"}};
    std::string shown;
    bool invalid = false;
    Part dragging = Part::None;
    // Set at layout and empty before the first one.
    QRectF area, hue, alpha;
};

// Holds a drag that runs past an edge at that end of the range.
float clamp01(double v) { return std::clamp(float(v), 0.0f, 1.0f); }

// The colour the pointer at `at` picks in `part`, from `value`.
theme::Hsla pick(Part part, const ColorPickerState& s, const theme::Hsla& value, QPointF at) {
    // Starting from the current colour leaves the channels the part does not control as they are.
    theme::Hsla c = value;
    switch (part) {
        case Part::Area:
            // For an area 200 wide starting at 100, a pointer at 150 gives (150 - 100) / 200 =
            // 0.25. The lower bound of 1 avoids a division by zero while the bounds are still
            // empty.
            c.s = clamp01((at.x() - s.area.left()) / std::max(1.0, s.area.width()));
            // Vertical positions grow downwards but lightness grows upwards, hence the inversion:
            // a quarter of the way down gives 0.75.
            c.l = 1.0f - clamp01((at.y() - s.area.top()) / std::max(1.0, s.area.height()));
            break;
        case Part::Hue:
            c.h = clamp01((at.x() - s.hue.left()) / std::max(1.0, s.hue.width()));
            break;
        case Part::Alpha:
            c.a = clamp01((at.x() - s.alpha.left()) / std::max(1.0, s.alpha.width()));
            break;
        case Part::None:
            break;
    }
    return c;
}

// A thinner white ring over a wider dark one, so the marker stands out on light and dark colours
// alike.
void paint_marker(QPainter& p, QPointF at, float radius) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 140), 3));
    p.drawEllipse(at, radius, radius);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(at, radius, radius);
}

// Draws the chequered ground that shows through translucent colours. Cells are cut to the
// rectangle: at a height of 10 the rows start at 0, 4 and 8, and the last is only 2 high.
void paint_checks(QPainter& p, const QRectF& r) {
    p.fillRect(r, Qt::white);
    const int cell = 4;
    for (int y = 0; y * cell < r.height(); ++y)
        for (int x = 0; x * cell < r.width(); ++x)
            if ((x + y) % 2 == 0)
                p.fillRect(QRectF(r.left() + x * cell, r.top() + y * cell, cell, cell).intersected(r),
                           QColor(204, 204, 204));
}

// Saturation across, lightness down, at the colour's hue.
void paint_area(QPainter& p, const QRectF& r, const theme::Hsla& value) {
    // Computes a fixed 48 by 48 grid and lets the painter stretch it, so the cost does not grow
    // with the area. Dividing by n - 1 makes the first and last pixels land exactly on 0 and 1.
    constexpr int n = 48;
    QImage image(n, n, QImage::Format_RGB32);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            image.setPixelColor(x, y, qcolor(theme::Hsla{value.h, float(x) / (n - 1), 1.0f - float(y) / (n - 1), 1}));
    // The save and restore keep the smoothing hint from reaching later drawing; the smoothing
    // itself hides the steps of the small image.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(r, image);
    p.restore();
    // The reverse of pick(): saturation 0.25 in a width of 200 sits 50 from the left. The two must
    // change together, or the marker leaves the pointer.
    paint_marker(p, QPointF(r.left() + value.s * r.width(), r.top() + (1 - value.l) * r.height()), 6);
}

void paint_hue(QPainter& p, const QRectF& r, const theme::Hsla& value) {
    QLinearGradient g(r.topLeft(), r.topRight());
    // Seven stops at sixths of the hue circle, red at both ends. Between neighbouring stops only
    // one of red, green and blue changes, and evenly, so a linear gradient matches the hues in
    // between.
    for (int i = 0; i <= 6; ++i) g.setColorAt(i / 6.0, qcolor(theme::Hsla{float(i) / 6.0f, 1, 0.5f, 1}));
    p.fillRect(r, g);
    paint_marker(p, QPointF(r.left() + value.h * r.width(), r.center().y()), float(r.height() / 2));
}

void paint_alpha(QPainter& p, const QRectF& r, const theme::Hsla& value) {
    paint_checks(p, r);
    // Both ends take the colour's own hue, saturation and lightness with alpha forced to 0 and 1,
    // so the present alpha moves only the marker and not the gradient.
    QColor from = qcolor(value);
    QColor to = from;
    from.setAlphaF(0);
    to.setAlphaF(1);
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(r, g);
    paint_marker(p, QPointF(r.left() + value.a * r.width(), r.center().y()), float(r.height() / 2));
}

// The swatch of the colour beside its hex field.
gui::Element hex_row(const std::string& id, const theme::Hsla& value, gui::TextInput hex, bool invalid, float radius,
                     runtime::App& app) {
    const theme::AppliedTheme& theme = active_theme(app);
    // The colour is captured by value because painting happens after this function has returned.
    gui::Element swatch = gui::canvas([value](QPainter& p, const QRectF& r, const gui::Window&) {
                              paint_checks(p, r);
                              p.fillRect(r, qcolor(value));
                          })
                              .id(id + "-swatch")
                              .size(gui::rem(1.75f))
                              .flex_none()
                              .rounded(gui::px(radius))
                              .overflow_hidden()
                              .border(1)
                              .border_color(color(app, "border"));
    gui::Element field = gui::div()
                             .grow()
                             .h(gui::rem(1.75f))
                             .px(gui::rem(0.5f))
                             .flex_row()
                             .items_center()
                             .border(1)
                             .border_color(invalid ? color(app, "danger.background") : color(app, "input.border"))
                             .rounded(gui::px(radius))
                             .bg(color(app, "background"))
                             .text_color(color(app, "foreground"))
                             .text_sm()
                             .font_family(theme.mono_font_family.empty() ? "monospace" : theme.mono_font_family)
                             .child(gui::text_input(std::move(hex)).id(id + "-hex").grow());
    return gui::div().flex_row().items_center().gap(gui::rem(0.5f)).child(std::move(swatch)).child(std::move(field));
}

}  // namespace

std::string color_picker_hex(const theme::Hsla& color, bool alpha) {
    std::string hex = theme::color_to_hex(color);
    // Nine characters means alpha digits are present: "#11223380" becomes "#112233".
    if (!alpha && hex.size() == 9) hex.resize(7);
    return hex;
}

gui::Element ColorPicker::render(gui::Window& window, runtime::App& app) const {
    // The state is found by id, so two pickers in one window need different ids to keep their
    // drags and fields apart.
    runtime::Entity<ColorPickerState> state = window.use_state<ColorPickerState>(id, [] { return ColorPickerState{}; });
    // Handlers hold the state weakly and so do not keep it alive; the results of their updates are
    // dropped on purpose.
    auto weak = state.downgrade();
    // Local copies let the handlers below capture values instead of `this`, which may not last as
    // long as the element.
    const theme::Hsla value = this->value;
    const bool with_alpha = alpha;
    const ColorChange change = on_change;

    // The field follows the colour unless the user is typing in it.
    bool invalid = false;
    gui::TextInput hex;
    state.update(app, [&](ColorPickerState& s) {
        const std::string text = color_picker_hex(value, with_alpha);
        // Comparing with `shown` avoids rewriting the field on every render. Valid text typed in
        // another spelling stays while the field has the focus, and a later render without it puts
        // in the form color_picker_hex() gives.
        if (s.shown != text && !s.hex.focus_handle().is_focused(window)) {
            s.hex.model().set_text(text);
            s.shown = text;
            s.invalid = false;
        }
        invalid = s.invalid;
        hex = s.hex;
    });
    hex.on_event([weak, value, with_alpha, change](gui::TextInputEvent event, const std::string& text, gui::Window& w,
                                                   runtime::App& app) {
        if (event != gui::TextInputEvent::Changed && event != gui::TextInputEvent::Submitted) return;
        base::Result<theme::Hsla> parsed = theme::parse_hex_hsla(text);
        (void)weak.update(app, [&](ColorPickerState& s, runtime::Context<ColorPickerState>& cx) {
            // Must compare before the next line overwrites the flag. Only a flip of validity asks
            // for a new render here, as the field's border depends on it.
            if (s.invalid != !parsed) cx.notify();
            s.invalid = !parsed;
            // Records the typed text as shown, so that a render giving the same text leaves the
            // field alone.
            if (parsed) s.shown = text;
        });
        // Text that does not parse never reaches the caller; the colour stays as it was.
        if (!parsed) return;
        theme::Hsla c = *parsed;
        // Without an alpha strip, typed alpha digits are ignored and the colour keeps the alpha it
        // came with.
        if (!with_alpha) c.a = value.a;
        // A grey has no hue of its own: the strip keeps where it was.
        if (c.s == 0) c.h = value.h;
        if (change) change(c, w, app);
    });

    // Makes the press handler for one part. It picks at once, so a click without movement already
    // changes the colour, and it marks the part as dragged for the move handler on the whole
    // picker.
    auto press = [weak, value, change](Part part) {
        return [weak, value, change, part](const gui::MouseDownEvent& event, gui::Window& w, runtime::App& app) {
            if (event.button != gui::MouseButton::Left) return;
            theme::Hsla c = value;
            (void)weak.update(app, [&](ColorPickerState& s) {
                s.dragging = part;
                c = pick(part, s, value, event.position);
            });
            // Called after the state update has returned, so the caller's code does not run inside
            // it.
            if (change) change(c, w, app);
        };
    };
    // Makes the layout callback that stores one part's bounds, against which pick() measures the
    // pointer.
    auto track = [weak](Part part) {
        return [weak, part](const QRectF& bounds, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](ColorPickerState& s) {
                if (part == Part::Area) s.area = bounds;
                if (part == Part::Hue) s.hue = bounds;
                if (part == Part::Alpha) s.alpha = bounds;
            });
        };
    };

    const theme::AppliedTheme& theme = active_theme(app);
    const float radius = std::max(2.0f, theme.radius / 2);
    gui::Element area =
        gui::canvas([value](QPainter& p, const QRectF& r, const gui::Window&) { paint_area(p, r, value); })
            .id(id + "-area")
            .w_full()
            .h(gui::rem(9))
            .rounded(gui::px(radius))
            .overflow_hidden()
            .cursor(Qt::CrossCursor)
            .on_layout(track(Part::Area))
            .on_mouse_down(press(Part::Area));
    // The hue and alpha strips differ only in part, id and paint.
    auto strip = [&](Part part, std::string strip_id, gui::CanvasPaint paint) {
        return gui::canvas(std::move(paint))
            .id(std::move(strip_id))
            .w_full()
            .h(gui::rem(0.75f))
            .rounded(gui::px(radius))
            .overflow_hidden()
            .cursor_pointer()
            .on_layout(track(part))
            .on_mouse_down(press(part));
    };
    gui::Element hue = strip(Part::Hue, id + "-hue",
                             [value](QPainter& p, const QRectF& r, const gui::Window&) { paint_hue(p, r, value); });

    gui::Element picker =
        gui::div()
            .id(id)
            .flex_col()
            .gap(gui::rem(0.5f))
            .w(gui::rem(15))
            .p(gui::rem(0.5f))
            .child(std::move(area))
            .child(std::move(hue))
            // A drag goes on while the pointer stays over the picker.
            .on_mouse_move([weak, value, change](const gui::MouseMoveEvent& event, gui::Window& w, runtime::App& app) {
                // Stays empty when no drag is under way, so plain movement over the picker reports
                // nothing.
                std::optional<theme::Hsla> c;
                (void)weak.update(app, [&](ColorPickerState& s) {
                    if (s.dragging == Part::None) return;
                    // A button released outside the picker may never reach on_mouse_up here; the
                    // first move back without the left button ends the drag instead of going on
                    // with it.
                    if (event.pressed != gui::MouseButton::Left) {
                        s.dragging = Part::None;
                        return;
                    }
                    // Uses the part where the drag began, not the one under the pointer, so
                    // straying from the hue strip into the area still changes only the hue.
                    c = pick(s.dragging, s, value, event.position);
                });
                if (c && change) change(*c, w, app);
            })
            .on_mouse_up([weak](const gui::MouseUpEvent&, gui::Window&, runtime::App& app) {
                (void)weak.update(app, [](ColorPickerState& s) { s.dragging = Part::None; });
            });
    // Children show in the order they are added, which puts the alpha strip between the hue strip
    // and the hex row.
    if (with_alpha) {
        picker.child(strip(Part::Alpha, id + "-alpha",
                           [value](QPainter& p, const QRectF& r, const gui::Window&) { paint_alpha(p, r, value); }));
    }
    picker.child(hex_row(id, value, std::move(hex), invalid, radius, app));
    return picker;
}

}  // namespace kit
