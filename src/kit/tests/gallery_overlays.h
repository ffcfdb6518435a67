#pragma once

// The gallery's sections of the overlays and containers.

#include "kit/tests/gallery.h"

namespace kit::tests {

GallerySection menus_section();
GallerySection context_menu_section();
GallerySection tabs_section();
GallerySection resizable_section();
GallerySection dialogs_section();
GallerySection prompts_section();
GallerySection notifications_section();
GallerySection tooltips_section();
GallerySection hover_card_section();
GallerySection color_picker_section();

}  // namespace kit::tests
