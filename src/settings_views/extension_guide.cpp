// The set-up guide of the Chrome extension page and its drawings. The
// drawings are boxes and text in the theme's colours, so that they follow a
// theme switch and shrink with a narrow pane; no picture file is read.

#include <fmt/format.h>

#include "kit/button.h"
#include "kit/theme.h"
#include "settings_views/chrome_extension_view.h"
#include "ui/copy_notice.h"
#include "ui/links.h"

namespace settings_views {

namespace {

using Cx = runtime::Context<ChromeExtensionView>;

// Works on its own copy, so the caller's colour stays as it was. The alpha is replaced and not
// multiplied: 0.28 gives 28 percent whatever the colour had before. The range is 0 to 1.
QColor with_alpha(QColor c, float alpha) {
    c.setAlphaF(alpha);
    return c;
}

// Body text of the guide, at 14 pixels with 16 to the rem. The element comes back unfinished, so a
// caller can still add to it, as host_step does with an id.
gui::Element note(std::string text, runtime::App& app) {
    return gui::div()
        .text_size(gui::rem(0.875f))
        .text_color(kit::color(app, "muted.foreground"))
        .child(gui::text(std::move(text)));
}

// One size below note, with the colour left to the caller, because it serves captions, warnings
// and the result of a set-up alike.
gui::Element small(std::string text, QColor colour) {
    return gui::div().text_size(gui::rem(0.75f)).text_color(colour).child(gui::text(std::move(text)));
}

// ----- the drawings' parts

gui::Element line(float width_px, runtime::App& app) {
    // A grey bar that stands for text whose wording does not matter. The width is a wish: max_w
    // caps it at the parent's width, so a bar of 200 pixels shrinks with a narrow drawing instead
    // of sticking out.
    return gui::div()
        .w(gui::px(width_px))
        .max_w(gui::full())
        .h(gui::rem(0.375f))
        .rounded_full()
        .bg(with_alpha(kit::color(app, "muted.foreground"), 0.28f));
}

// flex_none keeps the icon at its size when a row runs out of room; the text beside it has to give
// way instead.
gui::Element icon(const char* path, float rem, QColor colour) {
    return gui::svg(path).size(gui::rem(rem)).text_color(colour).flex_none();
}

// The one accent of the drawings. It marks what the reader is to click or look for, so a change of
// this key recolours the frames, the switch that is on, the link's line and the extension's mark
// together.
QColor highlight(runtime::App& app) { return kit::color(app, "ring"); }

// Sets only the look of a marked part. Padding, height, gap and children are left to the caller,
// since the same frame goes round a single icon, a button and a whole menu row.
gui::Element highlighted(runtime::App& app) {
    return gui::div()
        .flex_row()
        .items_center()
        .rounded(gui::px(4))
        .border()
        .border_color(highlight(app))
        .bg(with_alpha(highlight(app), 0.18f));
}

// Text that can be read in a drawing. It is cut off when too long, because a second line would
// break the fixed heights around it. The setters change e itself, which is why the result of
// font_family need not be kept.
gui::Element label(std::string text, runtime::App& app, bool mono = false) {
    gui::Element e = gui::div().text_size(gui::rem(0.75f)).text_color(kit::color(app, "foreground")).truncate();
    if (mono) e.font_family(kit::active_theme(app).mono_font_family);
    return e.child(gui::text(std::move(text)));
}

// Black at alpha 26 of 255, about a tenth. Unlike the other colours of the drawings it is the same
// in every theme.
gui::BoxShadow card_shadow() { return gui::BoxShadow{QColor(0, 0, 0, 26), QPointF(0, 4), 6, -1}; }

// The body of a drawn menu. Being absolute, it adds no height to the content it lies over, and the
// caller has to place it: pin_it_drawing and popup_drawing give top and right, page_menu_drawing
// gives top and left.
gui::Element floating(runtime::App& app, float width_rem) {
    return gui::div()
        .absolute()
        .w(gui::rem(width_rem))
        .flex_col()
        .py(gui::rem(0.25f))
        .rounded(gui::px(kit::active_theme(app).radius))
        .border()
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "popover.background"))
        .shadow(card_shadow());
}

// The outer box of each drawing. It wants 300 pixels but never more than its parent has, and
// flex_none stops a row from squeezing it further. Whatever sticks out is clipped, which keeps
// menus inside the rounded corners. A later bg replaces the one set here, as composer_drawing
// does.
gui::Element frame(runtime::App& app) {
    return gui::div()
        .w(gui::px(300))
        .max_w(gui::full())
        .flex_none()
        .flex_col()
        .overflow_hidden()
        .rounded(gui::px(kit::active_theme(app).radius_lg))
        .border()
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "background"));
}

// Stands for the extension's own button. The same square appears in the toolbar and in the menus,
// so the reader can find it again from one drawing to the next.
gui::Element toolbar_icon(runtime::App& app) {
    return gui::div().size(gui::rem(0.875f)).rounded(gui::px(3)).bg(highlight(app)).flex_none();
}

// The tab has the background of the frame while the strip behind it has the secondary one, and
// that contrast makes it look like the open tab.
gui::Element mock_tab(runtime::App& app) {
    return gui::div()
        .h(gui::rem(1))
        .px(gui::rem(0.5f))
        .flex_row()
        .items_center()
        .rounded_corners(gui::Corners<gui::Length>{gui::px(5), gui::px(5), gui::px(0), gui::px(0)})
        .bg(kit::color(app, "background"))
        .child(line(40, app));
}

