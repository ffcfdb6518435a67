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
#include "webview/webview.h"

namespace slides_views {

struct DeckView {
    // The page's address, opened in the browser from the fallback.
    std::string address;
    std::optional<std::string> message;
    // What the view shows, in words ("deck").
    std::string word = "deck";
    // Empty when none could be made.
    runtime::Entity<webview::WebView> web;
    std::optional<QImage> picture;

    gui::Element render(gui::Window& window, runtime::Context<DeckView>& cx);
};

}  // namespace slides_views
