#pragma once

// Colours, paragraph and run styles, and the inherited text levels of a
// PowerPoint file, read from DrawingML elements. Every reader gives what it
// can and leaves the rest unset; none fails.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slides/import/context.h"
#include "slides/import/xml.h"

namespace slides {

enum class Bullet { Bullet, Numbered, None };

// One paragraph level or one run; unset means "inherit from the next source".
struct LevelStyle {
    std::optional<double> size_pt;
    std::optional<Rgba> colour;
    std::optional<double> line_spacing;
    std::optional<double> space_after_pt;
    std::optional<std::string> font;
    std::optional<std::string> align;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    // Written in capitals whatever case the words were typed in.
    std::optional<bool> caps;
    std::optional<Bullet> bullet;
};

// Levels 1 to 9 at indexes 0 to 8.
using LevelStyles = std::array<LevelStyle, 9>;

std::optional<Rgba> parse_hex_colour(std::string_view text);
Rgba shift_luminance(const Rgba& colour, double factor, double offset);
// The colour the element's colour child gives, with its modifiers applied.
std::optional<Rgba> resolve_colour(const ThemeColours& theme, XmlNode fill);
std::string css_colour(const Rgba& colour);

LevelStyle read_run_style(XmlNode run_properties, const ImportContext& context);
LevelStyle read_paragraph_style(XmlNode paragraph_properties, const ImportContext& context);
// Every field the primary sets, the rest from the fallback.
LevelStyle merge_text_style(const LevelStyle& primary, const LevelStyle& fallback);

LevelStyles list_style_levels(XmlNode list_style, const ImportContext& context);
// The styles of the runs that carry text, in order.
std::vector<LevelStyle> text_run_styles(XmlNode paragraph, const ImportContext& context);

// The root's p:cSld/p:spTree.
XmlNode shape_tree(const pugi::xml_document& document);
LevelStyles master_text_style(const pugi::xml_document* master, const ImportContext& context,
                              std::string_view style_name);
std::string theme_typeface(XmlNode theme_elements, std::string_view font_name);

std::optional<Rgba> background_colour(const pugi::xml_document& document, const ThemeColours& theme);
std::string font_stack(std::string_view typeface);
XmlNode placeholder_of(XmlNode shape);
// The shape of a layout or master that a slide placeholder inherits from.
XmlNode placeholder_shape(const pugi::xml_document* document, std::string_view type,
                          std::optional<std::string_view> index);

}  // namespace slides
