/*
 * Chooses comment marks from a file's name and toggles them on the lines a selection touches. The
 * toggle splits those lines into views of the caller's text, decides once for the whole block
 * whether to add or remove marks, and rewrites each line that isn't blank. The caller's text is
 * not changed: the result is a replacement for a byte range, with the selection to set afterwards.
 */
#include "editing/comments.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"

namespace editing {

namespace {

// Keys in these tables must be lower case, without a dot and at most 10 bytes long, or the lookup
// can't find them.
constexpr std::string_view k_slash_keys[] = {"c",    "h",    "m",     "cc",    "hh",    "mm",    "cs",     "go",
                                             "js",   "kt",   "rs",    "ts",    "cjs",   "cpp",   "cts",    "cxx",
                                             "hpp",  "jsx",  "kts",   "mjs",   "mts",   "php",   "tsx",    "zig",
                                             "dart", "java", "jsonc", "proto", "scala", "swift", "gradle", "groovy"};
// Whole names such as "makefile" work because a path without a dot is its own key, and
// ".gitignore" yields "gitignore".
constexpr std::string_view k_hash_keys[] = {"r",        "jl",        "pl",         "py",        "rb",   "sh",   "tf",
                                            "ex",       "env",       "exs",        "ini",       "nix",  "ps1",  "yml",
                                            "zsh",      "bash",      "conf",       "fish",      "toml", "yaml", "cmake",
                                            "makefile", "gitignore", "dockerfile", "properties"};
constexpr std::string_view k_dash_keys[] = {"hs", "elm", "lua", "sql"};
constexpr std::string_view k_semicolon_keys[] = {"el", "clj", "scm", "lisp"};
constexpr std::string_view k_rem_keys[] = {"bat", "cmd"};
constexpr std::string_view k_css_keys[] = {"css", "less", "scss"};
constexpr std::string_view k_markup_keys[] = {"md",   "htm",  "svg",   "vue",    "xml",
                                              "html", "xaml", "plist", "csproj", "markdown"};

// N is deduced, so tables of different lengths share this search. It compares whole keys one by
// one, so their order is free.
template <std::size_t N>
bool holds(const std::string_view (&keys)[N], std::string_view key) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Indentation here is spaces and tabs only: the comment column is counted in
// bytes, and other white space is text that the comment must cover.
std::size_t indentation(std::string_view content) {
    std::size_t n = 0;
    while (n < content.size() && (content[n] == ' ' || content[n] == '\t')) ++n;
    return n;
}

struct Line {
    // Points into the text given to toggle_comment, so it is valid only while that text is.
    std::string_view content;  // without the carriage return that ends it
    bool carriage_return = false;
    bool blank = false;
    std::size_t indent = 0;
};

bool is_commented(const Line& line, const CommentSyntax& syntax) {
    const std::string_view rest = line.content.substr(line.indent);
    if (syntax.form == CommentSyntax::Form::Line) return rest.starts_with(syntax.open);
    const std::string_view trimmed = base::trim_unicode_space_end(rest);
    return trimmed.size() >= syntax.open.size() + syntax.close.size() && trimmed.starts_with(syntax.open) &&
           trimmed.ends_with(syntax.close);
}

// Removing marks relies on is_commented having accepted the line, since the marks are cut off by
// length without another look. Adding them relies on min_indent being no greater than the line's
// own indentation.
std::string rewrite(const Line& line, const CommentSyntax& syntax, bool uncomment, std::size_t min_indent) {
    const std::string_view ind = line.content.substr(0, line.indent);
    std::string_view rest = line.content.substr(line.indent);
    std::string out;
    if (!uncomment) {
        if (syntax.form == CommentSyntax::Form::Line) {
            // The mark goes at the block's smallest indentation, so marks line up and deeper
            // indentation stays behind them: with min_indent 2, "    b" becomes "  //   b".
            out.append(line.content.substr(0, min_indent)).append(syntax.open).append(" ");
            out.append(line.content.substr(min_indent));
        } else {
            out.append(ind).append(syntax.open).append(" ").append(rest).append(" ").append(syntax.close);
        }
    } else if (syntax.form == CommentSyntax::Form::Line) {
        rest.remove_prefix(syntax.open.size());
        // Only the one space that commenting adds is taken, so "  //   b" returns to "    b" with
        // its depth intact.
        if (rest.starts_with(' ')) rest.remove_prefix(1);
        out.append(ind).append(rest);
    } else {
        rest.remove_prefix(syntax.open.size());
        // White space after the closing mark must go first, or remove_suffix would cut that
        // instead of the mark.
        rest = base::trim_unicode_space_end(rest);
        rest.remove_suffix(syntax.close.size());
        if (rest.starts_with(' ')) rest.remove_prefix(1);
        if (rest.ends_with(' ')) rest.remove_suffix(1);
        out.append(ind).append(rest);
    }
    // Put back so that a file with CRLF line ends keeps them.
    if (line.carriage_return) out += '\r';
    return out;
}

}  // namespace

std::optional<CommentSyntax> comment_syntax_for(std::string_view path) {
    const std::string lower = base::ascii_lower(path);
    const std::size_t dot = lower.rfind('.');
    // The text after the last dot decides: "Main.CPP" gives "cpp". The view points into lower,
    // which must outlive it.
    const std::string_view key =
        dot == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(dot + 1);
    // Ten is the length of the longest key, "properties". A path ending in a dot gives an empty
    // key and so no syntax.
    if (key.empty() || key.size() > 10) return std::nullopt;
    if (holds(k_slash_keys, key)) return CommentSyntax::line("//");
    if (holds(k_hash_keys, key)) return CommentSyntax::line("#");
    if (holds(k_dash_keys, key)) return CommentSyntax::line("--");
    if (holds(k_semicolon_keys, key)) return CommentSyntax::line(";");
    if (holds(k_rem_keys, key)) return CommentSyntax::line("REM");
    if (key == "vim") return CommentSyntax::line("\"");
    if (holds(k_css_keys, key)) return CommentSyntax::block("/*", "*/");
    if (holds(k_markup_keys, key)) return CommentSyntax::block("<!--", "-->");
    return std::nullopt;
}

// Offsets are bytes. With s equal to e there is a caret rather than a selection, and only the
// caret's place is worked out from column shifts.
LineEdit toggle_comment(std::string_view text, std::size_t s, std::size_t e, const CommentSyntax& syntax) {
    const auto [a, b] = line_block(text, s, e);
    std::vector<Line> lines;
    for (std::string_view rest = text.substr(a, b - a);;) {
        const std::size_t lf = rest.find('\n');
        Line line;
        line.content = rest.substr(0, lf);
        if (line.content.ends_with('\r')) {
            line.content.remove_suffix(1);
            line.carriage_return = true;
        }
        line.blank = base::is_blank(line.content);
        line.indent = indentation(line.content);
        lines.push_back(line);
        // Leaving only after the push means empty text still gives one line, and text ending in a
        // newline gives a last empty one, so joining with newlines restores the same count.
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }

    std::size_t min_indent = 0;
    bool any_text = false;
    bool all_commented = true;
    for (const Line& line : lines) {
        // An empty line would otherwise pull min_indent to 0 and count as uncommented, so the
        // block could not be uncommented.
        if (line.blank) continue;
        min_indent = any_text ? std::min(min_indent, line.indent) : line.indent;
        any_text = true;
        all_commented = all_commented && is_commented(line, syntax);
    }
    // A single uncommented line makes the whole block gain marks. In the line form, commented
    // lines then carry two, and the next toggle takes one off each.
    const bool uncomment = any_text && all_commented;

    LineEdit edit;
    edit.range_start = a;
    edit.range_end = b;
    std::size_t first_old = 0;
    std::size_t first_new = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        // Blank lines keep their white space and carriage return unchanged.
        const std::string rewritten = line.blank ? std::string(line.content) + (line.carriage_return ? "\r" : "")
                                                 : rewrite(line, syntax, uncomment, min_indent);
        if (i == 0) {
            first_old = line.content.size() + (line.carriage_return ? 1 : 0);
            first_new = rewritten.size();
        } else {
            edit.text += '\n';
        }
        edit.text += rewritten;
    }

    // The selection grows to the whole rewritten block, so toggling again acts on the same lines.
    if (s < e) {
        edit.selection_start = a;
        edit.selection_end = a + edit.text.size();
        return edit;
    }
    std::size_t column = std::min(s, text.size()) - a;
    // A caret left of the comment column stays put; otherwise it moves by the change in length.
    // Commenting "  foo" as "  // foo" takes column 4 to 4 + 8 - 5 = 7, before the same letter.
    // Uncommenting with the caret at column 3 gives 0, which is raised to min_indent, 2. The sums
    // are signed because they can fall below zero.
    if (column >= min_indent) {
        const auto moved = static_cast<std::ptrdiff_t>(column) + static_cast<std::ptrdiff_t>(first_new) -
                           static_cast<std::ptrdiff_t>(first_old);
        column = static_cast<std::size_t>(std::max(static_cast<std::ptrdiff_t>(min_indent), moved));
    }
    // The cap keeps the caret from passing the end of the rewritten first line.
    edit.selection_start = edit.selection_end = a + std::min(column, first_new);
    return edit;
}

}  // namespace editing
