#pragma once

// Turns a PowerPoint file (.pptx) into slides of an existing deck: the
// slides' HTML files, the pictures under media/, the stylesheet and the
// deck file. The existing slides, files and comments stay. One blocking call
// for a background task: nothing is written before every slide has been
// converted.

#include <filesystem>
#include <string>

#include "base/error.h"

namespace slides {

class LiveDeck;

// `look`: take the file's size, colours and fonts as the deck's look (a
// deck without slides always takes the file's size). Gives the report for
// the agent or user who asked; the caller announces the changed files.
[[nodiscard]] base::Result<std::string> import_pptx(const std::filesystem::path& path, const LiveDeck& deck, bool look);

}  // namespace slides