// Puts a small browser together from top to bottom: tab strip, address bar, page. Without an
// address a grey bar stands in for it, and end is what sits to the right of the address.
// content_px counts at 16 pixels to the rem, so 104 becomes 6.5rem and 168 becomes 10.5rem, and
// the page grows with the text size.
gui::Element browser_window(gui::Element tabs, std::optional<std::string> address, std::optional<gui::Element> end,
                            float content_px, gui::Element content, runtime::App& app) {
    // Children sit on the lower edge, so that the tabs meet the address bar below.
    gui::Element strip = gui::div()
                             .h(gui::rem(1.5f))
                             .pt(gui::rem(0.375f))
                             .px(gui::rem(0.5f))
                             .gap(gui::rem(0.25f))
                             .flex_row()
                             .items_end()
                             .bg(kit::color(app, "secondary.background"));
    // The three dots are the window's buttons. The strip aligns its children to the bottom for the
    // tabs' sake, so the dots need a bottom margin to lift them off the edge.
    for (int i = 0; i < 3; ++i)
        strip.child(gui::div()
                        .size(gui::rem(0.375f))
                        .mb(gui::rem(0.375f))
                        .rounded_full()
                        .bg(with_alpha(kit::color(app, "muted.foreground"), 0.35f)));
    strip.child(std::move(tabs));
    // The address takes the width that is left. Without the minimum of zero it could not become
    // narrower than its text, and a long address would push out the buttons behind it instead of
    // being cut off.
    gui::Element pill = gui::div()
                            .flex_1()
                            .min_w(gui::px(0))
                            .h(gui::rem(1))
                            .px(gui::rem(0.5f))
                            .flex_row()
                            .items_center()
                            .rounded_full()
                            .bg(kit::color(app, "secondary.background"));
    // A given address is written in the mono font, because the reader has to type or paste it
    // exactly.
    if (address)
        pill.child(label(*address, app, true));
    else
        pill.child(line(90, app));
    gui::Element bar = gui::div()
                           .h(gui::rem(1.625f))
                           .px(gui::rem(0.5f))
                           .gap(gui::rem(0.5f))
                           .flex_row()
                           .items_center()
                           .border_b()
                           .border_color(kit::color(app, "border"))
                           .child(std::move(pill));
    if (end) bar.child(std::move(*end));
    // The page has a fixed height because menus drawn over it are absolute and would not stretch
    // it. A caller with a tall menu must ask for enough content_px, or the frame cuts the menu
    // off.
    return frame(app)
        .child(std::move(strip))
        .child(std::move(bar))
        // The content spans the window: what hangs from its right edge is
        // placed against the window's, not against the content's own width.
        .child(
            gui::div().relative().h(gui::rem(content_px / 16)).p(gui::rem(0.5f)).flex_col().child(std::move(content)));
}

// The border goes round the picture alone. The caption stands below it, outside the square, so a
// longer name widens the tile without changing the square.
gui::Element tile(gui::Element picture, std::string caption, runtime::App& app) {
    return gui::div()
        .flex_col()
        .items_center()
        .gap(gui::rem(0.25f))
        .child(gui::div()
                   .size(gui::rem(2.25f))
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .rounded(gui::px(kit::active_theme(app).radius))
                   .border()
                   .border_color(kit::color(app, "border"))
                   .bg(kit::color(app, "secondary.background"))
                   .child(std::move(picture)))
        .child(small(std::move(caption), kit::color(app, "muted.foreground")));
}

// A picture of a switch, with no click handler. The knob is 0.25rem lower than the track, which
// leaves 2 pixels above and below at 16 to the rem: a track of 0.75rem gets a knob of 0.5rem.
// height_rem must therefore be more than 0.25.
gui::Element drawn_switch(bool on, float width_rem, float height_rem, runtime::App& app) {
    gui::Element track = gui::div()
                             .w(gui::rem(width_rem))
                             .h(gui::rem(height_rem))
                             .px(gui::px(2))
                             .flex_row()
                             .items_center()
                             .rounded_full()
                             .bg(on ? highlight(app) : with_alpha(kit::color(app, "muted.foreground"), 0.35f));
    // A row starts at its left end, which is the place of the knob when off, so only the on state
    // needs a call.
    if (on) track.justify_end();
    return track.child(gui::div()
                           .size(gui::rem(height_rem - 0.25f))
                           .rounded_full()
                           .bg(kit::color(app, on ? "primary.foreground" : "background")));
}

// The fixed height makes all rows equal. A grey bar is only 0.375rem high and a label is taller,
// so without it a menu that mixes both would have uneven rows.
gui::Element menu_row(gui::Element content) {
    return gui::div()
        .h(gui::rem(0.9375f))
        .px(gui::rem(0.5f))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.375f))
        .child(std::move(content));
}

QColor group_purple(runtime::App& app) {
    const bool dark = kit::active_theme(app).mode == theme::Mode::Dark;
    return QColor::fromHslF(0.7444f, 0.58f, dark ? 0.62f : 0.48f);
}

// Shows the app and the browser joined by a line. The line is two stretching halves with a dot
// between them; as both halves grow alike, the dot stays in the middle at whatever width the frame
// gets.
gui::Element link_drawing(runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    return frame(app).child(
        gui::div()
            .h(gui::rem(6.5f))
            .px(gui::rem(0.75f))
            .flex_row()
            .items_center()
            .justify_center()
            .child(tile(gui::svg("icons/sparkles.svg").size(gui::rem(1.375f)).text_color(highlight(app)), "Quillmarch",
                        app))
            .child(gui::div()
                       .flex_1()
                       .flex_row()
                       .items_center()
                       .child(gui::div().flex_1().h(gui::px(1)).bg(highlight(app)))
                       .child(gui::div().size(gui::rem(0.4375f)).rounded_full().bg(highlight(app)))
                       .child(gui::div().flex_1().h(gui::px(1)).bg(highlight(app))))
            .child(tile(icon("icons/globe.svg", 1.25f, muted), "Chrome", app)));
}

