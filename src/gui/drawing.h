#pragma once

// Whether two renders of an element draw the same, for what a frame takes
// over from the last one and for what is painted again. Handlers are left
// out: the frame takes them from the newer render.

#include "gui/element.h"

namespace gui {

// What painting reads of the element itself, its children left out. A
// canvas (its drawing is code) and a text input (its text lives outside
// the element) count as changed unless they are the same element.
bool same_own_drawing(const ElementNode& a, const ElementNode& b);

// Whether the subtrees mount, lay out and paint the same. A list, a text
// input, a canvas and a picture still to be read count as changed; a view
// inside is the same when it is the same view (its own tree is kept with it).
bool same_drawing(const ElementNode& a, const ElementNode& b);

// The same, for a subtree taken over where it was: one that holds a view
// counts as changed, and a picture from a file is the same while its file
// is (the frame measures it again once it is read).
bool same_drawing_in_place(const ElementNode& a, const ElementNode& b);

}  // namespace gui
