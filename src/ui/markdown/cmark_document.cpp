/*
 * Parses one text with cmark-gfm in the constructor and holds the parser and the tree until the
 * destructor frees both.
 */
#include "ui/markdown/cmark_document.h"

#include <mutex>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace ui::detail {
namespace {

constexpr int parse_options = CMARK_OPT_FOOTNOTES;

// The registry is process-wide, so it is filled once even when documents are built on several
// threads.
void register_extensions() {
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

}  // namespace

CmarkDocument::CmarkDocument(std::string_view text) {
    register_extensions();
    m_parser = cmark_parser_new(parse_options);
    if (!m_parser) return;
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (auto* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(m_parser, extension);
    }
    cmark_parser_feed(m_parser, text.data(), text.size());
    m_root = cmark_parser_finish(m_parser);
    // The list belongs to the parser, which is why the parser is kept after the parse.
    m_extensions = cmark_parser_get_syntax_extensions(m_parser);
}

CmarkDocument::~CmarkDocument() {
    if (m_root) cmark_node_free(m_root);
    if (m_parser) cmark_parser_free(m_parser);
}

int CmarkDocument::options() const { return parse_options; }

}  // namespace ui::detail
