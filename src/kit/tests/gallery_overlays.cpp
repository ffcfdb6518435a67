#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/label.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/resizable.h"
#include "kit/tabs.h"
#include "kit/tests/gallery.h"
#include "kit/theme.h"
#include "kit/tooltip.h"

namespace kit::tests {

namespace {

std::vector<Tab> three_tabs() {
    return {{.id = "t-chat", .label = "Chat", .icon = "icons/message-square.svg"},
            {.id = "t-files", .label = "Files", .icon = "icons/files.svg"},
            {.id = "t-off", .label = "Later", .disabled = true}};
}

gui::Element panel(gui::Window& w, std::string text) {
    return gui::div()
        .size_full()
        .items_center()
        .justify_center()
        .bg(color(w.app(), "muted.background"))
        .child(label(w, std::move(text)).small().muted());
}

}  // namespace

GallerySection tabs_section() {
    GallerySection s;
    s.name = "tabs";
    s.build = [](gui::Window& w) {
        const std::pair<const char*, TabVariant> looks[] = {{"Tabs", TabVariant::Tab},
                                                            {"Pills", TabVariant::Pill},
                                                            {"Segmented", TabVariant::Segmented},
                                                            {"Underline", TabVariant::Underline}};
        auto e = gui::div().flex_col().gap(gui::rem(1)).w(gui::rem(28));
        int i = 0;
        for (auto [name, variant] : looks) {
            std::vector<Tab> tabs = three_tabs();
            for (auto& t : tabs) t.id += "-" + std::to_string(i);
            e.child(gallery_row(
                w, name,
                {TabBar{.id = "tabs-" + std::to_string(i++), .tabs = std::move(tabs), .selected = 0, .variant = variant}
                     .render(w, w.app())}));
        }
        return e;
    };
    return s;
}

GallerySection resizable_section() {
    GallerySection s;
    s.name = "resizable";
    s.build = [](gui::Window& w) {
        return gui::div()
            .w(gui::rem(30))
            .h(gui::rem(8))
            .border(1)
            .border_color(color(w.app(), "border"))
            .child(ResizablePanelGroup{.id = "panels",
                                       .panels = {{.id = "left", .content = panel(w, "Files"), .initial = gui::rem(8)},
                                                  {.id = "middle", .content = panel(w, "Editor")},
                                                  {.id = "right", .content = panel(w, "Chat"), .initial = gui::rem(9)}}}
                       .render(w, w.app()));
    };
    return s;
}

GallerySection menus_section() {
    GallerySection s;
    s.name = "menus";
    s.build = [](gui::Window& w) {
        auto fill = [](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) {
            return std::move(menu)
                .label("Files")
                .item({.label = "Open", .icon = "icons/folder-open.svg"})
                .item({.label = "Soft wrap", .checked = true})
                .item({.label = "Delete", .icon = "icons/trash.svg", .disabled = true})
                .separator()
                .submenu("Copy as", [](PopupMenu m, gui::Window&, runtime::Context<PopupMenu>&) {
                    return std::move(m).item({.label = "Path"}).item({.label = "Link"});
                });
        };
        return gui::div()
            .h(gui::rem(14))
            .w(gui::rem(18))
            .child(dropdown_menu("file-menu", button(w, "menu-trigger").label("Files").icon("icons/chevron-down.svg"),
                                 fill, w, w.app()));
    };
    s.pose = [](gui::testing::TestWindow& t) {
        t.click("menu-trigger");
        t.press("down");
    };
    return s;
}

GallerySection tooltips_section() {
    GallerySection s;
    s.name = "tooltips";
    s.build = [](gui::Window& w) {
        return gui::div()
            .h(gui::rem(5))
            .w(gui::rem(16))
            .items_start()
            .child(gui::Element(icon_button(w, "tip-save", "icons/check.svg").outline())
                       .tooltip(tooltip("Save the file", "secondary-s")));
    };
    s.pose = [](gui::testing::TestWindow& t) {
        t.hover("tip-save");
        t.advance(gui::Window::tooltip_delay);
    };
    return s;
}

GallerySection dialogs_section() {
    GallerySection s;
    s.name = "dialogs";
    s.whole_window = true;
    s.build = [](gui::Window& w) { return label(w, "Behind the dialog"); };
    s.pose = [](gui::testing::TestWindow& t) {
        confirm(t.window(), {.title = "Delete chat?",
                             .message = "The chat and its history are removed.",
                             .confirm_label = "Delete",
                             .danger = true});
        t.draw();
    };
    return s;
}

GallerySection notifications_section() {
    GallerySection s;
    s.name = "notifications";
    s.whole_window = true;
    s.build = [](gui::Window& w) { return label(w, "Behind the notifications"); };
    s.pose = [](gui::testing::TestWindow& t) {
        notify(t.window(),
               {.title = "Pushed", .message = "main is on the remote.", .kind = gui::NotificationKind::Success});
        notify(t.window(), {.message = "The agent stopped answering.",
                            .kind = gui::NotificationKind::Error,
                            .actions = {{.id = "retry", .label = "Retry"}}});
        t.draw();
    };
    return s;
}

}  // namespace kit::tests
