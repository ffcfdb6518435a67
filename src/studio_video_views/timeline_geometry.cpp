/*
 * Works out the timeline's positions, labels and colours from its arguments alone, keeping no
 * state between calls. Time of the result comes from laying the kept parts end to end, each one's
 * source length divided by its speed; the mark rows and the lookups of parts and edges all walk
 * the parts with such a running sum, so the parts must be in playing order and their speeds above
 * zero. The ruler goes from pixels per second to a step, and from that to ticks and labels. Bar
 * colours are chosen by measured contrast with the background.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "studio_video_views/timeline.h"
#include "theme/color.h"

namespace studio {

namespace {

// Must stay in rising order, because ruler_step takes the first that fits.
constexpr double ruler_steps[] = {0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
// Two neighbouring parts whose source times differ by no more than this count as a plain split,
// with nothing cut out between them.
constexpr double touching = 0.000001;

double part_length(const Segment& s) { return (s.end - s.start) / s.speed; }

// The least contrast of a bar's edge against the track, as for any graphic
// that must be seen.
constexpr float edge_contrast = 3;

// Ignores the colour's alpha, so a see-through colour has to be blended with `mixed` before it is
// measured.
float luminance(const QColor& c) {
    return theme::relative_luminance(theme::Rgba{float(c.redF()), float(c.greenF()), float(c.blueF()), 1});
}

float contrast(const QColor& a, const QColor& b) { return theme::contrast_ratio(luminance(a), luminance(b)); }

// `top` at `alpha` over the opaque `under`, as it shows.
QColor mixed(const QColor& top, float alpha, const QColor& under) {
    // A channel of 200 at 0.55 over one of 100 gives 110 + 45 = 155.
    const auto channel = [alpha](int t, int u) { return int(std::lround(t * alpha + u * (1 - alpha))); };
    return QColor(channel(top.red(), under.red()), channel(top.green(), under.green()),
                  channel(top.blue(), under.blue()));
}

}  // namespace

// `length` is the length of the video itself, while the rows returned are in time of the result.
std::vector<MarkRow> mark_rows(const VideoEdit& edit, double length) {
    const std::vector<Segment> parts = edit.kept_parts(length);
    std::vector<MarkRow> rows;
    for (const Overlay& o : edit.overlays) {
        std::optional<std::pair<double, double>> hull;
        double begins = 0;
        for (const Segment& s : parts) {
            const double lo = std::max(o.start, s.start), hi = std::min(o.end, s.end);
            // Strictly greater, so a mark that only touches a part's edge, or has no length, gets
            // no span there.
            if (hi > lo) {
                // With parts 0 to 10 at speed 1 and 20 to 40 at speed 2, a mark from 8 to 30 shows
                // at 8 to 10 in the first and 10 to 15 in the second, so its hull is 8 to 15.
                const double a = begins + (lo - s.start) / s.speed, b = begins + (hi - s.start) / s.speed;
                hull = hull ? std::pair(std::min(hull->first, a), std::max(hull->second, b)) : std::pair(a, b);
            }
            begins += part_length(s);
        }
        if (hull) rows.push_back({0, hull->first, hull->second, o.id});
    }
    // The row search below relies on this order. The stable sort leaves marks with equal starts in
    // the order of the overlays, so their rows do not swap between renderings.
    std::stable_sort(rows.begin(), rows.end(), [](const MarkRow& a, const MarkRow& b) { return a.start < b.start; });
    std::vector<double> row_ends;
    for (MarkRow& r : rows) {
        // row_ends holds the end of the last bar on each row. A bar may begin exactly where
        // another ends: spans 0 to 5, 3 to 8 and 5 to 9 take rows 0, 1 and 0.
        auto free = std::find_if(row_ends.begin(), row_ends.end(), [&r](double end) { return end <= r.start; });
        r.row = static_cast<std::size_t>(free - row_ends.begin());
        if (free == row_ends.end())
            row_ends.push_back(r.end);
        else
            *free = r.end;
    }
    return rows;
}

// At 20 pixels per second a step of 2 gives only 40 pixels, so 5 is chosen, with 100.
double ruler_step(double pixels_per_second) {
    for (double g : ruler_steps)
        if (pixels_per_second * g >= 64) return g;
    return 1200;
}

std::string ruler_label(double time, double step) {
    // Below a step of one second the label has no minutes: 65.5 reads "65.50".
    if (step < 1) return fmt::format("{:.2f}", time);
    const double minutes = std::floor(time / 60);
    std::string text = fmt::format("{}:{:06.3f}", static_cast<std::int64_t>(minutes), time - 60 * minutes);
    if (text.ends_with(".000")) text.resize(text.size() - 4);
    return text;
}

std::vector<RulerTick> ruler_ticks(double result_length, float width) {
    const double q = width / std::max(result_length, 0.000001);
    const double g = ruler_step(q);
    const double count = std::floor(result_length / g);
    // The count is checked before the cast because converting an infinite value or one that is not
    // a number to an integer is undefined. The loop includes `n`, so there is a tick at 0 even
    // when no whole step fits.
    const std::size_t n = std::isfinite(count) && count > 0 ? std::min(static_cast<std::size_t>(count), most_ticks) : 0;
    std::vector<RulerTick> ticks;
    for (std::size_t k = 0; k <= n; ++k) {
        // Multiplying instead of adding the step each time keeps rounding errors from piling up.
        const double t = static_cast<double>(k) * g;
        const double x = t * q;
        // Keeps the last 40 pixels free so that a label has room. On a 600 pixel track for 30
        // seconds the tick at 25 stays and the one at 30 goes.
        if (x > width - 40) continue;
        ticks.push_back({t, static_cast<float>(x), ruler_label(t, g)});
    }
    return ticks;
}

float tile_width(std::optional<double> aspect) {
    // The strip's height of 56 times 16/9; it has to change along with strip_height.
    if (!aspect) return 99.55556f;
    return static_cast<float>(strip_height * *aspect);
}

// Gives the time at the middle of each tile. Tiles of 100 on a 240 pixel track for 12 seconds make
// three, at 2.5, 7.5 and 12; the last middle falls beyond the track, at 12.5, and is held at the
// end.
std::vector<double> tile_times(float tile, float width, double result_length) {
    const double count = std::ceil(width / std::max(tile, 1.0f));
    const std::size_t n =
        std::clamp<std::size_t>(std::isfinite(count) && count > 0 ? std::size_t(count) : 1, 1, most_tiles);
    std::vector<double> times;
    for (std::size_t i = 0; i < n; ++i)
        times.push_back(
            std::min((static_cast<double>(i) + 0.5) * tile / std::max(width, 1.0f) * result_length, result_length));
    return times;
}

std::optional<std::pair<std::size_t, bool>> part_edge_at(const std::vector<Segment>& parts, double at,
                                                         double tolerance) {
    if (parts.empty()) return std::nullopt;
    // The start of the first part has no boundary before it, so the loop would miss it. A press at
    // exactly 0, where a pointer left of the track is held, does not take it.
    if (at > 0 && at <= tolerance) return std::pair<std::size_t, bool>{0, false};
    double v = 0;
    for (std::size_t t = 0; t < parts.size(); ++t) {
        v += part_length(parts[t]);
        if (std::abs(at - v) > tolerance) continue;
        if (t + 1 == parts.size()) return std::pair{t, true};
        // Where something was cut out, the boundary is two separate edges and the side of the
        // press decides. With parts 0 to 10 and 20 to 30, a press at 10.1 takes the second part's
        // start and one at 9.9 the first part's end. Where nothing was cut, both sides give the
        // earlier part's end.
        const bool cut_between = std::abs(parts[t + 1].start - parts[t].end) > touching;
        if (at >= v && cut_between) return std::pair{t + 1, false};
        return std::pair{t, true};
    }
    return std::nullopt;
}

std::optional<std::size_t> part_at(const std::vector<Segment>& parts, double at) {
    double begins = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const double ends = begins + part_length(parts[i]);
        // Half open, so a time on a boundary belongs to the later part and the very end of the
        // result to none.
        if (begins <= at && at < ends) return i;
        begins = ends;
    }
    return std::nullopt;
}

MarkBarLook mark_bar_look(QColor mark, QColor background, bool selected) {
    // Both colours are made opaque first, since the contrasts below are measured without alpha.
    mark.setAlpha(255);
    background.setAlpha(255);
    const float alpha = selected ? 0.95f : 0.55f;
    MarkBarLook look;
    look.fill = mark;
    look.fill.setAlphaF(alpha);
    // The edge keeps the mark's hue as far as it can: it moves towards black
    // on a light track, white on a dark one, only as far as it must.
    const QColor pole = luminance(background) > 0.18f ? QColor(Qt::black) : QColor(Qt::white);
    look.edge = mark;
    // Each step blends from the mark's own colour, not from the previous edge. At step 10 the edge
    // is plain black or white, so the loop ends there at the latest.
    for (int step = 1; step <= 10 && contrast(look.edge, background) < edge_contrast; ++step)
        look.edge = mixed(pole, float(step) / 10, mark);
    // The label is judged against the fill as blended with the background, because an unselected
    // bar lets much of it through. A tie goes to white.
    const QColor shown = mixed(mark, alpha, background);
    look.label = contrast(QColor(Qt::white), shown) >= contrast(QColor(Qt::black), shown) ? QColor(Qt::white)
                                                                                          : QColor(Qt::black);
    return look;
}

std::string mark_bar_label(const MarkKind& kind) {
    // Indexed by kind.number(), so the entries must stay in the order of the kinds, and a new kind
    // needs its name here or the read goes past the end.
    static constexpr std::string_view names[] = {"Rectangle",     "Ellipse",   "Arrow", "Line",     "Pen",      "",
                                                 "Numbered step", "Highlight", "Blur",  "Pixelate", "Spotlight"};
    if (const auto* text = std::get_if<MarkKind::Text>(&kind.shape)) {
        // Without a line break `find` returns npos and the whole text is kept. The carriage return
        // of a Windows line ending is taken off next.
        std::string line = text->text.substr(0, text->text.find('\n'));
        if (line.ends_with('\r')) line.pop_back();
        return line;
    }
    return std::string(names[kind.number()]);
}

}  // namespace studio
