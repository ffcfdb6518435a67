/*
 * Shows one picture in a pane that zooms and scrolls, taken from an image file, from SVG text or
 * from an encoded diagram. Reading and drawing run in tasks that hand their result back through a
 * weak entity, so a preview that has gone meanwhile is left alone. What lands is an image, the
 * size it has at 100% and a line of facts; `render` scales that size, not the image's pixel count.
 * The zoom is a fixed factor or, while none is set, is worked out from the area the last layout
 * reported.
 */
#include "documents/previews/picture_preview.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <fmt/format.h>

#include "kit/button.h"
#include "kit/theme.h"
#include "preview/drawing.h"
#include "preview/hex.h"
#include "remote/drive_looks.h"
#include "remote/drive_silence.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/landed_drive.h"
#include "ui/images_safe/checks.h"
#include "ui/images_safe/picture_file.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = PicturePreview::Cx;

namespace {

// What a read hands back to the preview. An empty `failure` is the sign of success, so a failed
// read has to carry some text there.
struct Loaded {
    QImage image;
    QSizeF size;
    std::string facts;
    std::string failure;
};

// Takes the path alone, not the preview, because it runs inside the job given to `look_at`. Just
// the first frame is kept, so `frames` must hold at least one.
Loaded read_picture(const std::filesystem::path& path) {
    auto file = ui::load_picture_file(path);
    if (!file) return {{}, {}, {}, file.error().message()};
    std::string facts = fmt::format("{} · {}", ui::picture_kind_name(file->kind), preview::human_size(file->bytes));
    if (file->first_frame_only) facts += " · too large to play here: its first frame";
    return {file->picture->frames.front().image, file->size, std::move(facts), {}};
}

// Drawings are drawn at twice their size for a sharper zoom, but never with
// a side above the reduced pictures' 4096.
QImage draw_svg(const std::string& text, QSizeF size) {
    // The longer side decides: 1000 × 500 is drawn at 2 as 2000 × 1000, while 8192 × 4096 gets
    // 4096 / 8192 = 0.5 and is drawn as 4096 × 2048.
    const double scale = std::min(2.0, ui::reduced_picture_side / std::max(size.width(), size.height()));
    QSvgRenderer renderer(QByteArray(text.data(), qsizetype(text.size())));
    if (!renderer.isValid()) return {};
    // A QImage with a zero side is null, so a side that rounds to 0 is raised to 1: a height of
    // 0.1 at scale 2 is 0.2, rounds to 0 and becomes one pixel.
    QImage image(QSize(std::max(1, int(std::lround(size.width() * scale))),
                       std::max(1, int(std::lround(size.height() * scale)))),
                 QImage::Format_ARGB32_Premultiplied);
    // The pixels could not be allocated; the null image makes `draw_picture` keep what it has.
    if (image.isNull()) return {};
    // A new QImage holds uninitialised pixels, which would show wherever the drawing paints
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

}  // namespace

PicturePreview::PicturePreview(Cx& cx, std::filesystem::path path) : m_path(std::move(path)) { load(cx); }

PicturePreview::PicturePreview(Cx&) {}

// Starts the read and, for a path on a landed drive, a second task that waits for the drive's
// deadline. Whichever finishes first sets the message; a read that succeeds later still replaces
// it with the picture.
void PicturePreview::load(Cx& cx) {
    if (!m_path) return;
    // A read on a drive that does not answer waits on the drive's own
    // thread; by the drive's deadline the preview says so rather than
    // "Loading…".
    if (auto landed = remote::landed_drive(*m_path)) {
        m_silence = cx.spawn([drive = std::move(landed->drive), path = *m_path](WeakEntity<PicturePreview> weak,
                                                                                App& app) -> Task<void> {
            auto limit = remote::drive_silence_at(app, path);
            co_await std::move(limit);
            weak.update_if_live(app, [&](PicturePreview& v, Cx& vcx) {
                // A picture from an earlier read, or a message already there, says more than the
                // drive's silence, so it stays.
                if (v.m_picture || v.m_message) return;
                v.m_message = remote::unanswered_state(drive).sentence;
                vcx.notify();
            });
        });
    }
    m_loading = cx.spawn([path = *m_path](WeakEntity<PicturePreview> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path] { return read_picture(path); });
        Loaded loaded = co_await std::move(job);
        weak.update_if_live(app, [&](PicturePreview& v, Cx& cx) {
            // The read has answered, so the deadline no longer matters and its task is dropped
            // before it can speak.
            v.m_silence = {};
            if (loaded.failure.empty()) {
                v.m_picture = std::move(loaded.image);
                v.m_size = loaded.size;
                v.m_facts = std::move(loaded.facts);
                v.m_message.reset();
            } else {
                // The picture, size and facts are left alone: after a failed reload the old
                // picture is still drawn, with this message in the bar beneath it.
                v.m_message = std::move(loaded.failure);
            }
            cx.notify();
        });
    });
}

