#pragma once

// cmark-gfm behind a small owner: a parser with the GitHub Flavored Markdown
// extensions and the tree it gives, freed together.

#include <string_view>

#include <cmark-gfm.h>

namespace ui::detail {

class CmarkDocument {
public:
    // Parses with tables, strikethrough (single tildes too), autolinks, task
    // list items and footnotes; raw HTML is kept in the tree as HTML nodes.
    explicit CmarkDocument(std::string_view text);
    ~CmarkDocument();
    CmarkDocument(const CmarkDocument&) = delete;
    CmarkDocument& operator=(const CmarkDocument&) = delete;

    // Null when the parser could not make a tree.
    cmark_node* root() const { return m_root; }
    cmark_llist* extensions() const { return m_extensions; }
    int options() const;

private:
    cmark_parser* m_parser = nullptr;
    cmark_node* m_root = nullptr;
    cmark_llist* m_extensions = nullptr;
};

}  // namespace ui::detail
