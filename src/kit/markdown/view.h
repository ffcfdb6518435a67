#pragma once

// The Markdown view: a text parsed into blocks and drawn as elements, in the
// kit's colours and fonts, its texts in the window-wide selection.
//
//   auto reply = app.new_entity<kit::markdown::MarkdownView>([&] {
//       return kit::markdown::MarkdownView(text, hooks);
//   });
//   ... gui::view(reply) ...
//   reply.update(app, [&](auto& view, auto& cx) { view.push(chunk, cx); });
//
// While a text streams in, only its open block is parsed again, and the
// closed blocks keep the elements they were drawn with. What the view
// cannot decide itself goes through hooks: the actions of a code block,
// its colours, pictures and what a link click does.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QColor>

#include "gui/element.h"
#include "gui/list/list_state.h"
#include "gui/style.h"
#include "gui/text_input/window_selection.h"
#include "kit/markdown/nesting.h"
#include "kit/markdown/stream.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace gui {
class Window;
}

namespace kit::markdown {

// One code block as the hooks see it.
struct CodeBlock {
    // The code, without the fences and without its last line break.
    std::string_view code;
    // The first word of the info string, as written; empty when none.
    std::string_view language;
    std::string_view info;
    // The code block's place among the view's code blocks, from 0.
    std::size_t index = 0;
};

// A stretch of a code block's text, by byte offsets, in a style of its own.
struct HighlightRun {
    std::size_t start = 0;
    std::size_t end = 0;
    gui::TextStyle style;
};

struct HighlightRequest {
    std::string code;
    // The language as `language_key` gives it.
    std::string language;
};
// Hands the runs of a request back; called on the UI thread, at once or
// later. A view that changed its text meanwhile ignores them.
using HighlightDone = std::function<void(std::vector<HighlightRun>)>;

struct Picture {
    std::string_view url;
    std::string_view title;
    // The picture's alternative text.
    std::string alt;
    // Its top-level block, and its place among that block's pictures, both
    // from 0: together they tell the pictures of one view apart.
    std::size_t block = 0;
    std::size_t index = 0;
};

struct Hooks {
    // The bar of a code block (its language, a copy button); without it the
    // block shows its language.
    std::function<gui::Element(const CodeBlock&, gui::Window&, runtime::App&)> code_block;
    // Colours of a code block's text; it draws plain until they arrive.
    std::function<void(HighlightRequest, HighlightDone)> highlight;
    // The name a code block's language goes to the highlighter with; the
    // language as written without it.
    std::function<std::string(std::string_view)> language_key;
    // The element of a picture, or nothing to show its alternative text.
    std::function<std::optional<gui::Element>(const Picture&, gui::Window&, runtime::App&)> picture;
    // A click on a link; links do nothing without it.
    std::function<void(std::string_view url, gui::Window&, runtime::App&)> link;
    // A code block drawn whole in the caller's way (a diagram in place of
    // its code), or nothing to leave it to the view. What it draws may
    // change without the text changing, so such a block is built and
    // measured again at every render.
    std::function<std::optional<gui::Element>(const CodeBlock&, gui::Window&, runtime::App&)> custom_block = {};
};

// How a view checks the one text it is given, as it parses it: a text too
// long to be checked whole where it is handed over is checked a step a
// frame. It goes with its text: a text set anew brings its own, or none.
struct Check {
    // Asked before each step of the parse with the text up to where the step
    // ends, of which the bytes from `from` on were not asked about before (0
    // at first): whether it may be parsed. A refused text is parsed no
    // further and ParseFailed goes out.
    std::function<bool(std::string_view text, std::size_t from)> admit = {};
    // Refuses, as `admit` does, a text that passes these limits of the
    // nesting estimate. The view's stream reads each byte for it once, and
    // its parses, which would read the text for the same estimate under
    // their own limits, rely on that reading.
    std::optional<NestingLimits> nesting = {};
    // What the view shows, as it is and unchecked, in place of a text it
    // refused (`refused`) or that did not parse; without it the view shows
    // what it parsed before the refusal, or the text as written.
    std::function<std::string(std::string_view text, bool refused)> fallback = {};
};

// How the view takes its height: as tall as its blocks (inside something
// that scrolls, a transcript's row), or filling its parent and scrolling
// itself, laying out only the blocks in view, for long documents.
enum class ViewHeight : std::uint8_t { Content, Scrolls };

struct ViewOptions {
    // The view's element id; "markdown-<entity>" when empty.
    std::string id = {};
    bool selectable = true;
    ViewHeight height = ViewHeight::Content;
    // A view that scrolls itself follows the end of a text that streams in
    // until the user scrolls up.
    bool follow_end = true;
    // A view that scrolls itself can set its blocks in a centred column at
    // most this many rem wide, padded by `column_padding` rem at its sides
    // and at the list's top and bottom; 0 fills the width.
    float column_width = 0;
    float column_padding_x = 0;
    float column_padding_y = 0;
    Limits limits = {};
    // The document the view's texts are drawn from in the window-wide
    // selection, its offsets those of the view's text moved on by
    // `document_offset` (where the view's text starts in it, for a view of
    // one part of a document); none leaves the selection to what is built.
    std::shared_ptr<const gui::SelectionDocument> document = nullptr;
    std::size_t document_offset = 0;
    LineEnds line_ends = LineEnds::Soft;
};

// What a view emits, once, when its text does not parse within its limits
// or its check refused it, after it put its check's fallback in its place:
// an owner with a notice of its own for such a text puts that in place of
// the view.
struct ParseFailed {};

class MarkdownView {
public:
    // The text is parsed as it is drawn, as a pushed piece is.
    // A shared text is held, not copied.
    explicit MarkdownView(base::SharedText text = {}, Hooks hooks = {}, ViewOptions options = {}, Check check = {});

