/*
 * Builds the companion's menu as an element tree and turns each click into a call on the
 * companion. render_menu reads the settings and the displays afresh on each call: the main page
 * shows the present values and leads to the other pages, which offer a way back and the choices
 * that choice_labels names. The click handlers hold a weak reference and plain values, so nothing
 * here keeps state between draws. The rows drawn must agree in number and height with menu_rows
 * and window_size in placement.cpp, which size the window.
 */
#include "companion/menu.h"

#include <fmt/format.h>

#include "kit/theme.h"

namespace companion {

namespace {

using Screens = std::vector<workspace::companion::ScreenChoice>;
using Change = std::function<void(Settings&)>;

// The settings store positions in these arrays, so the order carries meaning: character 0 is the
// dog in the sprite table too, and size 1 is the middle case of cell_size. A new character also
// needs a sprite, a higher row count in menu_rows and a wider range check in render_menu.
constexpr const char* character_labels[] = {"Dog", "Duck", "Cat", "Ninja", "Knight", "Robot"};
constexpr const char* size_labels[] = {"Small", "Medium", "Large"};
constexpr const char* corner_labels[] = {"Bottom right", "Bottom left"};

const char* page_title(MenuPage page) {
    switch (page) {
        case MenuPage::Character:
            return "Character";
        case MenuPage::Size:
            return "Size";
        case MenuPage::Colour:
            return "Colour";
        case MenuPage::Corner:
            return "Corner";
        case MenuPage::Screen:
            return "Screen";
        // render_menu returns from the main page before it draws a back row, so Main needs no
        // title.
        case MenuPage::Main:
            break;
    }
    return "";
}

// Reaches the companion through a weak reference, so a click handler does not keep it alive. `fn`
// is captured by reference and must have run by the time update returns. The result is discarded:
// a caller is not told when `fn` did not run.
template <class F>
void with_companion(const runtime::WeakEntity<Companion>& self, runtime::App& app, F&& fn) {
    (void)self.update(app, [&](Companion& c, Companion::Cx& cx) { fn(c, cx); });
}

// The base of every row. Its height of 1.75 rem is the 28 units a row counts for in window_size,
// at 16 units to the rem; change both together, or the window no longer fits its rows.
gui::Element menu_row(std::string id, runtime::App& app) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .h(gui::rem(1.75f))
        .px(gui::rem(0.5f))
        .gap(gui::rem(0.5f))
        .text_size(gui::rem(0.875f))
        .rounded(gui::px(kit::active_theme(app).radius))
        .cursor_pointer()
        .hover(gui::PaintStyle().bg(kit::color(app, "list.hover.background")));
}

gui::Element menu_page_row(const std::string& label, const std::string& value, MenuPage page,
                           const runtime::WeakEntity<Companion>& self, runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    // The label takes the free width and may shrink below its text, where it is cut off; the value
    // and the chevron keep their width beside it.
    return menu_row("companion-menu-" + label, app)
        .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(label))
        .child(gui::div().flex_none().text_size(gui::rem(0.75f)).text_color(muted).child(value))
        .child(gui::svg("icons/chevron-right.svg").size(gui::rem(0.875f)).flex_none().text_color(muted))
        .on_click([self, page](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            // The page travels as a plain byte because menu_closed (255) shares that range with
            // the pages.
            with_companion(self, a,
                           [page](Companion& c, Companion::Cx& cx) { c.set_menu_page(std::uint8_t(page), cx); });
        });
}

gui::Element menu_back_row(const std::string& title, const runtime::WeakEntity<Companion>& self, runtime::App& app) {
    return menu_row("companion-menu-back-" + title, app)
        .text_color(kit::color(app, "muted.foreground"))
        .child(gui::svg("icons/chevron-left.svg").size(gui::rem(0.875f)).flex_none())
        .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(title))
        .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            with_companion(self, a,
                           [](Companion& c, Companion::Cx& cx) { c.set_menu_page(std::uint8_t(MenuPage::Main), cx); });
        });
}

gui::Element menu_choice_row(const std::string& label, bool current, Change setter,
                             const runtime::WeakEntity<Companion>& self, runtime::App& app) {
    // The slot takes its 1 rem even without a check mark, so the labels of ticked and unticked
    // rows line up.
    gui::Element slot = gui::div().w(gui::rem(1.0f)).flex_none();
    if (current) slot.child(gui::svg("icons/check.svg").size(gui::rem(0.875f)));
    return menu_row("companion-choice-" + label, app)
        .child(std::move(slot))
        .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(label))
        .on_click([self, setter = std::move(setter)](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            with_companion(self, a, [&](Companion& c, Companion::Cx& cx) {
                c.change_settings(setter, cx);
                c.set_menu_page(menu_closed, cx);
            });
        });
}

// Each setter writes one field, so a click cannot put back old values of the other fields from the
// time the row was drawn. The value is captured by copy because the click comes after render_menu
// has returned.
Change set_character(std::uint8_t value) {
    return [value](Settings& s) { s.character = value; };
}
Change set_size(std::uint8_t value) {
    return [value](Settings& s) { s.size = value; };
}
Change set_colour_at_rest(bool value) {
    return [value](Settings& s) { s.colour_at_rest = value; };
}
Change set_corner(std::uint8_t value) {
    return [value](Settings& s) { s.corner = value; };
}
// Owns its copy of the key: the list of screens it comes from is local to render_menu and gone by
// the time of a click.
Change set_screen(std::string key) {
    return [key = std::move(key)](Settings& s) { s.screen = key; };
}

}  // namespace

