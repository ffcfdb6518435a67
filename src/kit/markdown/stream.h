#pragma once

// A Markdown text that grows at its end, as an agent's reply streams in,
// kept parsed without parsing it whole on every piece.
//
// The blocks of the document's top level close in order: once a block
// follows another, no later line can change the earlier one. So only the
// last block is open; a piece re-parses the text from the line where the
// last block starts, and the blocks before it keep their trees (and the
// view its elements). The result equals a parse of the whole text.
//
// Within the open block, a paragraph keeps its inline nodes up to the last
// line break that no inline span (code, emphasis, link, raw HTML) crosses
// and that leaves no delimiter or bracket behind for a later line to take:
// a piece parses only the lines after that break, so one long paragraph
// streamed in pieces costs what the pieces add, not its length each time.
//
// A paragraph's last line, when it is long and still being written, is
// cut as well: after a space, inside a plain text node, where what follows
// is a letter or digit. Parsed alone from there, the rest of the line reads
// as it reads after the words before it. Once a line end follows, the
// paragraph is parsed again from that line's start, as a line may then turn
// into a table's head.
//
// A paragraph that ends a quote or a list's item (the last child of the
// last child, down from the open block) is cut the same way. Its tail is
// parsed after lines that open the same containers as written, each with
// an empty heading where its content was, then the paragraph's first line
// up to its text and a word standing for its lines before the cut: so its
// lines read inside the same containers, lazy lines as lazy lines, and the
// library places their nodes as in the whole text. The containers' other
// children stay as they were. Anything else the tail does (a block after
// the paragraph, an item or the quote ending) leaves the piece to a parse
// of the open block, but for the open block's own next children: when the
// paragraph ends where they begin, each on a whole line of its own, they
// join the open list or quote as parsed after it (a list only while it
// stays tight).
//
// An open list or quote keeps the children that a later one closed: once a
// child has begun on a whole line, no later line goes into those before
// it. A piece parses the children from the last such one on, alone, as
// each of their lines goes into the same container there. A list's
// looseness is its kept items' and the rest's: the items that close are
// told once, parsed with the first line of the item after them. So does
// a list or quote nested in its last child (the deepest one down the chain
// of last children that has such a child): its children from there on are
// parsed after lines that open the containers above it as written, as a
// paragraph's tail is, and the containers above keep the rest.
//
// A table at the end is cut the same way: its rows before the last stay as
// they are, and a piece parses the table's head with its last row and
// whatever follows, as a row reads alike under the same head wherever it
// stands. So a table streamed a row at a time costs what each row adds.
//
// A table's rows are folded as they close: each full group of rows after
// the head's, but the one the last row is in, is kept as the bytes of its
// lines alone (`FoldedRows`), and `table_rows` parses a group again when it
// is wanted, the table's head and delimiter row before it (and what its
// containers hold before the table), so a long table holds its text once
// rather than a tree a cell. A text that may define link references, or
// failed, keeps its rows whole, as a definition anywhere changes a cell.
//
// Link reference definitions are the exception: a definition anywhere
// changes links anywhere. Once a line that may define one appears, every
// piece parses the whole text again, and blocks that did not change are
// still reported as kept.
//
// A settle may take in only part of what was appended (a reader hands over
// up to a MiB at once): the blocks are then those of the text up to
// `parsed_size`, and the rest waits, in order, for the next settle.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/shared_text.h"
#include "kit/markdown/nesting.h"
#include "kit/markdown/parse.h"
#include "kit/markdown/tree.h"

namespace kit::markdown {

// The rows of one group of a table: those the tree holds, or rows parsed
// again from their lines, equal to those of a parse of the whole text.
class TableRows {
public:
    explicit TableRows(std::span<const Block> held) : m_rows(held) {}
    explicit TableRows(std::vector<Block> parsed) : m_parsed(std::move(parsed)), m_rows(m_parsed) {}
    // A moved vector keeps its buffer, so the rows read stay where they were.
    TableRows(TableRows&&) = default;
    TableRows(const TableRows&) = delete;
    TableRows& operator=(const TableRows&) = delete;
    TableRows& operator=(TableRows&&) = delete;
    std::span<const Block> rows() const { return m_rows; }

private:
    std::vector<Block> m_parsed;
    std::span<const Block> m_rows;
};

class MarkdownStream {
public:
    explicit MarkdownStream(Limits limits = {}, LineEnds line_ends = LineEnds::Soft)
        : m_limits(limits), m_line_ends(line_ends) {}
    explicit MarkdownStream(base::SharedText text, Limits limits = {}, LineEnds line_ends = LineEnds::Soft);