// Picture for the second step: the extensions page with its Developer mode switch marked and
// already on. The two empty boxes below stand for extensions in the list.
gui::Element developer_mode_drawing(runtime::App& app) {
    const QColor fg = kit::color(app, "foreground");
    // The pointer is a row of its own, pulled up by a negative margin: the column's gap of 0.75rem
    // less 0.5rem leaves 0.25rem below the switch. A change of the gap moves the pointer away from
    // what it points at.
    return browser_window(mock_tab(app), "chrome://extensions", std::nullopt, 104,
                          gui::div()
                              .flex_col()
                              .gap(gui::rem(0.75f))
                              .child(gui::div()
                                         .flex_row()
                                         .justify_between()
                                         .items_center()
                                         .child(line(64, app))
                                         .child(highlighted(app)
                                                    .py(gui::rem(0.25f))
                                                    .px(gui::rem(0.375f))
                                                    .gap(gui::rem(0.375f))
                                                    .child(label("Developer mode", app))
                                                    .child(drawn_switch(true, 1.375f, 0.75f, app))))
                              .child(gui::div()
                                         .flex_row()
                                         .justify_end()
                                         .mt(gui::rem(-0.5f))
                                         .mr(gui::rem(0.75f))
                                         .child(icon("icons/mouse-pointer-2.svg", 0.875f, fg)))
                              .child(gui::div()
                                         .flex_row()
                                         .gap(gui::rem(0.5f))
                                         .child(gui::div()
                                                    .flex_1()
                                                    .h(gui::rem(1.5f))
                                                    .rounded(gui::px(4))
                                                    .border()
                                                    .border_color(kit::color(app, "border")))
                                         .child(gui::div()
                                                    .flex_1()
                                                    .h(gui::rem(1.5f))
                                                    .rounded(gui::px(4))
                                                    .border()
                                                    .border_color(kit::color(app, "border")))),
                          app);
}

// Shows two moments in one picture: the marked button on the extensions page, and below it the
// folder picker with its own marked button. The folder name is fixed text and is not read from the
// view.
gui::Element load_unpacked_drawing(runtime::App& app) {
    const QColor fg = kit::color(app, "foreground");
    const QColor muted = kit::color(app, "muted.foreground");
    // Here the pointer's negative margin leaves 0.125rem of the 0.5rem gap, and the left margin of
    // 2rem puts it under the first button. In the picker the folder name takes the free width and
    // may be cut off, so that Select stays visible.
    return browser_window(
        mock_tab(app), "chrome://extensions", std::nullopt, 104,
        gui::div()
            .flex_col()
            .gap(gui::rem(0.5f))
            .child(
                gui::div()
                    .flex_row()
                    .gap(gui::rem(0.375f))
                    .child(highlighted(app).h(gui::rem(1.125f)).px(gui::rem(0.5f)).child(label("Load unpacked", app)))
                    .child(gui::div()
                               .w(gui::px(46))
                               .h(gui::rem(1.125f))
                               .rounded(gui::px(4))
                               .bg(kit::color(app, "secondary.background")))
                    .child(gui::div()
                               .w(gui::px(30))
                               .h(gui::rem(1.125f))
                               .rounded(gui::px(4))
                               .bg(kit::color(app, "secondary.background"))))
            .child(
                gui::div().ml(gui::rem(2)).mt(gui::rem(-0.375f)).child(icon("icons/mouse-pointer-2.svg", 0.875f, fg)))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5f))
                       .p(gui::rem(0.5f))
                       .rounded(gui::px(kit::active_theme(app).radius))
                       .border()
                       .border_color(kit::color(app, "border"))
                       .bg(kit::color(app, "secondary.background"))
                       .child(icon("icons/folder.svg", 0.875f, muted))
                       .child(gui::div().flex_1().min_w(gui::px(0)).child(label("chrome-extension", app, true)))
                       .child(highlighted(app).py(gui::rem(0.125f)).px(gui::rem(0.5f)).child(label("Select", app)))),
        app);
}

// Picture for the fourth step. Two things are marked, in the order they are clicked: the menu
// button in the toolbar and the pin beside the extension's name.
gui::Element pin_it_drawing(runtime::App& app) {
    const QColor fg = kit::color(app, "foreground");
    const QColor muted = kit::color(app, "muted.foreground");
    // The padding set here takes the place of the smaller vertical one from floating. The second
    // entry, with a faded icon and pin and a bar for its name, is some other extension, there for
    // contrast.
    gui::Element menu =
        floating(app, 11)
            .top(gui::rem(0.25f))
            .right(gui::rem(0.5f))
            .gap(gui::rem(0.5f))
            .p(gui::rem(0.5f))
            .child(line(58, app))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.375f))
                       .child(toolbar_icon(app))
                       .child(gui::div().flex_1().child(label("Quillmarch", app)))
                       .child(highlighted(app).p(gui::px(2)).child(icon("icons/pin.svg", 0.75f, fg)))
                       .child(icon("icons/mouse-pointer-2.svg", 0.875f, fg)))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.375f))
                       .child(gui::div().size(gui::rem(0.875f)).rounded(gui::px(3)).bg(with_alpha(muted, 0.28f)))
                       .child(gui::div().flex_1().child(line(70, app)))
                       .child(icon("icons/pin.svg", 0.75f, with_alpha(muted, 0.5f))));
    // The menu comes last, after the bars of the page that it covers. No address is given, since
    // pinning works from whichever page is open.
    return browser_window(
        mock_tab(app), std::nullopt, highlighted(app).p(gui::px(2)).child(icon("icons/layout-grid.svg", 0.875f, fg)),
        104,
        gui::div().flex_col().gap(gui::rem(0.5f)).child(line(120, app)).child(line(84, app)).child(std::move(menu)),
        app);
}

