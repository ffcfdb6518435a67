// Painting a frame: shadows, backgrounds, borders with rounded corners,
// clipping (rounded where the clipping element is), opacity, texts, icons,
// pictures and canvases, in paint order, and the scroll bars of the
// installed look over the elements that scroll.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "gui/drawing.h"
#include "gui/framework_look.h"
#include "gui/host.h"
#include "gui/icons.h"
#include "gui/input.h"
#include "gui/picture_copy.h"
#include "gui/text_input/utf16.h"
#include "gui/window.h"

namespace gui {

namespace {

// A part of a document drawn whole (registered by its box when a frame's
// texts are) that a selection runs across, and the colour it is tinted in:
// that of selected text.
bool selected_whole(const Window& w, const FrameNode& n) {
    if (!n.selectable || n.element->kind != ElementKind::Div || !n.element->text_source) return false;
    return w.text_selection().range_in(n.global_id.empty() ? n.path : n.global_id).has_value();
}
QColor selection_tint() { return QColor(0, 120, 215, 90); }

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

// The radius of a box whose corners are all alike and which, like the
// radius, lies on whole pixels of a painter that moves by whole pixels:
// its straight parts are then whole pixels that a fill covers outright, and
// its corners are covered as those of any other such box. None otherwise,
// and for radii so large that keeping their corners would cost memory.
std::optional<int> whole_pixel_radius(const QRectF& r, const Corners<float>& c, const QTransform& to_device) {
    constexpr float largest = 32;
    const auto whole = [](double v) { return v == std::floor(v); };
    if (to_device.type() > QTransform::TxTranslate || !whole(to_device.dx()) || !whole(to_device.dy())) return {};
    if (!whole(r.left()) || !whole(r.top()) || !whole(r.width()) || !whole(r.height())) return {};
    const float radius = c.top_left;
    if (radius <= 0 || radius > largest || !whole(radius) || c.top_right != radius || c.bottom_right != radius ||
        c.bottom_left != radius)
        return {};
    return int(radius);
}

// The four corners of a box rounded by `radius` (of a border `border` wide,
// when that is above 0) in `color`, as filling its path paints them over
// what is there: the box twice the radius wide, filled as the box is, whose
// quarters are the corners of every larger one. Rasterizing the arcs costs
// more than copying what they give.
const QImage& corner_picture(int radius, int border, QRgb color) {
    struct Key {
        int radius, border;
        QRgb color;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::size_t(k.radius) * 73856093u ^ std::size_t(k.border) * 19349663u ^ k.color;
        }
    };
    // Per thread: a window painted off the main thread keeps its own.
    thread_local std::unordered_map<Key, QImage, KeyHash> cache;
    if (cache.size() > 256) cache.clear();
    const Key key{radius, border, color};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QImage picture(2 * radius, 2 * radius, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, 2 * radius, 2 * radius);
        const float r = float(radius);
        QPainterPath path = rounded_path(box, {r, r, r, r});
        if (border > 0) {
            const float inner = r - float(border);
            path.addPath(rounded_path(box.adjusted(border, border, -border, -border), {inner, inner, inner, inner}));
            path.setFillRule(Qt::OddEvenFill);
        }
        p.fillPath(path, QColor::fromRgba(color));
    }
    return cache.emplace(key, std::move(picture)).first->second;
}

// A box's edges moved to the nearest whole pixels of a device that `scale`
// logical pixels make whole, as a painter that moves by whole pixels draws
// boxes: its edges are crisp and, at one pixel a logical one, its rounded
// corners are copies. A box that would lose its last pixel across keeps its
// place.
QRectF on_whole_pixels(const QRectF& r, double scale) {
    const auto snap = [scale](double v) { return std::round(v * scale) / scale; };
    const QRectF whole(QPointF(snap(r.left()), snap(r.top())), QPointF(snap(r.right()), snap(r.bottom())));
    return whole.width() * scale >= 1 && whole.height() * scale >= 1 ? whole : r;
}

Corners<float> whole_radii(const Corners<float>& c, double scale) {
    const auto snap = [scale](float v) { return float(std::round(double(v) * scale) / scale); };
    return {snap(c.top_left), snap(c.top_right), snap(c.bottom_right), snap(c.bottom_left)};
}

void fill_if_any(QPainter& painter, const QRectF& r, const QColor& color) {
    if (r.width() > 0 && r.height() > 0) painter.fillRect(r, color);
}

// A box of opaque `color` rounded by `radius` at whole pixels, or its border
// `border` wide, painted pixel for pixel as filling its path would paint it.
void paint_rounded(QPainter& painter, const QRectF& r, int radius, int border, const QColor& color) {
    const double d = radius;
    if (border > 0) {
        fill_if_any(painter, QRectF(r.left() + d, r.top(), r.width() - 2 * d, border), color);
        fill_if_any(painter, QRectF(r.left() + d, r.bottom() - border, r.width() - 2 * d, border), color);
        fill_if_any(painter, QRectF(r.left(), r.top() + d, border, r.height() - 2 * d), color);
        fill_if_any(painter, QRectF(r.right() - border, r.top() + d, border, r.height() - 2 * d), color);
    } else {
        fill_if_any(painter, QRectF(r.left() + d, r.top(), r.width() - 2 * d, d), color);
        fill_if_any(painter, QRectF(r.left(), r.top() + d, r.width(), r.height() - 2 * d), color);
        fill_if_any(painter, QRectF(r.left() + d, r.bottom() - d, r.width() - 2 * d, d), color);
    }
    const QImage& corners = corner_picture(radius, border, color.rgba());
    painter.drawImage(QPointF(r.left(), r.top()), corners, QRectF(0, 0, d, d));
    painter.drawImage(QPointF(r.right() - d, r.top()), corners, QRectF(d, 0, d, d));
    painter.drawImage(QPointF(r.left(), r.bottom() - d), corners, QRectF(0, d, d, d));
    painter.drawImage(QPointF(r.right() - d, r.bottom() - d), corners, QRectF(d, d, d, d));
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
    // The rows once: each scanLine() call would check whether the image is shared.
    std::vector<QRgb*> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) rows[std::size_t(y)] = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int pass = 0; pass < 3; ++pass) {
        const int r = std::max(1, radius / 3 + (pass < radius % 3 ? 1 : 0));
        for (int y = 0; y < h; ++y) {
            QRgb* row = rows[std::size_t(y)];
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
            for (int y = 0; y < h; ++y) line[std::size_t(y)] = qAlpha(rows[std::size_t(y)][x]);
            int sum = 0;
            for (int y = -r; y <= r; ++y) sum += line[std::size_t(std::clamp(y, 0, h - 1))];
            for (int y = 0; y < h; ++y) {
                rows[std::size_t(y)][x] = qRgba(0, 0, 0, sum / (2 * r + 1));
                sum +=
                    line[std::size_t(std::clamp(y + r + 1, 0, h - 1))] - line[std::size_t(std::clamp(y - r, 0, h - 1))];
            }
        }
    }
    return image;
}

