/*
 * Builds and draws the view of an artifact page in a window. Opening tries to create a web view
 * and records either it or the reason it failed, and drawing then chooses by whether the web view
 * is there: the page itself, or a text with a button that opens the address in the browser.
 */
#include "slides_views/deck_view.h"

#include <fmt/format.h>

#include <QUrl>

#include "base/log.h"
#include "gui/services.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/theme.h"

namespace slides_views {

using gui::rem;

DeckView DeckView::open_app_page(std::string page_name, std::string deck_id, std::string address, gui::Window& window,
                                 Cx& cx) {
    // An address without a query gets "?app=1", one ending in "?x=2" gets "&app=1". The view keeps
    // the address without this addition, so the browser opens the plain one.
    const std::string shown = address + (address.find('?') == std::string::npos ? "?app=1" : "&app=1");
    auto made = webview::WebView::create(shown, window, cx.app());
    DeckView view = make(std::move(deck_id), std::move(address), "w", cx);
    if (made) {
        view.web = std::move(*made);
    } else {
        view.web_view_error = made.error().with_causes();
        QM_LOG_TO(view_log_target, base::log::Level::Warn, "a {}'s web view could not be made: {}", page_name,
                  *view.web_view_error);
    }
    view.word = std::move(page_name);
    return view;
}

void DeckView::focus_page(const runtime::App& app) const {
    if (web) web.read(app).focus();
}

gui::Element DeckView::render(gui::Window& window, runtime::Context<DeckView>& cx) {
    runtime::App& app = cx.app();
    gui::Element root = gui::div().id("deck-view").size_full().relative().bg(kit::color(app, "background"));
    if (web) {
        root.child(gui::view(web));
        // Added after the web view and laid over its whole area, so the picture covers the page
        // for as long as it is set.
        if (picture) root.child(gui::img(*picture).absolute().inset(gui::px(0)).size_full());
        return root;
    }
    const std::string text =
        message ? *message
                : fmt::format(
                      "On this system the {0} opens in your browser. Edit it there; this chat works on the same {0}.",
                      word);
    // The click handler holds its own copy of the address, so it does not depend on this view
    // still being there when the click comes.
    return root.flex_col()
        .items_center()
        .justify_center()
        .gap(rem(1.0f))
        .p(rem(2.0f))
        .child(gui::div().id("deck-view-message").max_w(rem(28.0f)).text_center().child(text))
        .child(kit::button(window, "deck-open-browser")
                   .icon("icons/external-link.svg")
                   .tooltip(fmt::format("Open the {} in the browser", word))
                   .on_click([address = address](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                       (void)gui::services(a).desktop->open_url(QUrl(QString::fromStdString(address)));
                   }));
}

}  // namespace slides_views