// Draws the menu that opens from the extension's button. Its wording is written out here, so it
// has to be kept in step with what the tour says about that menu.
gui::Element popup_drawing(runtime::App& app) {
    const QColor fg = kit::color(app, "foreground");
    // Both helpers capture by reference, which is fine as they are called only while this function
    // runs.
    auto item = [&](std::string text) { return menu_row(label(std::move(text), app)); };
    // A function and not one element, because each child is handed over to its parent and the menu
    // needs a separator twice.
    auto separator = [&] { return gui::div().h(gui::px(1)).my(gui::rem(0.25f)).bg(kit::color(app, "border")); };
    // The switch at the foot is drawn off, as letting agents use a tab is a choice still to be
    // made.
    gui::Element popup = floating(app, 10.75f)
                             .top(gui::rem(0.25f))
                             .right(gui::rem(0.5f))
                             .child(menu_row(line(64, app)))
                             .child(item("This page"))
                             .child(item("A screenshot"))
                             .child(item("An element"))
                             .child(separator())
                             .child(menu_row(line(36, app)))
                             .child(item("A bug report"))
                             .child(item("A workflow"))
                             .child(separator())
                             .child(gui::div()
                                        .h(gui::rem(1.0625f))
                                        .px(gui::rem(0.5f))
                                        .flex_row()
                                        .items_center()
                                        .justify_between()
                                        .child(label("Let agents use this tab", app))
                                        .child(drawn_switch(false, 1.25f, 0.6875f, app)));
    // This page is 168 pixels high and not 104, for the menu's sake. Seven rows of 0.9375rem, two
    // separators of about 0.56rem and the last row of 1.0625rem make 8.75rem before padding, which
    // fits into 10.5rem but not into the 6.5rem of the other windows.
    return browser_window(
        mock_tab(app), std::nullopt,
        gui::div()
            .flex_row()
            .gap(gui::rem(0.25f))
            .child(icon("icons/mouse-pointer-2.svg", 0.875f, fg))
            .child(highlighted(app).p(gui::px(2)).child(toolbar_icon(app))),
        168,
        gui::div().flex_col().gap(gui::rem(0.5f)).child(line(96, app)).child(line(70, app)).child(std::move(popup)),
        app);
}

// Shows what the tour says about the tab group: its name, a tab in it, and the page glowing while
// an agent acts there. The purple is fetched once, so that the three match.
gui::Element tab_group_drawing(runtime::App& app) {
    const QColor purple = group_purple(app);
    // Three things stand in the strip: the group's name on purple, a tab underlined in purple as a
    // member, and a last tab with neither background nor underline, which is outside the group.
    gui::Element tabs =
        gui::div()
            .flex_row()
            .items_end()
            .gap(gui::rem(0.25f))
            .child(gui::div()
                       .h(gui::rem(0.875f))
                       .px(gui::rem(0.375f))
                       .mb(gui::px(1))
                       .flex_row()
                       .items_center()
                       .rounded(gui::px(4))
                       .bg(purple)
                       .text_size(gui::rem(0.75f))
                       .font_medium()
                       .text_color(kit::color(app, "background"))
                       .child(gui::text("Quillmarch")))
            .child(gui::div()
                       .h(gui::rem(1))
                       .px(gui::rem(0.5f))
                       .flex_row()
                       .items_center()
                       .rounded_corners(gui::Corners<gui::Length>{gui::px(5), gui::px(5), gui::px(0), gui::px(0)})
                       .bg(kit::color(app, "background"))
                       .border_b(2)
                       .border_color(purple)
                       .child(line(40, app)))
            .child(gui::div().h(gui::rem(1)).px(gui::rem(0.5f)).flex_row().items_center().child(line(30, app)));
    // The glow is a border at 70 percent of the purple over a tint at 6 percent. size_full makes
    // it fill the whole page area, where the other drawings let their content take its own height.
    return browser_window(std::move(tabs), std::nullopt, toolbar_icon(app), 104,
                          gui::div()
                              .size_full()
                              .flex_col()
                              .gap(gui::rem(0.5f))
                              .p(gui::rem(0.5f))
                              .rounded(gui::px(kit::active_theme(app).radius))
                              .border(2)
                              .border_color(with_alpha(purple, 0.7f))
                              .bg(with_alpha(purple, 0.06f))
                              .child(line(130, app))
                              .child(line(180, app))
                              .child(line(96, app)),
                          app);
}

