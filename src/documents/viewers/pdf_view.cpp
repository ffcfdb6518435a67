/*
 * Shows a PDF as a scrolling, zooming column of page pictures. The free functions hold the
 * geometry: they turn page sizes in points, a zoom and the fixed gap into positions, the pages to
 * draw and their pixel scale. An open runs in the background and ends in apply_document; from then
 * on each drawing calls request_pages, which starts the missing renders, and each render comes
 * back through apply_page, which stores the picture, trims the cache and asks for the next
 * drawing. Fit zoom, scrolling and page requests all read the pane size held by m_scroll, so a
 * changed layout size triggers one more drawing.
 */
#include "documents/viewers/pdf_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QWidget>

#include <fmt/format.h>

#include "documents/previews/preview_message.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "preview/hex.h"
#include "remote/drive_looks.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = PdfView::Cx;

namespace {

// Starts at 1, so an empty list still gives pdf_fit_zoom something other than zero to divide by.
double widest(const std::vector<QSizeF>& sizes) {
    double w = 1.0;
    for (const QSizeF& s : sizes) w = std::max(w, s.width());
    return w;
}

// Never narrower than the pane, so that narrow pages can be centred in it. With a widest page of
// 595 points, zoom 2 and a pane of 1000, the result is 1190 + 32 = 1222 and the column scrolls
// sideways.
double content_width(const std::vector<QSizeF>& sizes, double zoom, double pane_width) {
    return std::max(pane_width, zoom * widest(sizes) + 2 * pdf_gap);
}

}  // namespace

float pdf_fit_zoom(double pane_width, const std::vector<QSizeF>& sizes) {
    // Both side margins come off before dividing: a pane of 1000 and a widest page of 595 points
    // give 968 / 595, about 1.63. The floor of 200 keeps the numerator positive while the pane has
    // no width.
    return static_cast<float>(std::clamp((std::max(pane_width, 200.0) - 2 * pdf_gap) / widest(sizes),
                                         double{pdf_min_zoom}, double{pdf_max_zoom}));
}

// The gaps do not grow with the zoom, only the pages do. Heights of 100 and 200 at zoom 2 put page
// 0 at 16 and page 1 at 16 + 200 + 16 = 232. An index past the end stops at the list's size and
// gives 648, the full height with its bottom margin, which pdf_content_height relies on.
double pdf_page_top(const std::vector<QSizeF>& sizes, double zoom, std::size_t page) {
    double top = pdf_gap;
    for (std::size_t i = 0; i < page && i < sizes.size(); ++i) top += zoom * sizes[i].height() + pdf_gap;
    return top;
}

double pdf_content_height(const std::vector<QSizeF>& sizes, double zoom) {
    return pdf_page_top(sizes, zoom, sizes.size());
}

// For three pages 100 high at zoom 1, the tops are 16, 132 and 248. A view from 120 to 220 touches
// page 1 alone, and the neighbours widen the answer to 0 through 2. Both ends are inclusive.
std::pair<std::size_t, std::size_t> pdf_wanted_pages(const std::vector<QSizeF>& sizes, double zoom, double top,
                                                     double height) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    double page_top = pdf_gap;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const double page_height = zoom * sizes[i].height();
        if (page_top <= top + height && top <= page_top + page_height) {
            if (!first) first = i;
            last = i;
        } else if (first) {
            // Pages are in order from top to bottom, so the first one past the view ends the
            // search.
            break;
        }
        page_top += page_height + pdf_gap;
    }
    const std::size_t a = first.value_or(0);
    const std::size_t b = first ? last : 0;
    // This must come before the last line, where size() - 1 would wrap around for an empty list.
    // When there are pages but none touches the view, a and b are both 0 and the first two pages
    // are wanted.
    if (sizes.empty()) return {0, 0};
    return {a == 0 ? 0 : a - 1, std::min(b + 1, sizes.size() - 1)};
}

float pdf_render_scale(QSizeF page, float device_zoom) {
    const double w = page.width();
    const double h = page.height();
    // The smallest limit wins. An A4 page at device zoom 8 is held to about 5.65 by the area
    // limit, while a page of 100 by 10000 points is held to 0.8192 by its long side. Sides must be
    // above zero; open_pdf makes each at least 1.
    return static_cast<float>(
        std::min({double{device_zoom}, 8192.0 / w, 8192.0 / h, std::sqrt(16'000'000.0 / (w * h))}));
}

