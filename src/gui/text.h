#pragma once

// Text shaped by Qt (QTextLayout), with line boxes of the style's line
// height, wrapping, one-line ellipsis and line clamps; shaped texts are kept
// from frame to frame while they are drawn, and the most recently drawn of
// the others for a while after.
//
// This is the one place a text of any length is shaped (the text input's
// paragraphs and the editor's lines cut their own, for text that changes a
// key at a time, and all three lay out through gui/long_text.h). A text longer than `ShapedText::long_text` is cut into
// pieces of about `ShapedText::piece_chars`, after a line break where the
// piece holds one, else after a space, else at a grapheme boundary; each
// piece is measured on its own and gives its glyphs back once measured, and
// only the pieces a frame draws are shaped again to be drawn. The pieces are
// filed in the window's TextSystem by their own text, so a text that grows
// measures only what it added, and a piece held by no shaped text is
// dropped. Wrapped, a piece goes on the row the one before it ended on, so
// the rows break as one layout of the whole text would; unwrapped, it goes
// on the line of the one before. A long text laid out again (grown, changed, or
// with pieces measured since) starts from its last layout at that width:
// the pieces of the start the two share are taken as they were, and only
// the rest is cut and counted, so a frame costs what the text added.
//
// Where the pieces are filed in a TextSystem that estimates (a window's),
// a piece not measured yet counts with an estimate of its lines, from its
// characters and the font's average advance at the width, rather than being
// measured: the window measures the pieces in and near view after placing
// them (`measure_rows`, a frame's budget of characters for those near it),
// and a text that took measures in place of estimates is stale, laid out
// anew in the next frame from the pieces it measured.

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include "gui/long_text.h"
#include "gui/style.h"

class QPainter;

namespace gui {

struct ShapedRun {
    int start = 0;  // UTF-16 offsets
    int length = 0;
    TextStyle style;
    std::optional<QColor> background;
};

QFont font_for(const ResolvedTextStyle& style);
// What a run's style changes against the text's own, sizes in rem resolved.
QTextCharFormat format_for(const TextStyle& style, float rem_size, float base_size);

class TextPiece;
class TextPieces;
class PieceLeast;
class LeastScan;

class ShapedText {
public:
    // Texts longer than this are shaped in pieces.
    static constexpr int long_text = long_text_units;
    static constexpr int piece_chars = 2048;

    // `pieces`, where the pieces of a long text are filed and found again;
    // `estimated`, a text of any length counts with estimated lines until
    // measured (one shaped in a frame that spent its budget); `before`, the
    // same text as it was (shorter, or changed), laid out in pieces in the
    // same style at the same width: the pieces of the start the two share
    // are taken from it as they are, so a text that grows lays out only
    // what follows.
    ShapedText(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
               std::optional<float> wrap_width, float rem_size, TextPieces* pieces = nullptr, bool estimated = false,
               const ShapedText* before = nullptr);
    ~ShapedText();
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;

