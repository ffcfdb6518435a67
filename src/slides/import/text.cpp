/*
 * Turns the text bodies of slide XML into HTML and into plain strings. The HTML path settles one
 * style per paragraph, gathers its runs into inline markup holding just what differs from that
 * style, and writes a paragraph or a list item, with a stack of open lists carrying the nesting
 * from one paragraph to the next. The plain path has three layers: raw text of each paragraph,
 * then without the blank ones, then escaped for table cells. Text stays raw until it is put into
 * markup and is escaped once at that point, so a caller has to know which layer it holds.
 */
#include "slides/import/text.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace slides {

namespace {

// Empty text counts as blank. The test goes byte by byte over ASCII whitespace, so a no-break
// space in UTF-8 counts as visible text.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

// The joined a:t texts of every descendant of the paragraph.
std::string joined_text(XmlNode paragraph) {
    // Walking descendants also reaches text inside fields. A line break adds nothing, so the words
    // on either side of it are joined directly.
    std::string text;
    for_each_descendant(paragraph, [&](XmlNode node) {
        if (is_element(node, ns::a, "t"))
            if (const auto content = first_child_text(node)) text += *content;
        return true;
    });
    return text;
}

std::string without_trailing_semicolons(std::string css) {
    while (css.ends_with(';')) css.pop_back();
    return css;
}

// Fields count as runs because they carry their text in the same a:t children. The match is on the
// local name, whatever the namespace.
bool is_run(XmlNode node) {
    const std::string_view name = local_name(node);
    return is_element(node) && (name == "r" || name == "fld");
}

// A run's own text: the a:t children joined.
std::string run_text(XmlNode run) {
    std::string text;
    for (XmlNode child = first_child_element(run); child; child = next_element(child))
        if (is_element(child, ns::a, "t"))
            if (const auto content = first_child_text(child)) text += *content;
    return text;
}

// The result is used unchecked as an index into the level styles, so it must stay within 0 to 8.
// "+3" gives 3, "12" gives 8, and "-1", "2x" or a missing attribute gives 0.
std::size_t paragraph_level(XmlNode properties) {
    const auto value = attribute(properties, "lvl");
    if (!value) return 0;
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t level = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        // Capping at each digit keeps a very long number from overflowing: from 1000, another 9
        // makes 10009, which is cut back to 1000.
        level = std::min<std::uint64_t>(level * 10 + static_cast<std::uint64_t>(c - '0'), 1000);
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(level, 8));
}

// What every text-carrying run agrees on, to be written once on the
// paragraph.
LevelStyle common_run_style(const std::vector<LevelStyle>& runs) {
    LevelStyle common;
    if (runs.empty()) return common;
    // The first run is tested first and all_of stops when it has no value, so the front's optional
    // is never dereferenced empty.
    auto all = [&](auto field, auto same) {
        return std::all_of(runs.begin(), runs.end(), [&](const LevelStyle& run) {
            return (run.*field).has_value() && same(*(run.*field), *(runs.front().*field));
        });
    };
    auto equal = [](const auto& a, const auto& b) { return a == b; };
    if (all(&LevelStyle::size_pt, equal)) common.size_pt = runs.front().size_pt;
    if (all(&LevelStyle::colour, equal)) common.colour = runs.front().colour;
    if (all(&LevelStyle::font, equal)) common.font = runs.front().font;
    // Unset is a state of its own here: one run with bold on and one with bold unset do not agree,
    // and the paragraph gets nothing. Underline is not pooled, so it is left to the runs.
    auto three_state = [&](std::optional<bool> LevelStyle::*field) {
        return std::all_of(runs.begin(), runs.end(),
                           [&](const LevelStyle& run) { return run.*field == runs.front().*field; });
    };
    if (three_state(&LevelStyle::bold)) common.bold = runs.front().bold;
    if (three_state(&LevelStyle::italic)) common.italic = runs.front().italic;
    if (three_state(&LevelStyle::caps)) common.caps = runs.front().caps;
    return common;
}

