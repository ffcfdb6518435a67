/*
 * Turns the layout dump's XML into a flat vector of nodes by plain string scanning, then answers
 * questions over that vector: text listings, the screen's size, the node under a point and the
 * best match for a query. Attribute values are unescaped while parsing, so the later functions see
 * plain text. They read the vector without changing it and keep no state between calls. Where
 * distance or area leaves a tie, the vector's order decides, which is document order.
 */
#include "devices/ui_tree.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "base/text.h"

namespace devices::ui_tree {

namespace {

// Builds a new string rather than editing in place, so replaced text is never searched again.
// `from` must not be empty: an empty pattern matches at the same position forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        std::size_t found = text.find(from, at);
        if (found == std::string::npos) break;
        out.append(text, at, found - at);
        out += to;
        at = found + from.size();
    }
    out.append(text, at);
    text = std::move(out);
}

// Reads "[0,66][1080,210]" as 0, 66, 1080, 210; whatever is not a digit or minus sign only
// separates. A run that is not wholly one 32-bit number, such as "3-4" or an overflowing one, is
// left out, so the caller sees it by the count.
std::vector<std::int32_t> bound_numbers(std::string_view value) {
    std::vector<std::int32_t> out;
    std::size_t i = 0;
    while (i < value.size()) {
        auto is_part = [](char c) { return (c >= '0' && c <= '9') || c == '-'; };
        if (!is_part(value[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < value.size() && is_part(value[i])) ++i;
        std::string_view run = value.substr(start, i - start);
        std::int32_t number = 0;
        auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), number);
        if (ec == std::errc() && end == run.data() + run.size()) out.push_back(number);
    }
    return out;
}

std::int64_t area(const UiNode& node) {
    // The sides are widened before subtracting because the difference of two 32-bit coordinates
    // may not fit 32 bits.
    return (static_cast<std::int64_t>(node.right) - node.left) * (static_cast<std::int64_t>(node.bottom) - node.top);
}

bool contains(const UiNode& node, std::int32_t x, std::int32_t y) {
    // Right and bottom are exclusive, so neighbours that share an edge do not both hold it: a node
    // from 0 to 100 holds 99 but not 100. A node of no width or height holds no point.
    return node.left <= x && x < node.right && node.top <= y && y < node.bottom;
}

std::vector<std::string> labels(const std::vector<UiNode>& nodes) {
    std::vector<std::string> out;
    for (const UiNode& node : nodes) {
        if (!node.text.empty()) out.push_back(node.text);
        if (!node.content_desc.empty()) out.push_back(node.content_desc);
    }
    return out;
}

}  // namespace

std::optional<std::string> attribute(std::string_view body, std::string_view name) {
    // The leading space keeps a name from matching the tail of a longer one: asking for "id"
    // passes over `resource-id="`.
    std::string pattern = " " + std::string(name) + "=\"";
    std::size_t at = body.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t start = at + pattern.size();
    std::size_t end = body.find('"', start);
    // A value without its closing quote counts as absent, while `text=""` gives an empty string.
    if (end == std::string_view::npos) return std::nullopt;
    std::string value(body.substr(start, end - start));
    replace_all(value, "&quot;", "\"");
    replace_all(value, "&apos;", "'");
    replace_all(value, "&lt;", "<");
    replace_all(value, "&gt;", ">");
    replace_all(value, "&#10;", "\n");
    // The ampersand comes last so that nothing is decoded twice: "&amp;lt;" must become the
    // literal "&lt;", and decoding it first would end in "<".
    replace_all(value, "&amp;", "&");
    return value;
}