    QSizeF size() const { return m_size; }
    int line_count() const;
    // The pieces of a long text (none for a short one), and how many of
    // them hold their glyphs to be drawn, for tests of what a text keeps.
    std::size_t pieces() const { return m_pieces.size(); }
    std::size_t pieces_drawn() const;
    // Whether it was placed in a grid's cells without shaping.
    bool in_cells() const { return m_cells != nullptr; }
    // How many pieces count with an estimate of their lines.
    std::size_t pieces_estimated() const { return m_estimated; }
    // How many pieces were taken from the text it was made from.
    std::size_t pieces_taken() const { return m_taken; }
    // Measures the pieces over rows [first_row, last_row], and while the
    // frame's budget lasts those over [near_first, near_last]; true when
    // one was measured, which makes the text stale. `*moved` takes the px
    // by which the measures move the row `anchor_row` starts at.
    bool measure_rows(int first_row, int last_row, int near_first, int near_last, int anchor_row,
                      float* moved = nullptr) const;
    // Some estimate was replaced by a measure since the text was laid out.
    bool stale() const { return m_stale; }
    // The text as drawn: cut and ended with an ellipsis when it did not fit.
    const QString& shown_text() const { return m_shown; }
    bool is_elided() const { return m_elided; }
    // Whether some line was broken to keep within the width.
    bool is_wrapped() const { return m_wrapped; }
    float line_height() const { return m_style.line_height; }
    // The UTF-16 offset nearest to a point relative to the text's origin.
    int offset_at(QPointF point) const;
    // Where the caret before `offset` stands, relative to the origin.
    QRectF caret_rect(int offset) const;
    // The glyphs of a short text as shaped to be drawn, for tests of what its
    // fonts draw; none for a long text, whose pieces shape when drawn.
    QList<QGlyphRun> glyph_runs() const;
    // The font it is shaped in.
    QFont font() const { return m_layout.font(); }
    // The UTF-16 offset where each line starts, in order of rows (pieces on
    // one row each count).
    std::vector<int> line_starts() const;
    // Draws at `origin`, highlighting [selection_start, selection_end).
    void paint(QPainter& painter, QPointF origin, QColor color, int selection_start = -1, int selection_end = -1,
               QColor selection_color = QColor(0, 120, 215, 90)) const;

private:
    struct Piece {
        int start = 0;   // UTF-16 offset in the text
        int length = 0;  // a line break it ends on included
        int first_row = 0;
        // Where its first line starts when it goes on the line of the one
        // before; its other lines start at the left.
        float carry = 0;
        // The rows it counts with: its lines measured, or the estimate.
        int rows = 1;
        float widest = 0;
        float last_advance = 0;
        // The line feeds in it, and whether it ends on one.
        int feeds = 0;
        bool ends_line = false;
        // Its rows are an estimate (it may have been measured since).
        bool estimate = false;
        // None while it counts with an estimate.
        mutable std::shared_ptr<const TextPiece> shaped;
    };
    // The piece measured, filed where the text's pieces are; measuring one
    // that counted with an estimate makes the text stale.
    const TextPiece& measured(std::size_t index) const;
    std::string piece_key(const Piece& piece, std::optional<float> width) const;
    void layout_lines(float width);
    void layout_pieces(const QString& text, std::optional<float> wrap_width, TextPieces* pieces,
                       const ShapedText* before);
    // Takes the pieces of `before` that the text leaves as they were; where
    // the rest begins.
    int take_pieces(const ShapedText& before, const QString& text);
    // Gives each piece its place, row after row.
    void place_pieces(std::optional<float> wrap_width);
    // The piece that holds `offset`, and the last one on a row left of x.
    std::size_t piece_of_offset(int offset) const;
    std::optional<std::size_t> piece_at(int row, double x) const;
    float line_start(const Piece& piece, int line) const { return line == 0 ? piece.carry : 0.0f; }
    void paint_pieces(QPainter& painter, QPointF origin, int selection_start, int selection_end,
                      QColor selection_color) const;
    // A text of one line in a grid's cells whose characters all have the
    // font's own glyphs one cell wide is placed from them, without shaping.
    struct CellLine;
    bool lay_out_cells(const QString& text, const std::vector<ShapedRun>& runs, float rem_size);
    void paint_cells(QPainter& painter, QPointF origin, int selection_start, int selection_end,
                     QColor selection_color) const;

    std::vector<Piece> m_pieces;
    int m_rows = 0;
    std::size_t m_estimated = 0;
    std::size_t m_taken = 0;
    // The runs lie one after another, each past the one before.
    bool m_runs_in_order = false;
    mutable bool m_stale = false;
    // What a piece is measured from later: the text is `m_shown`.
    std::vector<ShapedRun> m_runs;
    float m_rem = 0;
    std::optional<float> m_piece_width;
    std::weak_ptr<TextPieces> m_filed;
    // The pieces last drawn, shaped with their glyphs, the most recent last.
    mutable std::vector<std::pair<std::size_t, std::shared_ptr<QTextLayout>>> m_drawn;