// The room around the box that its blurred picture takes.
int key_margin(const ShadowKey& key) { return key.blur * 2; }

// How far a blurred pixel reaches: the three box blurs' radii together.
int blur_reach(int radius) {
    if (radius <= 0) return 0;
    int reach = 0;
    for (int pass = 0; pass < 3; ++pass) reach += std::max(1, radius / 3 + (pass < radius % 3 ? 1 : 0));
    return reach;
}

// A shadow is kept as the picture of a box no larger than its corners and
// their blur need: along a side, past the corners' reach, every column (or
// row) of the whole picture is the same, so the kept picture's middle one
// stands for all of them and is drawn stretched. A window-sized shadow kept
// whole took a megabyte, and one more at every size the window was given.
ShadowKey kept_shadow(ShadowKey key) {
    const int side = 2 * (key.radius + blur_reach(key.blur) + 3) + 1;
    key.w = std::min(key.w, side);
    key.h = std::min(key.h, side);
    return key;
}

// The kept picture's middle column and row, those drawn stretched.
QPoint shadow_middle(const ShadowKey& kept) { return {key_margin(kept) + kept.w / 2, key_margin(kept) + kept.h / 2}; }

const QImage& shadow_image(const ShadowKey& key) {
    static std::unordered_map<ShadowKey, QImage, ShadowKeyHash> cache;
    if (cache.size() > 256) cache.clear();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const int margin = key_margin(key);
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

// The kept picture's middle column side by side, and its middle row one
// under another, this many times: copied as they are, they stand for the
// stretched middle, which the painter scales a pixel at a time.
constexpr int repeated_lines = 128;

struct RepeatedMiddle {
    // The middle column as many times across, the middle row as many times down.
    QImage across, down;
};

// Of `kept`, the picture kept for `key`.
const RepeatedMiddle& repeated_middle(const ShadowKey& key, const QImage& kept) {
    static std::unordered_map<ShadowKey, RepeatedMiddle, ShadowKeyHash> cache;
    if (cache.size() > 32) cache.clear();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const QPoint middle = shadow_middle(key);
    RepeatedMiddle repeated{QImage(repeated_lines, kept.height(), QImage::Format_ARGB32_Premultiplied),
                            QImage(kept.width(), repeated_lines, QImage::Format_ARGB32_Premultiplied)};
    for (int y = 0; y < kept.height(); ++y) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(kept.constScanLine(y))[middle.x()];
        auto* row = reinterpret_cast<QRgb*>(repeated.across.scanLine(y));
        std::fill(row, row + repeated_lines, pixel);
    }
    const auto* row = reinterpret_cast<const QRgb*>(kept.constScanLine(middle.y()));
    for (int y = 0; y < repeated_lines; ++y)
        std::copy(row, row + kept.width(), reinterpret_cast<QRgb*>(repeated.down.scanLine(y)));
    return cache.emplace(key, std::move(repeated)).first->second;
}

// Draws `part` of a shadow's whole picture, in that picture's coordinates,
// with its top left at `origin`: the kept picture with its middle column
// and row stretched by `extra`. With `repeated` (a painter that only moves
// by whole pixels, and whole pixels for `origin` and `part`), a part
// stretched one way only is copied from the repeated middle instead.
void draw_shadow(QPainter& painter, const QImage& kept, QPoint middle, QSize extra, QPointF origin, QRectF part,
                 const RepeatedMiddle* repeated = nullptr) {
    if (extra.width() == 0 && extra.height() == 0) {
        painter.drawImage(part.translated(origin), kept, part);
        return;
    }
    // Before the middle, the middle stretched, after it: where each lies in
    // the whole picture and in the kept one.
    struct Span {
        double from, to, kept_from, kept_to;
    };
    const auto spans = [](int cut, int more, int length) {
        return std::array<Span, 3>{{{0, double(cut), 0, double(cut)},
                                    {double(cut), double(cut + 1 + more), double(cut), double(cut + 1)},
                                    {double(cut + 1 + more), double(length + more), double(cut + 1), double(length)}}};
    };
    const auto xs = spans(middle.x(), extra.width(), kept.width());
    const auto ys = spans(middle.y(), extra.height(), kept.height());
    // The part of a span in the kept picture: the same pixels, or the
    // whole stretched line.
    const auto kept_of = [](const Span& s, double from, double to) {
        if (s.to - s.from == s.kept_to - s.kept_from)
            return std::pair(from - s.from + s.kept_from, to - s.from + s.kept_from);
        return std::pair(s.kept_from, s.kept_to);
    };
    const auto stretched = [](const Span& s) { return s.to - s.from != s.kept_to - s.kept_from; };
    for (const Span& y : ys)
        for (const Span& x : xs) {
            const QRectF piece = QRectF(QPointF(x.from, y.from), QPointF(x.to, y.to)).intersected(part);
            if (piece.isEmpty()) continue;
            const auto [left, right] = kept_of(x, piece.left(), piece.right());
            const auto [top, bottom] = kept_of(y, piece.top(), piece.bottom());
            if (repeated && stretched(x) != stretched(y)) {
                // Copies of the repeated middle along the piece.
                const bool across = stretched(x);
                const QImage& lines = across ? repeated->across : repeated->down;
                const double length = across ? piece.width() : piece.height();
                for (double done = 0; done < length; done += repeated_lines) {
                    const double run = std::min(double(repeated_lines), length - done);
                    const QRectF from = across ? QRectF(0, top, run, bottom - top) : QRectF(left, 0, right - left, run);
                    const QPointF at = piece.topLeft() + origin + (across ? QPointF(done, 0) : QPointF(0, done));
                    painter.drawImage(QRectF(at, from.size()), lines, from);
                }
                continue;
            }
            painter.drawImage(piece.translated(origin), kept, QRectF(QPointF(left, top), QPointF(right, bottom)));
        }
}

}  // namespace

// What painting needs beyond each node's own: the opacity and hiding its
// ancestors pass down, the nearest ancestor that clips with rounded
// corners, and the groups the pointer is over.
struct Window::PaintPass {
    std::vector<float> opacity;
    std::vector<char> hidden;
    std::vector<int> clipper;
    std::vector<std::string> hovered_groups;

