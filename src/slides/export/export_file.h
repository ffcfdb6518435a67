#pragma once

// The files an export writes into a deck's "exports" folder: the formats,
// the name a file gets from the deck's, and the one way it is put there,
// never over a file that is already there.
//
//   auto path = slides::save_export_file(folder / "exports", "Q3 review", ExportFormat::Pdf, bytes);
//   // ".../exports/Q3 review.pdf", or "Q3 review 2.pdf" when that is taken

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace slides {

enum class ExportFormat : std::uint8_t { Pptx = 0, PptxBasic = 1, Pdf = 2, Html = 3, Png = 4 };

// What a format's work gives: the export's name, the file's bytes and what
// the page shows that the file does not hold (a sentence each).
struct ExportJob {
    std::string name;
    std::string bytes;
    std::vector<std::string> left_out;
};

// "pdf", "pptx", "pptx-basic", "html", "png", exactly.
std::optional<ExportFormat> export_format_named(std::string_view name);
std::string_view export_extension(ExportFormat format);

inline constexpr std::size_t export_name_chars = 80;
// A file name keeps room for " 99", the extension and the temporary file's
// additions within the 255 bytes a Linux file system allows.
inline constexpr std::size_t export_name_bytes = 240;

// Control characters and / \ : * ? " < > | become spaces, runs of white
// space one, "Deck" when nothing is left; at most 80 characters and 240
// bytes, cut at a character's edge.
std::string export_base_name(std::string_view name);

// Makes the folder, then puts the bytes under the first free name: "name.ext",
// "name 2.ext", ... A name taken while the file was written is passed over,
// so two exports at once never write over each other. The folder is reached
// from the one that holds it (the artifact's, beside the deck's site)
// without leaving it: an exports folder that is a link leading out is refused.
[[nodiscard]] base::Result<std::filesystem::path> save_export_file(const std::filesystem::path& exports,
                                                                   std::string_view name, ExportFormat format,
                                                                   std::string_view bytes);

}  // namespace slides
