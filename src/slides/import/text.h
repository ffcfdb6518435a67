#pragma once

// The texts of DrawingML text bodies and tables, their HTML, and the HTML
// escaping of the import.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "slides/import/rels.h"
#include "slides/import/styles.h"

namespace slides {

// Each character of the table replaced by its text, the rest kept.
std::string replace_characters(std::string_view text, std::initializer_list<std::pair<char, std::string_view>> table);
std::string escape_text(std::string_view text);
// For a value between double quotes.
std::string escape_attribute(std::string_view text);

// One text for every a:p, empty ones included.
std::vector<std::string> paragraph_texts(XmlNode text_body);
// The texts of the paragraphs that hold more than white space.
std::vector<std::string> paragraph_text(XmlNode text_body);
std::vector<double> grid_column_widths(XmlNode table_grid);
// paragraph_text, escaped.
std::vector<std::string> cell_paragraph_texts(XmlNode text_body);
// "label (count)" for every entry, in the tally's order.
std::vector<std::string> tally_labels(const std::map<std::string, std::uint64_t>& tally);

// The paragraphs of one text body as HTML with inline styles; `inherited`
// in priority order. A paragraph whose words hold a run of spaces or a tab
// keeps them as written (`white-space:pre-wrap`, or `pre` in a box that
// does not wrap).
std::string text_body_html(const ImportContext& context, XmlNode text_body, const std::vector<LevelStyles>& inherited,
                           const Relationships& rels, bool wraps = true);

}  // namespace slides
