#pragma once

// The gallery: every kit component drawn in the light and the dark theme,
// one screenshot a section, written under <build>/gallery. A section is a
// function that makes its drawing (and the state it keeps); it joins the
// gallery by one line in gallery_test.cpp's table.

#include <functional>
#include <string>
#include <vector>

#include "gui/testing/test_window.h"

namespace kit::tests {

struct GallerySection {
    // The file name stem: "buttons" gives buttons-dark.png and buttons-light.png.
    std::string name;
    std::function<gui::Element(gui::Window&)> build;
    // Puts the drawing into the states worth a look (hover, focus, typing)
    // before the screenshot.
    std::function<void(gui::testing::TestWindow&)> pose = {};
};

// A caption and a row of examples.
gui::Element gallery_row(gui::Window& window, std::string caption, std::vector<gui::Element> items);

// The sections of the controls.
GallerySection buttons_section();
GallerySection copy_buttons_section();
GallerySection labels_section();
GallerySection text_fields_section();
GallerySection toggles_section();
GallerySection sliders_section();
GallerySection indicators_section();
GallerySection scroll_area_section();

}  // namespace kit::tests
