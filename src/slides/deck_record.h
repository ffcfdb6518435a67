#pragma once

// The deck record, deck.json: its members with their defaults, the strict
// reading that tells a broken file, and the one way the program writes it.
// Members the program does not know are kept, in the order read, so that
// what the page or a person added survives every rewrite.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "slides/deck_files.h"

namespace slides {

class LiveDeck;

// Members beyond the record's own, with their values, in the order read.
using OtherMembers = std::vector<std::pair<std::string, base::Json>>;

struct SlideRef {
    std::string file;
    std::string notes;
    bool skip = false;
    std::string section;
    std::string transition;
    OtherMembers other;
};

struct Deck {
    std::string title;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::string transition;
    std::vector<SlideRef> slides;
    OtherMembers other;

    // The value of a member kept beside the record's own, or null.
    const base::Json* other_member(std::string_view name) const;
};

// "deck.json is not readable" with the cause.
[[nodiscard]] base::Result<Deck> parse_deck(std::string_view bytes);
// Two-space indentation, one line feed at the end; empty texts and false
// flags of a slide left out.
std::string write_deck_json(const Deck& deck);
// The default deck when the file is missing or broken: the deck must still show.
Deck read_deck_json(const FileMap& files);
Deck read_deck_json(const LiveDeck& deck);

}  // namespace slides