void PicturePreview::show_drawing(std::shared_ptr<const std::string> text, Cx& cx) {
    if (!text) return;
    const auto size = preview::svg_size(*text);
    // Refuses a drawing outright: a drawing still being made is let go, so that it cannot land
    // after the refusal, and the shown one is cleared so that the message takes the pane.
    const auto drop = [&](std::string message) {
        m_loading = {};
        m_picture.reset();
        m_message = std::move(message);
        cx.notify();
    };
    if (ui::svg_links_to_files(*text)) return drop("This drawing links to other files, so it is not drawn here.");
    // A text without a size is treated as half written. Unlike `drop`, this keeps the last picture
    // and any drawing under way, and only sets the message.
    if (!size) {
        m_message = "Not an SVG drawing yet.";
        cx.notify();
        return;
    }
    // Turns a side into a whole number for the limits. The negated test also sends NaN to 0, and
    // the cap comes before the cast because converting a double that does not fit is undefined:
    // 99.9 gives 99, 1e20 gives 4294967295.
    const auto side = [](double v) -> std::uint64_t {
        if (!(v > 0)) return 0;
        return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint64_t>(v);
    };
    const std::uint64_t w = side(size->width);
    const std::uint64_t h = side(size->height);
    // The sides are checked before the product; even two capped sides multiply to less than 2^64,
    // so it cannot wrap.
    if (w > ui::picture_max_side || h > ui::picture_max_side || w * h > ui::picture_max_pixels)
        return drop("This drawing is too large to show here.");
    m_message.reset();
    // The facts must be built before `text` is moved into the closure below.
    std::string facts = fmt::format("SVG · {}", preview::human_size(text->size()));
    const QSizeF natural(size->width, size->height);
    draw_picture([text = std::move(text), natural] { return draw_svg(*text, natural); }, natural, std::move(facts), cx);
}

