/*
 * Makes the gallery's pictures of the plain controls. Each function returns a section whose build
 * closure lays out samples of a control in its looks, sizes and states, and whose pose, where
 * there is one, clicks, hovers or types to reach states that come from input. The elements are
 * made anew whenever build runs, so what has to last between draws, such as a focus handle, field
 * texts or a scroll offset, is kept outside it, in a static or in shared state the closures
 * capture. The ids given in build are the ones the poses use, so the two must change together.
 */
#include <memory>

#include "gui/input.h"
#include "gui/testing/fake_services.h"
#include "kit/button.h"
#include "kit/copy_button.h"
#include "kit/indicators.h"
#include "kit/label.h"
#include "kit/scrollbar.h"
#include "kit/slider.h"
#include "kit/tests/gallery.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"

namespace kit::tests {

// Shared by the sections here and by those of the overlays. The row wraps, so many samples run on
// to a second line instead of leaving the picture. The caption and the items are moved into the
// element.
gui::Element gallery_row(gui::Window& window, std::string caption, std::vector<gui::Element> items) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.5))
        .child(label(window, std::move(caption)).xsmall().muted())
        .child(gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.75)).children(std::move(items)));
}

GallerySection buttons_section() {
    GallerySection s;
    s.name = "buttons";
    s.build = [](gui::Window& w) {
        // The name is both the label and the end of the id, so "primary" gives the id "v-primary";
        // two equal names would give two equal ids.
        const std::pair<const char*, ButtonVariant> looks[] = {{"secondary", ButtonVariant::Secondary},
                                                               {"primary", ButtonVariant::Primary},
                                                               {"ghost", ButtonVariant::Ghost},
                                                               {"outline", ButtonVariant::Outline},
                                                               {"danger", ButtonVariant::Danger}};
        std::vector<gui::Element> variants, states, sizes, icons;
        for (auto [name, v] : looks) variants.push_back(button(w, std::string("v-") + name).label(name).variant(v));
        // Static so that it is the same handle at every draw. A local one would be new each time,
        // and the focus given by the pose would be lost at the next build.
        static const gui::FocusHandle focus;
        // This button and the next are drawn plain; their hover and focus come from the pose. The
        // selected and disabled ones are set right here.
        states.push_back(button(w, "s-hover").label("Hovered"));
        states.push_back(button(w, "s-focus").label("Focused").track_focus(focus));
        states.push_back(button(w, "s-selected").label("Selected").ghost().selected());
        states.push_back(button(w, "s-disabled").label("Disabled").primary().disabled());
        states.push_back(button(w, "s-icon").label("New chat").icon("icons/plus.svg").primary());
        const std::pair<const char*, Size> scale[] = {{"Extra small", Size::xsmall()},
                                                      {"Small", Size::small()},
                                                      {"Medium", Size::medium()},
                                                      {"Large", Size::large()}};
        // One counter numbers both rows and is raised at its second use, so "z-0" and "i-0" are
        // the same size.
        int i = 0;
        for (auto [name, size] : scale) {
            sizes.push_back(
                button(w, "z-" + std::to_string(i)).label(name).icon("icons/check.svg").size(size).outline());
            icons.push_back(
                icon_button(w, "i-" + std::to_string(i++), "icons/settings.svg").size(size).tooltip("Settings"));
        }
        // These two have named ids, which cannot meet the numbered "i-0" to "i-3" made in the
        // loop.
        icons.push_back(icon_button(w, "i-close", "icons/close.svg").outline());
        icons.push_back(icon_button(w, "i-send", "icons/send-horizontal.svg").primary());
        return gui::div()
            .flex_col()
            .gap(gui::rem(1))
            .child(gallery_row(w, "Looks", std::move(variants)))
            .child(gallery_row(w, "States", std::move(states)))
            .child(gallery_row(w, "Sizes", std::move(sizes)))
            .child(gallery_row(w, "Icon buttons", std::move(icons)));
    };
    // The click gives the focus to one button and the hover comes last, so the pointer ends on the
    // other and both states are in one picture.
    s.pose = [](gui::testing::TestWindow& t) {
        t.click("s-focus");
        t.hover("s-hover");
    };
    return s;
}

