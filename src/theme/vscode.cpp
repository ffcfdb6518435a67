/*
 * Turns a VS Code color theme into a theme entry and an optional terminal palette. import_theme
 * cleans the text into plain JSON, decides between light and dark, and takes the matching base
 * theme as JSON to overlay. The tables below drive that overlay: each row names one key of ours
 * and the foreign keys or scopes that can fill it, and a row without a match leaves the base's
 * value standing. The result goes through ThemeEntry::from_json and back to the caller; the
 * registry supplies the two bases and is not changed.
 */
#include "theme/vscode.h"

#include <array>

#include "base/text.h"
#include "base/utf8.h"
#include "theme/color.h"
#include "theme/reading.h"
#include "theme/terminal.h"
#include "theme/themes.h"

namespace theme::vscode {

namespace {

// A Row does not own its sources, as an initializer_list only refers to its backing array. In the
// constant tables below that array lives as long as the table; a Row returned from a function
// would be left with a dangling list.
struct Row {
    std::string_view key;
    std::initializer_list<std::string_view> sources;
};

// Sources stand in order of preference. A theme that sets only "sideBar.border" fills "border" and
// "window.border" from their third source, "sidebar.border" from its first and "title_bar.border"
// from its second, while "status_bar.border" keeps the base theme's value. The array size has to
// grow with an added row, or the table does not compile.
const std::array<Row, 50> color_rows = {{
    {"background", {"editor.background"}},
    {"foreground", {"foreground", "editor.foreground"}},
    {"muted.foreground", {"descriptionForeground", "tab.inactiveForeground"}},
    {"border", {"panel.border", "editorGroup.border", "sideBar.border", "contrastBorder"}},
    {"window.border", {"window.activeBorder", "panel.border", "sideBar.border"}},
    {"sidebar.background", {"sideBar.background", "activityBar.background"}},
    {"sidebar.foreground", {"sideBar.foreground", "foreground"}},
    {"sidebar.border", {"sideBar.border", "panel.border"}},
    {"title_bar.background", {"titleBar.activeBackground", "sideBar.background"}},
    {"title_bar.border", {"titleBar.border", "sideBar.border", "panel.border"}},
    {"status_bar.background", {"statusBar.background", "sideBar.background"}},
    {"status_bar.border", {"statusBar.border", "panel.border"}},
    {"tab_bar.background", {"editorGroupHeader.tabsBackground", "sideBar.background"}},
    {"tab.active.background", {"tab.activeBackground", "editor.background"}},
    {"tab.active.foreground", {"tab.activeForeground", "foreground"}},
    {"tab.foreground", {"tab.inactiveForeground", "descriptionForeground"}},
    {"popover.background", {"menu.background", "editorWidget.background", "dropdown.background"}},
    {"popover.foreground", {"menu.foreground", "editorWidget.foreground", "foreground"}},
    {"muted.background", {"textCodeBlock.background", "input.background", "editorWidget.background"}},
    {"secondary.background", {"button.secondaryBackground", "input.background"}},
    {"secondary.hover.background", {"button.secondaryHoverBackground", "list.hoverBackground"}},
    {"secondary.foreground", {"button.secondaryForeground", "foreground"}},
    {"input.border", {"input.border", "dropdown.border", "panel.border"}},
    {"list.hover.background", {"list.hoverBackground"}},
    {"list.active.background", {"list.activeSelectionBackground", "list.inactiveSelectionBackground"}},
    {"accent.background", {"list.hoverBackground", "toolbar.hoverBackground"}},
    {"sidebar.accent.background", {"list.hoverBackground"}},
    {"primary.background", {"button.background"}},
    {"primary.hover.background", {"button.hoverBackground", "button.background"}},
    {"primary.foreground", {"button.foreground"}},
    {"sidebar.primary.background", {"button.background"}},
    {"sidebar.primary.foreground", {"button.foreground"}},
    {"ring", {"focusBorder"}},
    {"info.background", {"focusBorder", "button.background"}},
    {"link", {"textLink.foreground"}},
    {"link.hover", {"textLink.activeForeground", "textLink.foreground"}},
    {"selection.background", {"editor.selectionBackground", "selection.background"}},
    {"caret", {"editorCursor.foreground"}},
    {"scrollbar.thumb.background", {"scrollbarSlider.background"}},
    {"scrollbar.thumb.hover.background", {"scrollbarSlider.hoverBackground"}},
    {"danger.background", {"errorForeground", "editorError.foreground"}},
    {"warning.background", {"editorWarning.foreground", "list.warningForeground"}},
    {"success.background", {"gitDecoration.addedResourceForeground", "terminal.ansiGreen"}},
    {"progress.bar.background", {"progressBar.background"}},
    {"base.red", {"terminal.ansiRed"}},
    {"base.green", {"terminal.ansiGreen"}},
    {"base.blue", {"terminal.ansiBlue"}},
    {"base.yellow", {"terminal.ansiYellow"}},
    {"base.magenta", {"terminal.ansiMagenta"}},
    {"base.cyan", {"terminal.ansiCyan"}},
}};

// These land in the entry's "highlight" object, not in "colors". The gutter falls back to the
// editor background, so that a theme which sets only the latter does not keep the base's gutter
// beside it.
const std::array<Row, 7> editor_rows = {{
    {"editor.background", {"editor.background"}},
    {"editor.foreground", {"editor.foreground", "foreground"}},
    {"editor.gutter.background", {"editorGutter.background", "editor.background"}},
    {"editor.active_line.background", {"editor.lineHighlightBackground"}},
    {"editor.line_number", {"editorLineNumber.foreground"}},
    {"editor.active_line_number", {"editorLineNumber.activeForeground"}},
    {"editor.invisible", {"editorWhitespace.foreground"}},
}};

// Here the sources are TextMate scopes, matched by pick_rule against the theme's token rules. The
// row takes over a whole style, font settings included, and not just a color.
const std::array<Row, 24> syntax_rows = {{
    {"comment", {"comment", "punctuation.definition.comment"}},
    {"comment.doc", {"comment.block.documentation", "comment"}},
    {"string", {"string", "string.quoted"}},
    {"string.escape", {"constant.character.escape"}},
    {"string.regex", {"string.regexp"}},
    {"keyword", {"keyword", "keyword.control", "storage.type", "storage.modifier", "storage"}},
    {"operator", {"keyword.operator"}},
    {"function", {"entity.name.function", "support.function", "meta.function-call"}},
    {"type", {"entity.name.type", "entity.name.class", "support.class", "support.type"}},
    {"constructor", {"entity.name.class", "entity.name.type", "support.class"}},
    {"number", {"constant.numeric"}},
    {"boolean", {"constant.language.boolean", "constant.language"}},
    {"constant", {"variable.other.constant", "constant.language", "support.constant", "constant"}},
    {"variable", {"variable", "variable.other"}},
    {"variable.special", {"variable.language"}},
    {"property",
     {"variable.other.property", "support.type.property-name", "meta.object-literal.key",
      "variable.other.object.property"}},
    {"attribute", {"entity.other.attribute-name"}},
    {"tag", {"entity.name.tag"}},
    {"title", {"markup.heading", "entity.name.section"}},
    {"punctuation", {"punctuation"}},
    {"link_text", {"string.other.link", "markup.link"}},
    {"link_uri", {"markup.underline.link"}},
    {"emphasis", {"markup.italic"}},
    {"emphasis.strong", {"markup.bold"}},
}};

// The position is the palette slot: import_theme writes the color of key i to palette.colors[i].
// The order is that of the ANSI colors, 0 to 7 normal and 8 to 15 bright, and must not be
// rearranged.
constexpr std::array<std::string_view, 16> terminal_keys = {
    "terminal.ansiBlack",       "terminal.ansiRed",           "terminal.ansiGreen",       "terminal.ansiYellow",
    "terminal.ansiBlue",        "terminal.ansiMagenta",       "terminal.ansiCyan",        "terminal.ansiWhite",
    "terminal.ansiBrightBlack", "terminal.ansiBrightRed",     "terminal.ansiBrightGreen", "terminal.ansiBrightYellow",
    "terminal.ansiBrightBlue",  "terminal.ansiBrightMagenta", "terminal.ansiBrightCyan",  "terminal.ansiBrightWhite"};

// The code point at text[i] (a malformed byte counts as itself) and its length.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
    std::size_t length = base::utf8_sequence_length(text, i);
    auto byte = static_cast<unsigned char>(text[i]);
    if (length <= 1) return {byte, 1};
    // The mask keeps the payload bits of the lead byte, and each further byte adds six. For C2 A0
    // the length is 2: C2 & 1F is 02, shifted by six it is 80, and with the 20 from A0 the result
    // is U+00A0.
    char32_t c = byte & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    return {c, length};
}

}  // namespace