// Draws the browser's context menu with the extension's entry marked, and the submenu which that
// entry opens beside it.
gui::Element page_menu_drawing(runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    // The marked row has a margin and a padding of 0.25rem each. Together they equal the 0.5rem
    // padding of menu_row, so its content starts in line with the rows above and below, but for
    // the width of its border.
    gui::Element menu = floating(app, 7.5f)
                            .top(gui::rem(0.25f))
                            .left(gui::rem(0.5f))
                            .child(menu_row(line(48, app)))
                            .child(menu_row(line(66, app)))
                            .child(menu_row(line(40, app)))
                            .child(highlighted(app)
                                       .mx(gui::rem(0.25f))
                                       .h(gui::rem(1))
                                       .p(gui::rem(0.25f))
                                       .gap(gui::rem(0.25f))
                                       .child(toolbar_icon(app))
                                       .child(gui::div().flex_1().child(label("Quillmarch", app)))
                                       .child(icon("icons/chevron-right.svg", 0.75f, muted)))
                            .child(menu_row(line(56, app)));
    // Placed by hand from the menu's numbers. The menu ends at 0.5 + 7.5 = 8rem, so 8.375 leaves a
    // small gap, and 8.375 + 9.5 = 17.875rem is 286 of the frame's 300 pixels. From 2.375rem down
    // it spans the marked row, which starts at about 3.4rem. Changing a width or the number of
    // rows means working these out again.
    gui::Element submenu = floating(app, 9.5f)
                               .top(gui::rem(2.375f))
                               .left(gui::rem(8.375f))
                               .child(menu_row(label("Send this page", app)))
                               .child(menu_row(label("Screenshot an area\u2026", app)))
                               .child(menu_row(label("Pick an element\u2026", app)));
    return browser_window(mock_tab(app), std::nullopt, toolbar_icon(app), 104,
                          gui::div()
                              .flex_col()
                              .gap(gui::rem(0.5f))
                              .child(line(150, app))
                              .child(line(200, app))
                              .child(std::move(menu))
                              .child(std::move(submenu)),
                          app);
}

// A drawing of the app itself and so without a browser window round it. The backgrounds are
// swapped: the frame takes the secondary one, and the message box in it the plain one, so that the
// box stands out.
gui::Element composer_drawing(runtime::App& app) {
    const QColor fg = kit::color(app, "foreground");
    // The marked chip is the page that was sent, waiting in the message box. It sits in a row of
    // its own because a column would stretch it to the full width of the box.
    return frame(app)
        .bg(kit::color(app, "secondary.background"))
        .child(gui::div()
                   .flex_col()
                   .p(gui::rem(0.75f))
                   .gap(gui::rem(0.5f))
                   .child(line(170, app))
                   .child(line(110, app))
                   .child(gui::div()
                              .mt(gui::rem(0.25f))
                              .flex_col()
                              .p(gui::rem(0.5f))
                              .gap(gui::rem(0.5f))
                              .rounded(gui::px(kit::active_theme(app).radius_lg))
                              .border()
                              .border_color(kit::color(app, "border"))
                              .bg(kit::color(app, "background"))
                              .child(gui::div().flex_row().child(highlighted(app)
                                                                     .h(gui::rem(1.25f))
                                                                     .px(gui::rem(0.5f))
                                                                     .gap(gui::rem(0.375f))
                                                                     .child(icon("icons/globe.svg", 0.75f, fg))
                                                                     .child(label("example.com", app))))
                              .child(gui::div()
                                         .flex_row()
                                         .items_center()
                                         .justify_between()
                                         .child(line(120, app))
                                         .child(gui::div()
                                                    .size(gui::rem(1.25f))
                                                    .flex_row()
                                                    .items_center()
                                                    .justify_center()
                                                    .rounded_full()
                                                    .bg(kit::color(app, "button.primary.background"))
                                                    .child(icon("icons/arrow-up.svg", 0.75f,
                                                                kit::color(app, "button.primary.foreground")))))));
}

}  // namespace

// The way in to the drawings for code outside this namespace. A drawing is built anew at each call
// and reads its colours then, so it shows the theme of that moment; an element kept over a theme
// switch would hold the old colours.
gui::Element guide_drawing(GuideDrawing drawing, runtime::App& app) {
    switch (drawing) {
        case GuideDrawing::Link:
            return link_drawing(app);
        case GuideDrawing::DeveloperMode:
            return developer_mode_drawing(app);
        case GuideDrawing::LoadUnpacked:
            return load_unpacked_drawing(app);
        case GuideDrawing::PinIt:
            return pin_it_drawing(app);
        case GuideDrawing::Popup:
            return popup_drawing(app);
        case GuideDrawing::TabGroup:
            return tab_group_drawing(app);
        case GuideDrawing::PageMenu:
            return page_menu_drawing(app);
        case GuideDrawing::Composer:
            return composer_drawing(app);
    }
    // Reached only by a value that no case names. With no default in the switch, a compiler that
    // warns about unhandled enumerators can point out a drawing added to the enum but not here.
    return gui::div();
}