std::vector<UiNode> parse(std::string_view xml) {
    std::vector<UiNode> nodes;
    std::size_t at = 0;
    while (true) {
        std::size_t found = xml.find("<node ", at);
        if (found == std::string_view::npos) break;
        std::size_t start = found + 6;
        std::size_t end = xml.find('>', start);
        // A dump cut off inside a tag still yields that node if its bounds are complete; the
        // search then starts at the end of the text and the loop stops.
        if (end == std::string_view::npos) end = xml.size();
        std::string_view body = xml.substr(start, end - start);
        at = end;
        auto bounds = bound_numbers(attribute(body, "bounds").value_or(""));
        // Without exactly four numbers the node has no place on the screen and is dropped. Other
        // missing attributes just leave empty strings.
        if (bounds.size() != 4) continue;
        UiNode node;
        node.class_name = attribute(body, "class").value_or("");
        node.resource_id = attribute(body, "resource-id").value_or("");
        node.text = attribute(body, "text").value_or("");
        node.content_desc = attribute(body, "content-desc").value_or("");
        node.left = bounds[0];
        node.top = bounds[1];
        node.right = bounds[2];
        node.bottom = bounds[3];
        // A missing attribute compares unequal to "true", so the flag becomes false.
        node.clickable = attribute(body, "clickable") == "true";
        node.focused = attribute(body, "focused") == "true";
        node.password = attribute(body, "password") == "true";
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Being clickable or having a resource id is enough, even with no words to show. This separates
// nodes worth naming from bare layout containers for render_text and node_at.
bool is_labelled(const UiNode& node) {
    return node.clickable || !node.text.empty() || !node.content_desc.empty() || !node.resource_id.empty();
}

std::string render_text(const std::vector<UiNode>& nodes) {
    std::string out;
    for (const UiNode& node : nodes) {
        if (!is_labelled(node)) continue;
        if (!out.empty()) out += '\n';
        out += ui_node_line(node);
    }
    return out;
}

std::string visible_texts(const std::vector<UiNode>& nodes) {
    std::string out;
    for (const std::string& label : labels(nodes)) {
        if (!out.empty()) out += '\n';
        out += label;
    }
    return out;
}

std::optional<ScreenSize> screen_size(const std::vector<UiNode>& nodes) {
    if (nodes.empty()) return std::nullopt;
    // Measures from the origin to the farthest right and bottom edges, so nodes ending at
    // 1080x2340 and 1080x2400 give 1080x2400. Left and top play no part.
    ScreenSize size{nodes.front().right, nodes.front().bottom};
    for (const UiNode& node : nodes) {
        size.width = std::max(size.width, node.right);
        size.height = std::max(size.height, node.bottom);
    }
    if (size.width < 1 || size.height < 1) return std::nullopt;
    return size;
}

std::string short_id(std::string_view resource_id) {
    // "com.example:id/ok" becomes "ok"; an id without ":id/" is returned whole.
    std::size_t at = resource_id.rfind(":id/");
    return std::string(at == std::string_view::npos ? resource_id : resource_id.substr(at + 4));
}

bool matches_id(const ElementQuery& query, const UiNode& node) {
    // Both sides are shortened, so a query may give the full or the short id. The package is
    // therefore not compared: "a:id/ok" matches "b:id/ok".
    return !node.resource_id.empty() && short_id(node.resource_id) == short_id(query.id);
}

bool matches_label(const ElementQuery& query, const UiNode& node) {
    auto trimmed = [](std::string_view s) { return base::trim_unicode_space(s); };
    // Either field matching is enough. An empty query field is skipped, since it would otherwise
    // match the nodes that lack that field.
    if (!query.text.empty() && trimmed(query.text) == trimmed(node.text)) return true;
    return !query.desc.empty() && trimmed(query.desc) == trimmed(node.content_desc);
}

void sort_by_distance(std::vector<const UiNode*>& matches, Point point) {
    if (matches.size() < 2) return;
    auto distance = [point](const UiNode* node) {
        // Widened so the sum cannot overflow. Bounds 100 to 300 by 40 to 80 have the centre (200,
        // 60), which is 10 + 10 = 20 away from the point (210, 50).
        std::int64_t cx = (static_cast<std::int64_t>(node->left) + node->right) / 2;
        std::int64_t cy = (static_cast<std::int64_t>(node->top) + node->bottom) / 2;
        return std::llabs(cx - point.x) + std::llabs(cy - point.y);
    };
    std::ranges::stable_sort(matches, std::less<>(), distance);
}

std::expected<UiNode, std::string> find_element(const std::vector<UiNode>& nodes, const ElementQuery& query) {
    std::vector<const UiNode*> candidates;
    auto collect = [&](auto test) {
        // The pointers refer into `nodes`, which must stay unchanged until the chosen node is
        // copied out at the return.
        std::vector<const UiNode*> out;
        for (const UiNode& node : nodes)
            if (test(node)) out.push_back(&node);
        return out;
    };
    const bool has_label = !query.text.empty() || !query.desc.empty();
    if (!query.id.empty() && has_label) {
        candidates = collect([&](const UiNode& n) { return matches_id(query, n) && matches_label(query, n); });
        if (candidates.empty()) {
            auto by_id = collect([&](const UiNode& n) { return matches_id(query, n); });
            // When id and label never meet on one node, an id found exactly once wins, even though
            // its label differs. An id shared by several nodes, as in list rows, or found on none
            // says too little, so the label alone decides.
            candidates = by_id.size() == 1 ? by_id : collect([&](const UiNode& n) { return matches_label(query, n); });
        }
    } else if (!query.id.empty()) {
        candidates = collect([&](const UiNode& n) { return matches_id(query, n); });
    } else {
        candidates = collect([&](const UiNode& n) { return matches_label(query, n); });
    }
    // Without a hint the candidates stay in document order and the first one wins.
    if (query.hint) sort_by_distance(candidates, *query.hint);
    if (!candidates.empty()) return *candidates.front();

    std::string what = !query.text.empty()   ? "\u201c" + query.text + "\u201d"
                       : !query.desc.empty() ? "\u201c" + query.desc + "\u201d"
                                             : query.id;
    std::string there;
    auto all = labels(nodes);
    // At most eight labels are listed, to keep the message short on a crowded screen.
    for (std::size_t i = 0; i < all.size() && i < 8; ++i) there += (i ? ", " : "") + all[i];
    return std::unexpected("nothing on the screen is " + what + (there.empty() ? "" : " (there: " + there + ")"));
}

std::optional<UiNode> node_at(const std::vector<UiNode>& nodes, std::int32_t x, std::int32_t y) {
    auto smallest = [&](bool labelled_only) -> const UiNode* {
        const UiNode* best = nullptr;
        for (const UiNode& node : nodes) {
            if (labelled_only && !is_labelled(node)) continue;
            if (!contains(node, x, y)) continue;
            // The strict comparison keeps the earlier node when areas are equal.
            if (!best || area(node) < area(*best)) best = &node;
        }
        return best;
    };
    // Labelled nodes go first, whatever their size: an unlabelled 48x48 icon inside a clickable
    // 200x100 row gives the row. Only where no labelled node holds the point does a bare container
    // count.
    const UiNode* found = smallest(true);
    if (!found) found = smallest(false);
    if (!found) return std::nullopt;
    return *found;
}

Element element_of(const UiNode& node) {
    return Element{.id = node.resource_id, .text = node.text, .desc = node.content_desc};
}

}  // namespace devices::ui_tree