    // Replaces the whole text, parsed as it is drawn, under its own check.
    void set_text(base::SharedText text, runtime::Context<MarkdownView>& cx, Check check = {});
    // Appends a streamed piece; it is parsed at the next render, in steps
    // of `parse_step_bytes` while the frame's `frame_parse_time` lasts and
    // at most `frame_parse_bytes` a frame, and the view renders again a
    // frame interval later until all of it is.
    void push(std::string_view piece, runtime::Context<MarkdownView>& cx);
    // The same, sharing the holder's bytes when it holds the text followed
    // by the piece (`base::SharedText::append`).
    void push(std::string_view piece, const base::SharedText& holder, runtime::Context<MarkdownView>& cx);
    // A MiB handed over at once shows over a few frames instead of holding
    // one for a tenth of a second, and a fast stream is still kept up with.
    static constexpr std::size_t parse_step_bytes = 128 * 1024;
    static constexpr std::size_t frame_parse_bytes = 512 * 1024;
    static constexpr std::chrono::milliseconds frame_parse_time{8};
    // A long paragraph is drawn as texts stacked in pieces of about this
    // many bytes of its source, and only those near the view are built.
    static constexpr std::size_t paragraph_piece_bytes = 4096;
    void set_hooks(Hooks hooks, runtime::Context<MarkdownView>& cx);

    // The whole text, parsed or still waiting to be.
    std::string_view text() const { return m_stream.text(); }
    // Parsed as far as the last render.
    const MarkdownStream& stream() const { return m_stream; }
    // Whether a block was last drawn by the custom-block hook.
    bool has_custom_blocks() const { return !m_custom.empty(); }
    // How many groups of table rows, or of a list's items or a quote's
    // children, are held built: those near the view.
    std::size_t built_table_groups() const;
    std::size_t built_child_groups() const;

    gui::Element render(gui::Window& window, runtime::Context<MarkdownView>& cx);

