#pragma once

// One web page shown in a region of a program window: a web engine view
// made as a child widget of the window's host, moved to the bounds of its
// element every frame the element is laid out. The page stays on the origin
// it was opened with (navigation.h); other web addresses open in the
// desktop's browser.
//
//   auto made = webview::WebView::create("http://127.0.0.1:4100/", window, app);
//   if (!made) return show(made.error());
//   // in a render: gui::view(*made)
//
// All web views share one web engine profile, made with the first and
// dropped after the last page; its storage lies in the folder given once
// to `set_data_folder`. `web_engine_environment` is set before the QApplication.
//
// A child widget covers the host's own painting, so while a menu, popover,
// dialog, tooltip or notification of the window overlaps the view, its
// element paints a picture of the page taken just before and the live view
// is parked outside the window (shown still, so the page sees no change);
// it comes back when the overlap ends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QColor>
#include <QRectF>

#include "base/error.h"
#include "gui/element.h"
#include "gui/window.h"
#include "platform/process_environment.h"
#include "runtime/app.h"

class QWidget;

namespace webview {

// What the engine needs set before the QApplication exists, for the start's
// one change of the environment: its flags (no pinch zoom, no debugging
// port), and, only when running as root, its sandbox off.
platform::EnvChanges web_engine_environment();

// The first folder given stays for the life of the process.
void set_data_folder(std::filesystem::path folder);
std::optional<std::filesystem::path> data_folder();
// Pages let go while they printed and kept until the print answers; the
// engine must not be ended while any is left.
std::size_t pages_kept_for_printing();

inline constexpr std::string_view creation_failure = "the system's web view could not be made";
inline constexpr std::string_view went_away = "the web view went away";
inline constexpr std::string_view printed_whole = "a page is printed whole";
inline constexpr std::string_view not_drawn_in_time = "the page's new picture did not arrive in time";

struct Bounds {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

class Native;

class WebView {
public:
    using Bytes = base::Result<QByteArray>;

    static base::Result<runtime::Entity<WebView>> create(const std::string& url, gui::Window& window,
                                                         runtime::App& app);

    gui::Element render(gui::Window& window, runtime::Context<WebView>& cx);

    // Into the page.
    void focus() const;
    void set_visible(bool visible, gui::Window& window);
    bool visible() const { return m_visible; }

    // A script's outcome is not awaited; a refused one is logged.
    void run_script(std::string_view script) const;
    // The whole page, on a page of `width` by `height` CSS pixels without margins.
    runtime::Task<Bytes> print_pdf(float width, float height, runtime::App& app) const;
    runtime::Task<Bytes> print_pdf_part(QRectF part, runtime::App& app) const;
    // What the view shows, as PNG; only the clip's part when one is given.
    runtime::Task<Bytes> picture(std::optional<QRectF> clip, runtime::App& app) const;
    // The clip's picture once the view shows `mark` at `at`: a page's new
    // frame reaches the view some frames after the page drew it, so a page
    // that must be pictured as it is now paints a mark of its own beside
    // what is pictured. At most `limit` of waiting.
    runtime::Task<Bytes> picture_when_marked(QRectF clip, QPointF at, QColor mark, std::chrono::milliseconds limit,
                                             runtime::App& app) const;

    std::optional<Bounds> last_bounds() const { return m_last_bounds; }
    // For a page drawn for the program and never in a view's place: put at
    // `bounds` (outside the window's area) and left shown, never hidden, so
    // that what a script changes is drawn and pictured.
    void keep_outside(const Bounds& bounds);
    // Whether an overlay of the window covers the view, which is parked.
    bool parked() const;
    // The live widget, for what must reach it as Qt does (tests among them).
    QWidget* widget() const;

private:
    static void follow_bounds(const runtime::WeakEntity<WebView>& self, const QRectF& bounds, gui::Window& window,
                              runtime::App& app);
    void place(const Bounds& bounds, bool covered, runtime::Context<WebView>& cx);

    std::shared_ptr<Native> m_native;
    std::optional<Bounds> m_last_bounds;
    bool m_visible = true;
};

}  // namespace webview
