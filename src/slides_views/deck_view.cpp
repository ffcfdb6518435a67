#include "slides_views/deck_view.h"

#include <fmt/format.h>

#include <QUrl>

#include "gui/services.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/theme.h"

namespace slides_views {

using gui::rem;

gui::Element DeckView::render(gui::Window& window, runtime::Context<DeckView>& cx) {
    runtime::App& app = cx.app();
    gui::Element root = gui::div().id("deck-view").size_full().relative().bg(kit::color(app, "background"));
    if (web) {
        root.child(gui::view(web));
        if (picture) root.child(gui::img(*picture).absolute().inset(gui::px(0)).size_full());
        return root;
    }
    const std::string text =
        message ? *message
                : fmt::format(
                      "On this system the {0} opens in your browser. Edit it there; this chat works on the same {0}.",
                      word);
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
