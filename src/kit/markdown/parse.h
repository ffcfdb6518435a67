#pragma once

// The Markdown parser (CommonMark with the GitHub extensions: tables,
// strikethrough, autolinks and task lists) run under limits of our own.
//
// The text comes from agents, repositories and files, and the parser
// library is old enough to have known blow-ups on crafted input. So no
// text reaches it unbounded: its size is capped, a line scan refuses
// container and bracket nesting past the limits before the library sees
// the text, and the library allocates through a budget of ours that ends
// the parse (and frees everything it allocated) once it has used too much
// memory or time. A parse that passes a limit is an error value.
//
//   if (auto ok = kit::markdown::trial_parse(text); !ok) show_as_plain_text(text);
//   auto document = kit::markdown::parse(text);  // the tree the view draws

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "kit/markdown/nesting.h"
#include "kit/markdown/tree.h"

namespace kit::markdown {

enum class MarkdownErrorKind {
    // The text is larger than the limit.
    TooLarge = 1,
    // Containers, brackets or the tree nest deeper than the limit.
    TooDeep,
    // The parser used more memory or time than its budget.
    OverBudget,
    // Rows kept as their lines did not read again as they first did.
    Reread,
};
std::string_view error_domain(MarkdownErrorKind);

struct Limits {
    std::size_t max_bytes = 8 * 1024 * 1024;
    // The deepest node of the tree: the document's blocks are at depth 1,
    // and each node's children one deeper. A line whose container markers
    // alone pass it is refused before parsing.
    int max_depth = 64;
    // Square brackets left open within one paragraph.
    std::size_t max_open_brackets = 1024;
    // Bytes the parser may hold at once; 0 means 64 MiB plus 64 bytes per
    // byte of text.
    std::size_t max_memory = 0;
    std::chrono::nanoseconds max_time = std::chrono::seconds(1);
};

// How a line end inside a paragraph reads: as CommonMark joins the lines
// (a space), or as a break of its own, as agents mean the lines they write.
enum class LineEnds : std::uint8_t { Soft, Break };

// The nesting estimate's limits that a parse under `limits` checks its
// text against before the library sees it.
NestingLimits shape_limits(const Limits& limits);

// Whether the text parses within the limits, with footnotes enabled as
// well; the tree is dropped at once.
base::Result<void> trial_parse(std::string_view text, const Limits& limits = {});

// The text as our tree, with byte offsets into `text`.
base::Result<Document> parse(std::string_view text, const Limits& limits = {}, LineEnds line_ends = LineEnds::Soft);

// A text the nesting estimate has read to its end and found within its
// limits, so that a parse of it need not read it again: made only of a
// scan that read exactly that text. A stretch of the text that ends where
// it ends passes the estimate under any limits at least as loose (a count
// started later is never higher), but for its first line's containers
// when it starts inside a line.
class ShapeRead {
public:
    // None when the scan did not read exactly `text`, or found it past its
    // limits.
    static std::optional<ShapeRead> of(const NestingScan& scan, std::string_view text);

    // Whether `part` lies in the text read and ends where it ends, and a
    // parse under `limits` asks no more of it than the scan did.
    bool covers(std::string_view part, const Limits& limits) const;

private:
    ShapeRead(std::string_view text, NestingLimits limits) : m_text(text), m_limits(limits) {}
    std::string_view m_text;
    NestingLimits m_limits;
};

// The same for a stretch of a text the estimate read: where `read` covers
// it, only its size and its first line's containers are checked before the
// library sees it; otherwise it is checked whole, as above.
base::Result<Document> parse(std::string_view text, const ShapeRead& read, const Limits& limits = {},
                             LineEnds line_ends = LineEnds::Soft);

// The blocks of the text without Markdown syntax, joined by blank lines,
// for editors: list markers and task boxes kept, table cells separated by
// tabs, code and raw HTML as written, footnotes enabled.
base::Result<std::string> to_plain(std::string_view text, const Limits& limits = {});

// The text as HTML with the GitHub options: raw HTML escaped, unsafe link
// schemes dropped, the tag filter on, footnotes enabled.
base::Result<std::string> to_html(std::string_view text, const Limits& limits = {});

}  // namespace kit::markdown
