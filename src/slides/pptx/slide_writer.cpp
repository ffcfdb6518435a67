// One measured slide as PowerPoint parts: its shapes, text boxes, tables and
// pictures (charts are in chart_writer.cpp), its notes slide, and the small
// writers every part shares.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <system_error>
#include <vector>

#include "base/base64.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/path_facts.h"
#include "slides/deck_files.h"
#include "slides/export/error.h"
#include "slides/export/read_file.h"
#include "slides/pptx/measured.h"
#include "slides/pptx/pptx_writer.h"
#include "slides/pptx/xml_parts.h"

namespace slides {
namespace fs = std::filesystem;
using base::Json;
using measured::flag;
using measured::list;
using measured::member;
using measured::number;
using measured::text;

namespace {

constexpr std::string_view undecodable_picture = "a picture the page drew could not be read";
constexpr std::string_view png_data_prefix = "data:image/png;base64,";
// The opening tag is left off because the callers differ in it: write_table puts a plain a:tc, a
// vMerge one or an hMerge one in front and takes the rest, closing tag included, from here.
constexpr std::string_view empty_cell = "<a:txBody><a:bodyPr/><a:lstStyle/><a:p/></a:txBody><a:tcPr/></a:tc>";

// Turns slide pixels into whole EMU as attribute text. Negative values pass through, which suits
// offsets; widths and heights go through the extent lambdas instead, which stop at zero.
std::string px(double value) { return std::to_string(rounded(value * emu_per_px)); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3) and has an answer for every double:
// NaN becomes 0 and values beyond the 64-bit range stick at its ends. The limits are tested before
// the cast because casting a double that does not fit is undefined behaviour.
std::int64_t rounded(double value) {
    if (value != value) return 0;
    const double r = std::round(value);
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// Serves element text and double-quoted attributes alike. The apostrophe is not escaped, so a
// value from here must not be put between single quotes.
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                // XML 1.0 cannot hold these control characters even as references, so they are
                // dropped and the part stays readable. The cast matters where char is signed:
                // without it the bytes of UTF-8 letters would be negative, fall below 0x20 and
                // vanish.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
                out += c;
        }
    }
    return out;
}

// The id is the entry's place in the list counted from one, and relationships_xml numbers the
// entries the same way when it writes them. A list may therefore only grow at its end: removing or
// reordering entries would make ids already written into a slide point at other targets.
std::string add_relationship(RelationshipList& list, std::string kind, std::string target, bool external) {
    list.push_back({std::move(kind), std::move(target), external});
    return fmt::format("rId{}", list.size());
}

// The kind is only the last piece of the relationship type, such as "image" or "hyperlink", and is
// joined to the common prefix here. Targets are escaped because a web address may contain an
// ampersand.
std::string relationships_xml(const RelationshipList& list) {
    std::string out = fmt::format("{}<Relationships xmlns=\"{}\">", ooxml::declaration, ooxml::package_relationships);
    for (std::size_t i = 0; i < list.size(); ++i)
        out +=
            fmt::format(R"(<Relationship Id="rId{}" Type="{}/{}" Target="{}"{}/>)", i + 1, ooxml::relationships,
                        list[i].kind, xml_escape(list[i].target), list[i].external ? R"( TargetMode="External")" : "");
    return out + "</Relationships>";
}

// A part added under a path already taken replaces the earlier one. Paths have no leading slash
// here, unlike the part names given to add_content_override.
void add_part(PptxPackage& package, std::string path, std::string bytes) {
    package.parts.insert_or_assign(std::move(path), std::move(bytes));
}

// The name starts with a slash, as in "/ppt/slides/slide1.xml", because content types name parts
// from the package root. The entry is appended with no look for an earlier one of the same name.
void add_content_override(PptxPackage& package, std::string part_name, std::string content_type) {
    package.overrides.emplace_back(std::move(part_name), std::move(content_type));
}

// Position, size and turn of an item as an xfrm element. The prefix is "a" inside the properties
// of shapes and pictures and "p" for the graphic frame of a table, where the format wants the
// element in the other namespace.
std::string transform_xml(const Json& item, std::string_view prefix) {
    std::string rotation;
    const double turn = number(item, "rotate");
    if (std::abs(turn) > 0.01) {
        // The file counts turns in 60000ths of a degree. fmod keeps the sign of its input, so a
        // full turn is added to negative results: -450 becomes -90, then 270, and is written as
        // 16200000.
        double degrees = std::fmod(turn, 360.0);
        if (degrees < 0) degrees += 360.0;
        rotation = fmt::format(" rot=\"{}\"", rounded(degrees * 60000));
    }
    // A mirrored picture is flipped across before it is turned, as the page draws it.
    if (const Json* flip = member(item, "flipH"); flip && flip->is_boolean() && flip->get<bool>())
        rotation += R"( flipH="1")";
    // An offset may be negative when an item hangs over the slide's edge, but the format allows no
    // negative extent.
    const auto extent = [](double v) { return std::max<std::int64_t>(rounded(v * emu_per_px), 0); };
    return fmt::format(R"(<{0}:xfrm{1}><a:off x="{2}" y="{3}"/><a:ext cx="{4}" cy="{5}"/></{0}:xfrm>)", prefix,
                       rotation, px(number(item, "x")), px(number(item, "y")), extent(number(item, "w")),
                       extent(number(item, "h")));
}

