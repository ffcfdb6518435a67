#pragma once

// The PowerPoint file of a deck, written from the deck as its render page
// measured it (`MeasuredDeck`): every text a text box with its paragraphs
// and runs, every picture, painted box, line, table and chart at the place
// the page drew it. Nothing here lays text out; PowerPoint does.
//
//   auto file = slides::write_pptx("Plan", site, measured, false);
//   // file->second: the .pptx bytes, the same for the same record.
//
// The measured record, as the page sends it: {"title", "size": [w, h],
// "slides": [{"file", "notes", "transition", "background", "items": [...]}]}
// or {"error": text}. Lengths are CSS pixels of the slide, 6350 EMU each.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace slides {

inline constexpr std::int64_t emu_per_px = 6350;
inline constexpr std::uint64_t pptx_picture_limit = 200ull * 1024 * 1024;

// One relationship a part declares; its id is "rId" and its place from 1.
struct RelationshipEntry {
    std::string kind;
    std::string target;
    bool external = false;
};
using RelationshipList = std::vector<RelationshipEntry>;

// The package being built for one export.
struct PptxPackage {
    // (part name with a leading "/", content type), in the order made.
    std::vector<std::pair<std::string, std::string>> overrides;
    // Where pictures named by "src" are read.
    std::filesystem::path deck_folder;
    // Part path inside the ZIP to its bytes, in byte order.
    std::map<std::string, std::string> parts;
    std::set<std::string> media_extensions;
    // A picture's "data" or "src" to its media name ("media/image3.png").
    std::map<std::string, std::string> stored_pictures;
    std::uint64_t chart_count = 0;
    // Every typeface one that every computer has ("pptx-basic").
    bool standard_fonts = false;
    // What the file holds less of than the page shows, a sentence each
    // ("on slide 2, the drawing <svg> could not be drawn and is left out").
    std::vector<std::string> left_out;
};

// The shared small writers.
std::string xml_escape(std::string_view text);
std::string add_relationship(RelationshipList& list, std::string kind, std::string target, bool external = false);
std::string relationships_xml(const RelationshipList& list);
void add_part(PptxPackage& package, std::string path, std::string bytes);
void add_content_override(PptxPackage& package, std::string part_name, std::string content_type);
// A measured length, rotation or share as a whole number: halves away from
// zero, saturating, 0 for what is not a number.
std::int64_t rounded(double value);
// The a:xfrm (prefix "a") or p:xfrm (prefix "p") of an item's box.
std::string transform_xml(const base::Json& item, std::string_view prefix);
// A DrawingML colour of "#rrggbb" (black when malformed) with its alpha.
std::string srgb_colour_xml(std::string_view colour, double alpha);

// The typeface the file names for a CSS font: the font itself, or "Arial",
// "Georgia" or "Courier New" for the platform's interface fonts, generic
// names and basic fonts. Not yet escaped.
std::string pptx_typeface(std::string_view name, bool monospace, bool basic_fonts);

// A chart's labels (an entry that is no text is empty) and series
// (name, values; a value that is no finite number is 0).
std::vector<std::string> chart_labels(const base::Json& chart);
std::vector<std::pair<std::string, std::vector<double>>> chart_series(const base::Json& chart);
// Numbers as the chart and its workbook write them: shortest, no exponent.
std::string chart_number(double value);
// "Sheet1!$B$2:$B$4".
std::string column_range(std::size_t column, std::size_t rows);
std::string column_letters(std::size_t column);
// The chart part, its embedded workbook and the slide's graphic frame.
[[nodiscard]] base::Result<std::string> write_chart(PptxPackage& package, std::int64_t id, const base::Json& item,
                                                    RelationshipList& slide_rels);
// The p:pic of a picture item, its media stored once per source.
[[nodiscard]] base::Result<std::string> write_picture(PptxPackage& package, std::int64_t id, const base::Json& item,
                                                      RelationshipList& slide_rels);
// The path when it names a file inside the deck folder, else
// "{path} is not a file of the deck".
[[nodiscard]] base::Result<std::string> deck_file_path(std::string_view path);
std::string write_shape(const base::Json& item, std::int64_t id);
std::string write_text_box(const base::Json& item, std::int64_t id, RelationshipList& rels, bool standard_fonts);
std::string paragraph_xml(const base::Json& paragraph, RelationshipList& rels, bool standard_fonts, double indent_unit);
std::string run_properties_xml(const base::Json& run, RelationshipList& rels, bool standard_fonts,
                               std::string_view element);
std::string write_table(const base::Json& item, std::int64_t id, RelationshipList& rels, bool standard_fonts);

// Slide n = place + 1 into the package: its part, relationships, notes
// slide, pictures and charts. An item that cannot be written is left out
// and said in `left_out` with what the page could not draw; a picture the
// page drew that does not decode fails it.
[[nodiscard]] base::Result<void> write_slide(PptxPackage& package, std::size_t place, const base::Json& slide);

// The theme part named `name` with the typeface for headings and body.
std::string theme_xml(std::string_view name, std::string_view typeface);
// The typeface of the deck: that of the runs holding the most text.
std::string main_typeface(const base::Json& measured, bool basic_fonts);
// The slide's side in EMU from the measured pixels, 1 to 56 inches.
std::int64_t slide_side(const base::Json& size, std::size_t index);

// A written file: its name (handed back unchanged), its bytes, and what
// the page showed that it does not hold, said for whoever asked for it.
struct PptxFile {
    std::string name;
    std::string bytes;
    std::vector<std::string> left_out;
};

[[nodiscard]] base::Result<PptxFile> write_pptx(std::string name, const std::filesystem::path& site,
                                                const base::Json& measured, bool basic_fonts);

}  // namespace slides