    // Replaces the whole text; a shared text is held, not copied.
    void set_text(base::SharedText text);
    // Appends a piece. Returns the index of the first block that may differ
    // from before; the blocks before it are unchanged.
    std::size_t push(std::string_view piece);
    // Appends a piece without parsing: many pieces that come between two
    // frames are parsed once, by `settle`. The blocks stay as they were.
    // With a holder that holds this text followed by the piece (the text it
    // follows, grown already), the holder's bytes are shared rather than
    // written again.
    void append(std::string_view piece);
    void append(std::string_view piece, const base::SharedText& holder);
    // Parses what was appended since; what `push` returns (the block count
    // when nothing was). With a budget, at most that many of the bytes not
    // yet parsed are taken in, ending after a line end when one falls
    // within it, never inside a character; a text whose every settle parses
    // it whole (a link definition, or one that failed) is taken whole.
    std::size_t settle(std::size_t budget = std::string::npos);
    bool settled() const { return m_parsed_end == m_source.text->size(); }
    // How far the text will be parsed once `settle(budget)` is called.
    std::size_t next_end(std::size_t budget = std::string::npos) const { return plan(budget).first; }
    // Whether the text up to `end` stays within the nesting estimate's
    // limits, each byte read once however often it is asked (asked again
    // with other limits, or after `set_text`, it reads from the start). A
    // settle that parses to where it read parses without reading again,
    // where the limits are no looser than the parse's own.
    bool nests_within(const NestingLimits& limits, std::size_t end);

    // The whole text, parsed or not.
    std::string_view text() const { return m_source.text->view(); }
    const base::SharedText& shared_text() const { return *m_source.text; }
    // How much of it the blocks are of.
    std::size_t parsed_size() const { return m_parsed_end; }
    const std::vector<Block>& blocks() const { return m_blocks; }
    // The blocks before this index are closed: appends never change them.
    std::size_t closed_count() const { return m_closed; }
    // Why the text is shown as it is written rather than formatted: it did
    // not parse within the limits. The blocks are then one paragraph of the
    // whole text.
    const std::optional<base::Error>& error() const { return m_error; }
    // Where the last parse started in the text: how much of it a piece
    // cost to parse.
    std::size_t parsed_from() const { return m_parsed_from; }
    // The rows of group `group` (of `table_group_rows`, the head's first) of
    // a table in top-level block `block`, parsed again when the tree keeps
    // them folded.
    base::Result<TableRows> table_rows(std::size_t block, const Block& table, std::size_t group) const;
    // How many rows of the block at the index the last settle returned are
    // as they were before it: the rows of its table that grows
    // (`streamed_table`).
    std::size_t kept_children() const { return m_kept_children; }
    // How many children of each list or quote down that block's chain of
    // last children (`depth_in_chain`, the block itself first) are as they
    // were before the last settle; one past its end kept none.
    const std::vector<std::size_t>& kept_items() const { return m_kept_items; }

private:
    std::size_t reparse();
    std::size_t reparse_blocks();
    void parse_whole();
    void close_all_but_last();
    bool reparse_paragraph_tail();
    bool reparse_table_tail();
    bool reparse_container_tail();
    // Tells that the first `levels` containers down a chain of last
    // children, parsed anew only in their last child, keep the others.
    void keep_all_but_last(const std::vector<Block*>& chain, std::size_t levels);
    bool open_block_in_shape();
    std::optional<std::size_t> settled_child_line(const std::vector<Block*>& chain, std::size_t depth,
                                                  std::size_t index) const;
    // The children of the list or quote at `depth` down the open block's
    // chain of last children, from its child `child` on, parsed from that
    // child's line `from` to `to`, with where each container down to it
    // ends and whether a list is tight from there on. None when the lines
    // read otherwise there than in the whole text might.
    struct ChildrenTail {
        std::vector<Block> children;
        std::vector<std::size_t> ends;
        bool tight = true;
        // What the parsed text's offsets are moved by into the stream's.
        std::size_t shift = 0;
    };
    std::optional<ChildrenTail> parse_children_from(const std::vector<Block*>& chain, std::size_t depth,
                                                    std::size_t child, std::size_t from, std::size_t to) const;
    // Whether that list is tight with its first `count` items, as the open
    // block up to `to` reads.
    std::optional<bool> tight_up_to(const std::vector<Block*>& chain, std::size_t depth, std::size_t count,
                                    std::size_t to) const;
    // Plans which children of a list or quote down the open block's chain
    // of last children the next piece keeps: the first `known` of them (of
    // the one kept before) were kept by the parse just made, which found
    // the list tight or not from them on.
    void keep_finished_children(std::size_t known, bool tail_tight);
    void keep_open_paragraph();
    void advance_paragraph_cut();
    void cut_within_last_line();
    std::string_view parsed_text() const { return m_source.text->view().substr(0, m_parsed_end); }
    // A stretch of the parsed text that ends where it does.
    base::Result<Document> parse_part(std::string_view text) const;
    std::size_t end_within(std::size_t budget) const;
    // Where a settle with the budget ends, and whether the text is then
    // parsed whole at every settle from there on.
    std::pair<std::size_t, bool> plan(std::size_t budget) const;

