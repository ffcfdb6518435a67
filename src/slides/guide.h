#pragma once

// The deck writing guide that agents read before they change a deck
// ("deck.guide" hands it out).

#include <string>

namespace slides {

std::string deck_guide_text();

}  // namespace slides