// Rounds to a whole number, 17.6 to "18"; callers add the unit.
std::string pixels(double value) { return fmt::format("{:.0f}", value); }

}  // namespace

// Goes over the input once and never rescans what it has written, so the ampersand in a fresh
// "&lt;" is not escaped again. If a character is listed twice, the first entry wins.
std::string replace_characters(std::string_view text, std::initializer_list<std::pair<char, std::string_view>> table) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto* found =
            std::find_if(table.begin(), table.end(), [c](const auto& entry) { return entry.first == c; });
        if (found != table.end())
            out += found->second;
        else
            out += c;
    }
    return out;
}

// Quotes are left as they are, so the result belongs between tags, not inside an attribute.
std::string escape_text(std::string_view text) {
    return replace_characters(text, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}});
}

// Single quotes pass through, so the attribute has to be written with double quotes.
std::string escape_attribute(std::string_view text) {
    return replace_characters(text, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}});
}

// Blank paragraphs stay in as they are, so an index here matches the paragraph's position in the
// body.
std::vector<std::string> paragraph_texts(XmlNode text_body) {
    std::vector<std::string> texts;
    if (!text_body) return texts;
    for (XmlNode p = first_child_element(text_body); p; p = next_element(p))
        if (is_element(p, ns::a, "p")) texts.push_back(joined_text(p));
    return texts;
}

// Dropping the blank paragraphs means an index no longer tells the position in the body. Kept
// texts are not trimmed.
std::vector<std::string> paragraph_text(XmlNode text_body) {
    std::vector<std::string> texts;
    for (std::string& text : paragraph_texts(text_body))
        if (!is_blank(text)) texts.push_back(std::move(text));
    return texts;
}

// Widths are passed on in the unit of the attribute, without conversion. A column with no readable
// width adds no entry.
std::vector<double> grid_column_widths(XmlNode table_grid) {
    std::vector<double> widths;
    if (!table_grid) return widths;
    for (XmlNode column = first_child_element(table_grid); column; column = next_element(column))
        if (is_element(column, ns::a, "gridCol"))
            if (const auto w = number_attribute(column, "w")) widths.push_back(*w);
    return widths;
}

// The blank test has run on the raw text by now. The result is ready for markup and must not be
// escaped a second time.
std::vector<std::string> cell_paragraph_texts(XmlNode text_body) {
    std::vector<std::string> texts = paragraph_text(text_body);
    for (std::string& text : texts) text = escape_text(text);
    return texts;
}

// Labels come out in the map's key order, not by count: "chart" counted 3 times gives "chart (3)".
std::vector<std::string> tally_labels(const std::map<std::string, std::uint64_t>& tally) {
    std::vector<std::string> labels;
    for (const auto& [label, count] : tally) labels.push_back(fmt::format("{} ({})", label, count));
    return labels;
}

