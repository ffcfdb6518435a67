/*
 * Makes the gallery's pictures of menus, dialogs, notifications, tooltips and other composed
 * parts. Menus, tooltips and hover cards are built with the element that opens them, and the pose
 * opens them by pointer; dialogs, prompts and notifications are opened on the window by the pose
 * over an empty stage. Tabs, split panels and the color picker are drawn in place. Lookups by id
 * need a drawn frame, so a pose draws between opening an overlay and pointing at something inside
 * it, unless a helper such as click comes between.
 */
#include "kit/tests/gallery_overlays.h"

#include <memory>

#include "gui/input.h"
#include "kit/button.h"
#include "kit/color_picker.h"
#include "kit/dialog.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/overlay_keys.h"
#include "kit/resizable.h"
#include "kit/tabs.h"
#include "kit/theme.h"
#include "kit/tooltip.h"

namespace kit::tests {

namespace {

using gui::px;
using gui::rem;

// An action without data. The menu item and the key binding in the menus section both wrap it, so
// the item and the shortcut stand for the same action.
struct Open {
    static constexpr std::string_view action_name = "gallery::Open";
    static constexpr std::string_view action_description = "Open a file.";
};

// Overlays hang outside what they belong to: the section keeps room for them.
gui::Element stage(float width, float height) { return gui::div().w(px(width)).h(px(height)).flex_col(); }

// Fills a menu passed by value and returns it, so the dropdown and the context menu show the same
// entries. Between them these show an icon with an action, a check mark, a disabled item, a
// separator and a submenu. The submenu's entries come from a callback of their own, and its id
// "gallery-recent" is what the menus pose hovers.
PopupMenu file_menu(PopupMenu menu) {
    return std::move(menu)
        .label("File")
        .item({.label = "Open…", .icon = QString("icons/folder-open.svg"), .action = gui::AnyAction(Open{})})
        .item({.label = "Show hidden files", .checked = true})
        .item({.label = "Delete", .icon = QString("icons/trash.svg"), .disabled = true})
        .separator()
        .submenu(
            "Recent",
            [](PopupMenu sub, gui::Window&, runtime::Context<PopupMenu>&) {
                return std::move(sub).item({.label = "notes.md"}).item({.label = "build.log"});
            },
            QString("icons/clock.svg"), "gallery-recent");
}

}  // namespace

GallerySection menus_section() {
    GallerySection s;
    s.name = "menus";
    s.build = [](gui::Window& w) {
        // The stage is far taller than the button, which leaves the menu and its submenu room to
        // open inside the picture.
        return stage(520, 260).child(dropdown_menu(
            "gallery-menu", button(w, "gallery-menu-button").label("File").icon("icons/chevron-down.svg"),
            [](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) { return file_menu(std::move(menu)); }, w,
            w.app()));
    };
    s.pose = [](gui::testing::TestWindow& t) {
        // The keymap is put together in full and set before the menu is opened, so the bindings
        // are there when its items are first drawn.
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(overlay_key_bindings());
        // The result of make is dereferenced at once, so the keystroke text has to be one that
        // parses.
        keymap.add_bindings({*gui::KeyBinding::make("secondary-o", gui::AnyAction(Open{}))});
        t.app().set_global(std::move(keymap));
        // The click opens the menu, and the submenu's item can be found just after that; swapping
        // the two lines would leave the hover without a target.
        t.click("gallery-menu-button");
        t.hover("gallery-recent");
    };
    return s;
}

GallerySection context_menu_section() {
    GallerySection s;
    s.name = "context-menu";
    s.build = [](gui::Window& w) {
        return stage(520, 260).child(context_menu(
            "gallery-area",
            gui::div()
                .w(px(520))
                .h(px(260))
                .rounded(rem(0.5))
                .border(1)
                .border_color(color(w.app(), "border"))
                .items_center()
                .justify_center()
                .text_color(color(w.app(), "muted.foreground"))
                .child("Right-click here"),
            [](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) { return file_menu(std::move(menu)); }, w,
            w.app()));
    };
    s.pose = [](gui::testing::TestWindow& t) {
        // A point 60 to the right and 30 down from the area's corner: well inside its 520 by 260,
        // with room left for the menu. An area at (20, 20) gives (80, 50).
        const QPointF at = t.bounds("gallery-area").topLeft() + QPointF(60, 30);
        // The right click is sent as its separate events, a move and then a press and a release at
        // the same point, as a real mouse would give them.
        t.window().dispatch_mouse_move({at, std::nullopt, {}});
        t.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        t.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        // The menu's items have to be drawn before one of them can be hovered by id.
        t.draw();
        t.hover("popup-menu-item-1");
    };
    return s;
}

GallerySection tabs_section() {
    GallerySection s;
    s.name = "tabs";
    s.build = [](gui::Window& w) {
        // The prefix keeps the ids of the four bars apart: "tabs-2" gives "tabs-2-history".
        auto tabs = [](std::string prefix) {
            return std::vector<Tab>{{.id = prefix + "-changes", .label = "Changes", .icon = QString("icons/file.svg")},
                                    {.id = prefix + "-history", .label = "History"},
                                    {.id = prefix + "-stashes", .label = "Stashes", .disabled = true},
                                    {.id = prefix + "-branches", .label = "Branches"}};
        };
        // Kept in a variable because the loop adds its rows to it one at a time.
        gui::Element column = gui::div().flex_col().gap(rem(1)).w(px(520));
        const std::pair<const char*, TabVariant> looks[] = {{"Tabs", TabVariant::Tab},
                                                            {"Pills", TabVariant::Pill},
                                                            {"Segmented", TabVariant::Segmented},
                                                            {"Underlined", TabVariant::Underline}};
        // Numbers the bars in the order of the table above, so "tabs-1" is Pills and "tabs-2" is
        // Segmented. The pose names bars by these numbers, and a change of the table's order would
        // move its click and hover to other looks.
        int i = 0;
        for (auto [name, variant] : looks) {
            const std::string prefix = "tabs-" + std::to_string(i++);
            column.child(gallery_row(
                w, name,
                {TabBar{.id = prefix, .tabs = tabs(prefix), .selected = 1, .variant = variant}.render(w, w.app())}));
        }
        column.child(
            gallery_row(w, "Segmented buttons, extra small",
                        {segmented_buttons("session-form",
                                           {{.id = "form-chat", .label = "Chat"}, {.id = "form-cli", .label = "CLI"}},
                                           1, {}, Size::xsmall())
                             .render(w, w.app())}));
        return column;
    };
    s.pose = [](gui::testing::TestWindow& t) {
        t.click("tabs-2-history");  // the keyboard on the segmented bar
        // Comes after the click, so the pointer rests on a tab of another bar and the keyboard
        // focus and the hover are seen apart.
        t.hover("tabs-1-branches");
    };
    return s;
}

GallerySection resizable_section() {
    GallerySection s;
    s.name = "resizable";
    s.build = [](gui::Window& w) {
        // Makes the filled box that stands for a panel's content. It holds the window by
        // reference, which is sound because it is called just while build runs.
        auto pane = [&w](std::string id, std::string text) {
            return gui::div()
                .id(std::move(id))
                .size_full()
                .p(rem(0.75))
                .bg(color(w.app(), "sidebar.background"))
                .text_sm()
                .text_color(color(w.app(), "muted.foreground"))
                .child(std::move(text));
        };
        // The groups are nested by rendering the inner one and passing the element as the second
        // panel's content. The outer splits the width, with Files starting at 160 and kept to at
        // least 100; the inner splits the height, and its top panel starts at 0.6 of about 200,
        // near 120.
        return gui::div()
            .w(px(520))
            .h(px(200))
            .border(1)
            .border_color(color(w.app(), "border"))
            .rounded(rem(0.375))
            .overflow_hidden()
            .child(ResizablePanelGroup{
                .id = "gallery-split",
                .panels = {{.id = "gallery-files",
                            .content = pane("files-pane", "Files"),
                            .initial = px(160),
                            .min = px(100)},
                           {.id = "gallery-chat",
                            .content = ResizablePanelGroup{.id = "gallery-inner",
                                                           .axis = Axis::Vertical,
                                                           .panels = {{.id = "gallery-top",
                                                                       .content = pane("top-pane", "Chat"),
                                                                       .initial = gui::fraction(0.6f)},
                                                                      {.id = "gallery-bottom",
                                                                       .content = pane("bottom-pane", "Terminal")}}}
                                           .render(w, w.app())}}}
                       .render(w, w.app()));
    };
    s.pose = [](gui::testing::TestWindow& t) {
        // The handle is made by the group when it renders, so a frame is drawn before the pointer
        // goes to it.
        t.draw();
        t.hover("gallery-split-handle-0");
    };
    return s;
}

GallerySection dialogs_section() {
    GallerySection s;
    s.name = "dialogs";
    // The view is empty and serves as the ground behind the dialog; its size leaves room around
    // the card.
    s.build = [](gui::Window&) { return stage(852, 652); };
    s.pose = [](gui::testing::TestWindow& t) {
        // No callbacks are passed, as nobody answers: the question stays open for the screenshot.
        confirm(t.window(), {.id = "gallery-confirm",
                             .title = "Delete chat?",
                             .message = "The chat and its history are removed. This cannot be undone.",
                             .confirm_label = "Delete",
                             .danger = true});
        t.draw();
    };
    return s;
}

GallerySection prompts_section() {
    GallerySection s;
    s.name = "prompts";
    s.build = [](gui::Window&) { return stage(852, 400); };
    s.pose = [](gui::testing::TestWindow& t) {
        // The check ignores its argument and refuses every text, so pressing the button is sure to
        // leave the prompt open with its reason shown. The starting text has a question mark to
        // agree with that reason.
        prompt(t.window(), {.id = "gallery-prompt",
                            .title = "Rename",
                            .text = "notes?.md",
                            .confirm_label = "Rename",
                            .check = [](const std::string&, runtime::App&) -> std::optional<std::string> {
                                return "A name cannot hold any of < > : \" | ? *";
                            }});
        // The first draw gives the button a place to be clicked, and the one after the click
        // brings the reason into the picture.
        t.draw();
        t.click("gallery-prompt-confirm");
        t.draw();
    };
    return s;
}

GallerySection notifications_section() {
    GallerySection s;
    s.name = "notifications";
    s.build = [](gui::Window&) { return stage(852, 440); };
    s.pose = [](gui::testing::TestWindow& t) {
        // All four are sent before the single draw, so they appear together as a stack. Two have
        // just a message and two have a title as well, to show both layouts.
        notify(t.window(), {.message = "Copied the path.", .kind = gui::NotificationKind::Success});
        notify(t.window(), {.message = "The agent is signing in.", .kind = gui::NotificationKind::Info});
        notify(t.window(), {.title = "Low disk space",
                            .message = "Less than 1 GB is left on the data disk.",
                            .kind = gui::NotificationKind::Warning});
        // Without a time to hide after, this one stays until it is dismissed, which leaves time to
        // use its button.
        notify(t.window(), {.title = "Push failed",
                            .message = "The remote refused the push: the branch is protected.",
                            .kind = gui::NotificationKind::Error,
                            .actions = {{.id = "gallery-retry", .label = "Retry"}},
                            .auto_hide = std::nullopt});
        t.draw();
    };
    return s;
}

GallerySection tooltips_section() {
    GallerySection s;
    s.name = "tooltips";
    s.build = [](gui::Window& w) {
        // The wide gap between the two triggers keeps the tooltip of one clear of the other. The
        // tooltip is set on a box around the icon button; the pose hovers the button, which puts
        // the pointer inside that box too.
        return stage(520, 200).gap(rem(1)).child(
            gui::div()
                .flex_row()
                .gap(rem(12))
                .child(gui::div()
                           .id("gallery-tip")
                           .tooltip(tooltip("Save the file", "secondary-s"))
                           .child(icon_button(w, "gallery-save", "icons/download.svg").outline()))
                .child(HoverCard{
                    .id = "gallery-card",
                    .trigger = button(w, "gallery-chip").label("screenshot.png").icon("icons/camera.svg"),
                    .content = [](gui::Window&, runtime::App& app) {
                        // Built by a callback that is given the app, which it needs to look up the
                        // theme's color.
                        return gui::div()
                            .flex_col()
                            .gap(rem(0.25))
                            .w(px(200))
                            .child(gui::div().font_semibold().child("screenshot.png"))
                            .child(gui::div()
                                       .text_xs()
                                       .text_color(color(app, "muted.foreground"))
                                       .child("1280 × 800, 214 KB"));
                    }}.render(w, w.app())));
    };
    s.pose = [](gui::testing::TestWindow& t) {
        t.hover("gallery-save");
        // The tooltip waits for the pointer to rest. Advancing by the window's own constant, not
        // by a number written here, keeps the pose right if the delay is changed.
        t.advance(gui::Window::tooltip_delay);
    };
    return s;
}

GallerySection hover_card_section() {
    // The same drawing, with the pointer resting on the card's trigger.
    GallerySection s = tooltips_section();
    // The name is the stem of the screenshot's file, so the copied section needs its own or it
    // would write over the pictures of the tooltips.
    s.name = "hover-card";
    // Replaces the copied pose as a whole, so the save button is not hovered and the card is shown
    // without the tooltip.
    s.pose = [](gui::testing::TestWindow& t) {
        t.hover("gallery-chip");
        // A full second of the test's clock, to let the card's opening delay run out.
        t.advance(std::chrono::seconds(1));
    };
    return s;
}

GallerySection color_picker_section() {
    GallerySection s;
    s.name = "color-picker";
    // Kept outside build so that every draw reads the same color. The hue is a part of the full
    // circle, 0.58 of 360 being about 209 degrees, a blue, and the alpha of 0.85 makes the sample
    // slightly transparent.
    auto value = std::make_shared<theme::Hsla>(theme::Hsla{0.58f, 0.7f, 0.55f, 0.85f});
    s.build = [value](gui::Window& w) {
        return gui::div().flex_row().gap(rem(1.5)).child(
            ColorPicker{.id = "gallery-picker", .value = *value}.render(w, w.app()));
    };
    return s;
}

}  // namespace kit::tests
