#include "slides/import/shapes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "artifacts/manifest.h"
#include "base/log.h"
#include "base/utf8.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/fd_io.h"
#include "platform/path_facts.h"
#include "platform/root.h"
#include "slides/deck_files.h"
#include "slides/import/chart.h"
#include "slides/import/error.h"
#include "slides/import/text.h"

namespace slides {

namespace {

std::atomic<PictureHash> g_picture_hash{nullptr};

std::uint32_t picture_hash(std::string_view bytes) {
    if (const PictureHash hook = g_picture_hash.load()) return hook(bytes);
    return static_cast<std::uint32_t>(fnv1a(bytes) & 0xFFFFFFFFu);
}

std::string pixels(double value) {
    std::string out = fmt::format("{:.0f}", value);
    return out == "-0" ? std::string("0") : out;
}

bool is_web_picture(std::string_view extension) {
    for (std::string_view known : {"png", "jpg", "jpeg", "gif", "svg", "bmp", "webp"})
        if (extension == known) return true;
    return false;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether the entry `name` of the opened folder is a file holding exactly
// these bytes; a file of another size is not read.
bool file_holds(int folder, const std::string& name, std::string_view bytes) {
    auto file = platform::open_file_in_folder(folder, name.c_str());
    if (!file || file->size() != bytes.size()) return false;
    auto content = file->read_all(bytes.size());
    return content && *content == bytes;
}

// The name under which these bytes are, or will be, in the media folder
// (opened). Names come from a 32-bit hash, so a file of that name may hold
// another picture (or one an agent left there): then the next free name is
// taken.
std::optional<std::string> media_path_for(int media, std::string_view bytes, std::string_view extension, bool& exists) {
    const std::string stem = fmt::format("picture-{:08x}", picture_hash(bytes));
    constexpr int tries = 1000;
    for (int n = 1; n <= tries; ++n) {
        const std::string name =
            n == 1 ? fmt::format("{}.{}", stem, extension) : fmt::format("{}-{}.{}", stem, n, extension);
        const auto status = platform::entry_facts(media, name.c_str());
        if (!status) {
            exists = false;
            return "media/" + name;
        }
        if (S_ISREG(status->st_mode) && file_holds(media, name, bytes)) {
            exists = true;
            return "media/" + name;
        }
    }
    return std::nullopt;
}

XmlNode a_xfrm_or_p(XmlNode element) {
    if (const XmlNode found = child_element(element, ns::a, "xfrm")) return found;
    return child_element(element, ns::p, "xfrm");
}

std::optional<Placement> placement_from(double px_per_emu, XmlNode xfrm, const GroupTransform& t) {
    const XmlNode off = child_element(xfrm, ns::a, "off");
    const XmlNode ext = child_element(xfrm, ns::a, "ext");
    if (!off || !ext) return std::nullopt;
    const auto x = number_attribute(off, "x");
    const auto y = number_attribute(off, "y");
    const auto cx = number_attribute(ext, "cx");
    const auto cy = number_attribute(ext, "cy");
    if (!x || !y || !cx || !cy) return std::nullopt;
    Placement placement;
    placement.rotation = number_attribute(xfrm, "rot").value_or(0) / 60000;
    placement.flip_h = attribute(xfrm, "flipH") == std::optional<std::string_view>("1");
    placement.flip_v = attribute(xfrm, "flipV") == std::optional<std::string_view>("1");
    placement.x = (t.offset_x + *x * t.scale_x) * px_per_emu;
    placement.y = (t.offset_y + *y * t.scale_y) * px_per_emu;
    placement.width = t.scale_x * *cx * px_per_emu;
    placement.height = t.scale_y * *cy * px_per_emu;
    // In a flipped group a box lands mirrored, turned the other way and
    // flipped itself; its words stay readable, as an office suite draws them.
    if (t.flip_x) {
        placement.x = t.mirror_x * px_per_emu - placement.x - placement.width;
        placement.rotation = -placement.rotation;
        placement.flip_h = !placement.flip_h;
    }
    if (t.flip_y) {
        placement.y = t.mirror_y * px_per_emu - placement.y - placement.height;
        placement.rotation = -placement.rotation;
        placement.flip_v = !placement.flip_v;
    }
    return placement;
}

std::optional<Rgba> fill_colour(const ImportContext& context, XmlNode properties) {
    if (const auto solid = resolve_colour(context.theme_colours, child_element(properties, ns::a, "solidFill")))
        return solid;
    const XmlNode gradient = child_element(properties, ns::a, "gradFill");
    return resolve_colour(context.theme_colours, child_element(child_element(gradient, ns::a, "gsLst"), ns::a, "gs"));
}

// Whether a shape's own properties say its fill, any fill or none.
bool has_own_fill(XmlNode properties) {
    for (std::string_view name : {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"})
        if (child_element(properties, ns::a, name)) return true;
    return false;
}

// What a shape's `<p:style>` reference (`fillRef`, `lnRef`) names in its
// theme's format scheme: the entry at its index (fills from 1001 on are the
// ground fills) and the colour it gives for the theme's `phClr`. `none` for
// index 0; `entry` empty where the theme holds none at that place.
struct StyleReference {
    bool none = false;
    XmlNode entry;
    std::optional<Rgba> colour;
    // The colours with the reference's as `phClr`.
    ThemeColours colours;
};

std::optional<StyleReference> style_reference(const ImportContext& context, XmlNode shape, std::string_view ref_name,
                                              std::string_view list_name, std::string_view ground_list_name) {
    const XmlNode ref = child_element(child_element(shape, ns::p, "style"), ns::a, ref_name);
    if (!ref) return std::nullopt;
    StyleReference out;
    const auto index = number_attribute(ref, "idx");
    if (!index || *index < 1) {
        out.none = true;
        return out;
    }
    out.colour = resolve_colour(context.theme_colours, ref);
    out.colours = context.theme_colours;
    if (out.colour) out.colours.insert_or_assign("phClr", *out.colour);
    if (!context.theme) return out;
    const XmlNode scheme = child_element(
        child_element(child_element(root_element(*context.theme), ns::a, "themeElements"), ns::a, "fmtScheme"), ns::a,
        *index >= 1001 && !ground_list_name.empty() ? ground_list_name : list_name);
    double place = *index >= 1001 && !ground_list_name.empty() ? *index - 1001 : *index - 1;
    for (XmlNode entry = first_child_element(scheme); entry; entry = next_element(entry), --place)
        if (place < 0.5) {
            out.entry = entry;
            break;
        }
    return out;
}

// A fill element's colour: a solid fill's, a gradient's first stop's.
std::optional<Rgba> fill_element_colour(const ThemeColours& colours, XmlNode fill) {
    if (is_element(fill, ns::a, "solidFill")) return resolve_colour(colours, fill);
    if (is_element(fill, ns::a, "gradFill"))
        return resolve_colour(colours, child_element(child_element(fill, ns::a, "gsLst"), ns::a, "gs"));
    return std::nullopt;
}

// A shape's fill: its own, else what its style names in the theme (none
// where that is no fill, the style's colour where the theme's fill is a
// pattern or picture, or where the theme holds no entry, which is said).
std::optional<Rgba> shape_fill(ImportContext& context, XmlNode shape, XmlNode properties) {
    if (has_own_fill(properties)) return fill_colour(context, properties);
    const auto ref = style_reference(context, shape, "fillRef", "fillStyleLst", "bgFillStyleLst");
    if (!ref || ref->none) return std::nullopt;
    if (!ref->entry) {
        context.note_left_out(left_out_style_entries);
        return ref->colour;
    }
    if (is_element(ref->entry, ns::a, "noFill")) return std::nullopt;
    if (const auto colour = fill_element_colour(ref->colours, ref->entry)) return colour;
    return ref->colour;
}

// A shape's outline colour and width: its own line's where it says them,
// else what its style names in the theme.
struct ShapeLine {
    std::optional<Rgba> colour;
    std::optional<double> width_emu;
};

ShapeLine shape_line(ImportContext& context, XmlNode shape, XmlNode properties) {
    const XmlNode ln = child_element(properties, ns::a, "ln");
    ShapeLine out{resolve_colour(context.theme_colours, child_element(ln, ns::a, "solidFill")),
                  number_attribute(ln, "w")};
    const bool own = child_element(ln, ns::a, "noFill") || child_element(ln, ns::a, "solidFill") ||
                     child_element(ln, ns::a, "gradFill") || child_element(ln, ns::a, "pattFill");
    if (own) return out;
    const auto ref = style_reference(context, shape, "lnRef", "lnStyleLst", "");
    if (!ref || ref->none) return out;
    if (!ref->entry) {
        context.note_left_out(left_out_style_entries);
        out.colour = ref->colour;
        return out;
    }
    if (!out.width_emu) out.width_emu = number_attribute(ref->entry, "w");
    if (child_element(ref->entry, ns::a, "noFill")) return out;
    out.colour = resolve_colour(ref->colours, child_element(ref->entry, ns::a, "solidFill"));
    if (!out.colour) out.colour = ref->colour;
    return out;
}

// The words' colour a shape's style gives (`fontRef`), where it gives one.
std::optional<Rgba> style_font_colour(const ImportContext& context, XmlNode shape) {
    return resolve_colour(context.theme_colours, child_element(child_element(shape, ns::p, "style"), ns::a, "fontRef"));
}

bool has_visible_text(XmlNode text_body) {
    bool found = false;
    for_each_descendant(text_body, [&](XmlNode node) {
        if (!is_element(node, ns::a, "t")) return true;
        const std::string_view text = first_child_text(node).value_or("");
        for (const char c : text)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') found = true;
        return !found;
    });
    return found;
}

// An attribute of the text body's properties, from the shape or else the
// placeholders it inherits from.
std::optional<std::string_view> body_property(XmlNode shape, XmlNode layout_shape, XmlNode master_shape,
                                              const char* name) {
    for (const XmlNode source : {shape, layout_shape, master_shape})
        if (source)
            if (const auto value =
                    attribute(child_element(child_element(source, ns::p, "txBody"), ns::a, "bodyPr"), name))
                return value;
    return std::nullopt;
}

// The corner radius of a rounded rectangle, from its adjustment (a share of
// the shorter side, 16667 of 100000 unless the file says).
std::string rounded_corner_css(XmlNode geometry, const Placement& placement) {
    double adjust = 16667;
    if (const XmlNode guide = child_element(child_element(geometry, ns::a, "avLst"), ns::a, "gd")) {
        const std::string_view formula = attribute(guide, "fmla").value_or("");
        if (formula.starts_with("val "))
            if (const auto value = parse_number(formula.substr(4))) adjust = *value;
    }
    return fmt::format("border-radius:{}px", pixels(std::min(placement.width, placement.height) * adjust / 100000));
}

// A turn between -180 and 180 degrees, as a reader of the page expects it.
double turn_degrees(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    degrees = std::fmod(degrees, 360.0);
    if (degrees > 180) degrees -= 360;
    if (degrees <= -180) degrees += 360;
    return degrees;
}

bool has_arrow(XmlNode ln, const char* end) {
    const XmlNode found = child_element(ln, ns::a, end);
    return found && attribute(found, "type").value_or("none") != "none";
}

// What an outline the page has no shape for is called where the answer
// says it was drawn as a box: its family, or its own name.
std::string box_noun(std::string_view preset) {
    const auto has = [&](std::string_view part) { return preset.find(part) != std::string_view::npos; };
    if (preset.starts_with("star")) return "star";
    if (has("Callout") || preset.starts_with("callout")) return "callout";
    if (has("Arrow") || preset == "chevron" || preset == "homePlate") return "arrow";
    if (preset == "flowChartDecision") return "diamond";
    if (has("agon")) return "polygon";
    if (preset == "heart" || preset == "cloud" || preset == "sun" || preset == "moon" || preset == "donut" ||
        preset == "plus" || preset == "parallelogram" || preset == "trapezoid" || preset == "wave")
        return std::string(preset);
    return fmt::format("“{}” shape", preset);
}

std::string_view shape_name(std::string_view preset) {
    if (preset == "ellipse") return "ellipse";
    if (preset == "diamond") return "diamond";
    if (preset == "triangle") return "triangle";
    if (preset == "roundRect") return "rounded";
    if (preset == "upArrow") return "arrow-up";
    if (preset == "downArrow") return "arrow-down";
    if (preset == "leftArrow") return "arrow-left";
    if (preset == "rightArrow") return "arrow-right";
    return {};
}

// What a picture's fill cuts from each side of the picture (its source
// rectangle), in shares of it. A share below nothing (a margin around the
// picture) counts as none.
struct SourceCut {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool any() const { return left + top + right + bottom > 0.0005; }
};

SourceCut source_cut(XmlNode fill) {
    const XmlNode rect = child_element(fill, ns::a, "srcRect");
    const auto share = [&](const char* name) {
        return std::clamp(number_attribute(rect, name).value_or(0) / 100000, 0.0, 0.95);
    };
    const SourceCut cut{share("l"), share("t"), share("r"), share("b")};
    if (cut.left + cut.right > 0.95 || cut.top + cut.bottom > 0.95) return {};
    return cut;
}

std::string percent(double share) {
    std::string out = fmt::format("{:.2f}", share * 100);
    while (out.ends_with('0')) out.pop_back();
    if (out.ends_with('.')) out.pop_back();
    return out == "0" || out == "-0" ? std::string("0") : out + "%";
}

// The corners of the plain polygons a picture can be clipped to, in shares
// of its box.
using Corners = std::vector<std::pair<double, double>>;
const Corners* picture_polygon(std::string_view preset) {
    static const std::pair<std::string_view, Corners> polygons[] = {
        {"triangle", {{0.5, 0}, {1, 1}, {0, 1}}},
        {"rtTriangle", {{0, 0}, {1, 1}, {0, 1}}},
        {"diamond", {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}},
    };
    for (const auto& [name, corners] : polygons)
        if (preset == name) return &corners;
    return nullptr;
}

std::string polygon_css(const Corners& corners, const SourceCut& cut) {
    std::string css = "polygon(";
    const double across = 1 - cut.left - cut.right;
    const double down = 1 - cut.top - cut.bottom;
    for (std::size_t i = 0; i < corners.size(); ++i)
        css += fmt::format("{}{} {}", i ? "," : "", percent(cut.left + corners[i].first * across),
                           percent(cut.top + corners[i].second * down));
    return css + ")";
}

// The outline of a picture as CSS: corners for the rounded ones, a clip for
// the few plain polygons; any other outline is drawn as its box, and said.
// A picture cut by its source rectangle is placed whole with the cut as its
// crop, as the editor crops: the inset of its clip, or for a polygon the
// polygon where it shows, the crop kept in `--crop`.
std::string picture_outline_css(ImportContext& context, XmlNode properties, const Placement& placement,
                                const SourceCut& cut) {
    const std::string crop =
        fmt::format("{} {} {} {}", percent(cut.top), percent(cut.right), percent(cut.bottom), percent(cut.left));
    const auto inset = [&](std::string_view corners) {
        if (!cut.any()) return std::string(corners);
        return fmt::format("border-radius:0;clip-path:inset({}{}{})", crop,
                           corners == "border-radius:0" ? "" : " round ",
                           corners == "border-radius:0" ? std::string_view() : corners.substr(14));
    };
    const XmlNode geometry = child_element(properties, ns::a, "prstGeom");
    if (!geometry) {
        if (child_element(properties, ns::a, "custGeom")) context.note_left_out(left_out_outlines);
        return inset("border-radius:0");
    }
    const std::string_view preset = attribute(geometry, "prst").value_or("rect");
    if (preset == "rect") return inset("border-radius:0");
    if (preset == "roundRect") return inset(rounded_corner_css(geometry, placement));
    if (preset == "ellipse") return inset("border-radius:50%");
    if (const Corners* corners = picture_polygon(preset)) {
        const std::string shown = polygon_css(*corners, cut);
        if (!cut.any()) return "border-radius:0;clip-path:" + shown;
        return fmt::format("border-radius:0;clip-path:{0};--outline:{0};--crop:{1}", shown, crop);
    }
    context.note_left_out(left_out_outlines);
    return inset("border-radius:0");
}

// A picture placed in its box: `fill` is the blip fill (a picture's own or a
// shape's), `properties` the shape properties with its outline. Answers
// whether it was placed. A flipped picture is drawn mirrored, as the file
// draws it (a turn comes after the flip).
bool write_picture(ImportContext& context, XmlNode fill, XmlNode properties, XmlNode names, const Placement& placement,
                   std::string_view fit, const Relationships& rels, std::string& html) {
    const XmlNode blip = child_element(fill, ns::a, "blip");
    const auto embed = ns_attribute(blip, ns::r, "embed");
    if (!embed) return false;
    const auto rel = rels.find(std::string(*embed));
    if (rel == rels.end()) {
        context.note_missing("picture");
        return false;
    }
    const auto path = import_picture(context, rel->second.target);
    if (!path) return false;
    if (child_element(fill, ns::a, "tile")) context.note_left_out(left_out_tiles);
    const std::string alt = escape_attribute(attribute(names, "descr").value_or(""));
    ++context.state.pictures;
    const std::string id = context.next_element_id();
    std::string outline;
    const XmlNode ln = child_element(properties, ns::a, "ln");
    if (const auto colour = resolve_colour(context.theme_colours, child_element(ln, ns::a, "solidFill")))
        outline =
            fmt::format(";border:{}px solid {};box-sizing:border-box",
                        pixels(std::max(number_attribute(ln, "w").value_or(12700) * context.state.px_per_emu, 1.0)),
                        css_colour(*colour));
    const SourceCut cut = source_cut(fill);
    Placement whole = placement;
    if (cut.any()) {
        // The whole picture's middle, from the middle of what shows, along
        // the picture's own axes (mirrored where it is flipped, then turned).
        whole.width = placement.width / (1 - cut.left - cut.right);
        whole.height = placement.height / (1 - cut.top - cut.bottom);
        double dx = (cut.left - cut.right) / 2 * whole.width;
        double dy = (cut.top - cut.bottom) / 2 * whole.height;
        if (placement.flip_h) dx = -dx;
        if (placement.flip_v) dy = -dy;
        const double turn = placement.rotation * std::numbers::pi / 180;
        const double cx = placement.x + placement.width / 2 - (dx * std::cos(turn) - dy * std::sin(turn));
        const double cy = placement.y + placement.height / 2 - (dx * std::sin(turn) + dy * std::cos(turn));
        whole.x = cx - whole.width / 2;
        whole.y = cy - whole.height / 2;
        // What shows is stretched over its box as the file stretches it.
        fit = "fill";
    }
    std::string place = placement_css(whole);
    if (whole.flip_h || whole.flip_v) {
        const std::string flip = whole.flip_h && whole.flip_v ? "scale(-1,-1)"
                                 : whole.flip_h               ? "scaleX(-1)"
                                                              : "scaleY(-1)";
        if (place.find(";transform:") != std::string::npos)
            place += " " + flip;
        else
            place += ";transform:" + flip;
    }
    html += fmt::format("  <img data-id=\"{}\" src=\"{}\" alt=\"{}\" style=\"{};object-fit:{};{}{}\">\n", id, *path,
                        alt, place, fit, picture_outline_css(context, properties, placement, cut), outline);
    return true;
}

void convert_shape(ImportContext& context, XmlNode shape, const GroupTransform& transform, const SlideStyles& styles,
                   const Relationships& rels, std::string& html) {
    const XmlNode properties = child_element(shape, ns::p, "spPr");
    const XmlNode ph = placeholder_of(shape);
    const std::string_view type = ph ? attribute(ph, "type").value_or("") : std::string_view();
    if (type == "sldNum" || type == "ftr" || type == "hdr" || type == "dt") return;
    XmlNode layout_shape;
    XmlNode master_shape;
    if (ph) {
        const auto index = attribute(ph, "idx");
        layout_shape = placeholder_shape(styles.layout, type, index);
        master_shape = placeholder_shape(styles.master, type, index);
    }
    const auto placement =
        read_placement(context.state.px_per_emu, properties, transform, {layout_shape, master_shape});
    if (!placement) return;
    const XmlNode text_body = child_element(shape, ns::p, "txBody");
    const bool text = text_body && has_visible_text(text_body);
    // A shape's style (how an office suite writes an inserted shape) gives
    // the fill and line its own properties leave unsaid.
    const auto fill = shape_fill(context, shape, properties);
    const XmlNode ln = child_element(properties, ns::a, "ln");
    const ShapeLine drawn_line = shape_line(context, shape, properties);
    const auto outline = drawn_line.colour;
    const double line_width = std::max(drawn_line.width_emu.value_or(12700) * context.state.px_per_emu, 1.0);
    const XmlNode geometry = child_element(properties, ns::a, "prstGeom");
    const std::string_view preset = attribute(geometry, "prst").value_or("rect");

    if (is_element(shape, ns::p, "cxnSp") || preset == "straightConnector1" || preset == "line") {
        if (!outline) return;
        const Placement& p = *placement;
        const double length = std::hypot(p.width, p.height);
        const double dy = p.flip_v ? -p.height : p.height;
        const double dx = p.flip_h ? -p.width : p.width;
        // A line whose only arrow is at its start is written from its end,
        // so that the arrow the page draws at the end points the same way.
        const bool tail = has_arrow(ln, "tailEnd");
        const bool head = has_arrow(ln, "headEnd");
        const double angle = std::atan2(dy, dx) * 180 / std::numbers::pi + p.rotation + (head && !tail ? 180 : 0);
        // The page turns a line about its start (the middle of its left
        // side); the line's middle stays at the middle of the file's box.
        const double turn = angle * std::numbers::pi / 180;
        const double left = p.x + p.width * 0.5 - length * 0.5 * std::cos(turn);
        const double top = p.y + p.height * 0.5 - length * 0.5 * std::sin(turn) - line_width * 0.5;
        const std::string id = context.next_element_id();
        html += fmt::format(
            "  <div data-id=\"{}\" data-shape=\"{}\" "
            "style=\"position:absolute;left:{}px;top:{}px;width:{}px;height:{}px;"
            "background:{};transform:rotate({:.1f}deg)\"></div>\n",
            id, head || tail ? "connector" : "line", pixels(left), pixels(top), pixels(length), pixels(line_width),
            css_colour(*outline), turn_degrees(angle));
        return;
    }
    // A shape filled with a picture (how a picture with rounded corners or
    // a picture fill is kept) is that picture in the shape's outline, with
    // its words in a box of their own above it.
    std::optional<Rgba> line = outline;
    std::string_view name = shape_name(preset);
    bool pictured = false;
    if (const XmlNode picture_fill = child_element(properties, ns::a, "blipFill")) {
        const XmlNode names = child_element(child_element(shape, ns::p, "nvSpPr"), ns::p, "cNvPr");
        if (write_picture(context, picture_fill, properties, names, *placement, "fill", rels, html)) {
            if (!text) return;
            line.reset();
            name = {};
            pictured = true;
        }
    }
    if (!line && !fill && !text) return;
    // The picture's outline was said with the picture; a plain box drawn
    // for any other outline that shows (filled or drawn round) is said here.
    if (name.empty() && !pictured && (line || fill)) {
        if (!geometry && child_element(properties, ns::a, "custGeom"))
            context.note_drawn_as_box("freeform");
        else if (preset != "rect" && preset != "flowChartProcess")
            context.note_drawn_as_box(box_noun(preset));
    }
    Placement box = *placement;
    // A box flipped upside down (itself or by its group) is drawn so, its
    // words too, as the file draws it: for an outline that looks alike
    // mirrored across, that is the box turned half round.
    const bool alike = name.empty() || name == "rect" || name == "rounded" || name == "ellipse" || name == "diamond" ||
                       name == "triangle" || name == "arrow-up" || name == "arrow-down";
    const bool pointed = name == "triangle" || name == "arrow-up" || name == "arrow-down";
    if (box.flip_v && alike && (text || pointed)) box.rotation += 180;
    std::string style = placement_css(box);
    if (name == "rounded") style += ";" + rounded_corner_css(geometry, *placement);
    if (fill)
        style += fmt::format(";background:{}", css_colour(*fill));
    else if (line || !name.empty())
        style += ";background:transparent";
    if (line) style += fmt::format(";border:{}px solid {}", pixels(line_width), css_colour(*line));
    const bool wraps =
        body_property(shape, layout_shape, master_shape, "wrap") != std::optional<std::string_view>("none");
    if (!wraps) style += ";white-space:nowrap";

    const std::optional<std::string_view> anchor = body_property(shape, layout_shape, master_shape, "anchor");
    const std::string_view justify = anchor == std::optional<std::string_view>("ctr") ? "center"
                                     : anchor == std::optional<std::string_view>("b") ? "flex-end"
                                                                                      : "flex-start";
    std::string text_html;
    if (text) {
        std::vector<LevelStyles> inherited;
        for (XmlNode source : {layout_shape, master_shape})
            if (source)
                inherited.push_back(list_style_levels(
                    child_element(child_element(source, ns::p, "txBody"), ns::a, "lstStyle"), context));
        if (!ph)
            inherited.push_back(styles.other_levels);
        else if (type == "title" || type == "ctrTitle")
            inherited.push_back(styles.title_levels);
        else
            inherited.push_back(styles.body_levels);
        inherited.push_back(styles.default_levels);
        // The style's words' colour stands over what the layout and master
        // give, below what the shape's own lists and runs say.
        if (const auto colour = style_font_colour(context, shape)) {
            LevelStyles own;
            for (LevelStyle& level : own) level.colour = *colour;
            inherited.insert(inherited.begin(), own);
        }
        text_html = text_body_html(context, text_body, inherited, rels, wraps);
    }
    const std::string id = context.next_element_id();
    if (name.empty() || (!fill && !line)) {
        const XmlNode body = child_element(text_body, ns::a, "bodyPr");
        const double px = context.state.px_per_emu;
        html += fmt::format(
            "  <div data-id=\"{}\" style=\"{};display:flex;flex-direction:column;justify-content:{};padding:{}px {}px "
            "{}px {}px\">{}</div>\n",
            id, style, justify, pixels(number_attribute(body, "tIns").value_or(45720) * px),
            pixels(number_attribute(body, "rIns").value_or(91440) * px),
            pixels(number_attribute(body, "bIns").value_or(45720) * px),
            pixels(number_attribute(body, "lIns").value_or(91440) * px), text_html);
        return;
    }
    std::string alignment =
        text_html.empty()
            ? std::string()
            : fmt::format(";flex-direction:column;align-items:stretch;justify-content:{};text-align:left", justify);
    // The page lays a triangle's or a diamond's words in the outline's text
    // area, a grid's middle column, placed down it as the file anchors them.
    if (!text_html.empty() && (name == "triangle" || name == "diamond"))
        alignment += fmt::format(";align-content:{}", justify == "center"     ? "center"
                                                      : justify == "flex-end" ? "end"
                                                                              : "start");
    html += fmt::format("  <div data-id=\"{}\" data-shape=\"{}\" style=\"{}{}\">{}</div>\n", id, name, style, alignment,
                        text_html);
}

void convert_picture(ImportContext& context, XmlNode picture, const GroupTransform& transform,
                     const Relationships& rels, std::string& html) {
    const XmlNode properties = child_element(picture, ns::p, "spPr");
    const auto placement = read_placement(context.state.px_per_emu, properties, transform, {});
    if (!placement) return;
    const XmlNode names = child_element(child_element(picture, ns::p, "nvPicPr"), ns::p, "cNvPr");
    write_picture(context, child_element(picture, ns::p, "blipFill"), properties, names, *placement, "cover", rels,
                  html);
}

std::string table_html(ImportContext& context, XmlNode table, const Placement& placement) {
    ++context.state.tables;
    const std::string id = context.next_element_id();
    std::string out =
        fmt::format("  <table data-id=\"{}\" style=\"{};height:auto\"><colgroup>", id, placement_css(placement));
    const std::vector<double> widths = grid_column_widths(child_element(table, ns::a, "tblGrid"));
    double total = 0;
    for (const double w : widths) total += w;
    total = std::max(total, 1.0);
    for (const double w : widths) out += fmt::format("<col style=\"width:{:.1f}%\">", w / total * 100);
    out += "</colgroup>";
    const bool header =
        attribute(child_element(table, ns::a, "tblPr"), "firstRow") == std::optional<std::string_view>("1");
    bool first_row = true;
    for (XmlNode row = first_child_element(table); row; row = next_element(row)) {
        if (!is_element(row, ns::a, "tr")) continue;
        const std::string_view tag = first_row && header ? "th" : "td";
        first_row = false;
        out += "<tr>";
        for (XmlNode cell = first_child_element(row); cell; cell = next_element(cell)) {
            if (!is_element(cell, ns::a, "tc")) continue;
            if (attribute(cell, "hMerge") == std::optional<std::string_view>("1") ||
                attribute(cell, "vMerge") == std::optional<std::string_view>("1"))
                continue;
            std::string attributes;
            if (const auto span = attribute(cell, "gridSpan"); span && *span != "1")
                attributes += fmt::format(" colspan=\"{}\"", escape_attribute(*span));
            if (const auto span = attribute(cell, "rowSpan"); span && *span != "1")
                attributes += fmt::format(" rowspan=\"{}\"", escape_attribute(*span));
            std::string style;
            const XmlNode cell_properties = child_element(cell, ns::a, "tcPr");
            if (const auto background =
                    resolve_colour(context.theme_colours, child_element(cell_properties, ns::a, "solidFill")))
                style += fmt::format("background:{};", css_colour(*background));
            // The rules the cell draws; a side without one is left to the
            // imported slides' rule, which draws none.
            for (const auto& [element, side] :
                 {std::pair{"lnT", "top"}, {"lnR", "right"}, {"lnB", "bottom"}, {"lnL", "left"}}) {
                const XmlNode line = child_element(cell_properties, ns::a, element);
                const auto colour = resolve_colour(context.theme_colours, child_element(line, ns::a, "solidFill"));
                const double width = number_attribute(line, "w").value_or(12700) * context.state.px_per_emu;
                if (colour && width > 0)
                    style += fmt::format("border-{}:{}px solid {};", side, pixels(std::max(width, 1.0)),
                                         css_colour(*colour));
            }
            XmlNode run_properties;
            for_each_descendant(cell, [&](XmlNode node) {
                if (!is_element(node, ns::a, "rPr")) return true;
                run_properties = node;
                return false;
            });
            if (run_properties) {
                const LevelStyle run = read_run_style(run_properties, context);
                if (run.colour) style += fmt::format("color:{};", css_colour(*run.colour));
                if (run.size_pt)
                    style += fmt::format("font-size:{}px;", pixels(*run.size_pt * context.state.px_per_pt));
                if (run.bold) style += fmt::format("font-weight:{};", *run.bold ? 700 : 400);
                if (run.caps == true) style += "text-transform:uppercase;";
            }
            while (style.ends_with(';')) style.pop_back();
            if (!style.empty()) attributes += fmt::format(" style=\"{}\"", style);
            std::string content;
            for (const std::string& text : cell_paragraph_texts(child_element(cell, ns::a, "txBody"))) {
                if (!content.empty()) content += "<br>";
                content += text;
            }
            out += fmt::format("<{}{}>{}</{}>", tag, attributes, content, tag);
        }
        out += "</tr>";
    }
    out += "</table>\n";
    return out;
}

// For a value between single quotes.
std::string single_quoted_json(const base::Json& record) {
    return replace_characters(base::to_json_text(record), {{'&', "&amp;"}, {'\'', "&#39;"}, {'<', "&lt;"}});
}

void convert_graphic_frame(ImportContext& context, XmlNode frame, const GroupTransform& transform,
                           const Relationships& rels, std::string& html) {
    const auto placement = read_placement(context.state.px_per_emu, frame, transform, {});
    if (!placement) return;
    const XmlNode data = child_element(child_element(frame, ns::a, "graphic"), ns::a, "graphicData");
    if (!data) return;
    if (const XmlNode table = child_element(data, ns::a, "tbl")) {
        html += table_html(context, table, *placement);
        return;
    }
    std::optional<base::Json> record;
    if (const XmlNode chart = child_element(data, ns::c, "chart"))
        if (const auto id = ns_attribute(chart, ns::r, "id"))
            if (const auto rel = rels.find(std::string(*id)); rel != rels.end())
                if (const auto part = context.state.parts->find(rel->second.target);
                    part != context.state.parts->end() && base::is_valid_utf8(part->second))
                    record = read_chart(part->second);
    if (!record) {
        context.note_left_out(left_out_objects);
        return;
    }
    ++context.state.charts;
    const std::string id = context.next_element_id();
    html += fmt::format("  <figure data-id=\"{}\" data-chart='{}' style=\"{};margin:0\"></figure>\n", id,
                        single_quoted_json(*record), placement_css(*placement));
}

// A group's children map into its box like any shape's place; a group that
// is turned or flipped becomes a box of its own, turned as the file says,
// that holds its children, so that the page, its measurement and the
// exports turn them about the group's middle.
void walk_group(ImportContext& context, XmlNode group, const GroupTransform& parent, const SlideStyles& styles,
                const Relationships& rels, std::string& html) {
    GroupTransform children = parent;
    const XmlNode xfrm = child_element(child_element(group, ns::p, "grpSpPr"), ns::a, "xfrm");
    const auto box = placement_from(context.state.px_per_emu, xfrm, parent);
    const XmlNode off = child_element(xfrm, ns::a, "off");
    const XmlNode ext = child_element(xfrm, ns::a, "ext");
    const XmlNode ch_off = child_element(xfrm, ns::a, "chOff");
    const XmlNode ch_ext = child_element(xfrm, ns::a, "chExt");
    const auto x = number_attribute(off, "x"), y = number_attribute(off, "y");
    const auto cx = number_attribute(ext, "cx"), cy = number_attribute(ext, "cy");
    const auto chx = number_attribute(ch_off, "x"), chy = number_attribute(ch_off, "y");
    const auto chcx = number_attribute(ch_ext, "cx"), chcy = number_attribute(ch_ext, "cy");
    if (off && ext && ch_off && ch_ext && x && y && cx && cy && chx && chy && chcx && chcy) {
        const double sx = *cx / std::max(*chcx, 1.0);
        const double sy = *cy / std::max(*chcy, 1.0);
        children.scale_x = parent.scale_x * sx;
        children.scale_y = parent.scale_y * sy;
        children.offset_x = parent.offset_x + parent.scale_x * (*x - sx * *chx);
        children.offset_y = parent.offset_y + parent.scale_y * (*y - sy * *chy);
        if (box && (std::abs(box->rotation) > 0.01 || box->flip_h || box->flip_v)) {
            // The children are placed in the group's own box, from its
            // corner, mirrored there as the group (and the groups it is in)
            // is flipped.
            const double px = context.state.px_per_emu;
            children.offset_x = -children.scale_x * *chx;
            children.offset_y = -children.scale_y * *chy;
            children.mirror_x = box->width / px;
            children.mirror_y = box->height / px;
            children.flip_x = box->flip_h;
            children.flip_y = box->flip_v;
            Placement upright = *box;
            upright.flip_h = upright.flip_v = false;
            html +=
                fmt::format("  <div data-id=\"{}\" style=\"{}\">\n", context.next_element_id(), placement_css(upright));
            for (XmlNode child = first_child_element(group); child; child = next_element(child))
                write_shape(context, child, children, styles, rels, html);
            html += "  </div>\n";
            return;
        }
    }
    for (XmlNode child = first_child_element(group); child; child = next_element(child))
        write_shape(context, child, children, styles, rels, html);
}

}  // namespace

void set_picture_hash_for_testing(PictureHash hash) { g_picture_hash.store(hash); }

std::optional<Placement> read_placement(double px_per_emu, XmlNode element, const GroupTransform& transform,
                                        const std::vector<XmlNode>& inherited) {
    if (element)
        if (const XmlNode xfrm = a_xfrm_or_p(element)) return placement_from(px_per_emu, xfrm, transform);
    for (const XmlNode shape : inherited) {
        if (!shape) continue;
        if (const XmlNode xfrm = a_xfrm_or_p(child_element(shape, ns::p, "spPr")))
            return placement_from(px_per_emu, xfrm, GroupTransform{});
    }
    return std::nullopt;
}

std::string placement_css(const Placement& placement) {
    std::string css = fmt::format("position:absolute;left:{}px;top:{}px;width:{}px;height:{}px", pixels(placement.x),
                                  pixels(placement.y), pixels(placement.width), pixels(placement.height));
    if (std::abs(placement.rotation) > 0.01)
        css += fmt::format(";transform:rotate({:.1f}deg)", turn_degrees(placement.rotation));
    return css;
}

std::optional<std::string> import_picture(ImportContext& context, std::string part_name) {
    ImportState& state = context.state;
    if (const auto cached = state.picture_cache.find(part_name); cached != state.picture_cache.end())
        return cached->second;
    const std::size_t dot = part_name.rfind('.');
    const std::string extension = lower_ascii(dot == std::string::npos ? part_name : part_name.substr(dot + 1));
    std::optional<std::string> result;
    const auto part = state.parts->find(part_name);
    bool told = false;
    if (part == state.parts->end()) {
        context.note_missing("picture");
        told = true;
    } else if (is_web_picture(extension)) {
        // Reached from the deck's root without leaving it, as every file of
        // the deck is.
        const std::filesystem::path root = deck_root(state.deck_folder);
        auto media = platform::with_document_root(root, [&](const platform::Root& reached) {
            return platform::open_folder_beneath(reached, state.deck_folder / "media", true);
        });
        if (!media)
            QM_LOG_TO(import_log_target, base::log::Level::Warn, "the deck's media folder cannot be reached: {}",
                      media.error());
        bool exists = false;
        const auto path = media ? media_path_for(media->get(), part->second, extension, exists) : std::nullopt;
        if (path) {
            if (exists) {
                result = path;
            } else if (auto written = platform::with_document_root(root, [&](const platform::Root& opened) {
                           return artifacts::write_file_beneath(opened, state.deck_folder / *path, part->second);
                       })) {
                result = path;
            } else {
                QM_LOG_TO(import_log_target, base::log::Level::Warn, "a picture of the file could not be written: {}",
                          written.error());
            }
        }
        if (!result) {
            context.note_left_out(left_out_unsaved_pictures);
            told = true;
        }
    }
    if (!result && !told) context.note_left_out(left_out_pictures);
    state.picture_cache.emplace(std::move(part_name), result);
    return result;
}

void write_shape(ImportContext& context, XmlNode element, const GroupTransform& transform, const SlideStyles& styles,
                 const Relationships& rels, std::string& html) {
    if (!is_element(element)) return;
    const std::string_view name = local_name(element);
    if (name == "sp" || name == "cxnSp")
        convert_shape(context, element, transform, styles, rels, html);
    else if (name == "pic")
        convert_picture(context, element, transform, rels, html);
    else if (name == "grpSp")
        walk_group(context, element, transform, styles, rels, html);
    else if (name == "graphicFrame")
        convert_graphic_frame(context, element, transform, rels, html);
    else if (name == "contentPart")
        context.note_left_out("ink");
}

}  // namespace slides
