#pragma once

// What the editor draws over its text, each a layer that follows the text's
// changes and paints in editor coordinates without shaping the text again:
// the highlighter's styles, diagnostics, change marks, search matches and
// inline blocks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>

#include "editor/buffer.h"
#include "editor/providers.h"
#include "kit/highlight.h"
#include "syntax/syntax_highlighter.h"
#include "theme/highlight.h"

class QPainter;

namespace editor {

// The syntax highlighter's styles. The highlighter works on the text of one
// version, in the background; its tokens of a line are applied to the text
// shown only when they were computed for it: for the version they were
// computed from, and in a later version only on the lines before the first
// line any change since touched (whose tokens cannot have changed).
class HighlightLayer {
public:
    static constexpr std::size_t no_row = std::numeric_limits<std::size_t>::max();

    // Replaces the highlighter (none: no styles). It has seen no text yet.
    void set_highlighter(std::unique_ptr<syntax::SyntaxHighlighter> highlighter);
    bool has_highlighter() const { return m_highlighter != nullptr; }
    // The buffer changed from the text the highlighter last saw.
    void changed(const Change& change);
    // Whether the highlighter is behind the buffer.
    bool needs_text(std::uint64_t version) const { return m_highlighter && m_fed_version != version; }
    // Hands the highlighter the text of `version`.
    void feed(const Rope& text, std::uint64_t version);
    // The style runs of a line of the text of `version` (bytes from the
    // line's start); none while they are not known for that text.
    std::vector<kit::StyledRun> line_runs(std::size_t row, std::uint64_t version,
                                          const theme::SyntaxStyles& styles) const;
    // Whether the runs of `row` in `version` are known.
    bool knows(std::size_t row, std::uint64_t version) const;
    std::uint64_t fed_version() const { return m_fed_version; }

private:
    std::unique_ptr<syntax::SyntaxHighlighter> m_highlighter;
    std::uint64_t m_fed_version = std::numeric_limits<std::uint64_t>::max();
    // Rows before it read the same in the buffer as in the highlighter's text.
    std::size_t m_same_before = no_row;
    // So many rows at the end read the same, when no change replaced the whole text.
    std::size_t m_same_after = no_row;
    bool m_whole_text = true;
};

enum class ChangeMarkKind : std::uint8_t { Added, Modified, Deleted };
struct ChangeMark {
    std::size_t line = 0;
    ChangeMarkKind kind = ChangeMarkKind::Modified;
};

// A block drawn between lines (a diff's removed rows, a note), below `line`.
struct InlineBlock {
    std::size_t line = 0;
    float height = 0;
    std::function<void(QPainter&, const QRectF&)> paint;
};

// The decorations, in the text's current version: their byte ranges and
// lines move with every change.
struct Decorations {
    std::vector<Diagnostic> diagnostics;
    std::vector<ChangeMark> change_marks;
    std::vector<Range> search_matches;
    std::vector<InlineBlock> blocks;

    void apply(const Change& change);
};

// An offset carried through an edit: before it unchanged, after it moved by
// the difference, inside it to the edit's new end.
std::size_t map_offset(std::size_t offset, const Edit& edit);
std::size_t map_line(std::size_t line, const Edit& edit);

QColor severity_color(Severity severity, const runtime::App& app);
// A wavy line under [x0, x1] with its top at y.
void paint_squiggle(QPainter& painter, double x0, double x1, double y, QColor color);

}  // namespace editor