    // Bits of the hover, group, press and drop styles that apply to a node
    // now, in the order they refine its style.
    static constexpr int active_bit = 62;
    static constexpr int drop_bit = 63;

    // One painting of the window with this pass, its steps one member each.
    struct Painting;

    explicit PaintPass(const Window& w) {
        const std::size_t count = w.m_frame.nodes.size();
        opacity.assign(count, 1.0f);
        hidden.assign(count, 0);
        clipper.assign(count, -1);
        for (int i : w.m_pointer.hovered) {
            const Interactivity* in = w.m_frame.nodes[std::size_t(i)].interactivity();
            if (in && !in->group.empty()) hovered_groups.push_back(in->group);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const FrameNode& n = w.m_frame.nodes[i];
            const int p = n.parent;
            const Style& s = n.style();
            float o = s.opacity;
            bool h = s.visibility == Visibility::Hidden;
            for_each_refinement(w, n, [&](const PaintStyle& ps) {
                if (ps.opacity) o = *ps.opacity;
                if (ps.visibility) h = *ps.visibility == Visibility::Hidden;
            });
            opacity[i] = o * (p >= 0 ? opacity[std::size_t(p)] : 1.0f);
            hidden[i] = h || (p >= 0 && hidden[std::size_t(p)]);
            if (p >= 0) {
                const FrameNode& parent = w.m_frame.nodes[std::size_t(p)];
                const Style& ps = parent.style();
                const bool clips = ps.overflow_x != Overflow::Visible || ps.overflow_y != Overflow::Visible;
                clipper[i] =
                    clips && any_radius(resolve_radii(ps, parent.bounds, w.m_rem)) ? p : clipper[std::size_t(p)];
                if (n.element->deferred || n.element->anchored) clipper[i] = -1;
            }
        }
    }

    bool group_hovered(const std::string& group) const {
        return std::find(hovered_groups.begin(), hovered_groups.end(), group) != hovered_groups.end();
    }

    // Calls `fn` with each paint style that applies to the node now, in order.
    template <class F>
    std::uint64_t for_each_refinement(const Window& w, const FrameNode& n, F&& fn) const {
        const Interactivity* in = n.interactivity();
        if (!in) return 0;
        std::uint64_t bits = 0;
        if (in->hover_style && w.is_hovered(n)) {
            bits |= 1;
            fn(*in->hover_style);
        }
        for (std::size_t k = 0; k < in->group_hover.size(); ++k) {
            if (group_hovered(in->group_hover[k].first)) {
                bits |= std::uint64_t(1) << std::min<std::size_t>(k + 1, active_bit - 1);
                fn(in->group_hover[k].second);
            }
        }
        if (in->active_style && !w.m_pointer.active_path.empty() && w.m_pointer.active_path.starts_with(n.path)) {
            bits |= std::uint64_t(1) << active_bit;
            fn(*in->active_style);
        }
        if (in->drag_over_style && !w.m_pointer.drop_target.empty() && w.m_pointer.drop_target == n.path) {
            bits |= std::uint64_t(1) << drop_bit;
            fn(*in->drag_over_style);
        }
        return bits;
    }

    // The node's style as drawn now: its own, refined by what applies.
    const Style& style_of(const Window& w, const FrameNode& n, std::optional<Style>& refined,
                          std::uint64_t* bits = nullptr) const {
        const std::uint64_t b = for_each_refinement(w, n, [&](const PaintStyle& ps) {
            if (!refined) refined = n.element->style;
            refined->apply(ps);
        });
        if (bits) *bits = b;
        return refined ? *refined : n.element->style;
    }

    // Whether the node is drawn at all, and with what of its own.
    // `tinted`: a part drawn whole that the selection covers.
    bool paints(const FrameNode& n, std::size_t index, const Style& s, bool tinted = false) const {
        if (!n.visible || hidden[index] || opacity[index] <= 0.001f) return false;
        if (tinted) return true;
        // A box with nothing of its own to draw costs no painter state.
        const ElementKind kind = n.element->kind;
        return !((kind == ElementKind::Div || kind == ElementKind::List) && s.shadows.empty() &&
                 !(s.background && s.background->is_visible()) &&
                 !(s.border_color.alpha() > 0 && (s.border_widths.top > 0 || s.border_widths.right > 0 ||
                                                  s.border_widths.bottom > 0 || s.border_widths.left > 0)));
    }

    // The colour a text or an icon takes: a text takes the hover colour its element sets.
    QColor text_color(const Window& w, const FrameNode& n, const Style& s) const {
        QColor color = s.text.color.value_or(n.text.color);
        if (n.element->kind == ElementKind::Text && n.parent >= 0) {
            const FrameNode& parent = w.m_frame.nodes[std::size_t(n.parent)];
            const Interactivity* pin = parent.interactivity();
            if (pin && pin->hover_style && pin->hover_style->text_color && w.is_hovered(parent))
                color = *pin->hover_style->text_color;
        }
        return color;
    }