// The position of a label is what its row stands for in render_menu: the number stored for
// Character, Size and Corner, false or true for Colour, and the index into `screens` for Screen.
// Reordering labels here alone would make rows set the wrong value.
std::vector<std::string> choice_labels(MenuPage page, const Screens& screens) {
    switch (page) {
        case MenuPage::Character:
            return {std::begin(character_labels), std::end(character_labels)};
        case MenuPage::Size:
            return {std::begin(size_labels), std::end(size_labels)};
        case MenuPage::Colour:
            return {"Grey at rest", "Always in colour"};
        case MenuPage::Corner:
            return {std::begin(corner_labels), std::end(corner_labels)};
        case MenuPage::Screen: {
            std::vector<std::string> labels;
            for (const auto& screen : screens) labels.push_back(screen.label);
            return labels;
        }
        case MenuPage::Main:
            break;
    }
    return {};
}

// Counts from one: a key that matches the second of three screens gives "2". A stored display that
// is not in the list gives "1", as does an empty list.
std::string screen_row_value(const std::string& screen, const Screens& screens) {
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i].key == screen) return std::to_string(i + 1);
    return "1";
}

gui::Element render_menu(const Companion& companion, MenuPage page, const runtime::WeakEntity<Companion>& self,
                         gui::Window&, runtime::App& app) {
    const Settings settings = companion.settings;
    // One list serves the whole draw, so index i means the same display in the labels and in the
    // keys further down.
    const Screens screens = workspace::companion::screen_choices(companion.displays());
    const theme::AppliedTheme& theme = kit::active_theme(app);
    gui::Element box = gui::div()
                           .id("companion-menu")
                           .flex_col()
                           .flex_none()
                           .w(gui::rem(13.5f))
                           .p(gui::rem(0.375f))
                           .border(1.0f)
                           .border_color(kit::color(app, "border"))
                           .rounded(gui::px(theme.radius_lg))
                           .bg(kit::color(app, "popover.background"))
                           .text_color(kit::color(app, "popover.foreground"));
    if (page == MenuPage::Main) {
        // The range checks keep the index inside the label arrays and pick the same fallback as
        // the drawing: character 9 reads "Dog", as in sprite_of, and size 7 reads "Medium", as in
        // cell_size.
        box.child(menu_page_row("Character", character_labels[settings.character < 6 ? settings.character : 0],
                                MenuPage::Character, self, app));
        box.child(menu_page_row("Size", size_labels[settings.size < 3 ? settings.size : 1], MenuPage::Size, self, app));
        box.child(
            menu_page_row("Colour", settings.colour_at_rest ? "Always" : "Grey at rest", MenuPage::Colour, self, app));
        // Only 1 means left; other values read as bottom right, which is also how window_bounds
        // places them.
        box.child(menu_page_row("Corner", corner_labels[settings.corner == 1 ? 1 : 0], MenuPage::Corner, self, app));
        // The same threshold as in menu_rows: seven rows with two screens, six with one.
        if (screens.size() >= 2)
            box.child(menu_page_row("Screen", screen_row_value(settings.screen, screens), MenuPage::Screen, self, app));
        box.child(menu_row("companion-menu-try", app)
                      .child("Show what it does")
                      .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                          with_companion(self, a, [](Companion& c, Companion::Cx& cx) {
                              c.show_demo(cx);
                              c.set_menu_page(menu_closed, cx);
                          });
                      }));
        box.child(menu_row("companion-menu-hide", app)
                      .child("Hide the companion")
                      .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                          with_companion(self, a, [](Companion& c, Companion::Cx& cx) {
                              // menu_open() looks at this field alone, so the menu already counts
                              // as closed when hide runs.
                              c.menu_opened_at.reset();
                              c.hide(cx);
                          });
                      }));
        return box;
    }
    box.child(menu_back_row(page_title(page), self, app));
    const std::vector<std::string> labels = choice_labels(page, screens);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The cast loses nothing where `n` is used, since those pages have at most six labels; the
        // Colour and Screen pages work with `i` itself.
        const auto n = static_cast<std::uint8_t>(i);
        switch (page) {
            case MenuPage::Character:
                box.child(menu_choice_row(labels[i], settings.character == n, set_character(n), self, app));
                break;
            case MenuPage::Size:
                box.child(menu_choice_row(labels[i], settings.size == n, set_size(n), self, app));
                break;
            case MenuPage::Colour:
                // Row 0 stands for false and row 1 for true, so exactly one of the two is ticked.
                box.child(menu_choice_row(labels[i], settings.colour_at_rest == (i == 1), set_colour_at_rest(i == 1),
                                          self, app));
                break;
            case MenuPage::Corner:
                box.child(menu_choice_row(labels[i], settings.corner == n, set_corner(n), self, app));
                break;
            case MenuPage::Screen:
                box.child(menu_choice_row(labels[i], screens[i].key == settings.screen, set_screen(screens[i].key),
                                          self, app));
                break;
            case MenuPage::Main:
                break;
        }
    }
    return box;
}

}  // namespace companion