GallerySection copy_buttons_section() {
    GallerySection s;
    s.name = "copy-buttons";
    s.build = [](gui::Window& w) {
        // Each button gets its text from a callback rather than as a fixed string. The ids tell
        // the idle samples from the ones the pose clicks.
        return gallery_row(
            w, "Copy buttons",
            {copy_button(w, "copy-idle").tooltip("Copy").value([](auto&, auto&) { return std::string("a"); }),
             copy_button(w, "copy-done").value([](auto&, auto&) { return std::string("a"); }),
             copy_button(w, "copy-label").label("Copy path").value([](auto&, auto&) { return std::string("a"); }),
             copy_button(w, "copy-primary").label("Copy").primary().value([](auto&, auto&) {
                 return std::string("a");
             })});
    };
    s.pose = [](gui::testing::TestWindow& t) {
        // The fakes have to be in the app before the first click, since the clicks copy through
        // the app's services.
        gui::testing::FakeServices().install(t.app());
        // Two of the four are clicked, one with a label and one without; the others keep their
        // resting look beside them for comparison.
        t.click("copy-done");
        t.click("copy-primary");
    };
    return s;
}

GallerySection labels_section() {
    GallerySection s;
    s.name = "labels";
    // The fixed width is what makes the last label too long: without a limit it would have room
    // for its whole text and no ellipsis would be drawn.
    s.build = [](gui::Window& w) {
        return gui::div()
            .flex_col()
            .gap(gui::rem(0.5))
            .w(gui::rem(24))
            .child(label(w, "Large label").large().weight(600))
            .child(label(w, "Medium label"))
            .child(label(w, "Small muted label").small().muted())
            .child(label(w, "Extra small label").xsmall())
            .child(label(w, "A label that is far too long for its room is cut with an ellipsis at its end").truncate());
    };
    return s;
}

GallerySection text_fields_section() {
    // The inputs hold the texts and outlive the elements drawn for them. Were they made in build,
    // every draw would start with fresh ones and lose what the pose typed.
    struct Inputs {
        // The options are filled in a lambda called on the spot, because the input takes them when
        // it is constructed.
        gui::TextInput empty{[] {
            gui::TextInputOptions o;
            o.placeholder = "Branch name";
            return o;
        }()};
        gui::TextInput typed;
        gui::TextInput small;
        gui::TextInput off;
        gui::TextInput area{[] {
            gui::TextInputOptions o;
            o.mode = gui::InputMode::MultiLine;
            o.keeping = gui::not_kept("a gallery's sample");
            o.placeholder = "Describe the change";
            o.rows = {3, 6};
            return o;
        }()};
    };
    // Owned by the build closure through its captured pointer, so the inputs live as long as the
    // section or a copy of it.
    auto inputs = std::make_shared<Inputs>();
    // Set once, before any draw. In build these lines would write the texts again at every draw.
    inputs->off.model().set_text("Read only");
    inputs->small.model().set_text("Small");
    GallerySection s;
    s.name = "text-fields";
    s.build = [inputs](gui::Window& w) {
        return gui::div()
            .flex_col()
            .gap(gui::rem(0.75))
            .w(gui::rem(22))
            .child(text_field(w, "f-empty", inputs->empty).prefix_icon("icons/git-branch.svg"))
            .child(text_field(w, "f-typed", inputs->typed).prefix_icon("icons/search.svg"))
            .child(gui::div()
                       .flex_row()
                       .gap(gui::rem(0.5))
                       .child(text_field(w, "f-small", inputs->small).small())
                       .child(text_field(w, "f-off", inputs->off).small().disabled()))
            .child(text_area(w, "f-area", inputs->area));
    };
    s.pose = [](gui::testing::TestWindow& t) {
        // The field's inner input has the field's id with "-input" added. The click gives it the
        // focus, without which the typed text would not reach it; it starts empty, so it ends with
        // just these words.
        t.click("f-typed-input");
        t.type("fix the build");
    };
    return s;
}

