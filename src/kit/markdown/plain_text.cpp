/*
 * Flattens a parsed cmark tree into one plain string, only reading the nodes. Block nodes each
 * append finished strings to a vector that is passed down the recursion, and the top level joins
 * them with blank lines. Paragraphs, headings and table cells gather their text through the inline
 * walk. A list becomes a single string, built by sending each item's children back through the
 * block walk, so nested lists are laid out from the inside out.
 */
#include "kit/markdown/plain_text.h"

#include <string_view>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace kit::markdown::detail {
namespace {

std::string_view type_name(cmark_node* node) {
    const char* name = cmark_node_get_type_string(node);
    // A string_view must not be built from a null pointer, so null becomes an empty view.
    return name ? std::string_view(name) : std::string_view();
}

std::string_view literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? std::string_view(text) : std::string_view();
}

std::string_view without_final_newline(std::string_view text) {
    // Takes off one newline at most: "a\n\n" becomes "a\n", so a blank last line of a code block
    // stays.
    if (text.ends_with('\n')) text.remove_suffix(1);
    return text;
}

// Containers fall to the default case and add only their children's text, so a link gives its
// label and not its destination.
void inline_text(cmark_node* node, std::string& out) {
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            out.append(literal(node));
            return;
        case CMARK_NODE_LINEBREAK:
        case CMARK_NODE_SOFTBREAK:
            out.push_back('\n');
            return;
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_THEMATIC_BREAK:
        case CMARK_NODE_FOOTNOTE_REFERENCE:
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            return;
        default:
            break;
    }
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        inline_text(child, out);
}

std::string inline_of(cmark_node* node) {
    std::string out;
    inline_text(node, out);
    return out;
}

// Declared ahead because the recursion is a circle: blocks_of, list_block, children_blocks,
// blocks_of.
void blocks_of(cmark_node* node, std::vector<std::string>& out);

void children_blocks(cmark_node* node, std::vector<std::string>& out) {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) blocks_of(child, out);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

std::string list_block(cmark_node* list) {
    const bool ordered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
    const int start = cmark_node_get_list_start(list);
    std::vector<std::string> items;
    int index = 0;
    for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item), ++index) {
        // Numbers count up from the list's start, whatever the source wrote: a start of 9 gives
        // "9. " and then "10. ".
        const std::string marker = ordered ? std::to_string(start + index) + ". " : std::string("- ");
        std::string box;
        if (type_name(item) == "tasklist") box = cmark_gfm_extensions_get_tasklist_item_checked(item) ? "[x] " : "[ ] ";
        std::vector<std::string> blocks;
        children_blocks(item, blocks);
        // One newline even between paragraphs, so a loose list comes out as tight as any other.
        const std::string body = join(blocks, "\n");
        std::string text = marker + box;
        // As wide as the marker without the box: two spaces under "- [x] ", four under "10. ".
        // Nested lists arrive already indented and gain this width on top.
        const std::string indent(marker.size(), ' ');
        for (char c : body) {
            text.push_back(c);
            if (c == '\n') text.append(indent);
        }
        items.push_back(std::move(text));
    }
    return join(items, "\n");
}

std::string table_block(cmark_node* table) {
    std::vector<std::string> rows;
    for (cmark_node* row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
        std::vector<std::string> cells;
        for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
            cells.push_back(inline_of(cell));
        }
        rows.push_back(join(cells, "\t"));
    }
    return join(rows, "\n");
}

void blocks_of(cmark_node* node, std::vector<std::string>& out) {
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_DOCUMENT:
        case CMARK_NODE_BLOCK_QUOTE:
        case CMARK_NODE_FOOTNOTE_DEFINITION:
        case CMARK_NODE_ITEM:
        case CMARK_NODE_EMPH:
        case CMARK_NODE_STRONG:
        case CMARK_NODE_LINK:
            children_blocks(node, out);
            return;
        case CMARK_NODE_PARAGRAPH:
        case CMARK_NODE_HEADING:
            // Pushed even when empty, so an empty heading still takes its place between two
            // separators.
            out.push_back(inline_of(node));
            return;
        case CMARK_NODE_LIST:
            out.push_back(list_block(node));
            return;
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
            // Copies the bytes, since the view reads memory the node owns.
            out.emplace_back(without_final_newline(literal(node)));
            return;
        case CMARK_NODE_THEMATIC_BREAK:
            out.emplace_back("---");
            return;
        default:
            break;
    }
    // Extension node types get their values when registered, so they can't be case labels and are
    // told apart by name.
    const std::string_view name = type_name(node);
    if (name == "table") {
        out.push_back(table_block(node));
        return;
    }
    if (name == "table_row" || name == "table_cell" || name == "strikethrough") {
        children_blocks(node, out);
        return;
    }
    if (std::string text = inline_of(node); !text.empty()) out.push_back(std::move(text));
}

}  // namespace

std::string plain_text_of(cmark_node* document) {
    std::vector<std::string> blocks;
    blocks_of(document, blocks);
    return join(blocks, "\n\n");
}

}  // namespace kit::markdown::detail