std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size())
                out.push_back(text[++i]);
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            out.push_back(c);
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // The newline that ends the comment is kept. `i` is left on it, and the loop's own
            // step moves past. A comment on the last line without a newline ends the text.
            std::size_t end = text.find('\n', i + 2);
            if (end == std::string_view::npos) break;
            out.push_back('\n');
            i = end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string strip_trailing_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size())
                out.push_back(text[++i]);
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        if (c == ',') {
            std::size_t j = i + 1;
            while (j < text.size()) {
                // Whole code points are tested because the space may be a Unicode one of several
                // bytes, such as U+00A0.
                auto [code, length] = decode(text, j);
                if (!base::is_unicode_space(code)) break;
                j += length;
            }
            if (j < text.size() && (text[j] == '}' || text[j] == ']')) continue;
        }
        out.push_back(c);
    }
    return out;
}

// Brings a hex color to lower case with two digits per channel: "#AbC" becomes "#aabbcc" and
// "#1234" becomes "#11223344", alpha included. Other lengths, other notations and digits that are
// not hex give nothing.
std::optional<std::string> normalize_color(std::string_view text) {
    std::string_view trimmed = base::trim_unicode_space(text);
    if (!trimmed.starts_with('#')) return std::nullopt;
    std::string_view digits = trimmed.substr(1);
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
    std::string out = "#";
    for (char c : digits) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return std::nullopt;
        char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
        out.push_back(lower);
        if (digits.size() <= 4) out.push_back(lower);
    }
    return out;
}