    // The colours and fonts the elements were drawn with; a change drops
    // the kept elements.
    struct Look {
        QColor foreground;
        QColor muted_foreground;
        QColor muted_background;
        QColor border;
        QColor link;
        QColor table_head;
        QColor table_even;
        QColor table_border;
        std::string mono_family;
        float radius = 6;
        bool dark = false;
        friend bool operator==(const Look&, const Look&) = default;
    };

private:
    struct Kept {
        gui::Element element;
        // The highlight keys of the code blocks inside.
        std::vector<std::uint64_t> highlights;
    };
    struct Highlight {
        bool asked = false;
        std::optional<std::vector<HighlightRun>> runs;
    };
    friend class BlockBuilder;
    // A table's rows, or the items of a list and the children of a quote
    // past one group's worth, drawn in groups: a full group is kept while
    // its rows and the columns' weights stay, so that a table streamed a row
    // at a time (or a list an item at a time) builds and lays out its last
    // group alone. The weights, by each column's longest cell, change only
    // when a longer cell comes; a list's groups were drawn with its
    // looseness. A group away from the view is drawn as a box of its
    // estimated (or last laid-out) height until it comes near, so that a
    // table or a list costs what shows.
    struct ChildGroups {
        static constexpr std::size_t rows_per_group = table_group_rows;
        std::vector<float> weights;
        // The rows counted in `weights`, and the weights over the rows
        // before each group, to count on from when rows are parsed anew.
        std::size_t weighed = 0;
        std::vector<std::vector<float>> weights_before;
        // What the kept groups were drawn with.
        std::vector<float> drawn_weights;
        bool drawn_tight = true;
        // The groups built and kept; none for a group drawn as a box. And
        // which groups the last render drew as boxes.
        std::vector<gui::Element> groups;
        std::vector<bool> boxed;
        // Each group's top and bottom in the last layout, from the table's
        // top; the part of the table wanted built then (what showed, a view's
        // height either way), and whether that reached the table's end, which
        // it follows as rows come.
        std::vector<std::pair<float, float>> laid;
        // The groups that were full when last drawn, whose heights hold.
        std::size_t laid_full = 0;
        std::optional<std::pair<float, float>> wanted;
        bool wanted_end = false;
        // A row's height as built groups measured it; 0 before one did.
        float row_height = 0;

        // Counts the rows not counted yet.
        void widen(const Block& table, std::size_t columns);
        // The rows from `kept` on were parsed anew.
        void keep_rows(std::size_t kept);
        bool built(std::size_t group) const { return group < groups.size() && bool(groups[group]); }
        // The estimated height of `rows` rows, at the window's rem size.
        float estimate(std::size_t rows, float rem) const;
        // The height of group `group`, of `rows` rows, drawn as a box.
        float box_height(std::size_t group, std::size_t rows, float rem) const;
        // Whether group `group` of `count` lies in the part wanted built.
        bool wants(std::size_t group, std::size_t count, float rem) const;
        // Takes in where the groups lay and what showed; whether a group
        // drawn as a box is wanted built now, and whether one shows.
        enum class Boxes : std::uint8_t { Kept, Near, Shown };
        Boxes laid_out(std::vector<std::pair<float, float>> boxes, std::optional<std::pair<float, float>> shown,
                       float margin);
    };
    // A long run of inline text (a paragraph at the top level or inside a
    // quote or a list, a heading, a table's cell) drawn as texts stacked in
    // pieces of about `piece_bytes` of source, each ending at a hard line
    // break (or, with none near, after a space), and the pieces in groups: a
    // piece is kept while its text stays, and a group away from the view is
    // a box of the height it was last laid out at (or of an estimate by its
    // bytes), its pieces given back. So a paragraph of megabytes that grows
    // builds its last piece and the pieces near the view, and holds no more,
    // whatever block holds it.
    struct ParagraphPieces {
        static constexpr std::size_t piece_bytes = paragraph_piece_bytes;
        static constexpr std::size_t pieces_per_group = 8;
        // A place between two of the paragraph's inline nodes, or inside a
        // text node at a byte of its text, with its source offset.
        struct Cut {
            std::size_t node = 0;
            std::size_t offset = 0;
            std::size_t at = 0;
        };
        // Where the paragraph started when its pieces were cut.
        std::size_t block_start = 0;
        // Where each closed piece ends; the open piece runs from the last of
        // them to the paragraph's end.
        std::vector<Cut> ends;
        // How far the open piece was searched for a space to end at.
        std::optional<Cut> searched;
        // The closed pieces built and kept; none for a piece in a box.
        std::vector<gui::Element> built;
        // Which groups the last render drew as boxes, and the source bytes
        // of each.
        std::vector<bool> boxed;
        std::vector<std::size_t> bytes;
        // Each group's top and bottom in the last layout, from the
        // paragraph's top, and whether it was built then; the part wanted
        // built (what showed, a view's height either way), and whether that
        // reached the end, which it follows as the paragraph grows.
        std::vector<std::pair<float, float>> laid;
        std::vector<bool> laid_built;
        std::size_t laid_bytes = 0;
        std::optional<std::pair<float, float>> wanted;
        bool wanted_end = false;
        float margin = 0;
        float width = 0;
        // The height of a byte in the groups built at `width`; 0 before one was.
        float per_byte = 0;