// Takes the first six hex digits and ignores what follows, so "#1a2b3cff" gives 1A2B3C and opacity
// comes from the alpha argument alone. Anything shorter or not hexadecimal, "#fff" included,
// becomes black. Alpha is written in 100000ths (0.5 gives 50000) and is left out from 0.995 up,
// which means opaque.
std::string srgb_colour_xml(std::string_view colour, double alpha) {
    while (colour.starts_with('#')) colour.remove_prefix(1);
    std::string hex = "000000";
    // The size is tested first because begin() + 6 would run past the end of a shorter string.
    if (colour.size() >= 6 && std::all_of(colour.begin(), colour.begin() + 6, is_hex)) {
        hex.assign(colour.substr(0, 6));
        for (char& c : hex)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    if (alpha < 0.995)
        return fmt::format(R"(<a:srgbClr val="{}"><a:alpha val="{}"/></a:srgbClr>)", hex,
                           rounded(std::max(alpha, 0.0) * 100000));
    return fmt::format(R"(<a:srgbClr val="{}"/>)", hex);
}

// ---- Shapes and lines ----

std::string write_shape(const Json& item, std::int64_t id) {
    // Lines and connectors return early as a p:cxnSp; the other shapes become a p:sp with a preset
    // geometry, a fill and an outline.
    const std::string shape = text(item, "shape");
    const Json* given = member(item, "opacity");
    double opacity = 1;
    // A missing or null opacity means opaque, while a value that is there but is no finite number
    // counts as 0, fully transparent.
    if (given && !given->is_null())
        opacity = std::clamp(measured::finite_number(given) ? given->get<double>() : 0.0, 0.0, 1.0);
    const double fill_alpha = number(item, "fillAlpha") * opacity;
    const std::string fill = text(item, "fill");
    if (shape == "line" || shape == "connector") {
        // The page draws a line as a bar turned about its centre; the file
        // holds the box from its start to its end, flipped where the line
        // runs left or up, so that an arrow at its end keeps its way.
        const double length = number(item, "w");
        // Example: x 10, y 20, w 100, h 2 turned by 90 degrees gives dx about 0 and dy 100 around
        // the centre (60, 21), so the box starts at (60, -29) and measures 0 by 100.
        const double turn = number(item, "rotate") * std::numbers::pi / 180;
        const double dx = length * std::cos(turn);
        const double dy = length * std::sin(turn);
        const double cx = number(item, "x") + length * 0.5;
        const double cy = number(item, "y") + number(item, "h") * 0.5;
        // The small tolerance absorbs floating-point noise. At 270 degrees the cosine comes out
        // near -1.8e-16 instead of 0, and a plain test against zero would flip an upright line
        // sideways.
        const bool flip_h = dx < -1e-6;
        const bool flip_v = dy < -1e-6;
        const auto extent = [](double v) { return std::max<std::int64_t>(rounded(std::abs(v) * emu_per_px), 0); };
        const std::string transform =
            fmt::format(R"(<a:xfrm{}{}><a:off x="{}" y="{}"/><a:ext cx="{}" cy="{}"/></a:xfrm>)",
                        flip_h ? R"( flipH="1")" : "", flip_v ? R"( flipV="1")" : "", px(cx - std::abs(dx) * 0.5),
                        px(cy - std::abs(dy) * 0.5), extent(dx), extent(dy));
        // The bar's height becomes the line's width, at least one pixel. An empty fill is drawn
        // black, and alpha is held at 0.05 or more so that a line does not disappear. The format
        // calls the finishing end of a line its tail, so tailEnd puts the arrowhead where the line
        // ends.
        return fmt::format(
            R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="{0}" name="Line {0}"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>{1})"
            R"(<a:prstGeom prst="line"><a:avLst/></a:prstGeom><a:ln w="{2}"><a:solidFill>{3}</a:solidFill>{4}</a:ln>)"
            R"(</p:spPr></p:cxnSp>)",
            id, transform, px(std::max(number(item, "h"), 1.0)),
            srgb_colour_xml(fill.empty() ? "#000000" : fill, std::max(fill_alpha, 0.05)),
            shape == "connector" ? R"(<a:tailEnd type="triangle"/>)" : "");
    }
    std::string geometry;
    if (shape == "rounded") {
        // The corner adjustment is the radius as a share of the shorter side in 100000ths, and
        // 50000, half that side, is the roundest there is. A radius of 10 on a 100 by 40 box gives
        // 25000. The floor of 1 avoids dividing by zero for a flat box.
        const double m = std::max(std::min(number(item, "w"), number(item, "h")), 1.0);
        const std::int64_t adj = std::clamp<std::int64_t>(rounded(number(item, "radius") / m * 100000), 0, 50000);
        geometry = fmt::format(
            R"(<a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val {}"/></a:avLst></a:prstGeom>)", adj);
    } else {
        static constexpr std::pair<std::string_view, std::string_view> presets[] = {
            {"ellipse", "ellipse"},       {"diamond", "diamond"},      {"triangle", "triangle"},
            {"arrow-up", "upArrow"},      {"arrow-down", "downArrow"}, {"arrow-left", "leftArrow"},
            {"arrow-right", "rightArrow"}};
        // A shape name not in the table is drawn as a plain rectangle.
        std::string_view preset = "rect";
        for (const auto& [name, value] : presets)
            if (shape == name) preset = value;
        geometry = fmt::format(R"(<a:prstGeom prst="{}"><a:avLst/></a:prstGeom>)", preset);
    }
    // fill_alpha already has the item's opacity multiplied in, so a faded item fades its fill too,
    // and a fill of 0.004 or less is written as none.
    const std::string fill_xml = fill.empty() || fill_alpha <= 0.004
                                     ? std::string("<a:noFill/>")
                                     : fmt::format("<a:solidFill>{}</a:solidFill>", srgb_colour_xml(fill, fill_alpha));
    const std::string stroke = text(item, "stroke");
    const double stroke_width = number(item, "strokeWidth");
    // The outline follows the item's opacity but not fillAlpha, so a shape with a transparent fill
    // keeps its full border. It needs both a colour and a width above zero.
    const std::string outline = !stroke.empty() && stroke_width > 0
                                    ? fmt::format(R"(<a:ln w="{}"><a:solidFill>{}</a:solidFill></a:ln>)",
                                                  px(stroke_width), srgb_colour_xml(stroke, opacity))
                                    : std::string("<a:ln><a:noFill/></a:ln>");
    return fmt::format(
        R"(<p:sp><p:nvSpPr><p:cNvPr id="{0}" name="Shape {0}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>{1}{2}{3}{4})"
        R"(</p:spPr></p:sp>)",
        id, transform_xml(item, "a"), geometry, fill_xml, outline);
}

