// Painting a frame: shadows, backgrounds, borders with rounded corners,
// clipping (rounded where the clipping element is), opacity, texts, icons,
// pictures and canvases, in paint order.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "gui/icons.h"
#include "gui/input.h"
#include "gui/text_input/utf16.h"
#include "gui/window.h"

namespace gui {

namespace {

Corners<float> resolve_radii(const Style& s, const QRectF& r, float rem) {
    const float limit = float(std::min(r.width(), r.height())) / 2.0f;
    auto one = [&](const Length& l) { return std::clamp(l.resolve_or_zero(rem, float(r.width())), 0.0f, limit); };
    return {one(s.radius.top_left), one(s.radius.top_right), one(s.radius.bottom_right), one(s.radius.bottom_left)};
}

bool any_radius(const Corners<float>& c) {
    return c.top_left > 0 || c.top_right > 0 || c.bottom_right > 0 || c.bottom_left > 0;
}

QPainterPath rounded_path(const QRectF& r, const Corners<float>& c) {
    QPainterPath path;
    if (!any_radius(c)) {
        path.addRect(r);
        return path;
    }
    path.moveTo(r.left() + c.top_left, r.top());
    path.lineTo(r.right() - c.top_right, r.top());
    if (c.top_right > 0)
        path.arcTo(QRectF(r.right() - 2 * c.top_right, r.top(), 2 * c.top_right, 2 * c.top_right), 90, -90);
    path.lineTo(r.right(), r.bottom() - c.bottom_right);
    if (c.bottom_right > 0)
        path.arcTo(QRectF(r.right() - 2 * c.bottom_right, r.bottom() - 2 * c.bottom_right, 2 * c.bottom_right,
                          2 * c.bottom_right),
                   0, -90);
    path.lineTo(r.left() + c.bottom_left, r.bottom());
    if (c.bottom_left > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * c.bottom_left, 2 * c.bottom_left, 2 * c.bottom_left), 270, -90);
    path.lineTo(r.left(), r.top() + c.top_left);
    if (c.top_left > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * c.top_left, 2 * c.top_left), 180, -90);
    path.closeSubpath();
    return path;
}

QBrush brush_for(const Fill& fill, const QRectF& r) {
    if (!fill.to) return QBrush(fill.color);
    // CSS angles: 0deg points up, 90deg right; the line runs through the
    // centre, long enough for the corners to reach the end colours.
    const double radians = (double(fill.angle) - 90.0) * M_PI / 180.0;
    const double dx = std::cos(radians), dy = std::sin(radians);
    const double half = (std::abs(r.width() * dx) + std::abs(r.height() * dy)) / 2.0;
    const QPointF c = r.center();
    QLinearGradient g(c - QPointF(dx, dy) * half, c + QPointF(dx, dy) * half);
    g.setColorAt(0, fill.color);
    g.setColorAt(1, *fill.to);
    return QBrush(g);
}

// Blurred shadows cost a convolution, so each size, radius and colour is
// drawn once and reused.
struct ShadowKey {
    int w, h, blur, spread, radius;
    QRgb color;
    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};
struct ShadowKeyHash {
    std::size_t operator()(const ShadowKey& k) const {
        return std::size_t(k.w) * 73856093u ^ std::size_t(k.h) * 19349663u ^ std::size_t(k.blur) * 83492791u ^
               std::size_t(k.radius) * 2654435761u ^ k.color ^ std::size_t(k.spread);
    }
};

QImage blur_alpha(QImage image, int radius) {
    if (radius <= 0) return image;
    // Three box blurs approximate a Gaussian.
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        const int r = std::max(1, radius / 3 + (pass < radius % 3 ? 1 : 0));
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) line[std::size_t(x)] = qAlpha(row[x]);
            int sum = 0;
            for (int x = -r; x <= r; ++x) sum += line[std::size_t(std::clamp(x, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                row[x] = qRgba(0, 0, 0, sum / (2 * r + 1));
                sum +=
                    line[std::size_t(std::clamp(x + r + 1, 0, w - 1))] - line[std::size_t(std::clamp(x - r, 0, w - 1))];
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) line[std::size_t(y)] = qAlpha(reinterpret_cast<QRgb*>(image.scanLine(y))[x]);
            int sum = 0;
            for (int y = -r; y <= r; ++y) sum += line[std::size_t(std::clamp(y, 0, h - 1))];
            for (int y = 0; y < h; ++y) {
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(0, 0, 0, sum / (2 * r + 1));
                sum +=
                    line[std::size_t(std::clamp(y + r + 1, 0, h - 1))] - line[std::size_t(std::clamp(y - r, 0, h - 1))];
            }
        }
    }
    return image;
}