        // The smallest source offset its top-level block was parsed anew
        // from since it was last built, taken in when it is built again.
        std::optional<std::size_t> reparsed;
        void parsed_anew_from(std::size_t from) { reparsed = std::min(reparsed.value_or(from), from); }
        // The paragraph was parsed anew from source offset `kept` on.
        void keep_until(const Block& block, std::size_t kept);
        // Where the paragraph's next piece ends after `from`, if that is
        // decided yet.
        std::optional<Cut> next_cut(const Block& block, const Cut& from);
        float estimate(std::size_t bytes, float rem) const;
        float box_height(std::size_t group, float rem) const;
        // Whether group `group` of `count`, after `before` bytes of the
        // paragraph's `total`, is wanted built.
        bool wants(std::size_t group, std::size_t count, std::size_t before, std::size_t total, float rem) const;
        // Takes in where the groups lay and what showed: whether a group's
        // box or building is to change, and whether a box shows. `moved`
        // gains how far a group built where a box stood above what showed
        // moved it.
        enum class Boxes : std::uint8_t { Kept, Near, Shown };
        Boxes laid_out(std::vector<std::pair<float, float>> boxes, std::optional<std::pair<float, float>> shown,
                       float view_margin, float laid_width, float rem, float* moved);
    };
    // Filed by the index of their top-level block and where the block that
    // holds the text starts in the source, which tells apart the texts of
    // one top-level block.
    struct PiecesKey {
        std::size_t block = 0;
        std::size_t start = 0;
        friend auto operator<=>(const PiecesKey&, const PiecesKey&) = default;
    };
    std::map<PiecesKey, ParagraphPieces> m_paragraphs;
    bool paragraph_laid_out(PiecesKey key, std::vector<std::pair<float, float>> boxes,
                            std::optional<std::pair<float, float>> shown, float margin, float width, float rem,
                            float* moved, runtime::Context<MarkdownView>& cx);
    // Parses the pieces pushed since the last render.
    void settle();
    // Puts `text` in place of the one shown, dropping what was built of it.
    void replace_text(base::SharedText text);
    void drop_kept_from(std::size_t index);
    // The element of top-level block `index`, kept or built now.
    gui::Element block_element(std::size_t index, gui::Window& window, runtime::App& app,
                               const runtime::WeakEntity<MarkdownView>& self);
    void prune_highlights();

    MarkdownStream m_stream;
    Hooks m_hooks;
    Check m_check;
    ViewOptions m_options;
    std::optional<Look> m_look;
    // One per top-level block; empty for blocks that call hooks, which are
    // built again at every render.
    std::vector<std::optional<Kept>> m_kept;
    // A view as tall as its blocks (a transcript's reply) draws them in runs:
    // to each frame's layout a reply of ten thousand paragraphs is a few
    // hundred runs that keep their layout, and its open end. A run away from
    // the view is drawn as a box of its last laid-out height (or, never laid
    // out at this width, of an estimate by its bytes) and its blocks'
    // elements are given back, so that a long reply holds the elements,
    // layout and shaping of what shows and what is next to it, whatever its
    // length. A run built where a box stood above the view keeps the view's
    // top on what it showed.
    struct BlockRuns {
        // A run ends after this many blocks or once it holds this many bytes
        // of source, so that what is built near the view stays small when
        // its paragraphs are long.
        static constexpr std::size_t most_blocks = 64;
        static constexpr std::size_t most_bytes = 16 * 1024;
        struct Laid {
            float top = 0;
            float bottom = 0;
            float width = 0;
            bool built = false;
        };
        // The first block of each run; the last start's run is the open one,
        // always built, its blocks the view's own children.
        std::vector<std::size_t> starts{0};
        // The source bytes of each full run.
        std::vector<std::size_t> bytes;
        // Each full run as last laid out, from the view's top.
        std::vector<std::optional<Laid>> laid;
        // Which full runs the last render drew as boxes.
        std::vector<bool> boxed;
        // The part of the view wanted built (what showed, a view's height
        // either way), and whether it reached the end, which it follows as
        // blocks come; none before the first layout.
        std::optional<std::pair<float, float>> wanted;
        bool wanted_end = false;
        float margin = 0;
        float width = 0;
        // The height of a byte in the runs built at `width`; 0 before one was.
        float per_byte = 0;