// ---- Text boxes, paragraphs and runs ----

std::string run_properties_xml(const Json& run, RelationshipList& rels, bool standard_fonts, std::string_view element) {
    // Serves both a run (rPr) and the end mark of a paragraph (endParaRPr); the element name is
    // the only difference. Each call on a run with a link adds a relationship of its own, so
    // callers should build the text once per run and reuse it.
    const Json* size = member(run, "size");
    // Sizes are in hundredths of a point and a slide pixel is half a point, hence the factor 50:
    // 24 pixels give 1200, which is 12 points. The clamp holds the range the format accepts, and a
    // missing size gets the smallest.
    const std::int64_t sz =
        measured::finite_number(size) ? std::clamp<std::int64_t>(rounded(size->get<double>() * 50), 100, 400000) : 100;
    std::string attributes = fmt::format(R"( lang="en-US" sz="{}")", sz);
    if (flag(run, "bold")) attributes += R"( b="1")";
    if (flag(run, "italic")) attributes += R"( i="1")";
    if (flag(run, "underline")) attributes += R"( u="sng")";
    if (flag(run, "strike")) attributes += R"( strike="sngStrike")";
    // The words stay as typed; capitals drawn by the look are the run's.
    if (flag(run, "caps")) attributes += R"( cap="all")";
    // Letter spacing uses the same scale as the size, so 2 pixels give 100, one point. Spacing
    // within 0.05 pixels of zero is left out.
    const double spacing = number(run, "spacing");
    if (std::abs(spacing) > 0.05) attributes += fmt::format(R"( spc="{}")", rounded(spacing * 50));
    attributes += R"( dirty="0")";
    // Missing or null means opaque, and a value that is no finite number means transparent, the
    // same reading as for a shape's opacity.
    const Json* given = member(run, "alpha");
    const double alpha =
        !given || given->is_null() ? 1.0 : (measured::finite_number(given) ? given->get<double>() : 0.0);
    const std::string typeface = xml_escape(pptx_typeface(text(run, "font"), flag(run, "mono"), standard_fonts));
    std::string link;
    if (const std::string address = text(run, "link"); !address.empty())
        link = fmt::format(R"(<a:hlinkClick r:id="{}"/>)", add_relationship(rels, "hyperlink", address, true));
    // The schema fixes the order of the children: fill, then the typefaces, then the link. The
    // typeface is given for Latin, East Asian and complex scripts alike, so that words in other
    // scripts do not fall back to the theme's font.
    return fmt::format(
        R"(<a:{0}{1}><a:solidFill>{2}</a:solidFill><a:latin typeface="{3}"/><a:ea typeface="{3}"/><a:cs typeface="{3}"/>{4}</a:{0}>)",
        element, attributes, srgb_colour_xml(text(run, "color"), alpha), typeface, link);
}

