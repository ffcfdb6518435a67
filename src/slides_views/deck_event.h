#pragma once

// What the deck hub passes on to the deck views: one message of the deck
// kind's channel (a page's render replies and what else it tells).

#include <string>

#include "base/json.h"

namespace slides_views {

struct DeckEvent {
    std::string deck_id;
    base::Json body;
};

}  // namespace slides_views