GallerySection toggles_section() {
    GallerySection s;
    s.name = "toggles";
    // Checked, selected and disabled are passed as values, and no pose clicks anything, so the
    // picture shows what is written here.
    s.build = [](gui::Window& w) {
        return gui::div()
            .flex_col()
            .gap(gui::rem(1))
            .child(gallery_row(
                w, "Checkboxes",
                {checkbox(w, "c-on").label("Soft wrap").checked(), checkbox(w, "c-off").label("Line numbers"),
                 checkbox(w, "c-dis").label("Folding").checked().disabled()}))
            .child(gallery_row(w, "Switches",
                               {switch_(w, "w-on").label("Sync").checked(), switch_(w, "w-off").label("Notify"),
                                switch_(w, "w-small").label("Small").small().checked(),
                                switch_(w, "w-dis").label("Off limits").disabled()}))
            .child(gallery_row(w, "Radio buttons",
                               {radio_group(w, "r").items({"Ask", "Edit", "Plan"}).selected(1).horizontal(),
                                radio(w, "r-dis").label("Disabled").disabled()}));
    };
    return s;
}

GallerySection sliders_section() {
    GallerySection s;
    s.name = "sliders";
    s.build = [](gui::Window& w) {
        // The first slider has a range of its own: 16 between 11 and 24 is 5 of 13 steps, a little
        // over a third of the way. The others give no range and rely on the slider's default.
        return gui::div()
            .flex_col()
            .gap(gui::rem(1))
            .w(gui::rem(20))
            .child(label(w, "Font size").small())
            .child(slider(w, "sl-a").range(11, 24).step(1).value(16))
            .child(slider(w, "sl-b").value(0.85f))
            .child(slider(w, "sl-c").value(0.3f).disabled());
    };
    return s;
}

GallerySection indicators_section() {
    GallerySection s;
    s.name = "indicators";
    s.build = [](gui::Window& w) {
        // The skeletons have no content to take a size from, so each is given a width and a
        // height. The last row has a fixed height, which gives the vertical divider a definite
        // space to stand in.
        return gui::div()
            .flex_col()
            .gap(gui::rem(1))
            .w(gui::rem(24))
            .child(gallery_row(w, "Spinners",
                               {spinner(w, "sp-xs").xsmall(), spinner(w, "sp-s").small(), spinner(w, "sp-m"),
                                spinner(w, "sp-l").large()}))
            .child(gui::div()
                       .flex_col()
                       .gap(gui::rem(0.5))
                       .child(skeleton(w, "sk-a").w(gui::rem(16)).h(gui::rem(1)))
                       .child(skeleton(w, "sk-b").w(gui::rem(10)).h(gui::rem(1))))
            .child(divider(w))
            .child(divider(w).label("or"))
            .child(gui::div()
                       .flex_row()
                       .h(gui::rem(1.5))
                       .items_center()
                       .gap(gui::rem(0.75))
                       .child(label(w, "Left").small())
                       .child(divider(w).vertical())
                       .child(label(w, "Right").small()));
    };
    return s;
}

GallerySection scroll_area_section() {
    // Shared by both closures: build hands it to the scroll area, and the pose moves it. With a
    // handle local to build the pose would have nothing to set.
    auto handle = std::make_shared<gui::ScrollHandle>();
    GallerySection s;
    s.name = "scroll-area";
    s.build = [handle](gui::Window& w) {
        std::vector<gui::Element> rows;
        // Thirty rows are sure to overflow the area. The padding alone is half a rem a row, so the
        // list is at least 15 rem high in an area of 10.
        for (int i = 1; i <= 30; ++i)
            rows.push_back(gui::div()
                               .px(gui::rem(0.75))
                               .py(gui::rem(0.25))
                               .child(label(w, "Row " + std::to_string(i) + " of the list").small()));
        // The border and the rounding are on an outer box that hides its overflow, so the rows and
        // the scrollbar are cut to its shape.
        return gui::div()
            .w(gui::rem(18))
            .border(1)
            .border_color(color(w.app(), "border"))
            .rounded(gui::px(active_theme(w.app()).radius))
            .overflow_hidden()
            .child(scroll_area(w, "scroll", *handle, gui::div().flex_col().children(std::move(rows)))
                       .h(gui::rem(10))
                       .w_full());
    };
    s.pose = [handle](gui::testing::TestWindow& t) {
        // The offset is written straight to the handle, not scrolled by input, so the pose asks
        // for a frame itself and then draws it.
        handle->set_offset({0, 120});
        t.hover("scroll-content");
        t.window().request_frame();
        t.draw();
    };
    return s;
}

}  // namespace kit::tests
