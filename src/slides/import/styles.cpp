/*
 * Turns the colour, text style and placeholder markup of presentation XML into values that can be
 * written as CSS. A colour goes from its fill element through resolve_colour, which looks up the
 * theme and applies the modifiers to an Rgba, and leaves through css_colour. Text styles are read
 * with unstated fields left empty, so that merge_text_style can lay a nearer style over a more
 * distant one field by field. Placeholder lookup finds the layout or master shape that a slide's
 * shape corresponds to. Only the ImportContext methods change shared state: the tallies and the
 * element counter.
 */
#include "slides/import/styles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <QString>

#include "base/hex.h"

namespace slides {

void ImportContext::note_left_out(std::string_view label) { ++state.left_out[std::string(label)]; }
void ImportContext::note_missing(std::string_view noun) { ++state.missing[std::string(noun)]; }
void ImportContext::note_drawn_as_box(std::string_view noun) { ++state.drawn_as_boxes[std::string(noun)]; }

// The counter goes up before it is used, so two calls on the same state do not return the same id.
std::string ImportContext::next_element_id() { return fmt::format("e{}", ++state.element_counter); }

namespace {

// A name outside this short list gives no colour, and resolve_colour then reports none, so the
// caller's fallback or inherited colour applies.
std::optional<Rgba> preset_colour(std::string_view name) {
    if (name == "black") return Rgba{0, 0, 0, 1};
    if (name == "white") return Rgba{255, 255, 255, 1};
    if (name == "red") return Rgba{255, 0, 0, 1};
    if (name == "green") return Rgba{0, 128, 0, 1};
    if (name == "blue") return Rgba{0, 0, 255, 1};
    if (name == "yellow") return Rgba{255, 255, 0, 1};
    if (name == "gray" || name == "grey") return Rgba{128, 128, 128, 1};
    return std::nullopt;
}

// Slide markup names text and background roles, while the theme is keyed by its dark and light
// slots. Other names pass through as they are, so the result may point into the argument and must
// not outlive it.
std::string_view scheme_name(std::string_view name) {
    if (name == "tx1") return "dk1";
    if (name == "tx2") return "dk2";
    if (name == "bg1") return "lt1";
    if (name == "bg2") return "lt2";
    return name;
}

// A channel from 0 to 255 as linear light from 0 to 1, and back (sRGB).
double to_linear(double channel) {
    const double c = std::clamp(channel / 255, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double from_linear(double light) {
    const double l = std::clamp(light, 0.0, 1.0);
    return 255 * (l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}

// The negated test catches NaN as well as negatives, so the cast to int only sees values from 0 to
// 255.
int channel(double value) {
    const double rounded = std::round(value);
    if (!(rounded >= 0)) return 0;
    return static_cast<int>(std::min(rounded, 255.0));
}

// An absent attribute stays empty so that the setting can be inherited; a present one such as "0"
// is an explicit false that overrides the inherited value.
std::optional<bool> on_off(XmlNode element, std::string_view name) {
    const auto value = attribute(element, name);
    if (!value) return std::nullopt;
    return *value == "1" || *value == "true";
}

// A run's typeface, with "+mj" and "+mn" standing for the theme's fonts.
std::optional<std::string> typeface_of(XmlNode latin, const ImportContext& context) {
    if (!latin) return std::nullopt;
    const auto value = attribute(latin, "typeface");
    if (!value) return std::nullopt;
    std::string font;
    if (value->size() > 2 && value->starts_with("+mj"))
        font = context.heading_typeface;
    else if (value->size() > 2 && value->starts_with("+mn"))
        font = context.body_typeface;
    else
        font = std::string(*value);
    // An empty name counts as unset, so a theme without that font lets a more distant style supply
    // one.
    if (font.empty()) return std::nullopt;
    return font;
}

// The text between "lvl" and "pPr" as a level index; anything unreadable
// is the first level.
std::size_t level_index(std::string_view digits) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        // Stops before the multiplication could wrap round; a number this long counts as
        // unreadable.
        if (value > (UINT64_MAX - 9) / 10) return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value == 0) return 0;
    // Levels count from 1 in the markup and from 0 here, and numbers above 9 share the last level:
    // "3" gives 2, "12" gives 8. The result is thus at most 8.
    return static_cast<std::size_t>(std::min<std::uint64_t>(value, 9) - 1);
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

}  // namespace

// Takes exactly six hex digits with no leading "#": "FF8000" becomes 255, 128, 0 with full
// opacity.
std::optional<Rgba> parse_hex_colour(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    double values[3];
    for (int i = 0; i < 3; ++i) {
        const int high = base::hex_digit_value(text[static_cast<std::size_t>(i) * 2]);
        const int low = base::hex_digit_value(text[static_cast<std::size_t>(i) * 2 + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        values[i] = high * 16 + low;
    }
    return Rgba{values[0], values[1], values[2], 1};
}

// Converts to hue, saturation and lightness, changes only the lightness to lightness * factor +
// offset, and converts back. Pure red has lightness 0.5; a factor of 0.5 makes it 0.25, the chroma
// 0.5, and the result 127.5, 0, 0. Alpha is carried over.
Rgba shift_luminance(const Rgba& colour, double factor, double offset) {
    const double r = colour.r / 255, g = colour.g / 255, b = colour.b / 255;
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    const double lightness = (high + low) / 2;
    const double delta = high - low;
    double saturation = 0;
    double hue = 0;
    // A grey has no hue, and black and white would make the saturation's divisor zero, so all of
    // them keep hue and saturation at 0.
    if (delta > 0) {
        saturation = delta / (1 - std::abs(2 * lightness - 1));
        if (high == r)
            hue = std::fmod((g - b) / delta, 6.0);
        else if (high == g)
            hue = (b - r) / delta + 2;
        else
            hue = (r - g) / delta + 4;
        // fmod keeps the sign of its dividend, so reds with more blue than green come out
        // negative. Adding 6 brings them into the last sixth of the colour circle, which the
        // switch handles as its default case.
        if (hue < 0) hue += 6;
    }
    const double shifted = std::clamp(lightness * factor + offset, 0.0, 1.0);
    const double chroma = (1 - std::abs(2 * shifted - 1)) * saturation;
    const double second = chroma * (1 - std::abs(std::fmod(hue, 2.0) - 1));
    double r1 = 0, g1 = 0, b1 = 0;
    switch (static_cast<int>(hue)) {
        case 0:
            r1 = chroma, g1 = second;
            break;
        case 1:
            r1 = second, g1 = chroma;
            break;
        case 2:
            g1 = chroma, b1 = second;
            break;
        case 3:
            g1 = second, b1 = chroma;
            break;
        case 4:
            r1 = second, b1 = chroma;
            break;
        default:
            r1 = chroma, b1 = second;
            break;
    }
    // Lifts all three channels equally so that the midpoint of the highest and lowest is the new
    // lightness.
    const double m = shifted - chroma / 2;
    return Rgba{(r1 + m) * 255, (g1 + m) * 255, (b1 + m) * 255, colour.a};
}

// Accepts whatever element holds a colour child: a solid fill, a gradient stop or a background
// reference. The first recognised colour child is used, and its own children then modify it in
// document order. An empty result means the colour is unstated or could not be resolved.
std::optional<Rgba> resolve_colour(const ThemeColours& theme, XmlNode fill) {
    if (!fill) return std::nullopt;
    XmlNode found;
    for (XmlNode child = first_child_element(fill); child; child = next_element(child)) {
        const std::string_view name = local_name(child);
        if (name == "sysClr" || name == "srgbClr" || name == "prstClr" || name == "schemeClr" || name == "scrgbClr") {
            found = child;
            break;
        }
    }
    if (!found) return std::nullopt;
    const std::string_view kind = local_name(found);
    std::optional<Rgba> colour;
    if (kind == "srgbClr") {
        if (const auto val = attribute(found, "val")) colour = parse_hex_colour(*val);
    } else if (kind == "sysClr") {
        // A system colour depends on the machine, so the value stored with the document is used
        // instead.
        if (const auto last = attribute(found, "lastClr")) colour = parse_hex_colour(*last);
    } else if (kind == "prstClr") {
        if (const auto val = attribute(found, "val")) colour = preset_colour(*val);
    } else if (kind == "schemeClr") {
        if (const auto val = attribute(found, "val")) {
            const auto entry = theme.find(std::string(scheme_name(*val)));
            if (entry != theme.end()) colour = entry->second;
        }
    }
    if (!colour) return std::nullopt;
    for (XmlNode modifier = first_child_element(found); modifier; modifier = next_element(modifier)) {
        // Values are in thousandths of a percent, so 75000 becomes 0.75; a modifier without a
        // readable value counts as 1.
        const double u = number_attribute(modifier, "val").value_or(100000) / 100000;
        const std::string_view name = local_name(modifier);
        // Tints and shades mix in linear light, as office suites draw them:
        // a shade of a half is darker by far less than half of each channel.
        if (name == "tint") {
            // The value is the share of the original colour that stays, the rest being white:
            // black with a tint of 50000 becomes linear 0.5, which is about 188 in each channel.
            for (double* c : {&colour->r, &colour->g, &colour->b}) *c = from_linear(to_linear(*c) * u + (1 - u));
        } else if (name == "shade") {
            for (double* c : {&colour->r, &colour->g, &colour->b}) *c = from_linear(to_linear(*c) * u);
        } else if (name == "alpha") {
            colour->a = u;
        } else if (name == "lumMod") {
            // Each modifier works on the result of the one before, so order matters: lightness 0.4
            // with lumMod 75000 then lumOff 25000 gives 0.55, but the other way round about 0.49.
            colour = shift_luminance(*colour, u, 0);
        } else if (name == "lumOff") {
            colour = shift_luminance(*colour, 1, u);
        }
    }
    return colour;
}

std::string css_colour(const Rgba& colour) {
    // An alpha this close to 1 would show as opaque at two decimals anyway, so the shorter hex
    // form is used.
    if (colour.a >= 0.995)
        return fmt::format("#{:02x}{:02x}{:02x}", channel(colour.r), channel(colour.g), channel(colour.b));
    return fmt::format("rgb({} {} {} / {:.2f})", channel(colour.r), channel(colour.g), channel(colour.b),
                       std::max(colour.a, 0.0));
}

// Fields the markup does not state stay empty, which is what lets merge_text_style tell "not said"
// from "switched off". A null element gives a style with nothing set.
LevelStyle read_run_style(XmlNode run_properties, const ImportContext& context) {
    LevelStyle style;
    if (!run_properties) return style;
    // Sizes are in hundredths of a point: 1800 is 18 pt.
    if (const auto size = number_attribute(run_properties, "sz")) style.size_pt = *size / 100;
    style.bold = on_off(run_properties, "b");
    style.italic = on_off(run_properties, "i");
    if (const auto u = attribute(run_properties, "u")) style.underline = *u != "none";
    // Values other than these two leave the field unset, so the inherited setting shows through.
    if (const auto cap = attribute(run_properties, "cap")) {
        if (*cap == "all") style.caps = true;
        if (*cap == "none") style.caps = false;
    }
    if (const XmlNode fill = child_element(run_properties, ns::a, "solidFill"))
        style.colour = resolve_colour(context.theme_colours, fill);
    style.font = typeface_of(child_element(run_properties, ns::a, "latin"), context);
    return style;
}

LevelStyle read_paragraph_style(XmlNode paragraph_properties, const ImportContext& context) {
    LevelStyle style;
    if (!paragraph_properties) return style;
    // An explicit "no bullet" is stored as a value, so it hides an inherited bullet; with none of
    // these elements the field stays unset and the bullet is inherited.
    if (child_element(paragraph_properties, ns::a, "buNone"))
        style.bullet = Bullet::None;
    else if (child_element(paragraph_properties, ns::a, "buAutoNum"))
        style.bullet = Bullet::Numbered;
    else if (child_element(paragraph_properties, ns::a, "buChar") ||
             child_element(paragraph_properties, ns::a, "buBlip"))
        style.bullet = Bullet::Bullet;
    // A stated alignment that is not listed here becomes left rather than unset, so it still
    // overrides an inherited one.
    if (const auto align = attribute(paragraph_properties, "algn")) {
        if (*align == "r")
            style.align = "right";
        else if (*align == "ctr")
            style.align = "center";
        else if (*align == "just" || *align == "dist")
            style.align = "justify";
        else
            style.align = "left";
    }
    // Only proportional spacing is read, 90000 becoming 0.9; spacing given in points leaves the
    // field unset.
    if (const XmlNode spacing = child_element(child_element(paragraph_properties, ns::a, "lnSpc"), ns::a, "spcPct"))
        if (const auto val = number_attribute(spacing, "val")) style.line_spacing = *val / 100000;
    if (const XmlNode after = child_element(child_element(paragraph_properties, ns::a, "spcAft"), ns::a, "spcPts"))
        if (const auto val = number_attribute(after, "val")) style.space_after_pt = *val / 100;
    // The paragraph and run readers fill different fields, so this merge joins the two halves and
    // neither overrides the other.
    if (const XmlNode defaults = child_element(paragraph_properties, ns::a, "defRPr"))
        return merge_text_style(style, read_run_style(defaults, context));
    return style;
}

// Tests whether a field is present, not its value, so an explicit false for bold in the primary
// beats a true in the fallback. To chain several sources, merge with the nearest as primary. A
// field added to LevelStyle must be added here too, or merging drops it.
LevelStyle merge_text_style(const LevelStyle& primary, const LevelStyle& fallback) {
    LevelStyle merged;
    merged.size_pt = primary.size_pt ? primary.size_pt : fallback.size_pt;
    merged.colour = primary.colour ? primary.colour : fallback.colour;
    merged.line_spacing = primary.line_spacing ? primary.line_spacing : fallback.line_spacing;
    merged.space_after_pt = primary.space_after_pt ? primary.space_after_pt : fallback.space_after_pt;
    merged.font = primary.font ? primary.font : fallback.font;
    merged.align = primary.align ? primary.align : fallback.align;
    merged.bold = primary.bold ? primary.bold : fallback.bold;
    merged.italic = primary.italic ? primary.italic : fallback.italic;
    merged.underline = primary.underline ? primary.underline : fallback.underline;
    merged.caps = primary.caps ? primary.caps : fallback.caps;
    merged.bullet = primary.bullet ? primary.bullet : fallback.bullet;
    return merged;
}

LevelStyles list_style_levels(XmlNode list_style, const ImportContext& context) {
    LevelStyles levels{};
    if (!list_style) return levels;
    for (XmlNode child = first_child_element(list_style); child; child = next_element(child)) {
        const std::string_view name = local_name(child);
        std::optional<std::size_t> index;
        // The length check keeps the prefix and suffix from overlapping and the subtraction from
        // wrapping: "lvl3pPr" leaves "3", which is index 2.
        if (name.size() >= 6 && name.starts_with("lvl") && name.ends_with("pPr"))
            index = level_index(name.substr(3, name.size() - 6));
        else if (name == "defPPr")
            index = 0;
        // Replaces the whole level instead of merging, so when defPPr and lvl1pPr both appear, the
        // later one in the document supplies all of the first level.
        if (index) levels[*index] = read_paragraph_style(child, context);
    }
    return levels;
}

// Gives one style per run or field that has text, in document order. Empty runs are skipped so
// that their formatting does not count; a run with text but no properties still adds a style with
// nothing set.
std::vector<LevelStyle> text_run_styles(XmlNode paragraph, const ImportContext& context) {
    std::vector<LevelStyle> styles;
    for (XmlNode run = first_child_element(paragraph); run; run = next_element(run)) {
        const std::string_view name = local_name(run);
        if (name != "r" && name != "fld") continue;
        const XmlNode text = child_element(run, ns::a, "t");
        const auto content = text ? first_child_text(text) : std::nullopt;
        if (!content || content->empty()) continue;
        styles.push_back(read_run_style(child_element(run, ns::a, "rPr"), context));
    }
    return styles;
}

// The root element's name is not checked, so the same path serves slides, layouts and masters.
XmlNode shape_tree(const pugi::xml_document& document) {
    return child_element(child_element(root_element(document), ns::p, "cSld"), ns::p, "spTree");
}

LevelStyles master_text_style(const pugi::xml_document* master, const ImportContext& context,
                              std::string_view style_name) {
    if (!master) return LevelStyles{};
    const XmlNode styles = child_element(root_element(*master), ns::p, "txStyles");
    return list_style_levels(child_element(styles, ns::p, style_name), context);
}

std::string theme_typeface(XmlNode theme_elements, std::string_view font_name) {
    const XmlNode latin = child_element(
        child_element(child_element(theme_elements, ns::a, "fontScheme"), ns::a, font_name), ns::a, "latin");
    if (!latin) return {};
    return std::string(attribute(latin, "typeface").value_or(""));
}

// Reduces a background to a single colour. Explicit properties take precedence over a theme
// reference, and once they are present the reference is not consulted, even when they yield no
// colour.
std::optional<Rgba> background_colour(const pugi::xml_document& document, const ThemeColours& theme) {
    const XmlNode background = child_element(child_element(root_element(document), ns::p, "cSld"), ns::p, "bg");
    if (!background) return std::nullopt;
    if (const XmlNode properties = child_element(background, ns::p, "bgPr")) {
        if (const XmlNode solid = child_element(properties, ns::a, "solidFill"))
            if (const auto colour = resolve_colour(theme, solid)) return colour;
        // A gradient is represented by the first stop in its list. It is also tried when a solid
        // fill is present but its colour did not resolve.
        if (const XmlNode gradient = child_element(properties, ns::a, "gradFill"))
            if (const XmlNode stop = child_element(child_element(gradient, ns::a, "gsLst"), ns::a, "gs"))
                return resolve_colour(theme, stop);
        return std::nullopt;
    }
    if (const XmlNode reference = child_element(background, ns::p, "bgRef")) return resolve_colour(theme, reference);
    return std::nullopt;
}

std::string font_stack(std::string_view typeface) {
    const std::string folded =
        QString::fromUtf8(typeface.data(), static_cast<qsizetype>(typeface.size())).toLower().toStdString();
    std::string_view fallback = "Arial, sans-serif";
    // The test for "sans" keeps names such as "Microsoft Sans Serif", which contain "serif", out
    // of the serif group.
    if (contains_any(folded, {"georgia", "times", "garamond", "cambria", "palatino", "book", "serif", "baskerville"}) &&
        folded.find("sans") == std::string::npos)
        fallback = "Georgia, serif";
    else if (contains_any(folded, {"courier", "consolas", "mono", "menlo"}))
        fallback = "'Courier New', monospace";
    std::string cleaned;
    // The name is written between single quotes, so a quote inside it would end it early; the
    // other characters dropped have a meaning of their own in CSS or HTML.
    for (const char c : typeface)
        if (c != '"' && c != '\'' && c != ';' && c != '<' && c != '>') cleaned += c;
    return fmt::format("'{}', {}", cleaned, fallback);
}

// The non-visual properties element is named differently for each kind of shape, so it is found by
// its "nv" prefix. The search ends at the first such child, and the result is null when that holds
// no placeholder.
XmlNode placeholder_of(XmlNode shape) {
    for (XmlNode child = first_child_element(shape); child; child = next_element(child)) {
        const std::string_view name = local_name(child);
        if (name.size() >= 2 && name.starts_with("nv"))
            return child_element(child_element(child, ns::p, "nvPr"), ns::p, "ph");
    }
    return {};
}

XmlNode placeholder_shape(const pugi::xml_document* document, std::string_view type,
                          std::optional<std::string_view> index) {
    if (!document) return {};
    const XmlNode tree = shape_tree(*document);
    if (!tree) return {};
    auto candidates = [&](auto&& take) -> XmlNode {
        for (XmlNode shape = first_child_element(tree); shape; shape = next_element(shape)) {
            // Only direct children of the tree are considered, so placeholders inside groups are
            // not found.
            if (!is_element(shape, ns::p, "sp") && !is_element(shape, ns::p, "pic")) continue;
            const XmlNode ph = placeholder_of(shape);
            if (ph && take(ph)) return shape;
        }
        return {};
    };
    // A matching index wins over the type. It is compared as text, and a placeholder without an
    // index does not match here.
    if (index)
        if (const XmlNode found = candidates([&](XmlNode ph) { return attribute(ph, "idx") == index; })) return found;
    auto in_class = [](std::string_view t) -> int {
        if (t == "title" || t == "ctrTitle") return 1;
        if (t == "body" || t == "subTitle" || t.empty()) return 2;
        return 0;
    };
    // Takes the first shape in tree order that fits by name or by class, so a slide's "ctrTitle"
    // finds a layout's "title". An earlier class match wins over a later exact one.
    return candidates([&](XmlNode ph) {
        const std::string_view own = attribute(ph, "type").value_or("");
        if (own == type) return true;
        const int a = in_class(own);
        return a != 0 && a == in_class(type);
    });
}

}  // namespace slides
