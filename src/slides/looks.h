#pragma once

// The built-in looks (the text of a deck's deck.css), the starter slides and
// the files a new deck starts with.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace slides {

struct DeckLook {
    std::string_view id;
    std::string_view name;
    std::string_view hint;
    // Ten custom properties, "SERIF" and "SANS" standing for the font stacks.
    std::string_view vars;
    // The look's own rules, one a line.
    std::string_view extra;
};

struct SlideLayout {
    std::string_view id;
    std::string_view name;
    std::string_view html;
};

std::span<const DeckLook> deck_looks();
std::span<const SlideLayout> slide_layouts();

// Unknown ids, names and the empty id give the first look.
const DeckLook& look_by_id(std::string_view id);
std::string look_css(const DeckLook& look);

// {"looks": [...], "layouts": [...]}, as the page's "kit" call answers.
base::Json kit_json();

// deck.json, then deck.css.
std::vector<std::pair<std::string, std::string>> new_deck_files(std::string_view title, std::string_view look_id);

}  // namespace slides