// Builds one a:p for text boxes and table cells. indent_unit is the width in pixels of one list
// level; table cells pass 0, which leaves their list paragraphs without any margin.
std::string paragraph_xml(const Json& paragraph, RelationshipList& rels, bool standard_fonts, double indent_unit) {
    const Json& runs = list(paragraph, "runs");
    const std::string bullet = text(paragraph, "bullet");
    // The level is kept for whoever reads the file again; the margin is
    // what places the words.
    const double level = std::clamp(std::trunc(number(paragraph, "level")), 0.0, 8.0);
    // The format has nine levels, 0 to 8, so 2.7 is cut to 2 and 12 is held at 8. Level 0 is the
    // default and needs no attribute.
    const std::string lvl = level > 0 ? fmt::format(R"( lvl="{}")", rounded(level)) : std::string();
    std::string indent = lvl + R"( marL="0" indent="0")";
    std::string bullet_xml = "<a:buNone/>";
    // The margin places the words, and the negative indent pulls the marker back from it. With a
    // unit of 27, level 1 and a first run of size 20, the words start at 54 pixels and the marker
    // 19 pixels before them, at 35. The room for the marker follows the first run's size, counted
    // as at least 8, and never exceeds one unit.
    if (bullet == "bullet" || bullet == "number") {
        const Json* first_size = runs.empty() ? nullptr : member(runs.front(), "size");
        const double room = measured::finite_number(first_size) ? 0.95 * std::max(first_size->get<double>(), 8.0) : 7.6;
        indent = fmt::format(R"({} marL="{}" indent="{}")", lvl, rounded((level + 1) * indent_unit * emu_per_px),
                             -rounded(std::min(indent_unit, room) * emu_per_px));
        const std::string colour = text(paragraph, "bulletColor");
        // Without a colour of its own the marker takes that of the text. The schema wants colour,
        // font and character in this order, so the pieces are appended that way.
        bullet_xml = colour.empty() ? std::string() : fmt::format("<a:buClr>{}</a:buClr>", srgb_colour_xml(colour, 1));
        bullet_xml += bullet == "bullet" ? R"(<a:buFont typeface="Arial"/><a:buChar char="•"/>)"
                                         : R"(<a:buFont typeface="+mj-lt"/><a:buAutoNum type="arabicPeriod"/>)";
    }
    static constexpr std::pair<std::string_view, std::string_view> aligns[] = {
        {"right", "r"}, {"justify", "just"}, {"center", "ctr"}};
    std::string_view align = "l";
    const std::string given_align = text(paragraph, "align");
    for (const auto& [name, value] : aligns)
        if (given_align == name) align = value;
    const Json* line_height = member(paragraph, "lineHeight");
    // Line height comes as a multiple of the font size, while the file wants a percentage of
    // single spacing, taken here as 1.2 times the size: a height of 1.5 gives 125000, or 125
    // percent. Missing values and those below 0.5 are written as 0.5.
    const double h =
        measured::finite_number(line_height) && line_height->get<double>() > 0.5 ? line_height->get<double>() : 0.5;
    std::string out = fmt::format(
        R"(<a:p><a:pPr{} algn="{}"><a:lnSpc><a:spcPct val="{}"/></a:lnSpc><a:spcBef><a:spcPts val="0"/></a:spcBef>)"
        R"(<a:spcAft><a:spcPts val="{}"/></a:spcAft>{}</a:pPr>)",
        indent, align, rounded(h / 1.2 * 100000), rounded(std::max(number(paragraph, "spaceAfter"), 0.0) * 50),
        bullet_xml);
    for (const Json& run : runs) {
        // Built once per run and shared by all its pieces and breaks, so a link that runs over
        // several lines adds one relationship here and not one for each line.
        const std::string props = run_properties_xml(run, rels, standard_fonts, "rPr");
        const std::string words = text(run, "text");
        std::size_t start = 0;
        // Splits the words at newlines, because a line break inside a paragraph is an element of
        // its own. A break goes before every piece but the first and empty pieces give no run, so
        // "a\n\nb" becomes a run, two breaks and a run, and a trailing newline still leaves its
        // break.
        for (bool first = true;; first = false) {
            const std::size_t end = words.find('\n', start);
            const std::string_view piece =
                std::string_view(words).substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!first) out += fmt::format("<a:br>{}</a:br>", props);
            if (!piece.empty()) out += fmt::format("<a:r>{}<a:t>{}</a:t></a:r>", props, xml_escape(piece));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    // The end mark carries the look of the last run, so that an empty last line has the right
    // height and text typed there continues in the same style.
    if (!runs.empty()) out += run_properties_xml(runs.back(), rels, standard_fonts, "endParaRPr");
    return out + "</a:p>";
}

// One list unit is worked out for the whole box, so that the levels of all its paragraphs line up.
// The item's own "hang" wins; without it the unit is 1.35 times the size of the very first run, so
// size 20 gives 27 pixels.
std::string write_text_box(const Json& item, std::int64_t id, RelationshipList& rels, bool standard_fonts) {
    const Json& paragraphs = list(item, "paragraphs");
    double unit = number(item, "hang");
    if (unit <= 0) {
        unit = 0;
        if (!paragraphs.empty()) {
            const Json& runs = list(paragraphs.front(), "runs");
            if (!runs.empty()) unit = 1.35 * number(runs.front(), "size");
        }
    }
    // The box is written 2 percent and 2 pixels wider than measured, 100 becoming 104, because
    // PowerPoint's text widths differ slightly from the page's and a tight box could wrap its last
    // word. transform_xml reads the width from the item, so a copy is changed. Anything but an
    // object is replaced by an empty one first, since a member can only be set on an object.
    Json widened = item.is_object() ? item : Json::object();
    const Json* w = member(item, "w");
    widened["w"] = measured::finite_number(w) ? w->get<double>() * 1.02 + 2 : 2.0;
    std::string body;
    for (const Json& paragraph : paragraphs) body += paragraph_xml(paragraph, rels, standard_fonts, unit);
    // The standard's text body needs one paragraph; the page sends no box
    // without words, so an empty one stays empty.
    if (body.empty()) body = "<a:p/>";
    const std::string valign = text(item, "valign");
    // Only an explicit false turns wrapping off; a missing value, or one of another type, wraps.
    const Json* wrap = member(item, "wrap");
    return fmt::format(
        R"(<p:sp><p:nvSpPr><p:cNvPr id="{0}" name="Text {0}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>{1})"
        R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap="{2}" lIns="0" )"
        R"(tIns="0" rIns="0" bIns="0" anchor="{3}" rtlCol="0"><a:noAutofit/></a:bodyPr><a:lstStyle/>{4}</p:txBody></p:sp>)",
        id, transform_xml(widened, "a"), wrap && wrap->is_boolean() && !wrap->get<bool>() ? "none" : "square",
        valign == "middle"   ? "ctr"
        : valign == "bottom" ? "b"
                             : "t",
        body);
}

// ---- Tables ----

