/*
 * Turns one slide part into an HTML section with its file name, notes and background, and builds
 * the stylesheet such slides share. convert_slide follows the relationships from slide to layout
 * to master to theme, loads the theme into the context before styles and colours are resolved
 * against it, then writes the shapes of all three trees into one string. A slide that cannot be
 * used is tallied in the context and skipped. No file is written here: the results go back to the
 * caller. imported_stylesheet takes its colours and fonts from the theme the context holds at that
 * moment.
 */
#include "slides/import/convert.h"

#include <algorithm>

#include <fmt/format.h>
#include <QString>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/path_facts.h"
#include "slides/import/rels.h"
#include "slides/import/shapes.h"
#include "slides/import/text.h"
#include "slides/live_deck.h"
#include "slides/looks.h"

namespace slides {

namespace {

// The pointer refers into the part map and holds as long as that entry does. Null covers both an
// absent part and one that is not valid UTF-8; convert_slide tells the two apart with a second
// lookup.
const std::string* part_text(const PartMap& parts, std::string_view name) {
    const auto found = parts.find(std::string(name));
    if (found == parts.end() || !base::is_valid_utf8(found->second)) return nullptr;
    return &found->second;
}

std::optional<XmlDocument> parsed_part(const PartMap& parts, std::string_view name) {
    const std::string* text = part_text(parts, name);
    if (!text) return std::nullopt;
    auto document = parse_xml(*text);
    if (!document) return std::nullopt;
    return std::move(*document);
}

// Everything from the previous theme is cleared before parsing, so a theme that fails to parse
// leaves empty fields rather than a blend of two themes.
void read_theme(ImportContext& context, const std::string& text) {
    context.heading_typeface.clear();
    context.body_typeface.clear();
    context.theme_colours.clear();
    context.theme.reset();
    auto document = parse_xml(text);
    if (!document) return;
    const XmlNode elements = child_element(root_element(**document), ns::a, "themeElements");
    if (!elements) return;
    const XmlNode scheme = child_element(elements, ns::a, "clrScheme");
    for (XmlNode entry = first_child_element(scheme); entry; entry = next_element(entry)) {
        const XmlNode colour = first_child_element(entry);
        if (!colour) continue;
        std::optional<Rgba> value;
        if (const auto val = attribute(colour, "val")) value = parse_hex_colour(*val);
        // A system colour carries a name such as "windowText" in val, which is no hex colour; its
        // lastClr then supplies the last known value, such as "000000".
        if (!value)
            if (const auto last = attribute(colour, "lastClr")) value = parse_hex_colour(*last);
        if (value) context.theme_colours.insert_or_assign(std::string(local_name(entry)), *value);
    }
    context.heading_typeface = theme_typeface(elements, "majorFont");
    context.body_typeface = theme_typeface(elements, "minorFont");
    context.theme = std::shared_ptr<const pugi::xml_document>(std::move(*document));
}

// A timing element without children does not count as an animation.
bool has_animations(const pugi::xml_document& document) {
    bool found = false;
    for_each_descendant(document, [&](XmlNode node) {
        if (is_element(node, ns::p, "timing") && node.first_child()) found = true;
        return !found;
    });
    return found;
}

// Takes the text of the notes page's body placeholder, so other shapes on that page, such as a
// slide number, stay out. A missing notes part, placeholder or text body gives an empty string.
std::string speaker_notes(const PartMap& parts, const Relationships& rels) {
    const Relationship* notes = first_of_kind(rels, "notesSlide");
    if (!notes) return {};
    const auto document = parsed_part(parts, notes->target);
    if (!document) return {};
    XmlNode body_shape;
    for_each_descendant(**document, [&](XmlNode node) {
        if (!is_element(node, ns::p, "sp")) return true;
        const XmlNode ph = placeholder_of(node);
        if (!ph || attribute(ph, "type") != std::optional<std::string_view>("body")) return true;
        body_shape = node;
        return false;
    });
    const XmlNode body = child_element(body_shape, ns::p, "txBody");
    if (!body) return {};
    std::string text;
    bool first = true;
    for (const std::string& paragraph : paragraph_texts(body)) {
        if (!first) text += '\n';
        text += paragraph;
        first = false;
    }
    return std::string(base::trim_unicode_space(text));
}

// Appends to html in tree order. With placeholders false, top-level placeholder shapes are passed
// over; that is how the master and layout are drawn, since their placeholders only set the place
// and style for what a slide fills in.
void write_tree_shapes(ImportContext& context, const pugi::xml_document& document, const Relationships& rels,
                       const SlideStyles& styles, bool placeholders, std::string& html) {
    const XmlNode tree = shape_tree(document);
    for (XmlNode shape = first_child_element(tree); shape; shape = next_element(shape)) {
        if (!placeholders && placeholder_of(shape)) continue;
        write_shape(context, shape, GroupTransform{}, styles, rels, html);
    }
}

// Keeps the given share of each channel and fills the rest with white when lift is set, or with
// black when it is not. Alpha is unchanged. With keep 0.94, a channel of 255 darkens to 239.7 and
// one of 0 lifts to 15.3.
Rgba mix(const Rgba& colour, double keep, bool lift) {
    const double add = lift ? 255 * (1 - keep) : 0;
    return Rgba{colour.r * keep + add, colour.g * keep + add, colour.b * keep + add, colour.a};
}

// The fallback must be a hex colour that parse_hex_colour accepts, because its result is
// dereferenced unchecked.
Rgba theme_colour_or(const ImportContext& context, const std::string& name, std::string_view fallback) {
    if (const auto found = context.theme_colours.find(name); found != context.theme_colours.end()) return found->second;
    return *parse_hex_colour(fallback);
}

}  // namespace

// Builds a lower-case ASCII name from stem and position, then numbers it until it is free. Stem
// "Q3 Plan (v2)" at position 4 becomes "q3-plan--v2--4", then "q3-plan-v2-4". The name is not
// reserved: the caller has to add it to `made` before asking for the next one.
std::string slide_file_name(std::string_view stem, std::size_t position, const LiveDeck& deck,
                            const std::vector<std::string>& made) {
    const std::string start = fmt::format("{}-{}", stem, position);
    const std::string lowered =
        QString::fromUtf8(start.data(), static_cast<qsizetype>(start.size())).trimmed().toLower().toStdString();
    std::string name;
    std::size_t at = 0;
    // Steps by whole code points, so a character of several bytes becomes one hyphen, not one for
    // each byte.
    while (at < lowered.size()) {
        const base::Utf8Char c = base::decode_utf8(lowered, at);
        const char32_t cp = c.code_point;
        const bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
        name += keep ? static_cast<char>(cp) : '-';
        at += c.length;
    }
    // One pass halves a run of hyphens, so longer runs need several: "----" becomes "--", then
    // "-".
    while (name.find("--") != std::string::npos) {
        std::string collapsed;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '-' && i + 1 < name.size() && name[i + 1] == '-') {
                collapsed += '-';
                ++i;
            } else {
                collapsed += name[i];
            }
        }
        name = std::move(collapsed);
    }
    const std::size_t first = name.find_first_not_of('-');
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('-') - first + 1);
    if (name.empty()) name = "slide";
    // Only ASCII is left by now, so cutting at 40 bytes splits no character. A long stem can lose
    // its position number here; the counter below then keeps the names apart. That counter is
    // added after the cut and may take the name past 40.
    name.resize(std::min<std::size_t>(name.size(), 40));
    auto taken = [&](const std::string& file) {
        if (deck.file(file)) return true;
        if (std::find(made.begin(), made.end(), file) != made.end()) return true;
        // A file on disk that the live copy has not read yet is taken too.
        return platform::names_anything(deck.site() / file);
    };
    std::string file = fmt::format("slides/{}.html", name);
    for (std::size_t n = 2; taken(file); ++n) file = fmt::format("slides/{}-{}.html", name, n);
    return file;
}