// Lays out one part of the guide: title and body on the left, the picture beside or below them.
// Without a step number there is no badge and done has no effect, which is how the tour uses it.
gui::Element step_card(std::optional<unsigned> step, bool done, std::string title, gui::Element body,
                       std::optional<gui::Element> picture, runtime::App& app) {
    gui::Element title_line = gui::div().flex_row().items_center().gap(gui::rem(0.5f));
    if (step) {
        if (done) {
            // Tick and number have the same size, so the title does not move when a step becomes
            // done. Their ids are built from the number, step 2 giving "step-2-done" or
            // "step-2-badge", so a number may appear only once on the page.
            title_line.child(gui::svg("icons/circle-check.svg")
                                 .id(fmt::format("step-{}-done", *step))
                                 .size(gui::rem(1.125f))
                                 .flex_none()
                                 .text_color(kit::color(app, "success.background")));
        } else {
            // The row settings inside the badge centre the number in its circle.
            title_line.child(gui::div()
                                 .id(fmt::format("step-{}-badge", *step))
                                 .size(gui::rem(1.125f))
                                 .flex_none()
                                 .rounded_full()
                                 .border()
                                 .border_color(kit::color(app, "border"))
                                 .flex_row()
                                 .items_center()
                                 .justify_center()
                                 .text_size(gui::rem(0.75f))
                                 .text_color(kit::color(app, "muted.foreground"))
                                 .child(gui::text(std::to_string(*step))));
        }
    }
    // A long title breaks into lines beside the badge. For that it must be allowed to get narrower
    // than its text, hence the minimum width of zero.
    title_line.child(gui::div()
                         .flex_1()
                         .min_w(gui::px(0))
                         .whitespace_normal()
                         .text_size(gui::rem(0.875f))
                         .font_medium()
                         .child(gui::text(std::move(title))));
    // The column starts from zero width and grows into what the picture leaves, but never below
    // 15rem. That minimum is what makes the card wrap in a narrow pane.
    gui::Element text_column = gui::div()
                                   .flex_col()
                                   .gap(gui::rem(0.375f))
                                   .grow(1)
                                   .shrink(1)
                                   .basis(gui::px(0))
                                   .min_w(gui::rem(15))
                                   .child(std::move(title_line))
                                   .child(std::move(body));
    // Text and picture stand side by side from about 556 pixels on: 240 for the text's minimum, 16
    // for the gap and 300 for the picture, at 16 to the rem. In a narrower pane the picture wraps
    // below the text, where gap_y separates them.
    gui::Element card = gui::div()
                            .w_full()
                            .flex_row()
                            .flex_wrap()
                            .items_start()
                            .gap_x(gui::rem(1))
                            .gap_y(gui::rem(0.5f))
                            .child(std::move(text_column));
    if (picture) card.child(std::move(*picture));
    return card;
}

namespace {

// What the head of the page says of the extension's connection.
struct Connection {
    // The values given here are the answer when nothing is known: no host registered, no
    // connection and no failure.
    std::string headline = "Not set up";
    // The name of a theme colour and not a colour, so guide_head looks it up in the current theme.
    // It points at a string literal, so nothing has to be freed.
    const char* dot = "muted.foreground";
    // Also decides more than the head: whether the steps are shown by default, and whether steps 2
    // to 4 carry a tick.
    bool connected = false;
};

// Boils the bridge's status and the host's registration down to one line and a dot. The first that
// applies wins: a failure, then a connection, then waiting for the browser, then not set up.
Connection connection_of(const ChromeExtensionView& view, runtime::App& app) {
    Connection state;
    std::optional<std::string> failed;
    // There may be no agent_chrome. The state then depends on the registered browsers alone and
    // can only be waiting or not set up.
    if (auto chrome = browser::agent_chrome(app)) {
        // The status holds one alternative at a time, so at most one of the two tests below
        // matches. Other alternatives leave the defaults in place.
        const auto& status = chrome->read(app).browser;
        if (const auto* broken = std::get_if<browser::BridgeFailed>(&status)) failed = broken->text;
        if (const auto* linked = std::get_if<browser::BrowserConnected>(&status)) {
            state.connected = true;
            state.headline = "Connected to " + linked->name;
            state.dot = "success.background";
        }
    }
    // A failure is reported even if no browser is registered, and its own text is added to the
    // headline. connected stays false, so the setup steps are offered by default.
    if (failed) {
        state.headline = "The extension cannot connect: " + *failed;
        state.dot = "danger.background";
    } else if (!state.connected && !view.host_status.browsers.empty()) {
        // Registered with at least one browser but no connection yet: what is left to do lies in
        // the browser, so the headline says so.
        state.headline = "Waiting for Chrome: load the extension, and keep Chrome open";
        state.dot = "warning.background";
    }
    return state;
}

// Draws the state line with its dot, the button for the steps and the introduction. It gets the
// state ready made, so that the head and the steps below show the same one.
gui::Element guide_head(const Connection& state, bool steps_shown, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    // The click handler outlives this call. It holds a weak handle, so that a button does not keep
    // the view alive.
    auto self = cx.weak_entity();
    gui::Element head_row = gui::div()
                                .flex_row()
                                .items_center()
                                .gap(gui::rem(0.5f))
                                .child(gui::div()
                                           .id("chrome-extension-dot")
                                           .size(gui::rem(0.5f))
                                           .flex_none()
                                           .rounded_full()
                                           .bg(kit::color(app, state.dot)))
                                .child(gui::div()
                                           .id("chrome-extension-state")
                                           .flex_1()
                                           .min_w(gui::px(0))
                                           .text_size(gui::rem(0.875f))
                                           .font_medium()
                                           .child(gui::text(state.headline)));
    // The button exists only while connected. Otherwise the steps are what the reader needs, and
    // render_extension_guide shows them unless a choice says differently.
    if (state.connected)
        head_row.child(kit::button(window, "chrome-extension-steps")
                           .label(steps_shown ? "Hide the setup steps" : "Show the setup steps")
                           .ghost()
                           .small()
                           .on_click([self, steps_shown](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                               // Passes on what was shown when the button was drawn. The view's
                               // own steps_choice may be empty, and then does not tell whether the
                               // steps are open, because the default depends on the connection.
                               self.update_if_live(
                                   app, [&](ChromeExtensionView& v, Cx& cx) { v.toggle_setup_steps(steps_shown, cx); });
                           }));
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.25f))
        .child(std::move(head_row))
        .child(note("Agents can use your own Chrome, with your sign-ins, but only the tabs in the Quillmarch "
                    "tab group. Your other tabs are read only when you ask. Without the extension, agents "
                    "use Quillmarch's built-in browser.",
                    app));
}