std::string write_table(const Json& item, std::int64_t id, RelationshipList& rels, bool standard_fonts) {
    const Json& columns = list(item, "columns");
    const Json& rows = list(item, "rows");
    // Every row must hold exactly n cells, one for each grid column, with places hidden by a span
    // written as merged cells. The loop below keeps to this whatever the row holds. A table
    // without columns gets a single one as wide as the table.
    const std::size_t n = std::max<std::size_t>(columns.size(), 1);
    const std::size_t row_count = rows.size();
    std::string grid;
    for (const Json& c : columns)
        grid += fmt::format(R"(<a:gridCol w="{}"/>)", measured::finite_number(&c) ? px(c.get<double>()) : "0");
    if (columns.empty()) grid = fmt::format(R"(<a:gridCol w="{}"/>)", px(number(item, "w")));
    // Marks the grid places that a cell from a row above reaches down into.
    std::vector<std::vector<bool>> covered(row_count, std::vector<bool>(n, false));
    // Cuts a span to a whole number of at least 1 and at most the columns or rows that remain. A
    // colspan of 5 in the third of four columns becomes 2, which keeps the marks in covered within
    // bounds and the row at n cells.
    const auto span = [](const Json& cell, std::string_view key, std::size_t most) {
        const double v = number(cell, key, 1);
        return std::min<std::size_t>(static_cast<std::size_t>(std::max(std::trunc(v), 1.0)), most);
    };
    const auto side_off = [](std::string_view side) {
        return fmt::format(R"(<a:ln{0} w="0"><a:noFill/></a:ln{0}>)", side);
    };
    std::string body;
    for (std::size_t r = 0; r < row_count; ++r) {
        const Json& row = rows[r];
        const Json& cells = list(row, "cells");
        // A height that rounds to nothing is written as one EMU.
        body += fmt::format(R"(<a:tr h="{}">)", std::max<std::int64_t>(rounded(number(row, "h") * emu_per_px), 1));
        // next counts the cells the row gives and c the grid columns, and the two drift apart at
        // spans. If the first cell of row 0 has a rowspan of 2, row 1 writes a merged cell at
        // column 0 and puts its own first cell at column 1.
        std::size_t next = 0;
        for (std::size_t c = 0; c < n;) {
            if (covered[r][c]) {
                body += "<a:tc vMerge=\"1\">" + std::string(empty_cell);
                ++c;
                continue;
            }
            // A row with fewer cells than the grid is filled up with empty ones.
            if (next >= cells.size()) {
                body += "<a:tc>" + std::string(empty_cell);
                ++c;
                continue;
            }
            const Json& cell = cells[next++];
            const std::size_t cs = span(cell, "colspan", n - c);
            const std::size_t rs = span(cell, "rowspan", row_count - r);
            // The whole block below is marked, across all the columns the cell spans, so each of
            // those rows writes a vMerge cell at every place of it.
            for (std::size_t below = r + 1; below < r + rs; ++below)
                for (std::size_t k = c; k < c + cs; ++k) covered[below][k] = true;
            std::string spans;
            if (cs > 1) spans += fmt::format(R"( gridSpan="{}")", cs);
            if (rs > 1) spans += fmt::format(R"( rowSpan="{}")", rs);
            const Json* paragraph = member(cell, "paragraph");
            const std::string words = paragraph && paragraph->is_object() && !list(*paragraph, "runs").empty()
                                          ? paragraph_xml(*paragraph, rels, standard_fonts, 0)
                                          : std::string("<a:p/>");
            const Json& pad = list(cell, "pad");
            // The padding comes in the order top, right, bottom, left, which is why the left
            // margin asks for index 3. A missing side is written as 0, because the format's own
            // default margins are not zero.
            const auto margin = [&](std::size_t i) {
                return i < pad.size() && measured::finite_number(&pad[i]) ? px(pad[i].get<double>()) : std::string("0");
            };
            const std::string line = text(cell, "line");
            const double line_width = number(cell, "lineWidth");
            // The bottom edge is the only one a cell can have drawn; the other three are switched
            // off explicitly below.
            const std::string bottom = !line.empty() && line_width > 0
                                           ? fmt::format(R"(<a:lnB w="{}"><a:solidFill>{}</a:solidFill></a:lnB>)",
                                                         px(line_width), srgb_colour_xml(line, 1))
                                           : side_off("B");
            const std::string fill = text(cell, "fill");
            const std::string fill_xml = fill.empty()
                                             ? std::string("<a:noFill/>")
                                             : fmt::format("<a:solidFill>{}</a:solidFill>", srgb_colour_xml(fill, 1));
            // The schema wants the borders in the order left, right, top, bottom and the fill
            // after them.
            body += fmt::format(
                R"(<a:tc{}><a:txBody><a:bodyPr/><a:lstStyle/>{}</a:txBody><a:tcPr marL="{}" marR="{}" marT="{}" marB="{}" anchor="t">{}{}{}{}{}</a:tcPr></a:tc>)",
                spans, words, margin(3), margin(1), margin(0), margin(2), side_off("L"), side_off("R"), side_off("T"),
                bottom, fill_xml);
            // The columns after the first of a colspan still need a cell each, marked as merged
            // into the one on their left.
            for (std::size_t k = 1; k < cs; ++k) body += "<a:tc hMerge=\"1\">" + std::string(empty_cell);
            c += cs;
        }
        body += "</a:tr>";
    }
    // A first row of header cells is the table's header row, so that a
    // reader of the file tells it from the others.
    bool header_row = false;
    if (!rows.empty()) {
        const Json& first = list(rows.front(), "cells");
        // all_of is true for an empty list, so a first row without cells has to be ruled out
        // separately. One cell that is not a header is enough to drop the mark.
        header_row = !first.empty() &&
                     std::all_of(first.begin(), first.end(), [](const Json& cell) { return flag(cell, "header"); });
    }
    return fmt::format(
        R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{0}" name="Table {0}"/><p:cNvGraphicFramePr>)"
        R"(<a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>{1}<a:graphic>)"
        R"(<a:graphicData uri="{2}"><a:tbl><a:tblPr{5}/><a:tblGrid>{3}</a:tblGrid>{4}</a:tbl></a:graphicData></a:graphic>)"
        R"(</p:graphicFrame>)",
        id, transform_xml(item, "p"), ooxml::table, grid, body, header_row ? R"( firstRow="1")" : "");
}

