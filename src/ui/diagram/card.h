#pragma once

// A diagram picture in a card that can be zoomed, panned, fitted, opened
// large in a dialog, and whose source can be copied. Built afresh by its
// creator in every render; only its zoom state lives between frames, under
// its element id.
//
//   auto card = ui::diagram::DiagramCard::make("diagram-card-" + std::to_string(entry), svg, w, h, source);
//   card.max_width = 680;
//   parent.child(card.render(window, app));

#include <memory>
#include <string>

#include "gui/window.h"
#include "ui/diagram/zoom.h"
#include "ui/images_safe/picture.h"

namespace ui::diagram {

struct DiagramCard {
    std::shared_ptr<const EncodedPicture> picture;  // an SVG drawing, or a bitmap of one
    std::shared_ptr<const std::string> source;
    std::string id;
    float width = 1;
    float height = 1;
    float max_width = 756;
    bool large = false;

    // Sizes below 1 are raised to 1.
    static DiagramCard make(std::string id, std::shared_ptr<const EncodedPicture> picture, float width, float height,
                            std::string source);

    PictureFacts facts() const { return {width, height, max_width, large}; }
    gui::Element render(gui::Window& window, runtime::App& app) const;
    // Opens the large view in a dialog of the window.
    void open_large(gui::Window& window) const;
};

}  // namespace ui::diagram