// Returns none before any shape is written when the slide part is absent, not valid UTF-8 or not
// XML. A missing or unreadable layout or master does not stop the slide; it is drawn without that
// layer.
std::optional<ConvertedSlide> convert_slide(ImportContext& context, std::string_view slide_part, std::size_t position,
                                            std::string_view stem, const LevelStyles& default_levels,
                                            const LiveDeck& deck, const std::vector<std::string>& made) {
    const PartMap& parts = *context.state.parts;
    const std::string* slide_text = part_text(parts, slide_part);
    if (!slide_text) {
        if (parts.contains(std::string(slide_part)))
            context.note_left_out("slides that cannot be read");
        else
            context.note_missing("listed slide");
        return std::nullopt;
    }
    auto parsed = parse_xml(*slide_text);
    if (!parsed) {
        context.note_left_out("slides that cannot be read");
        return std::nullopt;
    }
    const pugi::xml_document& slide = **parsed;

    const Relationships slide_rels = read_rels(parts, slide_part);
    std::optional<std::string> layout_name;
    std::optional<std::string> master_name;
    if (const Relationship* layout = first_of_kind(slide_rels, "slideLayout")) {
        layout_name = layout->target;
        const Relationships layout_rels = read_rels(parts, layout->target);
        if (const Relationship* master = first_of_kind(layout_rels, "slideMaster")) master_name = master->target;
    }
    const Relationships master_rels = master_name ? read_rels(parts, *master_name) : Relationships{};
    // This has to come before the text styles and background below, which look up the context's
    // theme. If no readable theme part is found, the theme read for an earlier slide stays in
    // force.
    if (const Relationship* theme = first_of_kind(master_rels, "theme"))
        if (const std::string* text = part_text(parts, theme->target)) read_theme(context, *text);

    const std::optional<XmlDocument> master = master_name ? parsed_part(parts, *master_name) : std::nullopt;
    const std::optional<XmlDocument> layout = layout_name ? parsed_part(parts, *layout_name) : std::nullopt;
    SlideStyles styles;
    // SlideStyles holds plain pointers into `master` and `layout`, so both documents must outlive
    // each use of `styles`.
    styles.master = master ? master->get() : nullptr;
    styles.layout = layout ? layout->get() : nullptr;
    styles.title_levels = master_text_style(styles.master, context, "titleStyle");
    styles.body_levels = master_text_style(styles.master, context, "bodyStyle");
    styles.other_levels = master_text_style(styles.master, context, "otherStyle");
    styles.default_levels = default_levels;

    // The nearest background wins: slide, then layout, then master, then the theme's "lt1", and
    // white when none of them gives a colour.
    std::optional<Rgba> background = background_colour(slide, context.theme_colours);
    if (!background && styles.layout) background = background_colour(*styles.layout, context.theme_colours);
    if (!background && styles.master) background = background_colour(*styles.master, context.theme_colours);
    if (!background)
        if (const auto light = context.theme_colours.find("lt1"); light != context.theme_colours.end())
            background = light->second;
    const Rgba shown = background.value_or(Rgba{255, 255, 255, 1});

    // Reset once for the whole slide and not between the trees, so shapes from master, layout and
    // slide share one run of numbers.
    context.state.element_counter = 0;
    std::string html = fmt::format("<section class=\"slide imported\" style=\"background:{}\">\n", css_colour(shown));
    // Master first, then layout, then the slide, so that the slide's own shapes come last in the
    // document and lie over the others. Each tree needs the relationships of its own part, because
    // relationship ids are local to a part.
    if (styles.master) write_tree_shapes(context, *styles.master, read_rels(parts, *master_name), styles, false, html);
    if (styles.layout) write_tree_shapes(context, *styles.layout, read_rels(parts, *layout_name), styles, false, html);
    write_tree_shapes(context, slide, slide_rels, styles, true, html);
    html += "</section>\n";

    if (has_animations(slide)) context.note_left_out("animations");

    ConvertedSlide converted;
    converted.file = slide_file_name(stem, position, deck, made);
    converted.html = std::move(html);
    converted.notes = speaker_notes(parts, slide_rels);
    converted.background = shown;
    return converted;
}

