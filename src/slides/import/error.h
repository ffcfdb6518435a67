#pragma once

// The failures of reading a PowerPoint file into a deck, and their log
// target.

#include <string_view>

#include "base/error.h"

namespace slides {

inline constexpr const char* import_log_target = "qm_slides::import";

enum class ImportError {
    Open,           // the file could not be opened, or is no plain file
    NotPowerPoint,  // no ZIP archive, or no presentation part in it
    Package,        // a limit of the package was passed, or an entry is damaged or encrypted
    Presentation,   // the presentation part is not XML
    NoSlides,       // nothing to import
    Write,          // a file of the deck could not be written
};
constexpr std::string_view error_domain(ImportError) { return "slides.import"; }

}  // namespace slides