// ---- Pictures ----

base::Result<std::string> deck_file_path(std::string_view path) {
    // Checks the text of the path alone, without looking at the disk, and returns it unchanged. It
    // must be relative with forward slashes, as "pictures/logo.png" is; parts that are empty or
    // start with a dot are refused, which covers "..", "." and hidden files.
    const auto refuse = [&] { return base::fail(fmt::format("{} is not a file of the deck", path)); };
    // The length 3 is given because the set contains a NUL, at which a plain literal would end.
    // The colon rules out drive letters and addresses with a scheme.
    if (path.empty() || path.starts_with('/') ||
        path.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
        return refuse();
    std::size_t start = 0;
    // The loop also runs when start equals the size, so a trailing slash yields an empty last part
    // and is refused.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part.starts_with('.')) return refuse();
        start = end + 1;
    }
    return std::string(path);
}

namespace {

// The media name of the picture, stored the first time it is met.
base::Result<std::string> media_name(PptxPackage& package, const Json& item) {
    // The full source text, either the data address or the src with its query, is the key under
    // which a stored picture is found again, so repeated use shares one media part. An embedded
    // picture wins over a file.
    std::string key = text(item, "data");
    if (key.empty()) key = text(item, "src");
    if (key.empty()) return base::fail(base::Error(ExportError::Picture, "a picture without a source"));
    if (auto it = package.stored_pictures.find(key); it != package.stored_pictures.end()) return it->second;
    std::string bytes;
    std::string extension;
    if (key.size() > 21 && key.starts_with(png_data_prefix)) {
        auto decoded = base::base64_decode(std::string_view(key).substr(png_data_prefix.size()));
        // The Measured error makes write_slide stop the whole export, unlike the errors made below
        // for deck files, which only leave the picture out.
        if (!decoded)
            return base::fail(
                base::Error(ExportError::Measured, std::string(undecodable_picture)).with_cause(decoded.error()));
        bytes = std::move(*decoded);
        extension = "png";
    } else {
        // A query or fragment is no part of the file's name: "img/a.png?v=2" is looked up as
        // "img/a.png".
        const std::string path = key.substr(0, key.find_first_of("?#"));
        auto checked = deck_file_path(path);
        if (!checked)
            return base::fail(
                std::move(checked.error()).context(fmt::format("{} is not a picture of the deck's", key)));
        const fs::path file = package.deck_folder / *checked;
        auto facts = platform::path_facts(file, platform::Links::Followed);
        if (!facts) return base::fail(std::move(facts).error().context(fmt::format("{} is not there", key)));
        if (!S_ISREG(facts->st_mode))
            return base::fail(base::Error("not a plain file").context(fmt::format("{} is not there", key)));
        // The size is compared before the file is read, so that a huge one is not loaded into
        // memory first. A file of exactly the limit still passes.
        const auto size = std::uintmax_t(facts->st_size);
        if (size > pptx_picture_limit) return base::fail(fmt::format("{} is too large for a PowerPoint file", key));
        // The last dot may belong to a folder. "a.b/c" then gives the extension "b/c", which the
        // list below refuses like any other unknown kind. Lower-casing lets "Photo.JPG" through as
        // jpg.
        const std::size_t dot = path.rfind('.');
        extension =
            dot == std::string::npos ? std::string() : base::ascii_lower(std::string_view(path).substr(dot + 1));
        if (extension != "png" && extension != "jpg" && extension != "jpeg" && extension != "gif")
            return base::fail(fmt::format("{} is not a kind of picture PowerPoint shows", key));
        auto read = read_export_file(deck_root(package.deck_folder), file);
        if (!read) return base::fail(std::move(read.error()));
        bytes = std::move(*read);
    }
    // The number comes from the count of pictures stored so far, so names stay unique only while
    // each stored picture has one entry and none is removed. The entry is made last, and a picture
    // that failed above leaves nothing behind and uses up no number.
    const std::string name = fmt::format("media/image{}.{}", package.stored_pictures.size() + 1, extension);
    add_part(package, "ppt/" + name, std::move(bytes));
    package.media_extensions.insert(extension);
    package.stored_pictures.emplace(std::move(key), name);
    return name;
}

using Corners = std::vector<std::pair<double, double>>;

// The corners of a clip polygon as the engine gives it ("polygon(50% 0px,
// 100% 100%, 0px 100%)"), in shares of the box (or pixels of it); empty
// for any other clip.
Corners clip_corners(std::string_view clip, double width, double height) {
    if (!clip.starts_with("polygon(") || !clip.ends_with(')')) return {};
    // Drops the 8 characters of "polygon(" and the closing bracket, 9 in all.
    clip = clip.substr(8, clip.size() - 9);
    Corners corners;
    // Reads one coordinate as a share of the box: 75% gives 0.75, and 30px of a width of 120 gives
    // 0.25. A bare number is accepted only if it is 0; other units and calc() leave unit at 0 and
    // are refused. strtod needs a terminated string, hence the copy, and has to consume all of it.
    const auto share = [](std::string_view token, double whole) -> std::optional<double> {
        std::string number(token);
        double unit = 0;
        if (number.ends_with('%'))
            number.pop_back(), unit = 0.01;
        else if (number.ends_with("px"))
            number.resize(number.size() - 2), unit = 1 / std::max(whole, 1.0);
        else if (number == "0")
            unit = 1;
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (unit == 0 || number.empty() || end != number.c_str() + number.size() || !std::isfinite(value))
            return std::nullopt;
        return value * unit;
    };
    for (std::size_t start = 0; start <= clip.size();) {
        const std::size_t comma = std::min(clip.find(',', start), clip.size());
        const std::string_view point = base::trim_unicode_space(clip.substr(start, comma - start));
        // Moved on before the point is parsed, so that the continue for a fill rule does not read
        // the same point again.
        start = comma + 1;
        const std::size_t gap = point.find(' ');
        if (gap == std::string_view::npos) {
            // A fill rule before the corners changes nothing of a convex outline.
            if (corners.empty() && (point == "nonzero" || point == "evenodd")) continue;
            return {};
        }
        const auto x = share(point.substr(0, gap), width);
        const auto y = share(base::trim_unicode_space(point.substr(gap + 1)), height);
        if (!x || !y) return {};
        corners.emplace_back(*x, *y);
    }
    // Fewer than three corners enclose no area and are treated as no polygon.
    return corners.size() >= 3 ? corners : Corners{};
}

// The outline PowerPoint has for a clip polygon's corners, from any corner
// on, or none.
std::string_view corners_preset(const Corners& corners) {
    static const std::pair<std::string_view, Corners> presets[] = {
        {"triangle", {{0.5, 0}, {1, 1}, {0, 1}}},
        {"rtTriangle", {{0, 0}, {1, 1}, {0, 1}}},
        {"diamond", {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}},
    };
    // Each outline is compared from every starting corner, within one hundredth of the box, so
    // (1,1), (0,1), (0.5,0) is found to be the triangle when started at its third corner. The
    // direction must agree: corners listed the other way round match nothing here and get a path
    // of their own.
    for (const auto& [name, outline] : presets) {
        if (outline.size() != corners.size()) continue;
        for (std::size_t from = 0; from < corners.size(); ++from) {
            bool same = true;
            for (std::size_t i = 0; i < corners.size() && same; ++i) {
                const auto& [x, y] = corners[(from + i) % corners.size()];
                same = std::abs(x - outline[i].first) < 0.01 && std::abs(y - outline[i].second) < 0.01;
            }
            if (same) return name;
        }
    }
    return {};
}

// An outline no preset has (a triangle cut by a crop) as a path of its own,
// in hundred-thousandths of the box.
std::string polygon_geometry(const Corners& corners) {
    // Corners outside the box are pulled to its edge, since the path is drawn on a grid of 100000
    // by 100000 over the box; a share of 0.25 becomes 25000.
    std::string path;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto& [x, y] = corners[i];
        path += fmt::format(R"(<a:{0}><a:pt x="{1}" y="{2}"/></a:{0}>)", i == 0 ? "moveTo" : "lnTo",
                            rounded(std::clamp(x, 0.0, 1.0) * 100000), rounded(std::clamp(y, 0.0, 1.0) * 100000));
    }
    return R"(<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/>)"
           R"(<a:pathLst><a:path w="100000" h="100000">)" +
           path + "<a:close/></a:path></a:pathLst></a:custGeom>";
}

}  // namespace