        std::size_t full() const { return starts.size() - 1; }
        // Finds the runs of the blocks after the open run's start.
        void count(const std::vector<Block>& blocks);
        // Blocks from `block` on were parsed anew.
        void cut(std::size_t block);
        float box_height(std::size_t run, float rem) const;
        // Whether full run `run`, at `top`, is wanted built; one built at the
        // last render stays while it is within twice the margin.
        bool wants(std::size_t run, float top, float bottom, float end) const;
        // Takes in where the full runs lay and what showed: how far the
        // content at the view's top moved, and whether a run drawn as a box
        // is wanted built or a built one is far (Again), or a box shows (Shown).
        enum class Change : std::uint8_t { Kept, Again, Shown };
        Change laid_out(std::vector<Laid> runs, std::optional<std::pair<float, float>> shown, float view_height,
                        float margin, float rem, float* moved);
    };
    BlockRuns m_runs;
    bool runs_laid_out(std::vector<BlockRuns::Laid> runs, std::optional<std::pair<float, float>> shown,
                       float view_height, float margin, float rem, float* moved, runtime::Context<MarkdownView>& cx);
    // Gives back what was built of the blocks of full run `run`.
    void box_run(std::size_t run);
    std::unordered_map<std::uint64_t, Highlight> m_highlights;
    // The code blocks before each top-level block, counted for the blocks
    // before `m_code_counted`; and the highlight keys of the built blocks.
    std::vector<std::size_t> m_code_before{0};
    std::size_t m_code_counted = 0;
    std::vector<std::vector<std::uint64_t>> m_block_highlights;
    std::size_t code_blocks_before(std::size_t index);
    // The top-level blocks that the custom-block hook drew at their last build.
    std::unordered_set<std::size_t> m_custom;
    std::optional<gui::ListState> m_list;
    // Every table, list and quote drawn in groups keeps them, filed by its
    // top-level block and its place among that block's tables or
    // containers; the table a block streams its rows into
    // (`streamed_table`) under `streamed`, and the lists and quotes down the
    // block's chain of last children under `streamed` less their depth in
    // it, so that they keep them while rows or children come and the block
    // is parsed anew.
    struct GroupKey {
        static constexpr std::size_t streamed = ~std::size_t{0};
        enum class Of : std::uint8_t { Table, Children };
        std::size_t block = 0;
        Of of = Of::Table;
        std::size_t nth = 0;
        friend auto operator<=>(const GroupKey&, const GroupKey&) = default;
    };
    std::map<GroupKey, ChildGroups> m_groups;
    std::size_t built_groups(GroupKey::Of of) const;
    // Whether the frame is to be drawn again before it is painted: a group
    // drawn as a box shows.
    bool groups_laid_out(GroupKey table, std::vector<std::pair<float, float>> boxes,
                         std::optional<std::pair<float, float>> shown, float margin,
                         runtime::Context<MarkdownView>& cx);
    // The wait for the frame that parses more of a long push.
    runtime::Task<void> m_rest;
    // Whether ParseFailed went out for the text as it is.
    bool m_failure_told = false;
    // How much of the text the check took, and whether it refused more.
    std::size_t m_admitted = 0;
    bool m_refused = false;
    bool admits(std::size_t step);
};

}  // namespace kit::markdown