    // The pixels a node may touch: its box, its shadows and its text, which
    // may overhang its line boxes, inside what its ancestors clip to, with
    // a pixel for the antialiased edges. A canvas may draw anywhere its
    // ancestors let it.
    static QRect extent(const FrameNode& n, const Style& s) {
        QRectF r = n.bounds;
        for (const auto& sh : s.shadows) {
            const float out = sh.spread + 2 * sh.blur + 1;
            r |= n.bounds.adjusted(-out, -out, out, out).translated(sh.offset);
        }
        if (n.element->kind == ElementKind::Text && n.shaped) {
            const float over = n.text.size / 2;
            r |= QRectF(n.content.topLeft(), n.shaped->size()).adjusted(-over, -over, over, over);
        }
        if (n.element->kind == ElementKind::Canvas) r = n.clip;
        return r.intersected(n.clip).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
};

namespace {

void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
void mix(std::size_t& h, double v) { mix(h, std::hash<double>{}(v)); }
void mix(std::size_t& h, const QRectF& r) {
    mix(h, r.x());
    mix(h, r.y());
    mix(h, r.width());
    mix(h, r.height());
}

bool shadows_shown(const runtime::App& app) {
    const FrameworkLook* look = app.try_global<FrameworkLook>();
    return !look || !look->shadows || look->shadows(app);
}

// Whether a node is painted while the scroll bar of `owner` waits to be
// painted over it: a descendant, short of one in a later, deferred layer.
bool under_bar(const Frame& frame, int node, int owner) {
    for (int p = node; p >= 0; p = frame.nodes[std::size_t(p)].parent) {
        if (p == owner) return true;
        const ElementNode& e = *frame.nodes[std::size_t(p)].element;
        if (e.deferred || e.anchored) return false;
    }
    return false;
}

// The pixels an opaque picture surely covers when it is drawn as it is:
// whole, unrounded and unfaded, inside its clips; a pixel that its edge
// only partly covers is blended and does not count.
// What of a picture shows inside its clips.
QRectF picture_shown(const FrameNode& n, const Style& s) {
    QRectF shown = picture_rect(*n.element, n.content).intersected(n.clip);
    if (s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible)
        shown = shown.intersected(n.bounds.adjusted(s.border_widths.left, s.border_widths.top, -s.border_widths.right,
                                                    -s.border_widths.bottom));
    return shown;
}

std::optional<QRect> picture_cover(const FrameNode& n, const Style& s, const QImage& image, float opacity,
                                   bool rounded_clip, float rem) {
    if (n.element->kind != ElementKind::Img || image.isNull() || image.hasAlphaChannel()) return std::nullopt;
    if (opacity < 1.0f || rounded_clip || any_radius(resolve_radii(s, n.bounds, rem))) return std::nullopt;
    const QRectF shown = picture_shown(n, s);
    const int left = int(std::ceil(shown.left())), top = int(std::ceil(shown.top()));
    const int right = int(std::floor(shown.right())), bottom = int(std::floor(shown.bottom()));
    if (right <= left || bottom <= top) return std::nullopt;
    return QRect(left, top, right - left, bottom - top);
}

// The pixels an opaque background surely covers: inside its rounded
// corners' squares and its clips, whole pixels. None for a box too small
// for what lies under it to be worth leaving out.
std::optional<QRect> box_cover(const FrameNode& n, const Style& s, float opacity, bool rounded_clip, float rem) {
    if (!s.background || opacity < 1.0f || rounded_clip) return std::nullopt;
    const Fill& fill = *s.background;
    if (fill.color.alpha() != 255 || (fill.to && fill.to->alpha() != 255)) return std::nullopt;
    const Corners<float> radii = resolve_radii(s, n.bounds, rem);
    const float corner = std::max({radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left});
    const QRectF inside = n.bounds.adjusted(corner, corner, -corner, -corner).intersected(n.clip);
    const int left = int(std::ceil(inside.left())), top = int(std::ceil(inside.top()));
    const int right = int(std::floor(inside.right())), bottom = int(std::floor(inside.bottom()));
    constexpr int least = 64;
    if (right - left < least || bottom - top < least) return std::nullopt;
    return QRect(left, top, right - left, bottom - top);
}

// Where a picture shown at its own size goes: on whole pixels of the
// device, the nearest, as Qt puts it. None when it is scaled.
std::optional<QPoint> own_size_place(const QPainter& painter, const QRectF& place, const QImage& image) {
    const QTransform to_device = painter.deviceTransform();
    if (to_device.type() > QTransform::TxTranslate || place.size() != QSizeF(image.size())) return std::nullopt;
    return QPoint(qRound(place.left() + to_device.dx()), qRound(place.top() + to_device.dy()));
}

// A rectangle clip in device pixels, its edges rounded as Qt rounds them.
QRect clip_pixels(const QRectF& r, QPoint shift) {
    const int left = qRound(r.left()) + shift.x(), top = qRound(r.top()) + shift.y();
    return QRect(left, top, qRound(r.right()) + shift.x() - left, qRound(r.bottom()) + shift.y() - top);
}

// The rounded box an ancestor clips to: its padding box and corners.
struct RoundedClip {
    QRectF pad;
    Corners<float> radii;
};

// Whether a rounded clip leaves every pixel of `shown` (device pixels)
// whole: it lies inside the box and clear of the corners' squares.
bool clear_of_corners(const RoundedClip& clip, const QRect& shown, QPoint shift) {
    const QRectF pad = clip.pad.translated(shift);
    const QRect inside(QPoint(int(std::ceil(pad.left())), int(std::ceil(pad.top()))),
                       QPoint(int(std::floor(pad.right())) - 1, int(std::floor(pad.bottom())) - 1));
    if (!inside.contains(shown)) return false;
    const Corners<float>& r = clip.radii;
    const QRectF corners[] = {
        {pad.left(), pad.top(), r.top_left, r.top_left},
        {pad.right() - r.top_right, pad.top(), r.top_right, r.top_right},
        {pad.right() - r.bottom_right, pad.bottom() - r.bottom_right, r.bottom_right, r.bottom_right},
        {pad.left(), pad.bottom() - r.bottom_left, r.bottom_left, r.bottom_left},
    };
    return std::ranges::none_of(corners,
                                [&](const QRectF& c) { return c.width() > 0 && c.toAlignedRect().intersects(shown); });
}

// An opaque picture at its own size on a window held in memory is copied
// there row by row instead of drawn, at `at` (device pixels): Qt copies it
// on one thread. `rounded` is the rounded clip of an ancestor, `painted` the
// region being painted, or null for all. False when the picture is not drawn
// that way.
bool copy_picture(QPainter& painter, const FrameNode& n, const Style& s, const QImage& image, QPoint at, float opacity,
                  const std::optional<RoundedClip>& rounded, float rem, const QRegion* painted) {
    if (image.format() != QImage::Format_RGB32 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    if (opacity < 1.0f || any_radius(resolve_radii(s, n.bounds, rem))) return false;
    const QTransform to_device = painter.deviceTransform();
    if (to_device.dx() != std::floor(to_device.dx()) || to_device.dy() != std::floor(to_device.dy())) return false;
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto& target = *static_cast<QImage*>(engine->paintDevice());
    // The clips the painter holds here: the painted region, the element's
    // clip and, when it clips its overflow, its padding box.
    const QPoint shift(int(to_device.dx()), int(to_device.dy()));
    QRect shown = QRect(at, image.size()) & clip_pixels(n.clip, shift);
    if (s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible) {
        const Edges<float>& bw = s.border_widths;
        shown &= clip_pixels(n.bounds.adjusted(bw.left, bw.top, -bw.right, -bw.bottom), shift);
    }
    if (rounded && !clear_of_corners(*rounded, shown, shift)) return false;
    QRegion rows(shown);
    if (painted) rows &= painted->translated(shift);
    // A widget's painting holds only its own part of the window's picture.
    if (const QRegion own = engine->systemClip(); !own.isEmpty()) rows &= own;
    for (const QRect& r : rows)
        if (!copy_opaque_rows(target, r.topLeft(), image, r.translated(-at))) return false;
    return true;
}

}  // namespace

void Window::paint(QPainter& painter) const { paint(painter, QRegion(QRect(QPoint(0, 0), viewport_size().toSize()))); }

QRegion Window::take_damage() {
    const QSizeF viewport = viewport_size();
    const QRect whole(QPoint(0, 0), viewport.toSize());
    std::size_t look = 0;
    mix(look, std::size_t(m_background));
    mix(look, std::size_t(m_look.background
                              .value_or(appearance() == Appearance::Dark ? QColor(24, 24, 27) : QColor(255, 255, 255))
                              .rgba()));
    mix(look, double(m_rem));
    mix(look, m_host ? m_host->devicePixelRatioF() : 1.0);
    mix(look, QRectF(whole));
    mix(look, std::size_t(shadows_shown(m_app)));
    bool everything = !m_painted.once || look != m_painted.look;

    const PaintPass pass(*this);
    std::unordered_map<std::size_t, PaintRecord::Painted> painted;
    painted.reserve(m_painted.painted.size() + 16);
    std::size_t previous = 0;
    for (int index : m_frame.paint_order) {
        const FrameNode& n = m_frame.nodes[std::size_t(index)];
        std::optional<Style> refined;
        std::uint64_t bits = 0;
        const Style& s = pass.style_of(*this, n, refined, &bits);
        const bool tinted = selected_whole(*this, n);
        if (!pass.paints(n, std::size_t(index), s, tinted)) continue;
        const ElementNode& e = *n.element;
        std::size_t signature = 0;
        mix(signature, n.bounds);
        mix(signature, n.clip);
        mix(signature, n.content);
        mix(signature, double(pass.opacity[std::size_t(index)]));
        mix(signature, std::size_t(bits));
        mix(signature, std::size_t(tinted));
        mix(signature, std::size_t(pass.text_color(*this, n, s).rgba()));
        mix(signature, previous);
        if (const int c = pass.clipper[std::size_t(index)]; c >= 0) {
            // The rounded corners it is clipped to.
            const FrameNode& cn = m_frame.nodes[std::size_t(c)];
            const Corners<float> radii = resolve_radii(cn.style(), cn.bounds, m_rem);
            mix(signature, cn.bounds);
            mix(signature, QRectF(radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left));
            const Edges<float>& bw = cn.style().border_widths;
            mix(signature, QRectF(bw.left, bw.top, bw.right, bw.bottom));
        }
        if (e.kind == ElementKind::Text) {
            const auto [from, to] = selection_in(n);
            mix(signature, std::size_t(from));
            mix(signature, std::size_t(to));
            mix(signature, std::size_t(n.shaped.get()));
        }
        if (e.kind == ElementKind::Img)
            mix(signature, e.picture_id != 0 ? std::size_t(e.picture_id)
                                             : std::size_t((e.image.isNull() ? n.image : e.image).cacheKey()));
        // What changes without a new element: an input's text and cursor,
        // a shimmer's sweep.
        if (e.kind == ElementKind::TextInput || e.shimmer || e.text_client)
            mix(signature, std::size_t(++m_painted.serial));
        const std::size_t key = std::hash<std::string>{}(n.path);
        previous = key;
        const auto [it, inserted] =
            painted.try_emplace(key, PaintRecord::Painted{n.element, signature, PaintPass::extent(n, s)});
        // Two paths of one hash: nothing can be told apart.
        if (!inserted) everything = true;
    }
    for (const FrameScrollBar& bar : m_frame.scroll_bars) {
        const FrameNode& n = m_frame.nodes[std::size_t(bar.node)];
        const ScrollBarPaint p = scroll_bar_paint(bar);
        std::size_t signature = 0;
        mix(signature, p.track);
        mix(signature, p.thumb);
        mix(signature, n.clip);
        mix(signature, std::size_t(p.area_hovered) | std::size_t(p.bar_hovered) << 1 | std::size_t(p.dragging) << 2);
        const std::size_t key = std::hash<std::string>{}(n.path + "\n(scroll bar)");
        const QRect rect = p.track.intersected(n.clip).toAlignedRect().adjusted(-1, -1, 1, 1);
        if (!painted.try_emplace(key, PaintRecord::Painted{n.element, signature, rect}).second) everything = true;
    }

    QRegion damage;
    if (everything) {
        damage = QRegion(whole);
    } else {
        std::vector<QRect> rects;
        for (const auto& [key, now] : painted) {
            auto before = m_painted.painted.find(key);
            if (before == m_painted.painted.end()) {
                rects.push_back(now.rect);
            } else if (before->second.signature != now.signature || before->second.rect != now.rect ||
                       !same_own_drawing(*before->second.element, *now.element)) {
                rects.push_back(now.rect);
                rects.push_back(before->second.rect);
            }
        }
        for (const auto& [key, then] : m_painted.painted)
            if (!painted.contains(key)) rects.push_back(then.rect);
        // Many small rectangles cost the painter more than their bounds.
        if (rects.size() > 48) {
            QRect bounds;
            for (const QRect& r : rects) bounds |= r;
            damage = QRegion(bounds);
        } else {
            for (const QRect& r : rects) damage += r;
        }
        damage &= QRegion(whole);
    }
    m_painted.painted = std::move(painted);
    m_painted.look = look;
    m_painted.once = true;
    return damage;
}

// One painting of the window, a member function a step: what opaque
// pictures and boxes cover, the window's fill, then each node in paint
// order (its clip, shadows, background, border and content) with the
// scroll bars over their subtrees.
struct Window::PaintPass::Painting {
    Painting(const Window& window, QPainter& p, const QRegion& r)
        : w(window),
          painter(p),
          region(r),
          viewport(QPointF(0, 0), window.viewport_size()),
          // A painting of the whole window needs neither the clip nor the test.
          // (A region "contains" a rectangle it merely overlaps: what must be
          // asked is whether it leaves nothing of the window out.)
          whole((QRegion(viewport.toAlignedRect()) - r).isEmpty()),
          pass(window),
          opacity(pass.opacity),
          clipper(pass.clipper),
          shadows(shadows_shown(window.m_app)) {
        painter.save();
        if (!whole) painter.setClipRegion(region);
        // A picture copied past the painter keeps to the clips it knows of; a
        // clip of the caller's own is left to the painter.
        caller_clipped = whole && painter.hasClipping();
        painted_region = whole ? nullptr : &region;
        // Whole logical pixels are whole pixels of the device only under a
        // whole scale; elsewhere every edge blends, and all is painted.
        const QTransform to_device = painter.deviceTransform();
        whole_pixels = to_device.type() <= QTransform::TxScale && to_device.m11() == to_device.m22() &&
                       to_device.m11() >= 1 && to_device.m11() == std::floor(to_device.m11()) &&
                       to_device.dx() == std::floor(to_device.dx()) && to_device.dy() == std::floor(to_device.dy());
        device_scale = to_device.m11();
    }
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;

