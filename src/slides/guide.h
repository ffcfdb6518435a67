#pragma once

// The deck writing guide that agents read before they change a deck, and the
// control method that hands it out.

#include <string>

#include "runtime/app.h"

namespace slides {

std::string deck_guide_text();
// "deck.guide": any params, {"text": the guide}.
void register_guide_method(runtime::App& app);

}  // namespace slides