base::Result<std::string> write_picture(PptxPackage& package, std::int64_t id, const Json& item,
                                        RelationshipList& rels) {
    // The media is settled before the relationship is added, so a picture that fails leaves no
    // entry in the slide's list. Media names are relative to the ppt folder, and the slide sits
    // one folder deeper, hence the "../" below.
    const std::string media = QM_TRY(media_name(package, item));
    const std::string rid = add_relationship(rels, "image", "../" + media);
    std::string crop;
    if (const Json* c = member(item, "crop"); c && c->is_object()) {
        // The crop is given as the share cut from each side and written in 100000ths: 0.125 gives
        // 12500. No single side is cut by more than 95 percent.
        const auto side = [&](std::string_view key) {
            return rounded(std::clamp(number(*c, key), 0.0, 0.95) * 100000);
        };
        crop = fmt::format(R"(<a:srcRect l="{}" t="{}" r="{}" b="{}"/>)", side("left"), side("top"), side("right"),
                           side("bottom"));
    }
    const double r = number(item, "radius");
    const double m = std::max(std::min(number(item, "w"), number(item, "h")), 1.0);
    std::string shape;
    const Corners corners = clip_corners(text(item, "clip"), number(item, "w"), number(item, "h"));
    // A clip polygon decides the outline before the radius does; any other clip gives no corners
    // and leaves it to the radius. On an 80 by 80 picture a radius from 39.5 up gives an ellipse,
    // a radius of 10 gives rounded corners with the value 12500, and one of half a pixel or less
    // gives a plain rectangle.
    if (const std::string_view preset = corners_preset(corners); !preset.empty())
        shape = fmt::format(R"(<a:prstGeom prst="{}"><a:avLst/></a:prstGeom>)", preset);
    else if (!corners.empty())
        shape = polygon_geometry(corners);
    else if (r >= m * 0.5 - 0.5)
        shape = R"(<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom>)";
    else if (r > 0.5)
        shape = fmt::format(
            R"(<a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val {}"/></a:avLst></a:prstGeom>)",
            std::min<std::int64_t>(rounded(r / m * 100000), 50000));
    else
        shape = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";
    return fmt::format(
        R"(<p:pic><p:nvPicPr><p:cNvPr id="{0}" name="Picture {0}"/><p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr>)"
        R"(<p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="{1}"/>{2}<a:stretch><a:fillRect/></a:stretch></p:blipFill>)"
        R"(<p:spPr>{3}{4}</p:spPr></p:pic>)",
        id, rid, crop, transform_xml(item, "a"), shape);
}

// ---- The slide ----