    // What opaque pictures and large opaque boxes hide is not painted: a
    // live frame goes onto the window without its background and the
    // window's being filled under it first, and a dialog's card without the
    // backdrop's dimming under it. `covers` holds their rectangles from the
    // last painted back; a node painted before the first `covers_after[node]`
    // of them is skipped when one holds it whole, and fills only around them
    // when it reaches under them. Whatever else is painted there is painted
    // over.
    void find_covers() {
        for (auto it = w.m_frame.paint_order.rbegin(); whole_pixels && it != w.m_frame.paint_order.rend(); ++it) {
            const std::size_t index = std::size_t(*it);
            const FrameNode& n = w.m_frame.nodes[index];
            const bool picture = n.element->kind == ElementKind::Img;
            if (!n.visible || pass.hidden[index] || opacity[index] <= 0.001f) continue;
            std::optional<Style> refined;
            const Style& s = pass.style_of(w, n, refined);
            if (!covers.empty() && pass.paints(n, index, s)) {
                const QRect extent = PaintPass::extent(n, s);
                for (const QRect& c : covers) {
                    if (!c.intersects(extent)) continue;
                    if (covers_after.empty()) {
                        covers_after.assign(w.m_frame.nodes.size(), 0);
                        skipped.assign(w.m_frame.nodes.size(), 0);
                    }
                    covers_after[index] = std::uint32_t(covers.size());
                    if (c.contains(extent)) skipped[index] = 1;
                    if (skipped[index]) break;
                }
            }
            if (!picture) {
                if (auto cover = box_cover(n, s, opacity[index], clipper[index] >= 0, w.m_rem))
                    covers.push_back(*cover);
                continue;
            }
            const QImage& image = n.element->image.isNull() || n.element->picture_id != 0 ? n.image : n.element->image;
            if (auto cover = picture_cover(n, s, image, opacity[index], clipper[index] >= 0, w.m_rem))
                covers.push_back(*cover);
        }
        uncovered.resize(covers.size() + 1);
    }
    // The region left by the first `count` covers, made once for each count.
    const QRegion& left_by(std::uint32_t count) {
        std::optional<QRegion>& r = uncovered[count];
        if (!r) {
            r = QRegion(viewport.toAlignedRect());
            for (std::uint32_t k = 0; k < count; ++k) *r -= QRegion(covers[k]);
        }
        return *r;
    }