// This width is what a cached picture is compared by, so request_pages computes it from the capped
// scale, not from the zoom: past the cap, zooming further asks for no new picture.
std::uint32_t pdf_pixel_width(QSizeF page, float scale) {
    const double r = std::round(page.width() * double{scale});
    return static_cast<std::uint32_t>(std::clamp(r, 0.0, double{std::numeric_limits<std::uint32_t>::max()}));
}

std::size_t pdf_page_at(const std::vector<QSizeF>& sizes, double zoom, double y) {
    double next = pdf_gap;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Now the top of the page after i, so the gap below a page still belongs to it. With pages
        // 100 high at zoom 1, a height of 125 gives page 0 and 132 gives page 1.
        next += zoom * sizes[i].height() + pdf_gap;
        if (next > y) return i;
    }
    return sizes.empty() ? 0 : sizes.size() - 1;
}

QPointF pdf_zoomed_offset(const std::vector<QSizeF>& sizes, QSizeF pane, QPointF offset, QPointF anchor, double from,
                          double to) {
    if (!(from > 0) || sizes.empty()) return offset;
    // The anchor in content coordinates; the offset is 0 or less, so subtracting it adds the
    // distance scrolled.
    const QPointF c = anchor - offset;
    const std::size_t p = pdf_page_at(sizes, from, c.y());
    const double top = pdf_page_top(sizes, from, p);
    double before = 0;
    for (std::size_t i = 0; i < p; ++i) before += sizes[i].height();
    const QSizeF page = sizes[p];
    const double left_from = (content_width(sizes, from, pane.width()) - from * page.width()) / 2;
    // Sideways the point is kept as a fraction of its page's width, since centring shifts the
    // page's left edge as the zoom changes.
    const double fx = (c.x() - left_from) / (from * page.width());
    const double dy = (c.y() - top) / from;
    const double left_to = (content_width(sizes, to, pane.width()) - to * page.width()) / 2;
    const double x = left_to + to * page.width() * fx;
    // Scaling the whole height would scale the gaps too, so the p + 1 gaps above the page are
    // added unscaled. With two pages 100 high, going from zoom 1 to 2, a point at 152 is 20 into
    // page 1 and lands at 32 + 2 * (100 + 20) = 272, not 304.
    const double y = pdf_gap * static_cast<double>(p + 1) + to * (before + dy);
    // Content that fits in the pane has a lower limit of 0, which pins the offset at 0.
    const double min_x = std::min(pane.width() - content_width(sizes, to, pane.width()), 0.0);
    const double min_y = std::min(pane.height() - pdf_content_height(sizes, to), 0.0);
    return {std::clamp(anchor.x() - x, min_x, 0.0), std::clamp(anchor.y() - y, min_y, 0.0)};
}

PdfView::PdfView(Cx& cx, std::filesystem::path path) : m_path(std::move(path)) { load(cx); }

void PdfView::load(Cx& cx) {
    // The job works on its own copy of the path, and the result is applied through the weak handle
    // only if the view still exists.
    m_loading = cx.spawn([path = m_path](WeakEntity<PdfView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path] { return open_pdf(path); });
        base::Result<OpenedPdf> opened = co_await std::move(job);
        weak.update_if_live(app, [&](PdfView& v, Cx& cx) { v.apply_document(std::move(opened), cx); });
    });
}

void PdfView::apply_document(base::Result<OpenedPdf> opened, Cx& cx) {
    if (opened)
        m_state = std::move(*opened);
    else
        m_state = Failed{opened.error().with_causes()};
    // Both are keyed by page number alone, so entries left over would pass for pages of the new
    // document.
    m_pictures.clear();
    m_in_flight.clear();
    // Renders of the old document are never applied to the new one.
    m_page_tasks.clear();
    cx.notify();
}

QSizeF PdfView::pane() const { return m_scroll.bounds().size(); }

float PdfView::fit_zoom() const {
    const auto* loaded = std::get_if<OpenedPdf>(&m_state);
    return loaded ? pdf_fit_zoom(pane().width(), loaded->page_sizes) : 1.0f;
}

// Worked out afresh at each call, so without a manual zoom the pages follow the pane as it is
// resized.
float PdfView::current_zoom() const { return m_manual_zoom ? *m_manual_zoom : fit_zoom(); }

