#pragma once

// A deck as one HTML file that shows it in any browser with no server:
// the deck pages' own script and base stylesheet, the deck's look, its
// shown slides, the media they name (files up to 24 MiB, as data
// addresses) and the deck fonts they use.
//
//   std::string page = QM_TRY(slides::deck_web_page(*live, live->site()));

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "slides/deck_record.h"
#include "slides/live_deck.h"

namespace slides {

inline constexpr std::uint64_t web_page_media_limit = 24ull * 1024 * 1024;

// The media type of a file by its extension (ASCII case folded).
std::string_view media_type_of(std::string_view name);
// (html, transition) of every slide not skipped, in deck order; a slide
// whose file the deck lacks is empty.
std::vector<std::pair<std::string, std::string>> shown_slide_texts(const std::vector<SlideRef>& slides,
                                                                   const LiveDeck& deck);
// The whole page.
[[nodiscard]] base::Result<std::string> deck_web_page(const LiveDeck& deck, const std::filesystem::path& site);

}  // namespace slides
