#pragma once

// The failures of exporting a deck (the PowerPoint package, the single web
// page, saving the file), and their log target.

#include <string_view>

#include "base/error.h"

namespace slides {

inline constexpr const char* export_log_target = "qm_slides::export";

enum class ExportError {
    Measured,  // the page's measured deck was refused
    Archive,   // the ZIP archive could not be written
    Picture,   // a picture could not go into the PowerPoint file
    Media,     // a media file the web page carries could not be read
    Save,      // the exports folder or the file could not be written
};
constexpr std::string_view error_domain(ExportError) { return "slides.export"; }

}  // namespace slides