    Limits m_limits;
    LineEnds m_line_ends = LineEnds::Soft;
    // The text, held where the literals of the tree read it. A copied
    // stream holds a text of its own, so two streams never grow one text;
    // the literals made before keep reading the bytes they were made of.
    struct Source {
        std::shared_ptr<base::SharedText> text = std::make_shared<base::SharedText>();
        Source() = default;
        Source(const Source& other) : text(std::make_shared<base::SharedText>(*other.text)) {}
        Source& operator=(const Source& other) {
            text = std::make_shared<base::SharedText>(*other.text);
            return *this;
        }
        Source(Source&& other) : text(std::exchange(other.text, std::make_shared<base::SharedText>())) {}
        Source& operator=(Source&& other) {
            text = std::exchange(other.text, std::make_shared<base::SharedText>());
            return *this;
        }
    };
    // Makes the text nodes of a block just taken in read their bytes where
    // the text is held, when they are those bytes as written.
    void share_literals(Block& block) const;
    // Folds the groups of rows that no later line changes, in the tables of
    // a block just taken in.
    void fold_tables(Block& block) const;
    void fold_rows(Block& table) const;
    std::optional<std::vector<Block>> reread_rows(const Block& top, const Block& table, std::size_t group) const;
    // Takes the rows of a table just parsed from `first` on, moved `shift`
    // bytes on into the text.
    std::vector<Block> rows_of(Block& table, std::size_t first, std::size_t shift) const;
    Source m_source;
    std::size_t m_parsed_end = 0;
    // The line the last plan's new bytes went on: where it starts, how far
    // it was parsed then, and whether it can define no reference whatever
    // follows. Only appends change the text up to there.
    struct LineRead {
        std::size_t start = 0;
        std::size_t read = 0;
        bool quiet = false;
    };
    mutable std::optional<LineRead> m_line;
    std::vector<Block> m_blocks;
    std::size_t m_closed = 0;
    // Where the open block's first line starts.
    std::size_t m_open_start = 0;
    bool m_whole = false;
    std::optional<base::Error> m_error;
    std::size_t m_parsed_from = 0;
    // The open paragraph's inline nodes before this line start stay as they
    // are (none is kept when there is no open paragraph to cut).
    std::optional<std::size_t> m_cut;
    std::size_t m_kept_inlines = 0;
    // The parser's count of square brackets left open in the paragraph
    // before the cut, which its limit counts across the whole paragraph.
    std::size_t m_cut_brackets = 0;
    // A cut inside the last line: the text node the cut falls in keeps its
    // part before the cut, and the cut at the line's start is kept to go
    // back to once the line ends.
    struct LineStart {
        std::size_t cut = 0;
        std::size_t kept_inlines = 0;
        std::size_t brackets = 0;
    };
    std::optional<LineStart> m_line_start;
    bool m_split = false;
    std::size_t m_kept_children = 0;
    std::vector<std::size_t> m_kept_items;
    // The open block's text as far as the nesting estimate read it, which
    // counts brackets over all its lines as a parse of the block whole does.
    struct OpenScan {
        std::size_t from = 0;
        std::size_t to = 0;
        NestingScan scan;
    };
    std::optional<OpenScan> m_open_scan;
    // The children of a list or quote down the open block's chain of last
    // children that no later line changes, where the next child's first
    // line starts, and whether the kept items make the list loose; which
    // one it is (how far down the chain, where it starts).
    struct KeptChildren {
        std::size_t count = 0;
        std::size_t tail = 0;
        bool loose = false;
        std::size_t depth = 0;
        std::size_t holder = 0;
    };
    std::optional<KeptChildren> m_kept;
    // The nesting estimate of the text from its start, as far as
    // `nests_within` read it.
    std::optional<NestingScan> m_shape;
};

// Whether a stretch of lines may hold a link reference definition: a line
// that, behind its container markers, starts with "[" and either holds "]:"
// or, once ended, no "]" at all (a label that goes on to the next line).
bool may_define_references(std::string_view lines);

// How far down a block's chain of last children (through quotes, lists and
// items, the block itself at 0) `child` lies; none when it is not on it.
std::optional<std::size_t> depth_in_chain(const Block& block, const Block& child);

// The table that ends a block's chain of last children (the block itself
// when it is one, or one that ends a quote or a list's last item): the one
// a stream takes in a row at a time. None when the chain ends otherwise.
const Block* streamed_table(const Block& block);

}  // namespace kit::markdown