// With `look` unset and a stylesheet present, that stylesheet is kept and at most gains the rules
// for imported slides. In the other cases a complete new one is built from the theme and the first
// background.
std::optional<std::string> imported_stylesheet(const std::optional<std::string>& current, bool look,
                                               const ImportContext& context, const Rgba& first_background,
                                               std::string_view stem) {
    if (!look && current) {
        // Finding the selector means the rules were added before, so a repeated import does not
        // append them twice.
        if (current->find(".slide.imported") != std::string::npos) return std::nullopt;
        return fmt::format("{}\n{}", *current, imported_slide_rules);
    }
    const Rgba bg = first_background;
    // The plain mean of the channels decides: below 128 the slide counts as dark and takes the
    // theme's "lt1" for text, otherwise "dk1".
    const bool dark = (bg.r + bg.g + bg.b) / 3 < 128;
    const Rgba fg = dark ? theme_colour_or(context, "lt1", "ffffff") : theme_colour_or(context, "dk1", "111111");
    const Rgba accent = theme_colour_or(context, "accent1", "4472c4");
    // Muted text moves away from the text colour towards the background's side: on a light slide a
    // channel of 17 rises to 112.2, on a dark one 255 falls to 153.
    const Rgba muted = mix(fg, 0.6, !dark);
    // The fallback accent 4472c4 has channels 68, 114 and 196, a mean of 126, so text on it is
    // white.
    const std::string_view accent_fg = (accent.r + accent.g + accent.b) / 3 < 150 ? "#ffffff" : "#111111";
    const Rgba surface = mix(bg, 0.94, dark);
    const Rgba line = mix(bg, 0.82, dark);
    const std::string body = context.body_typeface.empty() ? std::string("Arial") : context.body_typeface;
    const std::string heading = context.heading_typeface.empty() ? body : context.heading_typeface;
    std::string name(stem);
    for (std::size_t at; (at = name.find("*/")) != std::string::npos;) name.erase(at, 2);

    std::string css = fmt::format(
        "/* The deck's look (from {}). Colours and fonts first: change them here and every\n"
        "   slide follows. Sizes are in pixels of a slide. */\n"
        ".slide {{\n"
        "  --bg: {};\n"
        "  --fg: {};\n"
        "  --muted: {};\n"
        "  --accent: {};\n"
        "  --accent-fg: {};\n"
        "  --surface: {};\n"
        "  --line: {};\n"
        "  --font-head: {};\n"
        "  --font-body: {};\n"
        "  --font-code: \"JetBrains Mono\", ui-monospace, Menlo, Consolas, monospace;\n"
        "  --head-weight: 700;\n"
        "}}\n",
        name, css_colour(bg), css_colour(fg), css_colour(muted), css_colour(accent), accent_fg, css_colour(surface),
        css_colour(line), font_stack(heading), font_stack(body));
    // The text of the "clean" look up to and including its first "}\n" is dropped, since the
    // .slide block written above stands in its place; the remaining rules then draw on the
    // variables set there. Without such an ending the look is added whole.
    const std::string clean = look_css(look_by_id("clean"));
    const std::size_t end = clean.find("}\n");
    css += end == std::string::npos ? clean : clean.substr(end + 2);
    css += '\n';
    css += imported_slide_rules;
    return css;
}

}  // namespace slides
