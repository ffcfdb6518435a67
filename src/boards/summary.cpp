/*
 * Boils a board's JSON down to short text lines for an agent. `board_summary` parses the text
 * once, then walks the elements several times: to count types, collect ids, place things in
 * sections, and write out lines and comments. The small readers at the top turn a missing or
 * wrongly typed member into an empty string, zero or false, so odd elements still get a line. Ids
 * are gathered before line ends are checked, so a line may name an element that stands later in
 * the file. Section membership is worked out from geometry alone, by where an element's middle
 * falls.
 */
#include "boards/summary.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "boards/document.h"

namespace boards {

namespace {

// Counted in decoded characters, not bytes, so accented text gets as much room as plain letters.
constexpr std::size_t words_limit = 120;

// An element may be a bare number or null, since the list is not checked entry by entry. Such an
// entry reads as having no members.
const base::Json* member(const base::Json& element, std::string_view key) {
    return element.is_object() ? base::json_member(element, key) : nullptr;
}

// The view points into the JSON value, so it is good only while the parsed board lives and is not
// changed.
std::string_view text_of(const base::Json& element, std::string_view key) {
    const base::Json* value = member(element, key);
    return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view();
}

// Keeps fractions, for the geometry; `whole` is the rounded form used for printing.
double number_of(const base::Json& element, std::string_view key) {
    const base::Json* value = member(element, key);
    return value && value->is_number() ? value->get<double>() : 0.0;
}

// Integers as they are, fractions to the nearest whole number with halves
// away from zero, both held to the signed 64-bit range.
std::int64_t whole(const base::Json* value) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
    if (!value || !value->is_number()) return 0;
    // Unsigned values are handled first because the JSON library counts them as integers too, and
    // reading one above the signed maximum as signed would turn it negative. Here
    // 9223372036854775808 becomes 9223372036854775807.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(top) ? top : static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // 2.5 gives 3 and -2.5 gives -3.
    const double d = std::round(value->get<double>());
    if (std::isnan(d)) return 0;
    // As a double this literal is 2^63, the first value the cast below cannot hold. The bounds
    // must come before the cast, which is undefined for anything out of range.
    if (d >= 9223372036854775807.0) return top;
    if (d <= -9223372036854775808.0) return bottom;
    return static_cast<std::int64_t>(d);
}

std::int64_t whole_of(const base::Json& element, std::string_view key) { return whole(member(element, key)); }

bool is_type(const base::Json& element, std::string_view type) { return text_of(element, "type") == type; }

// Lines, comments, sections and drawings are told apart from the things.
bool is_thing(const base::Json& element) {
    // Works by exclusion: an unknown or missing type counts as a thing, so it is still listed and
    // placed in a section.
    const std::string_view type = text_of(element, "type");
    return type != "line" && type != "comment" && type != "frame" && type != "draw";
}

// Picks the member that holds an element's words by its type: a sticker's emoji, a frame's title,
// a table's first row, and `text` for the rest. The result is raw; `quote_words` tidies and
// shortens it.
std::string words_of(const base::Json& element) {
    const std::string_view type = text_of(element, "type");
    if (type == "sticker") return std::string(text_of(element, "emoji"));
    if (type == "frame") return std::string(text_of(element, "title"));
    if (type == "table") {
        const base::Json* rows = member(element, "rows");
        if (!rows || !rows->is_array() || rows->empty() || !(*rows)[0].is_array()) return {};
        std::string joined;
        // A flag rather than a test for empty `joined`, so an empty first cell still gets its
        // separator: cells "" and "b" give " | b".
        bool first = true;
        for (const base::Json& cell : (*rows)[0]) {
            if (!cell.is_string()) continue;
            if (!first) joined += " | ";
            joined += cell.get_ref<const std::string&>();
            first = false;
        }
        return joined;
    }
    return std::string(text_of(element, "text"));
}

// Only a JSON `true` counts; 1 or the string "true" does not.
bool true_value(const base::Json& element, std::string_view key) {
    const base::Json* value = member(element, key);
    return value && value->is_boolean() && value->get<bool>();
}

struct Middle {
    double x = 0;
    double y = 0;
};

// With x 10 and w 100 the middle is at x 60. An element without a size is judged by its x and y
// alone.
Middle middle_of(const base::Json& element) {
    return {number_of(element, "x") + number_of(element, "w") / 2,
            number_of(element, "y") + number_of(element, "h") / 2};
}

// All four edges count as inside, so a middle exactly on the border shared by two frames is held
// by both, and `section_among` has to choose.
bool holds(const base::Json& frame, Middle m) {
    const double x = number_of(frame, "x");
    const double y = number_of(frame, "y");
    return x <= m.x && m.x <= x + number_of(frame, "w") && y <= m.y && m.y <= y + number_of(frame, "h");
}

// `frames` must hold indexes in rising order, as `frames_in` makes them. The walk goes backwards,
// so where frames 2 and 5 both hold the middle, 5 is the answer.
std::optional<std::size_t> section_among(const base::Json& element, const base::Json& elements,
                                         const std::vector<std::size_t>& frames) {
    const Middle m = middle_of(element);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (holds(elements[*it], m)) return *it;
    return std::nullopt;
}

std::vector<std::size_t> frames_in(const base::Json& elements) {
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (is_type(elements[i], "frame")) frames.push_back(i);
    return frames;
}

}  // namespace