const QImage& shadow_image(const ShadowKey& key) {
    static std::unordered_map<ShadowKey, QImage, ShadowKeyHash> cache;
    if (cache.size() > 256) cache.clear();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const int margin = key.blur * 2;
    QImage mask(key.w + 2 * margin, key.h + 2 * margin, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(margin, margin, key.w, key.h), key.radius, key.radius);
    }
    QImage blurred = blur_alpha(std::move(mask), key.blur);
    QImage tinted(blurred.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, blurred);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), QColor::fromRgba(key.color));
    }
    return cache.emplace(key, std::move(tinted)).first->second;
}

}  // namespace

void Window::paint(QPainter& painter) const {
    const QRectF viewport(QPointF(0, 0), viewport_size());
    if (m_background == WindowBackground::Transparent) {
        const auto mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(viewport, Qt::transparent);
        painter.setCompositionMode(mode);
    } else {
        painter.fillRect(viewport, m_look.background.value_or(
                                       appearance() == Appearance::Dark ? QColor(24, 24, 27) : QColor(255, 255, 255)));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    const std::size_t count = m_frame.nodes.size();
    std::vector<float> opacity(count, 1.0f);
    std::vector<char> hidden(count, 0);
    std::vector<int> clipper(count, -1);  // nearest ancestor clipping with rounded corners
    std::vector<PaintStyle> refinements;

    // Active group names: groups of hovered elements.
    std::vector<std::string> hovered_groups;
    for (int i : m_hovered) {
        const Interactivity* in = m_frame.nodes[std::size_t(i)].interactivity();
        if (in && !in->group.empty()) hovered_groups.push_back(in->group);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const FrameNode& n = m_frame.nodes[i];
        const int p = n.parent;
        const Style& s = n.style();
        float o = s.opacity;
        bool h = s.visibility == Visibility::Hidden;
        if (const Interactivity* in = n.interactivity()) {
            auto apply = [&](const PaintStyle& ps) {
                if (ps.opacity) o = *ps.opacity;
                if (ps.visibility) h = *ps.visibility == Visibility::Hidden;
            };
            if (in->hover_style && is_hovered(n)) apply(*in->hover_style);
            for (const auto& [group, ps] : in->group_hover)
                if (std::find(hovered_groups.begin(), hovered_groups.end(), group) != hovered_groups.end()) apply(ps);
            if (in->active_style && !m_active_path.empty() && m_active_path.starts_with(n.path))
                apply(*in->active_style);
            if (in->drag_over_style && !m_drop_target.empty() && m_drop_target == n.path) apply(*in->drag_over_style);
        }
        opacity[i] = o * (p >= 0 ? opacity[std::size_t(p)] : 1.0f);
        // Hidden is inherited, except where a descendant shows itself again.
        hidden[i] = h || (p >= 0 && hidden[std::size_t(p)] && !(s.visibility == Visibility::Visible && false));
        if (p >= 0) {
            const FrameNode& parent = m_frame.nodes[std::size_t(p)];
            const Style& ps = parent.style();
            const bool clips = ps.overflow_x != Overflow::Visible || ps.overflow_y != Overflow::Visible;
            clipper[i] = clips && any_radius(resolve_radii(ps, parent.bounds, m_rem)) ? p : clipper[std::size_t(p)];
            if (n.element->deferred || n.element->anchored) clipper[i] = -1;
        }
    }

    for (int index : m_frame.paint_order) {
        const FrameNode& n = m_frame.nodes[std::size_t(index)];
        if (!n.visible || hidden[std::size_t(index)] || opacity[std::size_t(index)] <= 0.001f) continue;
        const ElementNode& e = *n.element;
        // The element's style is copied only when hover, a group or a press
        // changes it.
        const Style* sp = &e.style;
        std::optional<Style> refined;
        if (const Interactivity* in = n.interactivity()) {
            auto refine = [&](const PaintStyle& ps) {
                if (!refined) refined = e.style;
                refined->apply(ps);
            };
            if (in->hover_style && is_hovered(n)) refine(*in->hover_style);
            for (const auto& [group, ps] : in->group_hover)
                if (std::find(hovered_groups.begin(), hovered_groups.end(), group) != hovered_groups.end()) refine(ps);
            if (in->active_style && !m_active_path.empty() && m_active_path.starts_with(n.path))
                refine(*in->active_style);
            // The tint of a drop target under a drag it would take.
            if (in->drag_over_style && !m_drop_target.empty() && m_drop_target == n.path) refine(*in->drag_over_style);
            if (refined) sp = &*refined;
        }
        const Style& s = *sp;
        // A box with nothing of its own to draw costs no painter state.
        if (e.kind == ElementKind::Div && s.shadows.empty() && !(s.background && s.background->is_visible()) &&
            !(s.border_color.alpha() > 0 && (s.border_widths.top > 0 || s.border_widths.right > 0 ||
                                             s.border_widths.bottom > 0 || s.border_widths.left > 0)))
            continue;
        QColor text_color = s.text.color.value_or(n.text.color);
        if (const Interactivity* pin = n.parent >= 0 ? m_frame.nodes[std::size_t(n.parent)].interactivity() : nullptr) {
            // A text takes the hover colour its element sets.
            if (e.kind == ElementKind::Text && pin->hover_style && pin->hover_style->text_color &&
                is_hovered(m_frame.nodes[std::size_t(n.parent)]))
                text_color = *pin->hover_style->text_color;
        }

        painter.save();
        painter.setOpacity(opacity[std::size_t(index)]);
        const QRectF r = n.bounds;
        const Corners<float> radii = resolve_radii(s, r, m_rem);

        // Shadows sit outside the element's clip but inside its ancestors'.
        painter.setClipRect(n.clip);
        if (int c = clipper[std::size_t(index)]; c >= 0) {
            const FrameNode& cn = m_frame.nodes[std::size_t(c)];
            const Style& cs = cn.style();
            QRectF pad = cn.bounds.adjusted(cs.border_widths.left, cs.border_widths.top, -cs.border_widths.right,
                                            -cs.border_widths.bottom);
            Corners<float> cr = resolve_radii(cs, cn.bounds, m_rem);
            painter.setClipPath(rounded_path(pad, cr), Qt::IntersectClip);
        }
        for (const auto& sh : s.shadows) {
            QRectF sr = r.adjusted(-sh.spread, -sh.spread, sh.spread, sh.spread).translated(sh.offset);
            ShadowKey key{int(std::lround(sr.width())), int(std::lround(sr.height())),    int(std::lround(sh.blur)),
                          int(std::lround(sh.spread)),  int(std::lround(radii.top_left)), sh.color.rgba()};
            if (key.w <= 0 || key.h <= 0) continue;
            const QImage& img = shadow_image(key);
            painter.drawImage(QPointF(sr.left() - key.blur * 2, sr.top() - key.blur * 2), img);
        }
        const bool rounded = any_radius(radii);
        if (s.background && s.background->is_visible()) {
            if (rounded) {
                painter.fillPath(rounded_path(r, radii), brush_for(*s.background, r));
            } else {
                painter.fillRect(r, brush_for(*s.background, r));
            }
        }
        const Edges<float>& bw = s.border_widths;
        if (s.border_color.alpha() > 0 && (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0)) {
            if (!rounded) {
                if (bw.top > 0) painter.fillRect(QRectF(r.left(), r.top(), r.width(), bw.top), s.border_color);
                if (bw.bottom > 0)
                    painter.fillRect(QRectF(r.left(), r.bottom() - bw.bottom, r.width(), bw.bottom), s.border_color);
                if (bw.left > 0)
                    painter.fillRect(QRectF(r.left(), r.top() + bw.top, bw.left, r.height() - bw.top - bw.bottom),
                                     s.border_color);
                if (bw.right > 0)
                    painter.fillRect(
                        QRectF(r.right() - bw.right, r.top() + bw.top, bw.right, r.height() - bw.top - bw.bottom),
                        s.border_color);
            } else {
                QRectF inner = r.adjusted(bw.left, bw.top, -bw.right, -bw.bottom);
                Corners<float> ir{std::max(0.0f, radii.top_left - std::max(bw.left, bw.top)),
                                  std::max(0.0f, radii.top_right - std::max(bw.right, bw.top)),
                                  std::max(0.0f, radii.bottom_right - std::max(bw.right, bw.bottom)),
                                  std::max(0.0f, radii.bottom_left - std::max(bw.left, bw.bottom))};
                QPainterPath ring = rounded_path(r, radii).subtracted(rounded_path(inner, ir));
                painter.fillPath(ring, s.border_color);
            }
        }

        // Content: clipped to the element itself when it clips its overflow.
        if (s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible) {
            QRectF pad = r.adjusted(bw.left, bw.top, -bw.right, -bw.bottom);
            if (rounded) {
                painter.setClipPath(rounded_path(pad, radii), Qt::IntersectClip);
            } else {
                painter.setClipRect(pad, Qt::IntersectClip);
            }
        }
        const QRectF content = n.content;
        switch (e.kind) {
            case ElementKind::Text: {
                if (const auto& shaped = n.shaped) {
                    QPointF origin = content.topLeft();
                    if (e.shimmer) {
                        // A light band sweeps across the text once a second.
                        const double t =
                            double(std::chrono::duration_cast<std::chrono::milliseconds>(m_app.now().time_since_epoch())
                                       .count() %
                                   1000) /
                            1000.0;
                        QLinearGradient g(content.left() - content.width() + t * 2 * content.width(), 0,
                                          content.left() + t * 2 * content.width(), 0);
                        QColor dim = text_color;
                        dim.setAlphaF(dim.alphaF() * 0.45);
                        g.setColorAt(0, dim);
                        g.setColorAt(0.5, text_color);
                        g.setColorAt(1, dim);
                        painter.setPen(QPen(QBrush(g), 1));
                        shaped->paint(painter, origin, QColor(), -1, -1);
                    } else {
                        auto [from, to] = selection_in(n);
                        shaped->paint(painter, origin, text_color, from, to);
                    }
                }
                break;
            }
            case ElementKind::Svg: {
                QSize size(int(std::lround(content.width())), int(std::lround(content.height())));
                QPixmap pm = IconSet::shared().tinted(e.source, size, text_color, dpr);
                if (!pm.isNull()) painter.drawPixmap(content.topLeft(), pm);
                break;
            }
            case ElementKind::Img: {
                const QImage& image = e.image.isNull() ? n.image : e.image;
                if (!image.isNull()) {
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    painter.drawImage(content, image);
                }
                break;
            }
            case ElementKind::Canvas:
                if (e.canvas) e.canvas(painter, content, *this);
                break;
            case ElementKind::TextInput: {
                if (!e.input || !e.input->shaped) break;
                const TextInputRender& input = *e.input;
                const ParagraphLayout& shaped = *input.shaped;
                const DisplayText display = input.model.display();
                painter.setClipRect(content, Qt::IntersectClip);
                const QPointF origin = content.topLeft() - QPointF(input.scroll_x, input.scroll_y);
                QColor color = text_color;
                if (display.placeholder) color.setAlphaF(color.alphaF() * 0.5);
                int from = -1, to = -1;
                if (!display.selection.empty()) {
                    from = shaped.utf16_of(display.selection.start());
                    to = shaped.utf16_of(display.selection.end());
                }
                shaped.paint(painter, origin, color, from, to);
                if (caret_shown(input)) {
                    const int at = display.placeholder ? 0 : shaped.utf16_of(display.cursor);
                    QRectF caret = shaped.caret_rect(at).translated(origin);
                    caret.setWidth(caret_width);
                    painter.fillRect(caret, text_color);
                }
                break;
            }
            default:
                break;
        }
        painter.restore();
    }
}

}  // namespace gui
