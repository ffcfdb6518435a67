// cmark-gfm's functions that the program calls, with its extensions'.
// Ours first, outside the hidden block: only the library's own declarations
// take its visibility.
#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

// The headers would mark every function for export.
#define CMARK_GFM_STATIC_DEFINE
#define CMARK_GFM_EXTENSIONS_STATIC_DEFINE
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

extern "C" {

// Null unless the extension was registered, so cmark_gfm_core_extensions_ensure_registered() has
// to run first. The registry owns the result; callers do not free it.
cmark_syntax_extension* cmark_find_syntax_extension(const char* name) {
    return QM_LAZY_REAL(Markdown, cmark_find_syntax_extension)(name);
}
// Strings rendered with this allocator are released through its free member.
cmark_mem* cmark_get_default_mem_allocator() { return QM_LAZY_REAL(Markdown, cmark_get_default_mem_allocator)(); }
// May be called repeatedly: the core extensions are registered only the first time.
void cmark_gfm_core_extensions_ensure_registered() {
    QM_LAZY_REAL(Markdown, cmark_gfm_core_extensions_ensure_registered)();
}
// One byte for each column, so read no more than cmark_gfm_extensions_get_table_columns() gives.
// The array belongs to the node, and a node that is no table gives null.
uint8_t* cmark_gfm_extensions_get_table_alignments(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_gfm_extensions_get_table_alignments)(node);
}
uint16_t cmark_gfm_extensions_get_table_columns(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_gfm_extensions_get_table_columns)(node);
}
int cmark_gfm_extensions_get_table_row_is_header(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_gfm_extensions_get_table_row_is_header)(node);
}
// Also false for a node that is no task item, so false alone does not mean an unchecked box.
bool cmark_gfm_extensions_get_tasklist_item_checked(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_gfm_extensions_get_tasklist_item_checked)(node);
}
void cmark_iter_free(cmark_iter* iter) { QM_LAZY_REAL(Markdown, cmark_iter_free)(iter); }
// The node of the latest event; null once cmark_iter_next() has answered CMARK_EVENT_DONE.
cmark_node* cmark_iter_get_node(cmark_iter* iter) { return QM_LAZY_REAL(Markdown, cmark_iter_get_node)(iter); }
cmark_iter* cmark_iter_new(cmark_node* root) { return QM_LAZY_REAL(Markdown, cmark_iter_new)(root); }
// A node that can have children is met twice, on entering and on leaving, while a leaf is only
// entered. A paragraph with one text child gives enter, enter, exit. Removing a node is sound only
// once the iterator has finished with it: on its exit, or on a leaf's enter.
cmark_event_type cmark_iter_next(cmark_iter* iter) { return QM_LAZY_REAL(Markdown, cmark_iter_next)(iter); }
// Returns 0 when node cannot contain child, which then still belongs to the caller. On success
// child is first unlinked from where it was, and the tree frees it.
int cmark_node_append_child(cmark_node* node, cmark_node* child) {
    return QM_LAZY_REAL(Markdown, cmark_node_append_child)(node, child);
}
cmark_node* cmark_node_first_child(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_first_child)(node); }
// Unlinks the node and frees everything below it, so pointers to its descendants and to their
// strings die too.
void cmark_node_free(cmark_node* node) { QM_LAZY_REAL(Markdown, cmark_node_free)(node); }
// Lines and columns count from 1, and columns count bytes: after a two-byte letter the next
// character is two columns further on.
int cmark_node_get_end_column(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_end_column)(node); }
int cmark_node_get_end_line(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_end_line)(node); }
const char* cmark_node_get_fence_info(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_node_get_fence_info)(node);
}
// The three outputs are written only for a code block, so callers must not read them for another
// node.
int cmark_node_get_fenced(cmark_node* node, int* length, int* offset, char* character) {
    return QM_LAZY_REAL(Markdown, cmark_node_get_fenced)(node, length, offset, character);
}
int cmark_node_get_heading_level(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_node_get_heading_level)(node);
}
// A list may really start at 0, and a node that is not an ordered list gives 0 too; the list type
// tells them apart.
int cmark_node_get_list_start(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_list_start)(node); }
int cmark_node_get_list_tight(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_list_tight)(node); }
cmark_list_type cmark_node_get_list_type(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_node_get_list_type)(node);
}
// The string is the node's own: it is valid until the node is changed or freed. Nodes without a
// literal, such as paragraphs, give null.
const char* cmark_node_get_literal(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_literal)(node); }
int cmark_node_get_start_column(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_start_column)(node); }
int cmark_node_get_start_line(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_start_line)(node); }
cmark_syntax_extension* cmark_node_get_syntax_extension(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_node_get_syntax_extension)(node);
}
const char* cmark_node_get_title(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_title)(node); }
cmark_node_type cmark_node_get_type(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_type)(node); }
// Types that extensions add get their numbers at run time, so they cannot be case labels; the
// name, such as "table", identifies them.
const char* cmark_node_get_type_string(cmark_node* node) {
    return QM_LAZY_REAL(Markdown, cmark_node_get_type_string)(node);
}
const char* cmark_node_get_url(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_get_url)(node); }
// The new node has no parent: attach it to a tree or free it.
cmark_node* cmark_node_new(cmark_node_type type) { return QM_LAZY_REAL(Markdown, cmark_node_new)(type); }
cmark_node* cmark_node_new_with_mem(cmark_node_type type, cmark_mem* mem) {
    return QM_LAZY_REAL(Markdown, cmark_node_new_with_mem)(type, mem);
}
cmark_node* cmark_node_next(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_next)(node); }
cmark_node* cmark_node_parent(cmark_node* node) { return QM_LAZY_REAL(Markdown, cmark_node_parent)(node); }
// Takes oldnode out of the tree without freeing it; on success the caller has to free it.
int cmark_node_replace(cmark_node* oldnode, cmark_node* newnode) {
    return QM_LAZY_REAL(Markdown, cmark_node_replace)(oldnode, newnode);
}
int cmark_node_set_literal(cmark_node* node, const char* content) {
    return QM_LAZY_REAL(Markdown, cmark_node_set_literal)(node, content);
}
// Applies to this parser alone and has to precede the first feed, or the text already read is
// parsed without the extension.
int cmark_parser_attach_syntax_extension(cmark_parser* parser, cmark_syntax_extension* extension) {
    return QM_LAZY_REAL(Markdown, cmark_parser_attach_syntax_extension)(parser, extension);
}
// May be called repeatedly with pieces of any length: an unfinished line is held until the rest
// arrives.
void cmark_parser_feed(cmark_parser* parser, const char* buffer, size_t len) {
    QM_LAZY_REAL(Markdown, cmark_parser_feed)(parser, buffer, len);
}
// The caller owns the returned tree; the parser is still to be freed separately.
cmark_node* cmark_parser_finish(cmark_parser* parser) { return QM_LAZY_REAL(Markdown, cmark_parser_finish)(parser); }
void cmark_parser_free(cmark_parser* parser) { QM_LAZY_REAL(Markdown, cmark_parser_free)(parser); }
// The list belongs to the parser, so rendering with it has to happen before cmark_parser_free().
cmark_llist* cmark_parser_get_syntax_extensions(cmark_parser* parser) {
    return QM_LAZY_REAL(Markdown, cmark_parser_get_syntax_extensions)(parser);
}
cmark_parser* cmark_parser_new(int options) { return QM_LAZY_REAL(Markdown, cmark_parser_new)(options); }
cmark_parser* cmark_parser_new_with_mem(int options, cmark_mem* mem) {
    return QM_LAZY_REAL(Markdown, cmark_parser_new_with_mem)(options, mem);
}
// Pass the extensions used for parsing, since some of them also filter the output. The string
// comes from the root node's allocator and the caller frees it with that.
char* cmark_render_html(cmark_node* root, int options, cmark_llist* extensions) {
    return QM_LAZY_REAL(Markdown, cmark_render_html)(root, options, extensions);
}
char* cmark_render_html_with_mem(cmark_node* root, int options, cmark_llist* extensions, cmark_mem* mem) {
    return QM_LAZY_REAL(Markdown, cmark_render_html_with_mem)(root, options, extensions, mem);
}

}  // extern "C"

#pragma GCC visibility pop
