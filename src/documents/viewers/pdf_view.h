#pragma once

// A PDF file as a column of page pictures that scrolls and zooms: the
// document opens in the background, the pages in view (and one either side)
// are drawn at the screen's resolution on pool threads, within caps on a
// picture's sides and area, and at most a dozen pictures stay cached, the
// ones farthest from the newest going first.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include "documents/viewers/pdf_document.h"
#include "gui/element.h"
#include "gui/keys/keystroke.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

inline constexpr float pdf_min_zoom = 0.1f;
inline constexpr float pdf_max_zoom = 8.0f;
// Logical pixels above the first page, between pages and after the last.
inline constexpr double pdf_gap = 16.0;
inline constexpr std::size_t pdf_cached_pictures = 12;
inline constexpr std::uint64_t pdf_cached_bytes = std::uint64_t(256) << 20;

// The zoom at which the widest page fills a pane of this width (one not yet
// laid out counts as 200 pixels).
float pdf_fit_zoom(double pane_width, const std::vector<QSizeF>& sizes);
double pdf_page_top(const std::vector<QSizeF>& sizes, double zoom, std::size_t page);
double pdf_content_height(const std::vector<QSizeF>& sizes, double zoom);
// The first and last page to draw: those in view and one more either side.
std::pair<std::size_t, std::size_t> pdf_wanted_pages(const std::vector<QSizeF>& sizes, double zoom, double top,
                                                     double height);
// The page at a height of the content: a point in the gap below a page or
// in the top margin counts for that page, or for the first.
std::size_t pdf_page_at(const std::vector<QSizeF>& sizes, double zoom, double y);
// Pixels a point for a page drawn at `device_zoom` (zoom times the screen's
// scale), kept to 8192 pixels a side and 16 million in all.
float pdf_render_scale(QSizeF page, float device_zoom);
std::uint32_t pdf_pixel_width(QSizeF page, float scale);
// The scroll offset (0 or less, as the content is moved) after a zoom from
// `from` to `to` that keeps the content under `anchor` (pane coordinates)
// where it is, kept within the content.
QPointF pdf_zoomed_offset(const std::vector<QSizeF>& sizes, QSizeF pane, QPointF offset, QPointF anchor, double from,
                          double to);

class PdfView {
public:
    using Cx = runtime::Context<PdfView>;

    struct Loading {};
    struct Failed {
        std::string message;
    };
    using State = std::variant<Loading, OpenedPdf, Failed>;

    PdfView(Cx& cx, std::filesystem::path path);
    gui::Element render(gui::Window& window, Cx& cx);

    // Opens the file again; what is shown stays until the new result is in.
    void load(Cx& cx);
    float fit_zoom() const;
    float current_zoom() const;
    // Manual off follows the pane's width. The anchor is in window
    // coordinates; none keeps the pane's top centre in place.
    void set_zoom(bool manual, float zoom, std::optional<QPointF> anchor, Cx& cx);
    // Starts the renders the pages in view lack.
    void request_pages(gui::Window& window, Cx& cx);
    // Page Up and Down (Space and Shift+Space too) move the pages by the
    // pane's height, the arrows by a line, Home and End to either end;
    // false for a key that moves nothing.
    bool scroll_by_key(const gui::Keystroke& key, Cx& cx);
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    void apply_page(std::size_t page, std::uint32_t pixel_width, std::optional<QImage> picture, Cx& cx);

    const State& state() const { return m_state; }
    const std::map<std::size_t, std::pair<std::uint32_t, QImage>>& pictures() const { return m_pictures; }
    const std::set<std::size_t>& in_flight() const { return m_in_flight; }
    const gui::ScrollHandle& scroll() const { return m_scroll; }

private:
    void apply_document(base::Result<OpenedPdf> opened, Cx& cx);
    QSizeF pane() const;

    std::filesystem::path m_path;
    State m_state;
    std::optional<float> m_manual_zoom;
    runtime::Task<void> m_loading;
    std::vector<runtime::Task<void>> m_page_tasks;
    std::map<std::size_t, std::pair<std::uint32_t, QImage>> m_pictures;
    std::set<std::size_t> m_in_flight;
    gui::ScrollHandle m_scroll;
    gui::FocusHandle m_focus;
    std::optional<QSizeF> m_laid_out;
};

}  // namespace documents