    std::unique_ptr<const CellLine> m_cells;

    QString m_shown;
    QTextLayout m_layout;
    ResolvedTextStyle m_style;
    QSizeF m_size;
    bool m_elided = false;
    bool m_wraps = false;
    bool m_wrapped = false;
};

// How a cache learns that what it handed out is let go. The holders of an
// entry share a handle of the entry's own, which holds the entry's thing;
// when the last holder lets go, the handle's end notes the entry here, so a
// frame's end finds at once the entries nothing holds any more, however
// many are filed, rather than looking at them a few a frame. A node is
// erased only while no handle of it lives, so a handle's end never reads a
// node that is gone; one that ends after its cache reads nothing.
template <class Node>
class LetGo {
public:
    // Notes `node` (once until taken) as no longer held.
    void note(Node* node) {
        if (node->second.noted) return;
        node->second.noted = true;
        m_nodes.push_back(node);
    }
    std::vector<Node*> take() {
        std::vector<Node*> nodes = std::move(m_nodes);
        m_nodes.clear();
        for (Node* node : nodes) node->second.noted = false;
        return nodes;
    }

    // A holder's pointer to `own`, the thing of `node`'s entry: the live
    // handle when there is one for it, else a new one.
    template <class T>
    static std::shared_ptr<const T> hand(Node& node, const std::shared_ptr<const T>& own,
                                         std::weak_ptr<const T>& handed, const std::shared_ptr<LetGo>& let_go) {
        if (!own) return nullptr;
        if (std::shared_ptr<const T> live = handed.lock(); live && live.get() == own.get()) return live;
        ++node.second.holds;
        std::shared_ptr<const T> out(own.get(),
                                     [keep = own, at = &node, cache = std::weak_ptr(let_go)](const T*) mutable {
                                         keep.reset();
                                         const std::shared_ptr<LetGo> alive = cache.lock();
                                         if (alive && --at->second.holds == 0) alive->note(at);
                                     });
        handed = out;
        return out;
    }

private:
    std::vector<Node*> m_nodes;
};

// The pieces of long texts, by their own text, style and width, kept while
// some shaped text holds them and else for `idle_frames` frames after they
// were last asked for: a text that grew between two frames finds the pieces
// the one before it used even when a frame between held neither.
class TextPieces : public std::enable_shared_from_this<TextPieces> {
public:
    TextPieces();
    ~TextPieces();
    TextPieces(const TextPieces&) = delete;
    TextPieces& operator=(const TextPieces&) = delete;
    // `key`: the bytes of everything the piece's shaping depends on.
    std::shared_ptr<const TextPiece> piece(const std::string& key, const QString& text,
                                           const QList<QTextLayout::FormatRange>& formats,
                                           const ResolvedTextStyle& style, std::optional<float> wrap_width);
    // The piece filed under `key`, if there is one.
    std::shared_ptr<const TextPiece> find(const std::string& key);
    // A piece broken at no width, for a text's least size.
    std::shared_ptr<const PieceLeast> least(const std::string& key, const QString& text,
                                            const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                                            float rem_size);
    // Forgets the pieces idle for the last frames that no shaped text holds.
    static constexpr std::uint64_t idle_frames = 8;
    void sweep();
    std::size_t kept() const { return m_pieces.size() + m_least.size(); }
    // How many filed pieces the frames' ends looked at, for tests of what a
    // frame's end costs.
    std::uint64_t looked_at() const { return m_pieces.looked_at() + m_least.looked_at(); }
    // How many pieces were measured, for tests of what a growing text costs.
    std::size_t measured() const { return m_measured; }
    // Whether pieces not measured yet count with an estimate.
    bool estimates() const { return m_estimates; }
    void set_estimates(bool on) { m_estimates = on; }
    // The characters a frame may measure near the view, beyond those in it:
    // about a frame's shaping.
    static constexpr int frame_budget = 32 * 1024;
    bool take_budget(int chars);
    // The characters a frame's layout may shape; past them, the texts it
    // lays out count with estimates until they are in view.
    static constexpr int layout_budget = layout_budget_units;
    bool take_layout_budget(int chars);

private:
    // The pieces of one kind by key, the most recently asked for first, and
    // those idle that a shaped text still holds, parked. A frame's end looks
    // at the oldest idle ones and at those let go since the last, so what it
    // costs follows what the frames asked for and let go rather than every
    // piece ever measured.
    template <class T>
    class Filed {
    public:
        // The piece under `key`, asked for in `frame`, made by `make` when
        // there is none.
        template <class Make>
        std::shared_ptr<const T> get(const std::string& key, std::uint64_t frame, Make&& make);
        std::shared_ptr<const T> find(const std::string& key, std::uint64_t frame);
        // At the end of the frame before `frame`.
        void sweep(std::uint64_t frame);
        std::size_t size() const { return m_kept.size(); }
        std::uint64_t looked_at() const { return m_looked; }