// The zoom argument is ignored when manual is false, and it is not limited here: callers clamp it
// to the allowed range first.
void PdfView::set_zoom(bool manual, float zoom, std::optional<QPointF> anchor, Cx& cx) {
    const auto* loaded = std::get_if<OpenedPdf>(&m_state);
    if (!loaded) return;
    // Must be read before m_manual_zoom changes, as the offset is computed from the old zoom and
    // the new one together.
    const float from = current_zoom();
    if (manual)
        m_manual_zoom = zoom;
    else
        m_manual_zoom.reset();
    const float to = current_zoom();
    const QRectF bounds = m_scroll.bounds();
    const QPointF local = anchor ? *anchor - bounds.topLeft() : QPointF(bounds.width() / 2, 0);
    // The handle counts how far the content moved up and left.
    const QPointF moved =
        pdf_zoomed_offset(loaded->page_sizes, bounds.size(), -m_scroll.offset(), local, double{from}, double{to});
    m_scroll.set_offset(-moved);
    cx.notify();
}

// Runs at every drawing, so it has to be cheap to repeat: pages already drawn at nearly this
// width, or being drawn, are passed over.
void PdfView::request_pages(gui::Window& window, Cx& cx) {
    const auto* loaded = std::get_if<OpenedPdf>(&m_state);
    if (!loaded) return;
    const float zoom = current_zoom();
    const auto [a, b] = pdf_wanted_pages(loaded->page_sizes, zoom, m_scroll.offset().y(), pane().height());
    const double ratio = window.widget() ? window.widget()->devicePixelRatioF() : 1.0;
    const auto device_zoom = static_cast<float>(zoom * ratio);
    for (std::size_t i = a; i <= b; ++i) {
        const QSizeF size = loaded->page_sizes[i];
        const float scale = pdf_render_scale(size, device_zoom);
        const std::uint32_t width = pdf_pixel_width(size, scale);
        // A pane resized by a pixel or two draws nothing again.
        if (auto cached = m_pictures.find(i);
            cached != m_pictures.end() && std::abs(static_cast<std::int64_t>(cached->second.first) - width) < 3)
            continue;
        // One render a page at a time. If the zoom changed meanwhile, the picture arrives with its
        // old width, and the drawing that follows compares it again and asks for a better one.
        if (m_in_flight.contains(i)) continue;
        m_in_flight.insert(i);
        // A page reads its part of the file as it is drawn: on a network
        // drive, on that drive's own thread.
        m_page_tasks.push_back(cx.spawn([path = m_path, document = loaded->document, i, scale, width](
                                            WeakEntity<PdfView> weak, App& app) -> Task<void> {
            auto job = remote::look_at(
                app, path, [document, i, scale] { return document->render_page(static_cast<int>(i), scale); });
            std::optional<QImage> picture = co_await std::move(job);
            weak.update_if_live(app, [&](PdfView& v, Cx& cx) { v.apply_page(i, width, std::move(picture), cx); });
        }));
    }
    // Finished tasks are dropped here, or the list would grow with every page drawn.
    std::erase_if(m_page_tasks, [](const Task<void>& t) { return !t.is_pending(); });
}

bool PdfView::scroll_by_key(const gui::Keystroke& key, Cx& cx) {
    if (!std::holds_alternative<OpenedPdf>(m_state)) return false;
    const gui::Modifiers& held = key.modifiers;
    const bool plain = held.none();
    // Leaves 40 pixels of the previous view visible: a pane 800 high moves by 760. A pane of 80 or
    // less still moves by 40.
    const double page = std::max(pane().height() - 40.0, 40.0);
    const QPointF max = m_scroll.max_offset();
    QPointF offset = m_scroll.offset();
    if ((key.key == "pagedown" && plain) || (key.key == "space" && plain))
        offset.ry() += page;
    else if ((key.key == "pageup" && plain) || (key.key == "space" && held == gui::Modifiers{.shift = true}))
        offset.ry() -= page;
    else if (key.key == "down" && plain)
        offset.ry() += 40;
    else if (key.key == "up" && plain)
        offset.ry() -= 40;
    else if (key.key == "right" && plain)
        offset.rx() += 40;
    else if (key.key == "left" && plain)
        offset.rx() -= 40;
    else if (key.key == "home" && (plain || held == gui::Modifiers{.control = true}))
        offset.ry() = 0;
    else if (key.key == "end" && (plain || held == gui::Modifiers{.control = true}))
        offset.ry() = max.y();
    else
        return false;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow. A
    // key pressed at either end still counts as handled.
    m_scroll.set_offset(QPointF(std::clamp(offset.x(), 0.0, std::max(max.x(), 0.0)),
                                std::clamp(offset.y(), 0.0, std::max(max.y(), 0.0))));
    cx.notify();
    return true;
}