// The first step: the native host set up, with its notice.
gui::Element host_step(const ChromeExtensionView& view, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto self = cx.weak_entity();
    // Registration with a single browser is enough. It changes the sentence, the label and weight
    // of the main button, and whether Remove is there at all.
    const bool registered = !view.host_status.browsers.empty();
    gui::Element first = gui::div().flex_col().gap(gui::rem(0.5f));
    // With Chrome and Edge registered this reads "Set up for Chrome, Edge." The test below leaves
    // the line out only if the notice begins with exactly this text, full stop included. A change
    // of wording here without one in the notice would show the same thing twice.
    std::string host_line = registered ? fmt::format("Set up for {}.", fmt::join(view.host_status.browsers, ", "))
                                       : "Registers Quillmarch with Chrome, Chromium, Edge and Brave for your user, so "
                                         "that only its extension can talk to the app. Nothing is installed in the "
                                         "browser.";
    // A set-up just made says the same in its notice, with what to do next.
    if (!view.host_notice || !view.host_notice->message.starts_with(host_line))
        first.child(note(std::move(host_line), app).id("chrome-extension-host"));
    gui::Element host_buttons = gui::div().flex_row().gap(gui::rem(0.5f));
    // Kept as a button for now, because its style is chosen further down; only then is it handed
    // to the row.
    kit::Button set_up =
        kit::button(window, "chrome-extension-set-up")
            .label(registered ? "Set up again" : "Set up")
            .small()
            .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                self.update_if_live(app, [](ChromeExtensionView& v, Cx& cx) { v.set_up_native_host(cx); });
            });
    // Before the set-up this is the thing to do and gets the primary style. Afterwards it only
    // repeats the work, so it steps back to an outline.
    if (registered)
        set_up.outline();
    else
        set_up.primary();
    host_buttons.child(std::move(set_up));
    // Remove is offered only when there is a registration to take away.
    if (registered)
        host_buttons.child(kit::button(window, "chrome-extension-remove")
                               .label("Remove")
                               .ghost()
                               .small()
                               .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                   self.update_if_live(
                                       app, [](ChromeExtensionView& v, Cx& cx) { v.remove_native_host(cx); });
                               }));
    first.child(std::move(host_buttons));
    // Stands apart from registered: the warning can show whether or not this data folder is set
    // up.
    if (view.host_status.other_data_folder)
        first.child(small("Another Quillmarch data folder is set up in a browser too: Set up here to use this one.",
                          kit::color(app, "warning.background"))
                        .id("chrome-extension-other-folder"));
    // The notice comes last, under the buttons that lead to it. Its ok flag chooses only the
    // colour, and the message is shown as it is.
    if (view.host_notice)
        first.child(small(view.host_notice->message,
                          kit::color(app, view.host_notice->ok ? "success.background" : "danger.background"))
                        .id("chrome-extension-notice"));
    return first;
}

// Needs nothing from the view: the address is fixed, so the handler captures nothing. The button
// is wrapped in a row to keep its own width, as the column would stretch it.
gui::Element developer_mode_step(gui::Window& window, runtime::App& app) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.5f))
        .child(note("In Chrome, open chrome://extensions and switch on Developer mode, at the top right. In Edge "
                    "and Brave it is edge://extensions and brave://extensions.",
                    app))
        .child(gui::div().flex_row().child(kit::button(window, "chrome-extension-copy-address")
                                               .label("Copy the address")
                                               .icon("icons/copy.svg")
                                               .outline()
                                               .small()
                                               .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                                   // Chrome's address is the one copied, the same that
                                                   // the drawing of this step shows. Those of Edge and
                                                   // Brave are in the note above.
                                                   ui::copy_with_notice(app, "chrome://extensions", "the address");
                                               })));
}

// Shows the real folder of the extension, with a button to copy its path and one to reveal it. The
// drawing beside this step has only a sample name.
gui::Element load_unpacked_step(const ChromeExtensionView& view, gui::Window& window, runtime::App& app) {
    // Made once and used for both the text on the page and the Copy button, so what is copied is
    // exactly what is shown. The handlers run after this call has returned, so they carry copies
    // of the text and the path and do not refer to the view.
    const std::string folder_text = view.folder.string();
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.5f))
        .child(note("Click Load unpacked and choose this folder:", app))
        .child(gui::div()
                   .id("chrome-extension-folder")
                   .text_size(gui::rem(0.75f))
                   .font_family(kit::active_theme(app).mono_font_family)
                   .text_color(kit::color(app, "foreground"))
                   .child(gui::text(folder_text)))
        .child(gui::div()
                   .flex_row()
                   .gap(gui::rem(0.5f))
                   .child(kit::button(window, "chrome-extension-copy")
                              .label("Copy")
                              .icon("icons/copy.svg")
                              .outline()
                              .small()
                              .on_click([folder_text](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                  ui::copy_with_notice(app, folder_text, "the extension's folder");
                              }))
                   .child(kit::button(window, "chrome-extension-reveal")
                              .label("Reveal")
                              .icon("icons/folder-open.svg")
                              .ghost()
                              .small()
                              .on_click([folder = view.folder](const gui::ClickEvent&, gui::Window&,
                                                               runtime::App& app) { ui::reveal_path(app, folder); })));
}