    void fill_window() {
        const QColor window_colour =
            w.m_background == WindowBackground::Transparent
                ? QColor(Qt::transparent)
                : w.m_look.background.value_or(w.appearance() == Appearance::Dark ? QColor(24, 24, 27)
                                                                                  : QColor(255, 255, 255));
        {
            const auto mode = painter.compositionMode();
            if (w.m_background == WindowBackground::Transparent)
                painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (covers.empty()) {
                painter.fillRect(viewport, window_colour);
            } else {
                for (const QRect& r : left_by(std::uint32_t(covers.size()))) painter.fillRect(r, window_colour);
            }
            painter.setCompositionMode(mode);
        }
    }

    // A scroll bar goes over its element's subtree once that is painted.
    void find_scroll_bars() {
        look = w.m_app.try_global<FrameworkLook>();
        if (look && look->scroll_bar && !w.m_frame.scroll_bars.empty()) {
            bar_of.assign(w.m_frame.nodes.size(), -1);
            for (std::size_t k = 0; k < w.m_frame.scroll_bars.size(); ++k)
                bar_of[std::size_t(w.m_frame.scroll_bars[k].node)] = int(k);
        }
    }
    void paint_bar(int k) {
        const FrameScrollBar& bar = w.m_frame.scroll_bars[std::size_t(k)];
        const std::size_t node = std::size_t(bar.node);
        const FrameNode& n = w.m_frame.nodes[node];
        if (pass.hidden[node] || opacity[node] <= 0.001f) return;
        if (!whole && !region.intersects(bar.track.toAlignedRect().adjusted(-1, -1, 1, 1))) return;
        painter.save();
        painter.setOpacity(opacity[node]);
        painter.setClipRect(n.clip, Qt::IntersectClip);
        look->scroll_bar(painter, w.scroll_bar_paint(bar), w.m_app);
        painter.restore();
    }

    void paint_nodes() {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        find_scroll_bars();
        for (int index : w.m_frame.paint_order) {
            if (!bar_of.empty()) {
                while (!open_bars.empty() &&
                       !under_bar(w.m_frame, index, w.m_frame.scroll_bars[std::size_t(open_bars.back())].node)) {
                    paint_bar(open_bars.back());
                    open_bars.pop_back();
                }
                if (bar_of[std::size_t(index)] >= 0) open_bars.push_back(bar_of[std::size_t(index)]);
            }
            paint_node(index);
        }
        while (!open_bars.empty()) {
            paint_bar(open_bars.back());
            open_bars.pop_back();
        }
    }