base::Result<void> write_slide(PptxPackage& package, std::size_t place, const Json& slide) {
    // Slides are counted from zero by the caller and from one in part names and messages. The
    // items are written first, because they fill the relationship list as they go; the slide part
    // and its relationships follow at the end.
    const std::size_t n = place + 1;
    RelationshipList rels;
    add_relationship(rels, "slideLayout", "../slideLayouts/slideLayout1.xml");
    std::string shapes;
    std::int64_t id = 1;
    for (const Json& item : list(slide, "items")) {
        // Raised for every item, even one that is then left out, so ids stay unique within the
        // slide. The first item gets 2.
        ++id;
        const std::string kind = text(item, "kind");
        // Starts as an empty success, so an item of an unknown kind adds nothing and reports
        // nothing. Items are appended in the order given, which is also how they stack: later ones
        // lie on top.
        base::Result<std::string> written = std::string();
        if (kind == "text")
            written = write_text_box(item, id, rels, package.standard_fonts);
        else if (kind == "shape")
            written = write_shape(item, id);
        else if (kind == "table")
            written = write_table(item, id, rels, package.standard_fonts);
        else if (kind == "picture")
            written = write_picture(package, id, item, rels);
        else if (kind == "chart")
            written = write_chart(package, id, item, rels);
        if (written) {
            shapes += *written;
            continue;
        }
        // A picture the page drew is the page's own; one that does not decode
        // means the measured deck is damaged, and the export says so.
        if (written.error().is(ExportError::Measured)) return base::fail(std::move(written.error()));
        // The log gets the error with its causes, while the list of things left out gets only the
        // message.
        QM_LOG_TO(export_log_target, base::log::Level::Warn, "left out of the PowerPoint file: {}",
                  written.error().with_causes());
        package.left_out.push_back(
            fmt::format("on slide {}, a {} is left out: {}", n, kind, written.error().message()));
    }
    // What the page itself could not draw.
    for (const Json& told : list(slide, "left"))
        if (told.is_string()) package.left_out.push_back(fmt::format("on slide {}, {}", n, told.get<std::string>()));
    // Trimmed first, so notes made only of blanks create no notes slide. The copy is made in the
    // same expression because the trimmed view points into a temporary string.
    const std::string notes(base::trim_unicode_space(text(slide, "notes")));
    if (!notes.empty()) {
        add_relationship(rels, "notesSlide", fmt::format("../notesSlides/notesSlide{}.xml", n));
        std::string paragraphs;
        // Each line of the notes becomes a paragraph, blank lines included: "one\n\ntwo" gives
        // three.
        for (std::size_t start = 0; start <= notes.size();) {
            const std::size_t end = std::min(notes.find('\n', start), notes.size());
            paragraphs += fmt::format(R"(<a:p><a:r><a:rPr lang="en-US"/><a:t>{}</a:t></a:r></a:p>)",
                                      xml_escape(std::string_view(notes).substr(start, end - start)));
            start = end + 1;
        }
        add_part(
            package, fmt::format("ppt/notesSlides/notesSlide{}.xml", n),
            fmt::format(
                R"({}<p:notes {}><p:cSld><p:spTree>{}<p:sp><p:nvSpPr><p:cNvPr id="2" name="Slide image"/>)"
                R"(<p:cNvSpPr><a:spLocks noGrp="1" noRot="1" noChangeAspect="1"/></p:cNvSpPr><p:nvPr>)"
                R"(<p:ph type="sldImg"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp><p:sp><p:nvSpPr>)"
                R"(<p:cNvPr id="3" name="Notes"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr>)"
                R"(<p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>)"
                R"({}</p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>)",
                ooxml::declaration, ooxml::namespaces, ooxml::group_header, paragraphs));
        RelationshipList notes_rels;
        add_relationship(notes_rels, "notesMaster", "../notesMasters/notesMaster1.xml");
        // The notes point back at their slide just as the slide points at its notes above; the
        // format expects the link in both directions.
        add_relationship(notes_rels, "slide", fmt::format("../slides/slide{}.xml", n));
        add_part(package, fmt::format("ppt/notesSlides/_rels/notesSlide{}.xml.rels", n), relationships_xml(notes_rels));
        add_content_override(package, fmt::format("/ppt/notesSlides/notesSlide{}.xml", n),
                             std::string(ooxml::notes_slide_type));
    }
    // The transition must come after the colour map in the slide, which is where it is put below.
    // Names other than "slide" and "fade" give none.
    const std::string transition = text(slide, "transition");
    const std::string_view transition_xml =
        transition == "slide"  ? R"(<p:transition spd="med"><p:push dir="l"/></p:transition>)"
        : transition == "fade" ? R"(<p:transition spd="med"><p:fade/></p:transition>)"
                               : "";
    add_part(
        package, fmt::format("ppt/slides/slide{}.xml", n),
        fmt::format(R"({}<p:sld {}><p:cSld><p:bg><p:bgPr><a:solidFill>{}</a:solidFill><a:effectLst/></p:bgPr></p:bg>)"
                    R"(<p:spTree>{}{}</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>{}</p:sld>)",
                    ooxml::declaration, ooxml::namespaces, srgb_colour_xml(text(slide, "background"), 1),
                    ooxml::group_header, shapes, transition_xml));
    // Must come after the loop over the items and after the notes, since both add to rels and the
    // ids in the slide's XML are resolved through this part.
    add_part(package, fmt::format("ppt/slides/_rels/slide{}.xml.rels", n), relationships_xml(rels));
    add_content_override(package, fmt::format("/ppt/slides/slide{}.xml", n), std::string(ooxml::slide_type));
    return {};
}

}  // namespace slides
