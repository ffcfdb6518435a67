/*
 * Renders GitHub-flavoured Markdown to HTML through cmark-gfm and finds which digest a pasted hash
 * equals. Rendering parses the text into a tree, rewrites the raw HTML nodes as plain text and
 * only then writes the tree out. The hash lookup is independent of this: it strips an optional
 * label and compares what is left with each digest in both its spellings.
 */
#include "utils/markdown_hash.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include "base/text.h"
#include "lazy_libs/library.h"

namespace utils {

namespace {

// These deleters let the parser and the tree be released on every return path, including the early
// failures.
struct FreeParser {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct FreeNode {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

// Raw HTML becomes text with the same literal, so the writer escapes it:
// the library's safe mode would drop it instead.
void escape_raw_html(cmark_node* document) {
    // Nodes are gathered first and replaced after the walk, since removing a node under a live
    // iterator would leave it pointing at freed memory.
    std::vector<cmark_node*> raw;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        if (event != CMARK_EVENT_ENTER) continue;
        cmark_node* node = cmark_iter_get_node(iter);
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) raw.push_back(node);
    }
    cmark_iter_free(iter);
    for (cmark_node* node : raw) {
        const char* literal = cmark_node_get_literal(node);
        // Copied because the literal belongs to the node, which is freed below.
        std::string text = literal ? literal : "";
        cmark_node* replacement = cmark_node_new(CMARK_NODE_TEXT);
        // A text node is inline and cannot stand where a block stood, so it gets a paragraph
        // around it. The block "<div>\n" becomes a paragraph holding "<div>", written as
        // &lt;div&gt;.
        if (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK) {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            cmark_node_set_literal(replacement, text.c_str());
            cmark_node* paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
            cmark_node_append_child(paragraph, replacement);
            replacement = paragraph;
        } else {
            cmark_node_set_literal(replacement, text.c_str());
        }
        // Replacing only unlinks the old node, so it still has to be freed here.
        cmark_node_replace(node, replacement);
        cmark_node_free(node);
    }
}

std::string_view without_label(std::string_view text) {
    const std::size_t at = text.find_first_of(":-=");
    // Position 7 is the furthest a separator may stand, which leaves the padding of a bare Base64
    // digest alone: for MD5 the first "=" is at index 22. "sha256:" has its separator at 6 and is
    // cut.
    if (at == std::string_view::npos || at > 7) return text;
    const std::string_view label = text.substr(0, at);
    const bool plain = std::ranges::all_of(
        label, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    return plain ? base::trim_unicode_space(text.substr(at + 1)) : text;
}

}  // namespace

base::Result<std::string> markdown_to_html(std::string_view markdown) {
    // No cmark function may be called before this load succeeds.
    QM_TRY(lazy_libs::load(lazy_libs::Library::Markdown));
    static std::once_flag registered;
    // Registration is global to the library and must come before the lookups by name below;
    // call_once keeps concurrent first calls from racing.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    const int options = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES;
    std::unique_ptr<cmark_parser, FreeParser> parser(cmark_parser_new(options));
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, FreeNode> document(cmark_parser_finish(parser.get()));
    if (!document) return base::fail("The Markdown could not be read.");
    escape_raw_html(document.get());
    // The extension list belongs to the parser, so the parser has to stay alive until the HTML is
    // written.
    char* html = cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
    if (!html) return base::fail("The Markdown could not be written as HTML.");
    std::string out(html);
    // The buffer came from cmark's allocator and goes back through it, after the copy.
    cmark_get_default_mem_allocator()->free(html);
    return out;
}

base::Result<std::string> run_markdown(const UtilityRequest& request) { return markdown_to_html(request.text); }

base::Error no_picture_loader(std::string_view) { return base::Error(std::string(no_pictures_message)); }

// Returns a pointer into the caller's digests, valid only as long as they are, or null when none
// matches.
const HashDigest* match_hash(std::string_view pasted, std::span<const HashDigest> digests) {
    const std::string_view text = without_label(base::trim_unicode_space(pasted));
    for (const HashDigest& digest : digests) {
        // Hex may be in either case. Base64 must match exactly, because there the case of a letter
        // changes its value.
        if (digest.hex.size() == text.size() && base::ascii_iequals(digest.hex, text)) return &digest;
        if (digest.base64.size() == text.size() && digest.base64 == text) return &digest;
    }
    return nullptr;
}

}  // namespace utils