    void paint_node(int index) {
        const FrameNode& n = w.m_frame.nodes[std::size_t(index)];
        if (!n.visible || pass.hidden[std::size_t(index)] || opacity[std::size_t(index)] <= 0.001f) return;
        // The element's style is copied only when hover, a group or a press
        // changes it.
        std::optional<Style> refined;
        const Style& s = pass.style_of(w, n, refined);
        const bool tinted = selected_whole(w, n);
        if (!pass.paints(n, std::size_t(index), s, tinted)) return;
        if (!skipped.empty() && skipped[std::size_t(index)]) return;
        if (!whole && !region.intersects(PaintPass::extent(n, s))) return;
        const QColor text_color = pass.text_color(w, n, s);

        painter.save();
        painter.setOpacity(opacity[std::size_t(index)]);
        const QRectF r = whole_pixels ? on_whole_pixels(n.bounds, device_scale) : n.bounds;
        const Corners<float> radii =
            whole_pixels ? whole_radii(resolve_radii(s, r, w.m_rem), device_scale) : resolve_radii(s, r, w.m_rem);
        clip_to_ancestors(n, index);
        // An opaque background covers the middle of its own shadows, which is
        // then left out: a dialog's shadow is as large as the dialog.
        const bool opaque_box = s.background && opacity[std::size_t(index)] >= 1.0f &&
                                s.background->color.alpha() == 255 &&
                                (!s.background->to || s.background->to->alpha() == 255);
        if (shadows) paint_shadows(s, r, radii, opaque_box);
        const bool rounded = any_radius(radii);
        // Copied pixels blend as a filled path does only at full strength and
        // under no rounded clip.
        const std::optional<int> even_radius =
            rounded && clipper[std::size_t(index)] < 0 && opacity[std::size_t(index)] >= 1.0f
                ? whole_pixel_radius(r, radii, painter.deviceTransform())
                : std::nullopt;
        const std::uint32_t under = covers_after.empty() ? 0 : covers_after[std::size_t(index)];
        if (s.background && s.background->is_visible()) paint_background(s, r, radii, even_radius, under, opaque_box);
        paint_border(s, r, radii, even_radius);
        // Over what lies under the box, in the colour of selected text.
        if (tinted) {
            if (rounded) {
                painter.fillPath(rounded_path(r, radii), selection_tint());
            } else {
                painter.fillRect(r, selection_tint());
            }
        }
        clip_content(s, r, radii);
        paint_content(n, index, s, text_color);
        painter.restore();
    }

    // Shadows sit outside the element's clip but inside its ancestors'.
    void clip_to_ancestors(const FrameNode& n, int index) {
        painter.setClipRect(n.clip, Qt::IntersectClip);
        if (int c = clipper[std::size_t(index)]; c >= 0) {
            const FrameNode& cn = w.m_frame.nodes[std::size_t(c)];
            const Style& cs = cn.style();
            const QRectF cb = whole_pixels ? on_whole_pixels(cn.bounds, device_scale) : cn.bounds;
            QRectF pad = cb.adjusted(cs.border_widths.left, cs.border_widths.top, -cs.border_widths.right,
                                     -cs.border_widths.bottom);
            Corners<float> cr = whole_pixels ? whole_radii(resolve_radii(cs, cb, w.m_rem), device_scale)
                                             : resolve_radii(cs, cb, w.m_rem);
            painter.setClipPath(rounded_path(pad, cr), Qt::IntersectClip);
        }
    }

    void paint_shadows(const Style& s, const QRectF& r, const Corners<float>& radii, bool opaque_box) {
        for (const auto& sh : s.shadows) {
            QRectF sr = r.adjusted(-sh.spread, -sh.spread, sh.spread, sh.spread).translated(sh.offset);
            ShadowKey key{int(std::lround(sr.width())), int(std::lround(sr.height())),    int(std::lround(sh.blur)),
                          int(std::lround(sh.spread)),  int(std::lround(radii.top_left)), sh.color.rgba()};
            if (key.w <= 0 || key.h <= 0) continue;
            const ShadowKey kept = kept_shadow(key);
            const QImage& img = shadow_image(kept);
            const QSize extra(key.w - kept.w, key.h - kept.h);
            const QPointF at(sr.left() - key.blur * 2, sr.top() - key.blur * 2);
            const float corner = std::max({radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left});
            const QRect covered = r.adjusted(corner, corner, -corner, -corner).toRect().adjusted(1, 1, -1, -1);
            // At whole pixels, so that the pieces meet without a seam.
            const QRectF whole(QPointF(std::round(at.x()), std::round(at.y())), img.size() + extra);
            // The blur reaches about half the picture's margin: the rest of
            // it is clear, and drawing it would only cost its pixels.
            const double clear = std::max(0, key_margin(key) - blur_reach(key.blur) - 1);
            const QRectF inked = whole.adjusted(clear, clear, -clear, -clear);
            if (!opaque_box || covered.width() < 64 || covered.height() < 64) {
                draw_shadow(painter, img, shadow_middle(kept), extra, whole.topLeft(),
                            inked.translated(-whole.topLeft()));
                continue;
            }
            // The four bands around the covered middle, each copied at its
            // place: no clip to set up, under a rounded ancestor's clip too.
            // Their edges lie on whole pixels, so that on a painter that
            // moves by whole pixels their stretched parts are copies.
            const QTransform to_device = painter.deviceTransform();
            const bool whole_moves = to_device.type() <= QTransform::TxTranslate &&
                                     to_device.dx() == std::round(to_device.dx()) &&
                                     to_device.dy() == std::round(to_device.dy());
            const RepeatedMiddle* repeated = whole_moves ? &repeated_middle(kept, img) : nullptr;
            const QRectF middle = QRectF(covered).intersected(inked);
            const QRectF bands[] = {
                {inked.left(), inked.top(), inked.width(), middle.top() - inked.top()},
                {inked.left(), middle.bottom(), inked.width(), inked.bottom() - middle.bottom()},
                {inked.left(), middle.top(), middle.left() - inked.left(), middle.height()},
                {middle.right(), middle.top(), inked.right() - middle.right(), middle.height()},
            };
            for (const QRectF& band : bands)
                if (band.width() > 0 && band.height() > 0)
                    draw_shadow(painter, img, shadow_middle(kept), extra, whole.topLeft(),
                                band.translated(-whole.topLeft()), repeated);
        }
    }

    void paint_background(const Style& s, const QRectF& r, const Corners<float>& radii, std::optional<int> even_radius,
                          std::uint32_t under, bool opaque_box) {
        const bool rounded = any_radius(radii);
        if (rounded && even_radius && !s.background->to && s.background->color.alpha() == 255) {
            paint_rounded(painter, r, *even_radius, 0, s.background->color);
        } else if (rounded) {
            painter.fillPath(rounded_path(r, radii), brush_for(*s.background, r));
        } else if (under > 0 && opaque_box) {
            // Only the pieces the covers leave: a large fill under a
            // clip would still be spread over threads as a whole.
            const QBrush brush = brush_for(*s.background, r);
            for (const QRect& piece : left_by(under)) {
                const QRectF part = r.intersected(QRectF(piece));
                if (!part.isEmpty()) painter.fillRect(part, brush);
            }
        } else if (under > 0) {
            // A translucent fill (a dialog's backdrop) costs Qt more a
            // line than a pixel: narrow pieces of it cost more than the
            // whole, which is clipped to what the covers leave instead.
            painter.save();
            painter.setClipRegion(left_by(under), Qt::IntersectClip);
            painter.fillRect(r, brush_for(*s.background, r));
            painter.restore();
        } else {
            painter.fillRect(r, brush_for(*s.background, r));
        }
    }