void PdfView::apply_page(std::size_t page, std::uint32_t pixel_width, std::optional<QImage> picture, Cx& cx) {
    m_in_flight.erase(page);
    if (picture) {
        m_pictures[page] = {pixel_width, std::move(*picture)};
        auto cost = [](const QImage& image) {
            // Counted at 4 bytes a pixel whatever the format. Four pictures of 16 million pixels
            // fit under pdf_cached_bytes; a fifth does not.
            return static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) * 4;
        };
        std::uint64_t bytes = 0;
        for (const auto& [index, entry] : m_pictures) bytes += cost(entry.second);
        std::vector<std::size_t> far;
        for (const auto& [index, entry] : m_pictures) far.push_back(index);
        auto distance = [page](std::size_t index) { return index > page ? index - page : page - index; };
        // Farthest first, with ties in page order: around page 10, page 8 goes before page 12. The
        // indexes are copied out beforehand because the loop below erases from the map.
        std::stable_sort(far.begin(), far.end(),
                         [&](std::size_t x, std::size_t y) { return distance(x) > distance(y); });
        for (std::size_t index : far) {
            // The new page has distance 0 and sorts last, so it stays even if it alone is over the
            // byte limit.
            if (index == page || (m_pictures.size() <= pdf_cached_pictures && bytes <= pdf_cached_bytes)) break;
            bytes -= cost(m_pictures[index].second);
            m_pictures.erase(index);
        }
    }
    cx.notify();
}