// Puts the four numbered steps under each other. Only two facts are at hand to tick them off: step
// 1 follows the registration, while steps 2 to 4 follow the connection and change together. With
// the host registered and no connection, step 1 has a tick and the others show their numbers.
gui::Element setup_steps(const ChromeExtensionView& view, bool connected, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const bool registered = !view.host_status.browsers.empty();
    return gui::div()
        .id("chrome-extension-setup-steps")
        .flex_col()
        .gap(gui::rem(1.25f))
        .child(step_card(1, registered, "Let Chrome reach Quillmarch", host_step(view, window, cx),
                         guide_drawing(GuideDrawing::Link, app), app))
        .child(step_card(2, connected, "Turn on Developer mode", developer_mode_step(window, app),
                         guide_drawing(GuideDrawing::DeveloperMode, app), app))
        .child(step_card(3, connected, "Load the extension", load_unpacked_step(view, window, app),
                         guide_drawing(GuideDrawing::LoadUnpacked, app), app))
        .child(step_card(4, connected, "Pin it",
                         note("Open the puzzle-piece menu beside the address and pin Quillmarch, so that its "
                              "button is always there.",
                              app),
                         guide_drawing(GuideDrawing::PinIt, app), app));
}

// Lists the shortcuts as fixed text; nothing is asked of the browser. Keys that a user changed
// there do not show up here, which is why the tour adds where they are changed.
gui::Element shortcut_list(runtime::App& app) {
    gui::Element shortcuts = gui::div().flex_col().gap(gui::rem(0.25f));
    // The list's type is written out because it cannot be deduced from nested braces. Each pair is
    // the key and what it does.
    for (const auto& [key, what] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Alt+Shift+Q", "Send the selection, or the page"},
                                                                    {"Alt+Shift+S", "Screenshot an area"},
                                                                    {"Alt+Shift+E", "Pick an element"},
                                                                    {"Alt+Shift+O", "Open Quillmarch's menu"}})
        shortcuts.child(gui::div()
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.5f))
                            .child(gui::div()
                                       .px(gui::rem(0.375f))
                                       .rounded(gui::px(4))
                                       .border()
                                       .border_color(kit::color(app, "border"))
                                       .bg(kit::color(app, "secondary.background"))
                                       .text_size(gui::rem(0.75f))
                                       .font_family(kit::active_theme(app).mono_font_family)
                                       .child(gui::text(key)))
                            .child(small(what, kit::color(app, "foreground"))));
    return shortcuts;
}

// What the extension does in Chrome, once it is set up.
gui::Element extension_tour(runtime::App& app) {
    // The tour is the same whatever the connection, so it takes no view and no state.
    const QColor muted = kit::color(app, "muted.foreground");
    // The cards reuse step_card without a number, which leaves out the badge. The first three have
    // a note as their body; the last stacks a note, the shortcuts and a hint in a column, as
    // step_card takes a single element.
    return gui::div()
        .id("chrome-extension-tour")
        .flex_col()
        .gap(gui::rem(1.25f))
        .child(gui::div().text_size(gui::rem(0.875f)).text_color(muted).child(gui::text("In Chrome")))
        .child(step_card(std::nullopt, false, "Everything is under its button",
                         note("Click Quillmarch in the toolbar to send the page, a screenshot or an element to a "
                              "chat, to record a bug report or a workflow, and to let agents use the tab in front. "
                              "Where what you send goes is chosen there too.",
                              app),
                         guide_drawing(GuideDrawing::Popup, app), app))
        .child(step_card(std::nullopt, false, "Agents work in a tab group of their own",
                         note("When an agent opens a page, a purple Quillmarch tab group appears. A tab glows while "
                              "an agent acts in it, and Chrome says that Quillmarch is debugging the browser. Agents "
                              "never see a tab outside the group.",
                              app),
                         guide_drawing(GuideDrawing::TabGroup, app), app))
        .child(step_card(std::nullopt, false, "Right-click what you want to send",
                         note("A page's menu sends what you point at: the selection, a link, an image or the page, "
                              "a screenshot of an area, or an element.",
                              app),
                         guide_drawing(GuideDrawing::PageMenu, app), app))
        .child(step_card(std::nullopt, false, "What you send waits for you",
                         gui::div()
                             .flex_col()
                             .gap(gui::rem(0.5f))
                             .child(note("It is put in the chat's message box and goes when you send it.", app))
                             .child(shortcut_list(app))
                             .child(small("The shortcuts are changed at chrome://extensions/shortcuts.", muted)),
                         guide_drawing(GuideDrawing::Composer, app), app));
}

}  // namespace

// Builds the whole page on each call: head, setup steps if wanted, a rule, the tour, the workflows
// and a closing hint. The view comes in without const because render_workflows is called on it;
// the helpers above only read it.
gui::Element render_extension_guide(ChromeExtensionView& view, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    // Worked out once and passed on, so that the dot, the button and the ticks cannot disagree
    // within one drawing of the page.
    const Connection state = connection_of(view, app);
    // What the user chose comes first. Without a choice the steps show while there is no
    // connection and fold away once there is one.
    const bool steps_shown = view.steps_choice.value_or(!state.connected);

    gui::Element page = gui::div().id("chrome-extension").flex_col().gap(gui::rem(1.25f)).w_full();
    page.child(guide_head(state, steps_shown, window, cx));
    // These are the steps that the button in the head shows and hides; the parts after them are
    // drawn either way.
    if (steps_shown) page.child(setup_steps(view, state.connected, window, cx));
    page.child(gui::div().h(gui::px(1)).w_full().bg(kit::color(app, "border")));
    page.child(extension_tour(app));
    // The view draws its workflows itself; here they are only given their place after the tour.
    page.child(view.render_workflows(window, cx));
    page.child(
        small("For agents to upload files, turn on \u201cAllow access to file URLs\u201d in the extension's "
              "Details. After Quillmarch updates, click the reload arrow on the extension in chrome://extensions.",
              kit::color(app, "muted.foreground"))
            .id("chrome-extension-closing"));
    return page;
}

}  // namespace settings_views
