#pragma once

// The shapes of a slide, layout or master as absolutely placed HTML: text
// boxes, named shapes, lines, pictures (written into the deck's media
// folder), tables, charts and groups. Nothing here fails: what cannot be
// placed is dropped, what cannot be shown is counted in the context's tally.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slides/import/context.h"
#include "slides/import/rels.h"
#include "slides/import/styles.h"

namespace slides {

// Maps a group's child coordinates to slide EMU, or to the box of the
// nearest turned or flipped group around them, which holds them as its
// own children; `mirror_x`/`mirror_y` are then that box's width or height
// when it is flipped that way, the children's places mirrored within it.
struct GroupTransform {
    double scale_x = 1;
    double scale_y = 1;
    double offset_x = 0;
    double offset_y = 0;
    double mirror_x = 0;
    double mirror_y = 0;
    bool flip_x = false;
    bool flip_y = false;
};

// A box in slide pixels.
struct Placement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double rotation = 0;
    bool flip_h = false;
    bool flip_v = false;
};

// What one slide's shapes inherit.
struct SlideStyles {
    LevelStyles title_levels{};
    LevelStyles body_levels{};
    LevelStyles other_levels{};
    LevelStyles default_levels{};
    const pugi::xml_document* layout = nullptr;
    const pugi::xml_document* master = nullptr;
};

inline constexpr std::string_view left_out_pictures = "pictures in a format a web page does not show (EMF, WMF, TIFF)";
inline constexpr std::string_view left_out_objects = "diagrams and embedded objects (SmartArt, video, equations)";
inline constexpr std::string_view left_out_outlines =
    "outlines of pictures other than rectangles, rounded rectangles, "
    "ellipses, triangles and diamonds (drawn as rectangles)";
inline constexpr std::string_view left_out_tiles = "tiled picture fills (drawn stretched)";
// A shape's style naming a fill or line its theme does not hold (no theme,
// or no entry at that place): drawn in the style's colour alone.
inline constexpr std::string_view left_out_style_entries = "shape styles the theme does not hold (drawn plain)";
inline constexpr std::string_view left_out_unsaved_pictures = "pictures that could not be saved in media/";

// `element` is the shape's p:spPr (or a graphic frame); `inherited` the
// matching placeholder shapes of the layout and master, in that order.
std::optional<Placement> read_placement(double px_per_emu, XmlNode element, const GroupTransform& transform,
                                        const std::vector<XmlNode>& inherited);
std::string placement_css(const Placement& placement);

// Appends the HTML of one element of a shape tree (and a group's children).
void write_shape(ImportContext& context, XmlNode element, const GroupTransform& transform, const SlideStyles& styles,
                 const Relationships& rels, std::string& html);

// The media path a picture part became, or none when it was left out.
std::optional<std::string> import_picture(ImportContext& context, std::string part_name);

// Tests force two pictures onto one name through this; null restores the
// hash of the bytes.
using PictureHash = std::uint32_t (*)(std::string_view bytes);
void set_picture_hash_for_testing(PictureHash hash);

}  // namespace slides