void PicturePreview::show_diagram(std::shared_ptr<const ui::EncodedPicture> picture, QSizeF size, Cx& cx) {
    if (!picture) return;
    m_message.reset();
    // The closure owns a share of the picture, so its bytes live until the background job is done.
    // Bytes that do not decode give a null image, which `draw_picture` passes over.
    draw_picture(
        [picture = std::move(picture), size] {
            if (picture->kind == ui::PictureKind::Svg)
                return draw_svg(std::string(picture->bytes.constData(), std::size_t(picture->bytes.size())), size);
            return QImage::fromData(picture->bytes, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
        },
        size, "Mermaid diagram", cx);
}

// The common end of `show_drawing` and `show_diagram`. Assigning `m_loading` replaces the task of
// an earlier drawing, so a newer text takes over from an older one still being drawn.
void PicturePreview::draw_picture(std::function<QImage()> make, QSizeF size, std::string facts, Cx& cx) {
    cx.notify();
    // Drawing a large one takes a while; the last picture stays till then.
    m_loading = cx.spawn([make = std::move(make), size, facts = std::move(facts)](WeakEntity<PicturePreview> weak,
                                                                                  App& app) -> Task<void> {
        auto job = app.background().spawn([make] { return make(); });
        QImage image = co_await std::move(job);
        // Nothing was drawn, so the former picture stays together with its own size and facts; the
        // three change only as a set.
        if (image.isNull()) co_return;
        weak.update_if_live(app, [&](PicturePreview& v, Cx& cx) {
            v.m_picture = std::move(image);
            v.m_size = size;
            v.m_facts = facts;
            cx.notify();
        });
    });
}

// Example: an area of 848 × 648 leaves 800 × 600 within the padding; a picture of 1600 × 900 gives
// 0.5 and 0.667, and the smaller, 0.5, fits both ways. An empty picture gives 1 rather than a
// division by zero, and an area smaller than its padding counts as one pixel, which keeps the zoom
// above zero.
double fit_picture_zoom(QSizeF area, QSizeF picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return 1.0;
    const double pad = 2 * picture_padding;
    return std::min({1.0, std::max(area.width() - pad, 1.0) / picture.width(),
                     std::max(area.height() - pad, 1.0) / picture.height()});
}

std::string zoom_label(double zoom) {
    // nearbyint rounds a half to even under the default rounding mode.
    return fmt::format("{}%", static_cast<long long>(std::nearbyint(zoom * 100.0)));
}

// Finds which part of the picture lies under the anchor at `from`, then places that same part
// under it at `to`. Example: anchor 100, offset 0, view 400, extent 1000, zoom 1 to 2. The lead is
// 24 both times, the point is 76 pixels in and moves to 152, so the offset becomes 100 - 24 - 152
// = -76.
double zoomed_offset(double anchor, double offset, double view, double extent, double from, double to) {
    const double shown = from * extent;
    if (shown <= 0) return offset;
    const double pad = 2 * picture_padding;
    const double shown_after = to * extent;
    // The space ahead of the picture: half of what is left over when it is centred, but never less
    // than one padding once it outgrows the view.
    const double lead = std::max(view - shown, pad) / 2;
    const double lead_after = std::max(view - shown_after, pad) / 2;
    const double moved = anchor - lead_after - (anchor - offset - lead) / shown * shown_after;
    // Keeps the content's edges from being pulled inside the view. When it fits whole, both limits
    // are 0 and the offset is 0, even if the anchor point then shifts.
    return std::clamp(moved, std::min(0.0, view - (shown_after + pad)), 0.0);
}

// A factor chosen by the user wins. Before the first layout there is no area to fit, so the answer
// is 1 until `on_layout` reports one.
double PicturePreview::zoom() const {
    if (m_factor) return *m_factor;
    if (!m_picture || !m_area) return 1.0;
    return fit_picture_zoom(*m_area, m_size);
}

void PicturePreview::zoom_by(float factor, std::optional<QPointF> anchor, Cx& cx) {
    const QRectF bounds = m_scroll.bounds();
    // The zoom before the change, read while `m_factor` still holds the old value. From a fitted
    // picture the step starts at the fitted zoom, so the first click does not jump to 100%.
    const double base = m_factor ? *m_factor : (m_picture ? zoom() : 1.0);
    // The limits also catch a factor of zero or less, which a pinch of -1 or below would give: it
    // ends at 0.05.
    const auto next = static_cast<float>(std::clamp(base * factor, double{min_picture_zoom}, double{max_picture_zoom}));
    if (m_picture) {
        // The anchor comes in window coordinates and is made relative to the area, as
        // `zoomed_offset` expects.
        const QPointF at = anchor ? *anchor - bounds.topLeft() : QPointF(bounds.width() / 2, bounds.height() / 2);
        const QSizeF size = m_size;
        // The handle counts how far the content moved up and left; the
        // rule above counts the content's position, so the signs flip.
        const QPointF scrolled = m_scroll.offset();
        const double x = zoomed_offset(at.x(), -scrolled.x(), bounds.width(), size.width(), base, next);
        const double y = zoomed_offset(at.y(), -scrolled.y(), bounds.height(), size.height(), base, next);
        m_scroll.set_offset(QPointF(-x, -y));
    }
    m_factor = next;
    cx.notify();
}

// A factor of 1 is not the same as none: the picture stays at 100% when the pane is resized, where
// `fit` makes it follow the pane again.
void PicturePreview::actual_size(Cx& cx) {
    m_factor = 1.0f;
    cx.notify();
}

void PicturePreview::fit(Cx& cx) {
    m_factor.reset();
    cx.notify();
}

gui::Element PicturePreview::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<PicturePreview> self = cx.weak_entity();
    gui::Element root = gui::div()
                            .id("picture-preview")
                            .relative()
                            .flex_col()
                            .size_full()
                            .min_h(gui::px(0))
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    // With no picture the message has the whole pane; once there is one, a message goes into the
    // bar further down instead.
    if (!m_picture) {
        // A pinch over a picture not yet shown ends here, not in the
        // elements behind.
        root = std::move(root).on_scroll_wheel([](const gui::ScrollWheelEvent& event, gui::Window& w, App&) {
            if (event.pinch) w.stop_propagation();
        });
        return std::move(root).items_center().justify_center().child(
            gui::div()
                .id("picture-message")
                .text_sm()
                .text_color(kit::color(app, "muted.foreground"))
                .child(m_message.value_or("Loading…")));
    }
    const QSizeF size = m_size;
    const double zoom = this->zoom();
    const double shown_w = size.width() * zoom;
    const double shown_h = size.height() * zoom;
    const QSizeF area = m_area.value_or(QSizeF());
    QColor border = kit::color(app, "border");
    border.setAlphaF(border.alphaF() * 0.5);
    QColor backdrop = kit::color(app, "secondary.background");
    backdrop.setAlphaF(backdrop.alphaF() * 0.6);
    gui::Element frame = gui::div()
                             .id("picture-frame")
                             .flex_none()
                             .w(gui::px(static_cast<float>(shown_w)))
                             .h(gui::px(static_cast<float>(shown_h)))
                             .border(1)
                             .border_color(border)
                             .rounded(gui::rem(0.375))
                             .bg(backdrop)
                             .overflow_hidden()
                             .child(gui::img(*m_picture).size_full());
    // At least as large as the area, so a small picture sits centred, and larger once the picture
    // outgrows it, so there is something to scroll. In an area 800 wide, a picture shown 400 wide
    // gives max(450, 800) = 800, and one shown 1600 wide gives 1650.
    gui::Element content = gui::div()
                               .id("picture-content")
                               .flex_col()
                               .flex_none()
                               .items_center()
                               .justify_center()
                               .p(gui::px(static_cast<float>(picture_padding)))
                               .w(gui::px(static_cast<float>(std::max(shown_w + 50, area.width()))))
                               .h(gui::px(static_cast<float>(std::max(shown_h + 50, area.height()))))
                               .child(std::move(frame));
    gui::Element scroll_area =
        gui::div()
            .id("picture-area")
            .flex_1()
            .min_h(gui::px(0))
            .overflow_scroll()
            .track_scroll(m_scroll)
            .on_layout([self](const QRectF& bounds, gui::Window&, App& app) {
                self.update_if_live(app, [&](PicturePreview& v, Cx& cx) {
                    // Stops the circle of layout, redraw and layout: the same size a second time
                    // asks for nothing.
                    if (v.m_area == bounds.size()) return;
                    v.m_area = bounds.size();
                    // The fitted zoom depends on the area just stored, so another render is
                    // needed; it is requested through `defer` rather than from within the layout.
                    cx.defer([self = cx.weak_entity()](App& app) {
                        self.update_if_live(app, [](PicturePreview&, Cx& cx) { cx.notify(); });
                    });
                });
            })
            // A pinch, and Ctrl with the wheel, zoom around the pointer; the
            // plain wheel scrolls.
            .on_scroll_wheel([self](const gui::ScrollWheelEvent& event, gui::Window& w, App& app) {
                if (event.pinch) {
                    w.stop_propagation();
                    // Even a pinch without movement has been consumed above, so it does not reach
                    // the elements behind.
                    if (*event.pinch == 0) return;
                    const float factor = 1.0f + *event.pinch;
                    self.update_if_live(app, [&](PicturePreview& v, Cx& cx) { v.zoom_by(factor, event.position, cx); });
                    return;
                }
                if (!event.modifiers.testFlag(Qt::ControlModifier)) return;
                w.stop_propagation();
                const double dy = event.delta.y();
                if (dy == 0) return;
                // An exponential makes equal turns up and down cancel out. A delta of 50 gives
                // e^0.2, about 1.22; the clamp holds one event between about 0.67 and 1.49.
                const auto factor = static_cast<float>(std::exp(std::clamp(0.004 * dy, -0.4, 0.4)));
                self.update_if_live(app, [&](PicturePreview& v, Cx& cx) { v.zoom_by(factor, event.position, cx); });
            })
            .child(std::move(content));

    // Wraps an operation as a click handler that holds the preview weakly, so the buttons do not
    // keep it alive.
    auto on = [self](auto operation) {
        return [self, operation](const gui::ClickEvent&, gui::Window&, App& app) {
            self.update_if_live(app, [&](PicturePreview& v, Cx& cx) { operation(v, cx); });
        };
    };
    // The steps 0.8 and 1.25 are reciprocal, so one click out and one in return to the same zoom
    // unless a limit cut one short. The fit button is lit while no factor is set.
    gui::Element buttons =
        gui::div()
            .id("picture-zoom")
            .flex_row()
            .flex_none()
            .items_center()
            .gap(gui::rem(0.125))
            .p(gui::rem(0.125))
            .border(1)
            .border_color(kit::color(app, "border"))
            .rounded(gui::rem(0.375))
            .bg(kit::color(app, "background"))
            .child(kit::icon_button(window, "image-zoom-out", "icons/minus.svg")
                       .xsmall()
                       .tooltip("Zoom out (pinch, or Ctrl and scroll)")
                       .on_click(on([](PicturePreview& v, Cx& cx) { v.zoom_by(0.8f, std::nullopt, cx); })))
            .child(kit::button(window, "image-actual-size")
                       .label(zoom_label(zoom))
                       .ghost()
                       .xsmall()
                       .tooltip("Actual size")
                       .on_click(on([](PicturePreview& v, Cx& cx) { v.actual_size(cx); })))
            .child(kit::icon_button(window, "image-zoom-in", "icons/plus.svg")
                       .xsmall()
                       .tooltip("Zoom in (pinch, or Ctrl and scroll)")
                       .on_click(on([](PicturePreview& v, Cx& cx) { v.zoom_by(1.25f, std::nullopt, cx); })))
            .child(kit::icon_button(window, "image-fit", "icons/minimize-2.svg")
                       .xsmall()
                       .selected(!m_factor)
                       .tooltip("Fit to the pane")
                       .on_click(on([](PicturePreview& v, Cx& cx) { v.fit(cx); })));
    // Gives the size at 100%, so a picture decoded smaller or drawn finer still reports its own
    // measures.
    std::string facts = fmt::format("{} × {} · {}", std::lround(size.width()), std::lround(size.height()), m_facts);
    gui::Element bar =
        gui::div()
            .id("picture-toolbar")
            .absolute()
            .left(gui::rem(0.5))
            .right(gui::rem(0.5))
            .bottom(gui::rem(0.5))
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .text_size(gui::rem(0.75))
            .text_color(kit::color(app, "muted.foreground"))
            .child(gui::div().id("picture-facts").flex_1().min_w(gui::px(0)).truncate().child(std::move(facts)));
    if (m_message)
        bar = std::move(bar).child(
            gui::div().id("picture-message").text_color(kit::color(app, "secondary.foreground")).child(*m_message));
    bar = std::move(bar).child(std::move(buttons));
    return std::move(root).child(std::move(scroll_area)).child(std::move(bar));
}

}  // namespace documents