// The order of `keys` is the order of preference; a key that is missing or does not hold a string
// is passed over. Keys are looked up whole, dots included, as members of `colors`.
std::optional<std::string> first_color(const base::Json& colors, std::initializer_list<std::string_view> keys) {
    for (auto key : keys) {
        const base::Json* member = base::json_member(colors, key);
        if (!member || !member->is_string()) continue;
        return normalize_color(member->get_ref<const std::string&>());
    }
    return std::nullopt;
}

// Reduces the "tokenColors" list to rules with their scopes and a style in our own format.
// Elements without a "scope" are left out, as there would be nothing for pick_rule to match. Rules
// keep the order of the file, on which pick_rule depends.
std::vector<TokenRule> token_rules(const base::Json& token_colors) {
    std::vector<TokenRule> rules;
    if (!token_colors.is_array()) return rules;
    for (const auto& element : token_colors) {
        const base::Json* scope = base::json_member(element, "scope");
        if (!scope) continue;
        TokenRule rule;
        if (scope->is_string()) {
            std::string_view text = scope->get_ref<const std::string&>();
            std::size_t start = 0;
            // "comment, string.quoted" gives two trimmed scopes. After the last comma `comma` is
            // npos, and substr cuts the oversized length at the end of the text.
            while (true) {
                std::size_t comma = text.find(',', start);
                rule.scopes.emplace_back(base::trim_unicode_space(text.substr(start, comma - start)));
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
        } else if (scope->is_array()) {
            for (const auto& item : *scope)
                if (item.is_string())
                    rule.scopes.emplace_back(base::trim_unicode_space(item.get_ref<const std::string&>()));
        } else {
            continue;
        }
        rule.style = base::Json::object();
        if (const base::Json* settings = base::json_object(element, "settings")) {
            if (auto foreground = base::json_string(*settings, "foreground"))
                if (auto color = normalize_color(*foreground)) rule.style.emplace("color", *color);
            // "bold italic" sets both members. Other words, such as "underline", add nothing to
            // the style.
            if (auto font_style = base::json_string(*settings, "fontStyle")) {
                if (font_style->find("italic") != std::string::npos) rule.style.emplace("font_style", "italic");
                if (font_style->find("bold") != std::string::npos)
                    rule.style.emplace("font_weight", static_cast<std::uint64_t>(700));
            }
        }
        // A rule that yields nothing usable is dropped, or pick_rule could choose it over a later
        // one and blank out the base's style.
        if (rule.style.empty()) continue;
        rules.push_back(std::move(rule));
    }
    return rules;
}

namespace {

// Exact matches for all scopes are tried before prefixes for any. For the "function" row a rule on
// "support.function" therefore beats one on "entity.name.function.method", though the latter
// extends the preferred source. Within a pass the order of `scopes` counts first, then that of the
// rules. The pointer returned points into `rules`, which must outlive it.
const TokenRule* pick_rule(const std::vector<TokenRule>& rules, std::initializer_list<std::string_view> scopes) {
    for (auto scope : scopes)
        for (const auto& rule : rules)
            for (const auto& candidate : rule.scopes)
                if (candidate == scope) return &rule;
    for (auto scope : scopes) {
        // The dot limits the match to narrower scopes: "keyword" takes "keyword.other" but not
        // "keywords". Broader ones do not match either, so a rule on "constant" does not serve
        // "constant.numeric".
        std::string prefix = std::string(scope) + ".";
        for (const auto& rule : rules)
            for (const auto& candidate : rule.scopes)
                if (candidate.starts_with(prefix)) return &rule;
    }
    return nullptr;
}

// A "type" string settles the mode, and text other than the two light ones means dark. Without it
// the lightness of the editor background decides: "#ffffff" has 1.0 and is light, "#1e1e1e" has
// about 0.12 and is dark. With neither the theme is dark.
bool is_light(const base::Json& document, const base::Json& colors) {
    if (const base::Json* type = base::json_member(document, "type"); type && type->is_string()) {
        const auto& text = type->get_ref<const std::string&>();
        return text == "light" || text == "hcLight";
    }
    if (auto background = first_color(colors, {"editor.background"}))
        if (auto parsed = parse_hex_hsla(*background)) return parsed->l >= 0.5f;
    return false;
}

}  // namespace

base::Result<ParsedTheme> import_theme(std::string_view text, const std::optional<std::string>& name,
                                       const ThemeEntry& dark_base, const ThemeEntry& light_base) {
    const std::string cleaned = strip_trailing_commas(strip_comments(text));
    auto parsed = parse_theme_json(cleaned);
    if (!parsed) return base::fail(reading::format_error("that is not a theme file (JSON)").with_cause(parsed.error()));
    const base::Json& document = *parsed;
    // Absent or mistyped members become empty ones, so the lookups below need no null checks; only
    // when both are empty is the text refused.
    const base::Json* colors_member = base::json_object(document, "colors");
    const base::Json colors = colors_member ? *colors_member : base::Json::object();
    const base::Json* tokens_member = base::json_array(document, "tokenColors");
    const base::Json tokens = tokens_member ? *tokens_member : base::Json::array();
    if (colors.empty() && tokens.empty())
        return base::fail(
            reading::format_error("that is not a VS Code color theme: it has no `colors` or `tokenColors`"));

    const bool light = is_light(document, colors);
    // Starting from a complete theme fills the gaps: a key the import does not mention keeps the
    // value of the base in the same mode.
    base::Json entry = (light ? light_base : dark_base).to_json();
    // The caller's name comes before the theme's own. One of the three branches must run, or the
    // entry would carry the name of the base theme.
    if (name)
        entry["name"] = *name;
    else if (auto own = base::json_string(document, "name"))
        entry["name"] = *own;
    else
        entry["name"] = "Imported theme";
    entry["mode"] = light ? "light" : "dark";

    if (!entry["colors"].is_object()) entry["colors"] = base::Json::object();
    for (const auto& row : color_rows)
        if (auto color = first_color(colors, row.sources)) entry["colors"][std::string(row.key)] = *color;

    // A reference into `entry`: the writes below change the entry itself, so it must not be
    // replaced before from_json reads it.
    base::Json& highlight = entry["highlight"];
    if (!highlight.is_object()) highlight = base::Json::object();
    for (const auto& row : editor_rows)
        if (auto color = first_color(colors, row.sources)) highlight[std::string(row.key)] = *color;
    if (!highlight.contains("syntax") || !highlight["syntax"].is_object()) highlight["syntax"] = base::Json::object();
    const std::vector<TokenRule> rules = token_rules(tokens);
    // Each hit replaces the base's style object as a whole. A rule with only a color therefore
    // also removes an italic or a weight that the base had for that key.
    for (const auto& row : syntax_rows)
        if (const TokenRule* rule = pick_rule(rules, row.sources))
            highlight["syntax"][std::string(row.key)] = rule->style;

    auto theme = ThemeEntry::from_json(entry);
    if (!theme)
        return base::fail(reading::format_error("the theme's colors could not be read").with_cause(theme.error()));

    // The palette travels beside the entry, not within it. One readable color is enough to hand it
    // over, the other slots keeping the TerminalColors defaults; with none, `terminal` stays
    // empty.
    TerminalColors palette;
    bool any = false;
    for (std::size_t i = 0; i < terminal_keys.size(); ++i) {
        if (auto color = first_color(colors, {terminal_keys[i]})) {
            if (auto hsla = parse_hex_hsla(*color)) {
                palette.colors[i] = *hsla;
                any = true;
            }
        }
    }
    ParsedTheme result{std::move(*theme), std::nullopt};
    if (any) result.terminal = palette;
    return result;
}

}  // namespace theme::vscode

namespace theme {

// Both bases are required up front, because only import_theme finds out which mode the text has.
// The handles keep the two entries alive during the call. The result is not added to the registry;
// that is left to the caller.
base::Result<ParsedTheme> Themes::import_vscode(const runtime::App& app, std::string_view text,
                                                std::optional<std::string> name) {
    ThemeHandle dark = find(app, modern_dark);
    if (!dark) return base::fail(reading::format_error("Modern Dark is missing"));
    ThemeHandle light = find(app, modern_light);
    if (!light) return base::fail(reading::format_error("Modern Light is missing"));
    return vscode::import_theme(text, name, *dark, *light);
}

}  // namespace theme
