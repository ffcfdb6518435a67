#pragma once

// One deck's page inside the program: its web view filling the area, with
// a picture over it while the page is being pictured; or, where no web view
// could be made, the words that send the user to the browser.

#include <QImage>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "slides_views/render_calls.h"
#include "webview/webview.h"

namespace slides_views {

inline constexpr const char* view_log_target = "qm_slides::view";

struct DeckView {
    using Cx = runtime::Context<DeckView>;
    template <class T>
    using Job = runtime::Task<base::Result<T>>;
    // What a drawing call gives: the render page that drew, and its reply.
    using Drawn = std::pair<runtime::Entity<webview::WebView>, base::Json>;

    // A view of the deck; it hears its render page's replies through the
    // hub when there is one. `key` is "w" for a deck window's view, "h" for
    // the hub's own.
    static DeckView make(std::string deck_id, std::string address, std::string key, Cx& cx);
    // A window's view of an artifact page ("deck", or "board" for a board):
    // the page shown in a web view made in the window, its address with
    // "app=1" added; where none can be made, the reason kept and the way
    // to the browser shown.
    static DeckView open_app_page(std::string page_name, std::string deck_id, std::string address, gui::Window& window,
                                  Cx& cx);
    // Into the shown page; nothing without one.
    void focus_page(const runtime::App& app) const;

    // One drawing call: "show" (with a file), "pages", "measure", "check".
    Job<Drawn> draw(std::string name, std::optional<std::string> file, gui::Window& window, Cx& cx);
    Job<base::Json> measure(gui::Window& window, Cx& cx);
    Job<base::Json> check(gui::Window& window, Cx& cx);
    // The PNG of one slide.
    Job<QByteArray> show_picture(std::string file, gui::Window& window, Cx& cx);
    // The deck's slides that are not skipped, one a page.
    Job<QByteArray> print_pdf(std::vector<std::string> files, gui::Window& window, Cx& cx);

    std::string deck_id;
    // The page's address, opened in the browser from the fallback.
    std::string address;
    std::optional<std::string> message;
    // What the view shows, in words ("deck").
    std::string word = "deck";
    // Empty when none could be made, and why.
    runtime::Entity<webview::WebView> web;
    std::optional<std::string> web_view_error;
    std::optional<QImage> picture;
    // Made by the first drawing call, kept outside the window's area.
    runtime::Entity<webview::WebView> render_view;
    std::optional<RenderCalls> render_calls;
    runtime::Subscription deck_subscription;

    gui::Element render(gui::Window& window, runtime::Context<DeckView>& cx);
};

}  // namespace slides_views