// Returns an empty string when the body is null or no paragraph has visible text. The inherited
// styles are merged in the order given, after the body's own.
std::string text_body_html(const ImportContext& context, XmlNode text_body, const std::vector<LevelStyles>& inherited,
                           const Relationships& rels, bool wraps) {
    std::string out;
    if (!text_body) return out;
    const LevelStyles own_levels = list_style_levels(child_element(text_body, ns::a, "lstStyle"), context);
    // The scale is stored in thousandths of a percent: 90000 becomes 0.9. It multiplies font sizes
    // but not the space after a paragraph.
    double font_scale = 1;
    if (const XmlNode autofit = child_element(child_element(text_body, ns::a, "bodyPr"), ns::a, "normAutofit"))
        if (const auto scale = number_attribute(autofit, "fontScale")) font_scale = *scale / 100000;
    const double px_per_pt = context.state.px_per_pt;
    // The lists open, one a level, each with its last item still open so
    // that a deeper paragraph's list goes inside it: a reader of the page
    // (the export's measurement among them) finds a paragraph's level in
    // how deep its item is nested.
    std::vector<Bullet> open_lists;
    // Each entry on the stack stands for an open list and an open item in it, so both are closed
    // together. Nothing happens when the depth is already reached.
    auto close_lists_to = [&](std::size_t depth) {
        while (open_lists.size() > depth) {
            out += open_lists.back() == Bullet::Numbered ? "</li></ol>" : "</li></ul>";
            open_lists.pop_back();
        }
    };
    // The caller must write an item straight after this, since closing the list also writes the
    // item's end tag.
    auto open_list = [&](Bullet kind) {
        out += kind == Bullet::Numbered ? "<ol style=\"margin:0;padding-left:1.2em\">"
                                        : "<ul style=\"margin:0;padding-left:1.2em\">";
        open_lists.push_back(kind);
    };

    for (XmlNode paragraph = first_child_element(text_body); paragraph; paragraph = next_element(paragraph)) {
        if (!is_element(paragraph, ns::a, "p")) continue;
        const XmlNode properties = child_element(paragraph, ns::a, "pPr");
        const std::size_t level = properties ? paragraph_level(properties) : 0;
        LevelStyle style = properties ? read_paragraph_style(properties, context) : LevelStyle{};
        // The order of the merges sets precedence: the paragraph's own properties, the body's list
        // styles, then the inherited ones.
        style = merge_text_style(style, own_levels[level]);
        for (const LevelStyles& levels : inherited) style = merge_text_style(style, levels[level]);
        // What the runs share goes ahead of the paragraph's style. If each run is 24 pt in an 18
        // pt level, the paragraph is written at 24 and the runs need no size of their own.
        style = merge_text_style(common_run_style(text_run_styles(paragraph, context)), style);
        const LevelStyle& p = style;

        std::string content;
        bool visible = false;
        // Unescaped copy of the content, used to look for spaces that must be kept. A break goes
        // in as a newline, so a space before it and one after it do not look like a double space.
        std::string plain;
        for (XmlNode child = first_child_element(paragraph); child; child = next_element(child)) {
            if (local_name(child) == "br") {
                content += "<br>";
                plain += '\n';
                continue;
            }
            if (!is_run(child)) continue;
            const std::string text = run_text(child);
            if (text.empty()) continue;
            // A blank run does not make the paragraph visible, but its spaces are still added
            // below, as they may separate words.
            if (!is_blank(text)) visible = true;
            plain += text;
            const XmlNode run_properties = child_element(child, ns::a, "rPr");
            const LevelStyle rs = read_run_style(run_properties, context);
            std::string css;
            if (rs.size_pt && p.size_pt != rs.size_pt)
                css += fmt::format("font-size:{}px;", pixels(*rs.size_pt * px_per_pt * font_scale));
            // Bold can also be switched off: a run with bold false in a bold paragraph gets weight
            // 400.
            if (rs.bold && p.bold != rs.bold) css += fmt::format("font-weight:{};", *rs.bold ? "700" : "400");
            if (rs.italic == true && p.italic != true) css += "font-style:italic;";
            if (rs.underline == true && p.underline != true) css += "text-decoration:underline;";
            if (rs.caps == true && p.caps != true) css += "text-transform:uppercase;";
            if (rs.colour && p.colour != rs.colour) css += fmt::format("color:{};", css_colour(*rs.colour));
            if (rs.font && p.font != rs.font) css += fmt::format("font-family:{};", font_stack(*rs.font));
            // Escaping has to come before the link is wrapped around the text, or the link's own
            // tags would be escaped too.
            std::string inner = escape_text(text);
            if (const XmlNode link = child_element(run_properties, ns::a, "hlinkClick")) {
                if (const auto id = ns_attribute(link, ns::r, "id")) {
                    // An id without a relationship, or a target such as a mailto address, leaves
                    // the words as unlinked text.
                    const auto found = rels.find(std::string(*id));
                    // Only web addresses: the page runs on the artifact's
                    // origin, where a script address would run.
                    if (found != rels.end() &&
                        (found->second.target.starts_with("http://") || found->second.target.starts_with("https://")))
                        inner = fmt::format("<a href=\"{}\">{}</a>", escape_attribute(found->second.target), inner);
                }
            }
            if (!css.empty())
                content += fmt::format("<span style=\"{}\">{}</span>", without_trailing_semicolons(css), inner);
            else
                content += inner;
        }

        if (!visible) {
            // Blank paragraphs before the first output are dropped. Later ones become a spacer,
            // whose no-break space gives it height, and end the open lists, so numbering after it
            // starts again.
            if (out.empty()) continue;
            close_lists_to(0);
            out += "<p style=\"margin:0\">&nbsp;</p>";
            continue;
        }
        std::string css = "margin:0;";
        if (p.size_pt) css += fmt::format("font-size:{}px;", pixels(*p.size_pt * px_per_pt * font_scale));
        if (p.bold) css += *p.bold ? "font-weight:700;" : "font-weight:400;";
        if (p.italic == true) css += "font-style:italic;";
        if (p.underline == true) css += "text-decoration:underline;";
        if (p.caps == true) css += "text-transform:uppercase;";
        if (p.colour) css += fmt::format("color:{};", css_colour(*p.colour));
        if (p.font) css += fmt::format("font-family:{};", font_stack(*p.font));
        if (p.align && *p.align != "left") css += fmt::format("text-align:{};", *p.align);
        // The spacing is a factor on 1.2, which is also the value when none is set: 1.5 gives
        // 1.80.
        css += fmt::format("line-height:{:.2f};", p.line_spacing ? *p.line_spacing * 1.2 : 1.2);
        // This has to follow the "margin:0" at the start, because the later declaration wins.
        if (p.space_after_pt && *p.space_after_pt > 0)
            css += fmt::format("margin-bottom:{}px;", pixels(*p.space_after_pt * px_per_pt));
        // A page draws a run of spaces as one unless told to keep them.
        if (plain.find("  ") != std::string::npos || plain.find('\t') != std::string::npos)
            css += wraps ? "white-space:pre-wrap;" : "white-space:pre;";
        css = without_trailing_semicolons(std::move(css));

        const Bullet kind = p.bullet.value_or(Bullet::None);
        // Without a bullet the lists are all closed, so the level then affects the style but not
        // the nesting.
        if (kind == Bullet::None) {
            close_lists_to(0);
            out += fmt::format("<p style=\"{}\">{}</p>", css, content);
            continue;
        }
        // A list at level n sits at depth n + 1. This ends deeper lists and keeps the one at this
        // level, so going from level 2 back to 0 closes two.
        close_lists_to(level + 1);
        // A change between bullets and numbers at the same level needs a new list, still inside
        // the parent's open item.
        if (open_lists.size() == level + 1 && open_lists.back() != kind) close_lists_to(level);
        if (open_lists.size() == level + 1) {
            out += "</li>";
        } else {
            // A level with no item of its own above this one (a paragraph
            // at level 2 right after one at level 0) gets an item without
            // a marker to hold the deeper list.
            while (open_lists.size() < level) {
                // For level 2 right after level 0 the depth is 1, so this runs once to reach 2,
                // and the call after the loop opens the third list. The filler item gives the
                // deeper list a parent and matches the end tag written on closing.
                open_list(kind);
                out += "<li style=\"list-style:none\">";
            }
            open_list(kind);
        }
        // The item is left open for a deeper list; the next paragraph or the final close ends it.
        out += fmt::format("<li style=\"{}\">{}", css, content);
    }
    close_lists_to(0);
    return out;
}

}  // namespace slides
