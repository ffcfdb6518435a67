#pragma once

// What a window painted last, for its damage: each drawn element with a
// signature of what it was drawn with besides its own look, and the pixels
// it touched, by its path; and a signature of the whole window's look (size,
// scale, background), whose change makes all of it damage.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include <QRect>

#include "gui/element.h"

namespace gui {

struct PaintRecord {
    struct Painted {
        std::shared_ptr<ElementNode> element;
        std::size_t signature = 0;
        QRect rect;
    };
    std::unordered_map<std::size_t, Painted> painted;
    std::size_t look = 0;
    bool once = false;
    // Renewed for each element that counts as changed every time it is drawn.
    std::uint64_t serial = 0;
};

}  // namespace gui