    private:
        struct Kept;
        using Node = std::pair<const std::string, Kept>;
        struct Kept {
            std::shared_ptr<const T> piece;
            // The shaped texts that hold it share this handle.
            std::weak_ptr<const T> handed;
            int holds = 0;  // handles alive
            bool noted = false;
            std::uint64_t frame = 0;  // the last one it was asked for in
            bool parked = false;
            typename std::list<Node*>::iterator place;
        };
        friend class LetGo<Node>;
        void touch(Node& node, std::uint64_t frame);
        void erase(Node& node);
        std::unordered_map<std::string, Kept> m_kept;
        std::list<Node*> m_recent;
        std::list<Node*> m_parked;
        std::uint64_t m_looked = 0;
        // After the map, so that it ends first: a handle let go as the
        // pieces end reads no node.
        std::shared_ptr<LetGo<Node>> m_let_go = std::make_shared<LetGo<Node>>();
    };
    Filed<TextPiece> m_pieces;
    Filed<PieceLeast> m_least;
    std::uint64_t m_frame = 0;
    std::size_t m_measured = 0;
    bool m_estimates = false;
    int m_budget = frame_budget;
    int m_layout_budget = layout_budget;
};

class TextSystem {
public:
    TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;
    // A window's texts estimate the pieces off view; a text shaped alone
    // measures them all.
    void set_estimates(bool on) { m_pieces->set_estimates(on); }
    // `wrap_width` absent: one line as long as the text.
    std::shared_ptr<const ShapedText> shape(const QString& text, const std::vector<ShapedRun>& runs,
                                            const ResolvedTextStyle& style, std::optional<float> wrap_width,
                                            float rem_size);
    // The key of a text without its width, made once for a text that is
    // shaped at several widths, and the shaping under that key. A key holds
    // the hash of a text, or samples of a long one, rather than all of it,
    // and what is found under it is compared with the text itself.
    std::string text_key(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                         float rem_size) const;
    std::shared_ptr<const ShapedText> shape_keyed(const std::string& text_key, const QString& text,
                                                  const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                                                  std::optional<float> wrap_width, float rem_size);
    // The narrowest the text can be without overflowing (its widest word),
    // and its height at that width.
    QSizeF min_content_size(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                            float rem_size);
    // The same, holding what it was found from (a long text's pieces), so
    // that a leaf that keeps it keeps them for the next size of its text.
    std::shared_ptr<const QSizeF> least_size(const QString& text, const std::vector<ShapedRun>& runs,
                                             const ResolvedTextStyle& style, float rem_size);
    // Drops the shaped texts that were not asked for since the last call,
    // but for the most recently asked for of them, up to `idle_budget` in
    // all: a dialog or menu shown again soon finds its texts shaped.
    void end_frame();
    // What the idle texts kept may weigh: about the bytes they hold, so
    // that the cells of a long table drawn once count for what each holds
    // rather than for their few characters.
    static constexpr std::size_t idle_budget = 256 * 1024;
    std::size_t cached() const { return m_cache.size(); }
    // How many texts were shaped, for tests of what is shared.
    std::size_t shapings() const { return m_shapings; }
    const TextPieces& pieces() const { return *m_pieces; }

private:
    struct Entry {
        // Its own text, which its key holds only the hash or samples of.
        QString text;
        std::shared_ptr<const ShapedText> shaped;
        std::optional<QSizeF> min_size;
        // The pieces of a long text its least size was found from, or what
        // its estimate was read from.
        std::vector<std::shared_ptr<const PieceLeast>> least;
        std::shared_ptr<const LeastScan> scan;
        // The frame it was last asked for in.
        std::uint64_t frame = std::numeric_limits<std::uint64_t>::max();
        // What it counts for against `idle_budget` (`weight_of`).
        std::size_t weight = 0;
        // The leaves and elements that hold its shaping share this handle.
        std::weak_ptr<const ShapedText> handed;
        int holds = 0;  // handles alive
        bool noted = false;
        // Idle but held by a leaf or an element, and not counted as idle.
        bool parked = false;
        std::list<std::pair<const std::string, Entry>*>::iterator place;
    };
    using Node = std::pair<const std::string, Entry>;
    friend class LetGo<Node>;
    // The entry's shaping as a leaf holds it.
    std::shared_ptr<const ShapedText> hand(Node& node);
    // Asked for in this frame: first in the recent ones.
    void touch(Node& node);
    static std::size_t weight_of(const Entry& entry);
    void reweigh(Entry& entry, std::size_t weight);
    void erase(Node& node);
    // Held by a leaf or an element.
    static bool held(const Entry& entry) { return entry.holds > 0; }
    Entry& min_entry(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                     float rem_size);
    QSizeF narrowest_size(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                          float rem_size, std::vector<std::shared_ptr<const PieceLeast>>& held,
                          std::shared_ptr<const LeastScan>& scan);
    std::shared_ptr<const ShapedText> make_shaped(const QString& text, const std::vector<ShapedRun>& runs,
                                                  const ResolvedTextStyle& style, std::optional<float> wrap_width,
                                                  float rem_size, const ShapedText* stale);
    // The entry under `key`, emptied when it was a long text other than
    // `text` that shares its samples.
    Node& node_of(const std::string& key, const QString& text);
    std::unordered_map<std::string, Entry> m_cache;
    std::uint64_t m_frame = 0;
    // The entries by when they were last asked for, the latest first, and
    // those parked. A frame's end looks at the oldest idle ones and at those
    // let go: what it costs follows what the frame asked for and let go.
    std::list<Node*> m_recent;
    std::list<Node*> m_parked;
    std::size_t m_recent_weight = 0;
    std::size_t m_asked_weight = 0;
    std::string m_scratch;
    std::size_t m_shapings = 0;
    // The last shaping of a long text in pieces by its style, width and
    // first characters: the text it was, for the one it grows into.
    std::unordered_map<std::string, std::weak_ptr<const ShapedText>> m_growing;
    std::size_t m_growing_sweep_at = 64;
    std::unordered_map<std::string, std::weak_ptr<const LeastScan>> m_growing_least;
    std::size_t m_growing_least_sweep_at = 64;
    // Shared with the texts, which measure their pieces after being laid out.
    std::shared_ptr<TextPieces> m_pieces;
    // Last, so that it ends first: a shaping let go as the cache ends reads
    // no entry.
    std::shared_ptr<LetGo<Node>> m_let_go = std::make_shared<LetGo<Node>>();
};

}  // namespace gui
