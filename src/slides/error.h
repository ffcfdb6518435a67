#pragma once

// The deck kind's failures and its log target.

#include <string_view>

#include "base/error.h"

namespace slides {

inline constexpr const char* log_target = "qm_slides::kind";

enum class SlidesError {
    NotAPageFile,  // a name outside the files the page writes
    Write,         // a file of the deck could not be written or removed
    Comment,       // a comment operation was refused
    Upload,        // an upload was refused or could not be kept
    DeckRecord,    // deck.json does not read as a deck record
    Import,        // a PowerPoint file did not become slides
};
constexpr std::string_view error_domain(SlidesError) { return "slides"; }

}  // namespace slides