// The full stop is added here, so `message` should come without one.
std::string unreadable_summary(std::string_view message) {
    return fmt::format("The board cannot be read: {}. Write it again whole.", message);
}

// Runs of white space, line breaks included, become one space, which keeps each element on a
// single line of the summary. Blank words give an empty string, with no quotes and no leading
// space.
std::string quote_words(std::string_view words) {
    std::string joined;
    for (std::string_view word : base::split_unicode_space(words)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    if (joined.empty()) return {};
    std::size_t at = 0;
    std::size_t count = 0;
    while (at < joined.size() && count < words_limit) {
        // Moves by whole characters, so the cut below cannot split one. A text of 121 letters
        // keeps 120 and gains the ellipsis.
        at += base::decode_utf8(joined, at).length;
        ++count;
    }
    if (at < joined.size()) joined = joined.substr(0, at) + "…";
    return " “" + joined + "”";
}

// The size is tested after rounding and shown only when both sides are above zero: w 0.4 rounds to
// 0, and the line then gives the place alone.
std::string element_place(const base::Json& element) {
    std::string place = fmt::format(" at ({}, {})", whole_of(element, "x"), whole_of(element, "y"));
    const std::int64_t w = whole_of(element, "w");
    const std::int64_t h = whole_of(element, "h");
    if (w > 0 && h > 0) place += fmt::format(" {}×{}", w, h);
    return place;
}

// A string id wins over any coordinates beside it. A null `end` has no members and comes out as
// "(0, 0)".
std::string line_end(const base::Json& end) {
    if (const base::Json* id = member(end, "id"); id && id->is_string()) return id->get<std::string>();
    return fmt::format("({}, {})", whole_of(end, "x"), whole_of(end, "y"));
}

// A text element `a` at 1, 2 saying Hi comes out as "- a text at (1, 2) “Hi”". Each optional part
// brings its own leading space, so an absent one leaves no gap.
std::string element_line(const base::Json& element) {
    const std::string_view type = text_of(element, "type");
    std::string desc;
    if (type == "draw") {
        const base::Json* points = member(element, "points");
        desc = fmt::format(" ({} points)", points && points->is_array() ? points->size() : 0);
    } else if (type == "shape") {
        desc = fmt::format(" {}{}", text_of(element, "shape"), element_place(element));
    } else {
        desc = element_place(element);
    }
    return fmt::format("- {} {}{}{}{}", text_of(element, "id"), type, desc, quote_words(words_of(element)),
                       true_value(element, "locked") ? " (locked)" : "");
}

// Gathers the frames anew on each call. Code that asks about many elements, such as
// `loose_elements`, gathers them once and calls `section_among` itself.
std::optional<std::size_t> frame_of(const base::Json& element, const base::Json& elements) {
    return section_among(element, elements, frames_in(elements));
}

std::vector<std::size_t> loose_elements(const base::Json& elements) {
    const std::vector<std::size_t> frames = frames_in(elements);
    std::vector<std::size_t> loose;
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (is_thing(elements[i]) && !section_among(elements[i], elements, frames)) loose.push_back(i);
    return loose;
}

namespace {

// The body's lines, made only while they fit: a large board is counted, not
// written out, past the limit.
struct Body {
    std::vector<std::string> lines;
    std::size_t count = 0;
    template <class Make>
    void add(Make&& make) {
        // `count` rises even when the line is not made, which is what lets the summary say how
        // many were left out. `make` runs at once or not at all, so callers may capture locals by
        // reference.
        if (count++ < summary_body_limit) lines.push_back(make());
    }
};

}  // namespace

std::string board_summary(std::string_view text) {
    auto board = parse_board(text);
    if (!board) return unreadable_summary(board.error().message());
    // A reference into the parsed board. The views and indexes below all lean on it, so the list
    // must not change from here on.
    const base::Json& elements = (*board)["elements"];
    if (elements.empty()) return "The board is empty.";

    // A vector rather than a map, so the header names the types in the order they first appear on
    // the board.
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const base::Json& element : elements) {
        const std::string_view type = text_of(element, "type");
        auto it = std::ranges::find_if(counts, [&](const auto& c) { return c.first == type; });
        if (it == counts.end())
            counts.emplace_back(std::string(type), 1);
        else
            ++it->second;
    }
    std::string header = fmt::format("{} things on the board: ", elements.size());
    for (std::size_t i = 0; i < counts.size(); ++i)
        header += fmt::format("{}{} {}", i == 0 ? "" : ", ", counts[i].second, counts[i].first);
    header += ".\n";

    // The ids as they stand in the parsed board, which outlives the sets.
    std::unordered_set<std::string_view> ids;
    ids.reserve(elements.size());
    std::vector<std::string> id_problems;
    for (const base::Json& element : elements) {
        const base::Json* id = member(element, "id");
        if (id && id->is_string() && !id->get_ref<const std::string&>().empty()) {
            // The first holder of an id passes and each later one is reported, so three elements
            // sharing an id give two problems.
            if (!ids.insert(id->get_ref<const std::string&>()).second)
                id_problems.push_back(
                    fmt::format("two things have the id `{}`: ids are unique", id->get_ref<const std::string&>()));
            continue;
        }
        // An empty id is reported as missing, yet it joins the set, so a line end that names the
        // empty string counts as found.
        if (id && id->is_string()) ids.insert(id->get_ref<const std::string&>());
        const std::string_view type = text_of(element, "type");
        id_problems.push_back(fmt::format("a {} has no `id`: give it one", type.empty() ? "thing" : type));
    }

    Body body;
    std::vector<std::string> problems;
    const std::vector<std::size_t> frames = frames_in(elements);
    // Runs parallel to `elements`; `contents` below is the same relation turned round, from frame
    // to things. Only things are given a section, so a frame lying inside another is still listed
    // at the top level.
    std::vector<std::optional<std::size_t>> section(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (is_thing(elements[i])) section[i] = section_among(elements[i], elements, frames);
    std::vector<std::vector<std::size_t>> contents(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (section[i]) contents[*section[i]].push_back(i);
    for (std::size_t f : frames) {
        body.add([&] { return element_line(elements[f]); });
        for (std::size_t i : contents[f]) body.add([&] { return "  " + element_line(elements[i]); });
    }
    // Starts true on a board without frames, where the heading would say nothing. Otherwise it is
    // written once, before the first loose thing, and counts towards the body limit like any other
    // line.
    bool loose_heading = frames.empty();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!is_thing(elements[i]) || section[i]) continue;
        if (!loose_heading) body.add([] { return std::string("In no section:"); });
        loose_heading = true;
        body.add([&] { return element_line(elements[i]); });
    }
    // An end that names nothing is drawn where the other end is, when
    // that end is somewhere: tied to a thing on the board, or loose.
    const auto end_exists = [&](const base::Json* end) {
        if (!end || !end->is_object()) return false;
        const base::Json* id = member(*end, "id");
        if (!id || !id->is_string()) return true;
        return ids.contains(id->get_ref<const std::string&>());
    };
    for (const base::Json& element : elements) {
        if (!is_type(element, "line")) continue;
        // Null takes the place of an absent end, so `line_end` has something to read.
        static const base::Json nothing;
        const base::Json* from = member(element, "from");
        const base::Json* to = member(element, "to");
        body.add([&] {
            return fmt::format("- {} line from {} to {}{}", text_of(element, "id"), line_end(from ? *from : nothing),
                               line_end(to ? *to : nothing), quote_words(text_of(element, "text")));
        });
        // Pairs each end with its opposite, because the advice depends on whether the other end
        // can be placed. If `from` names a lost id and `to` is a loose point, the line is drawn at
        // `to`; if both ids are lost, two problems are reported.
        for (const auto& [name, end, other] : {std::tuple{"from", from, to}, std::tuple{"to", to, from}}) {
            const base::Json* id = end ? member(*end, "id") : nullptr;
            // An end without a string id is loose and cannot name a lost thing.
            if (!id || !id->is_string() || ids.contains(id->get_ref<const std::string&>())) continue;
            problems.push_back(fmt::format(
                "line {}: its `{}` names `{}`, which is not on the board ({})", text_of(element, "id"), name,
                id->get<std::string>(),
                end_exists(other) ? "it is drawn where its other end is" : "it is drawn from the board's corner"));
        }
    }
    for (const base::Json& element : elements) {
        if (!is_type(element, "comment")) continue;
        body.add([&] {
            const base::Json* replies = member(element, "replies");
            const std::size_t n = replies && replies->is_array() ? replies->size() : 0;
            const std::string replied = n == 0 ? "" : n == 1 ? ", 1 reply" : fmt::format(", {} replies", n);
            return fmt::format("- {} comment{}{} ({}{})", text_of(element, "id"), element_place(element),
                               quote_words(text_of(element, "text")),
                               true_value(element, "resolved") ? "resolved" : "open", replied);
        });
    }
    // The id problems were found first but are listed last, after the broken line ends.
    problems.insert(problems.end(), std::make_move_iterator(id_problems.begin()),
                    std::make_move_iterator(id_problems.end()));

    std::string out = std::move(header);
    for (const std::string& line : body.lines) out += line + "\n";
    // With 450 lines asked for and a limit of 400, this says "… and 50 more". Drawings have no
    // body line, so they show only in the header's counts.
    if (body.count > summary_body_limit)
        out += fmt::format("… and {} more (board.json has them all)\n", body.count - summary_body_limit);
    if (!problems.empty()) {
        out += "To fix in board.json:\n";
        for (const std::string& problem : problems) out += "- " + problem + "\n";
    }
    return out;
}

}  // namespace boards