    void paint_border(const Style& s, const QRectF& r, const Corners<float>& radii, std::optional<int> even_radius) {
        const bool rounded = any_radius(radii);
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
            } else if (even_radius && s.border_color.alpha() == 255 && bw.top == bw.left && bw.right == bw.left &&
                       bw.bottom == bw.left && bw.left == std::floor(bw.left) && float(*even_radius) > bw.left) {
                paint_rounded(painter, r, *even_radius, int(bw.left), s.border_color);
            } else {
                QRectF inner = r.adjusted(bw.left, bw.top, -bw.right, -bw.bottom);
                Corners<float> ir{std::max(0.0f, radii.top_left - std::max(bw.left, bw.top)),
                                  std::max(0.0f, radii.top_right - std::max(bw.right, bw.top)),
                                  std::max(0.0f, radii.bottom_right - std::max(bw.right, bw.bottom)),
                                  std::max(0.0f, radii.bottom_left - std::max(bw.left, bw.bottom))};
                // The inner edge lies inside the outer one, so the two paths
                // filled even-odd are the ring, without a path subtraction.
                QPainterPath ring = rounded_path(r, radii);
                if (inner.width() > 0 && inner.height() > 0) ring.addPath(rounded_path(inner, ir));
                ring.setFillRule(Qt::OddEvenFill);
                painter.fillPath(ring, s.border_color);
            }
        }
    }

    // Content: clipped to the element itself when it clips its overflow.
    void clip_content(const Style& s, const QRectF& r, const Corners<float>& radii) {
        const bool rounded = any_radius(radii);
        const Edges<float>& bw = s.border_widths;
        if (s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible) {
            QRectF pad = r.adjusted(bw.left, bw.top, -bw.right, -bw.bottom);
            if (rounded) {
                painter.setClipPath(rounded_path(pad, radii), Qt::IntersectClip);
            } else {
                painter.setClipRect(pad, Qt::IntersectClip);
            }
        }
    }

    void paint_content(const FrameNode& n, int index, const Style& s, const QColor& text_color) {
        const ElementNode& e = *n.element;
        const QRectF content = n.content;
        switch (e.kind) {
            case ElementKind::Text:
                paint_text(n, text_color);
                break;
            case ElementKind::Svg: {
                QSize size(int(std::lround(content.width())), int(std::lround(content.height())));
                QPixmap pm = IconSet::shared().tinted(e.source, size, text_color, dpr);
                if (!pm.isNull()) painter.drawPixmap(content.topLeft(), pm);
                break;
            }
            case ElementKind::Img:
                paint_picture(n, index, s);
                break;
            case ElementKind::Canvas:
                if (e.canvas) e.canvas(painter, content, w);
                break;
            case ElementKind::TextInput:
                paint_input(e, content, text_color);
                break;
            default:
                break;
        }
    }
    void paint_text(const FrameNode& n, const QColor& text_color) {
        const ElementNode& e = *n.element;
        const QRectF content = n.content;
        if (const auto& shaped = n.shaped) {
            QPointF origin = content.topLeft();
            if (e.shimmer) {
                // A light band sweeps across the text once a second.
                const double t =
                    double(std::chrono::duration_cast<std::chrono::milliseconds>(w.m_app.now().time_since_epoch())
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
                auto [from, to] = w.selection_in(n);
                shaped->paint(painter, origin, text_color, from, to);
            }
        }
    }
    void paint_picture(const FrameNode& n, int index, const Style& s) {
        const ElementNode& e = *n.element;
        const QRectF content = n.content;
        const QImage& image = e.image.isNull() || e.picture_id != 0 ? n.image : e.image;
        if (image.isNull()) return;
        const QRectF place = picture_rect(e, content);
        if (const auto at = own_size_place(painter, place, image)) {
            std::optional<RoundedClip> rounded_clip;
            if (const int c = clipper[std::size_t(index)]; c >= 0) {
                const FrameNode& cn = w.m_frame.nodes[std::size_t(c)];
                const Edges<float>& cw = cn.style().border_widths;
                rounded_clip = RoundedClip{cn.bounds.adjusted(cw.left, cw.top, -cw.right, -cw.bottom),
                                           resolve_radii(cn.style(), cn.bounds, w.m_rem)};
            }
            if (caller_clipped || !copy_picture(painter, n, s, image, *at, opacity[std::size_t(index)], rounded_clip,
                                                w.m_rem, painted_region))
                painter.drawImage(painter.deviceTransform().inverted().map(QPointF(*at)), image);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(place, image);
        }
    }
    void paint_input(const ElementNode& e, const QRectF& content, const QColor& text_color) {
        if (!e.input || !e.input->shaped) return;
        const TextInputRender& input = *e.input;
        const ParagraphLayout& shaped = *input.shaped;
        const DisplayPlaces display = input.model.display_places();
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
        if (w.caret_shown(input)) {
            const int at = display.placeholder ? 0 : shaped.utf16_of(display.cursor);
            QRectF caret = shaped.caret_rect(at).translated(origin);
            caret.setWidth(caret_width);
            painter.fillRect(caret, text_color);
        }
    }

    void finish() { painter.restore(); }

    const Window& w;
    QPainter& painter;
    const QRegion& region;
    const QRectF viewport;
    const bool whole;
    bool caller_clipped = false;
    const QRegion* painted_region = nullptr;
    const PaintPass pass;
    const std::vector<float>& opacity;
    const std::vector<int>& clipper;
    const bool shadows;
    std::vector<QRect> covers;
    std::vector<std::uint32_t> covers_after;
    std::vector<char> skipped;
    bool whole_pixels = false;
    double device_scale = 1.0;
    std::vector<std::optional<QRegion>> uncovered;
    qreal dpr = 1.0;
    const FrameworkLook* look = nullptr;
    std::vector<int> bar_of;
    std::vector<int> open_bars;
};

void Window::paint(QPainter& painter, const QRegion& region) const {
    PaintPass::Painting painting(*this, painter, region);
    painting.find_covers();
    painting.fill_window();
    painting.paint_nodes();
    painting.finish();
}

void Window::repaint() {
    if (!m_host) return;
    // A focus or caret change inside a render would read a frame half
    // built; the frame paints once it is done.
    if (m_in_frame) return;
    // A window on screen keeps its pixels in the backing store: only what
    // changed is painted again. One never shown is painted whole when grabbed.
    if (m_options.headless) {
        m_host->update();
    } else if (const QRegion damage = take_damage(); !damage.isEmpty()) {
        m_host->update(damage);
    }
}

}  // namespace gui