gui::Element PdfView::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    if (std::holds_alternative<Loading>(m_state)) return centered_message(app, "pdf-message", "Opening the PDF…");
    if (const auto* failed = std::get_if<Failed>(&m_state))
        return centered_message(app, "pdf-message", failed->message);
    // Only starts renders; this drawing uses the pictures already cached.
    request_pages(window, cx);
    const auto& loaded = std::get<OpenedPdf>(m_state);
    const WeakEntity<PdfView> self = cx.weak_entity();
    const float zoom = current_zoom();
    const QSizeF pane = this->pane();

    // Gap, padding and width must match pdf_page_top and content_width, or scrolling, zoom
    // anchoring and the page count would disagree with what is laid out.
    gui::Element column = gui::div()
                              .flex_col()
                              .flex_none()
                              .items_center()
                              .gap(gui::px(static_cast<float>(pdf_gap)))
                              .py(gui::px(static_cast<float>(pdf_gap)))
                              .w(gui::px(static_cast<float>(content_width(loaded.page_sizes, zoom, pane.width()))));
    // Every page gets a box of its final size, with or without a picture, so nothing shifts when
    // one arrives.
    for (std::size_t i = 0; i < loaded.page_sizes.size(); ++i) {
        const QSizeF size = loaded.page_sizes[i];
        gui::Element page = gui::div()
                                .id(fmt::format("pdf-page-{}", i))
                                .flex_none()
                                .w(gui::px(static_cast<float>(zoom * size.width())))
                                .h(gui::px(static_cast<float>(zoom * size.height())))
                                .bg(QColor(Qt::white))
                                .border(1)
                                .border_color(kit::color(app, "border"));
        // A picture drawn for another zoom is stretched to the box until its replacement is in.
        if (auto cached = m_pictures.find(i); cached != m_pictures.end())
            page = std::move(page).child(gui::img(cached->second.second).size_full());
        column = std::move(column).child(std::move(page));
    }
    gui::Element pages =
        gui::div()
            .id("pdf-pages")
            // A column of the pages' own height: stretched to the pane's,
            // it would leave nothing to scroll.
            .flex_col()
            .items_start()
            .flex_1()
            .min_h(gui::px(0))
            .overflow_scroll()
            .track_scroll(m_scroll)
            .bg(kit::color(app, "secondary.background"))
            .on_layout([self](const QRectF& bounds, gui::Window&, App& app) {
                self.update_if_live(app, [&](PdfView& v, Cx& cx) {
                    // The first layout tells the pane's size; fit and the
                    // page requests read it at the next drawing.
                    if (v.m_laid_out == bounds.size()) return;
                    // Recorded before the redraw is asked for; otherwise the layout that follows
                    // would ask again without end.
                    v.m_laid_out = bounds.size();
                    cx.defer([self = cx.weak_entity()](App& app) {
                        self.update_if_live(app, [](PdfView&, Cx& cx) { cx.notify(); });
                    });
                });
            })
            .on_scroll_wheel([self](const gui::ScrollWheelEvent& event, gui::Window& w, App& app) {
                if (event.pinch) {
                    // A pinch zooms around the pointer, like Ctrl and the wheel.
                    w.stop_propagation();
                    // Leaves before set_zoom, which would turn fit-to-width into a manual zoom.
                    if (*event.pinch == 0) return;
                    self.update_if_live(app, [&](PdfView& v, Cx& cx) {
                        const float zoom = v.current_zoom() * (1.0f + *event.pinch);
                        v.set_zoom(true, std::clamp(zoom, pdf_min_zoom, pdf_max_zoom), event.position, cx);
                    });
                    return;
                }
                if (!event.modifiers.testFlag(Qt::ControlModifier)) {
                    // A scroll brings other pages into view.
                    self.update_if_live(app, [](PdfView&, Cx& cx) { cx.notify(); });
                    return;
                }
                w.stop_propagation();
                const double dy = event.delta.y();
                if (dy == 0) return;
                self.update_if_live(app, [&](PdfView& v, Cx& cx) {
                    // The exponential makes equal steps up and down cancel out: a delta of 50
                    // multiplies by about 1.22 and -50 by about 0.82. One event changes the zoom
                    // by at most a factor of about 1.49.
                    const double factor = std::exp(std::clamp(0.004 * dy, -0.4, 0.4));
                    v.set_zoom(true,
                               static_cast<float>(
                                   std::clamp(v.current_zoom() * factor, double{pdf_min_zoom}, double{pdf_max_zoom})),
                               event.position, cx);
                });
            })
            .child(std::move(column));

    // No factor means back to fitting the width. The two button factors, 1.2 and its inverse, undo
    // each other unless a zoom limit cuts in.
    auto zoom_to = [self](std::optional<float> factor) {
        return [self, factor](const gui::ClickEvent&, gui::Window&, App& app) {
            self.update_if_live(app, [&](PdfView& v, Cx& cx) {
                if (!factor) return v.set_zoom(false, 0, std::nullopt, cx);
                v.set_zoom(true, std::clamp(v.current_zoom() * *factor, pdf_min_zoom, pdf_max_zoom), std::nullopt, cx);
            });
        };
    };
    // The page counted as current is the one a third of the way down: in a pane 900 high, the next
    // page takes over once its top is 300 pixels below the pane's.
    const std::size_t shown = pdf_page_at(loaded.page_sizes, zoom, m_scroll.offset().y() + pane.height() / 3);
    gui::Element toolbar =
        gui::div()
            .id("pdf-toolbar")
            .flex_row()
            .flex_none()
            .items_center()
            .gap(gui::rem(0.25))
            .px(gui::rem(0.5))
            .py(gui::rem(0.25))
            .border_b(1)
            .border_color(kit::color(app, "border"))
            .text_xs()
            .text_color(kit::color(app, "muted.foreground"))
            .child(kit::icon_button(window, "pdf-zoom-out", "icons/minus.svg")
                       .xsmall()
                       .tooltip("Zoom out (Ctrl and scroll)")
                       .on_click(zoom_to(0.8333333f)))
            .child(kit::button(window, "pdf-fit")
                       .label(m_manual_zoom ? fmt::format("{}%", std::lround(zoom * 100)) : std::string("Fit width"))
                       .ghost()
                       .xsmall()
                       .tooltip("Fit the pages to the pane's width")
                       .on_click(zoom_to(std::nullopt)))
            .child(kit::icon_button(window, "pdf-zoom-in", "icons/plus.svg")
                       .xsmall()
                       .tooltip("Zoom in (Ctrl and scroll)")
                       .on_click(zoom_to(1.2f)))
            .child(gui::div().flex_1())
            .child(gui::div()
                       .id("pdf-page-count")
                       .child(fmt::format("Page {} of {} · {}", shown + 1, loaded.page_sizes.size(),
                                          preview::human_size(loaded.file_size))));
    return gui::div()
        .id("pdf-view")
        .key_context("PdfView")
        .track_focus(m_focus)
        .on_mouse_down([self](const gui::MouseDownEvent&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](PdfView& v, Cx&) { v.m_focus.focus(w); });
        })
        .on_key_down([self](gui::KeyDownEvent& event, gui::Window&, App& app) {
            self.update_if_live(app, [&](PdfView& v, Cx& cx) {
                // Keys that scroll_by_key does not use are left to travel on to other handlers.
                if (v.scroll_by_key(event.keystroke(), cx)) event.stop_propagation();
            });
        })
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child(std::move(toolbar))
        .child(std::move(pages));
}

}  // namespace documents
