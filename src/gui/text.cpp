#include "gui/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>

namespace gui {

namespace {

constexpr float unbounded = 1e7f;

// "A, B, C" as CSS writes a list: the first family that holds a character
// draws it, so the later ones stand in for what the first lacks.
QStringList families_of(std::string_view family) {
    QStringList out;
    for (QString part : QString::fromUtf8(family.data(), qsizetype(family.size())).split(u',')) {
        part = part.trimmed();
        if (!part.isEmpty()) out.push_back(std::move(part));
    }
    return out;
}

}  // namespace

QTextCharFormat format_for(const TextStyle& style, float rem_size, float base_size) {
    QTextCharFormat f;
    if (style.family) f.setFontFamilies(families_of(*style.family));
    if (style.size) {
        if (auto px = style.size->resolve(rem_size, base_size))
            f.setProperty(QTextFormat::FontPixelSize, int(std::lround(*px)));
    }
    if (style.weight) f.setFontWeight(*style.weight);
    if (style.italic) f.setFontItalic(*style.italic);
    if (style.color) f.setForeground(*style.color);
    if (style.underline) f.setFontUnderline(*style.underline);
    if (style.strikethrough) f.setFontStrikeOut(*style.strikethrough);
    return f;
}

namespace {

// Line breaks become Unicode line separators, which QTextLayout honours;
// the length and therefore every offset stay the same.
QString layout_text(const QString& text) {
    QString t = text;
    t.replace(u'\n', QChar::LineSeparator);
    t.replace(u'\r', u' ');
    return t;
}

QList<QTextLayout::FormatRange> format_ranges(const std::vector<ShapedRun>& runs, float rem_size, float base_size) {
    QList<QTextLayout::FormatRange> formats;
    for (const auto& r : runs) {
        QTextLayout::FormatRange fr;
        fr.start = r.start;
        fr.length = r.length;
        fr.format = format_for(r.style, rem_size, base_size);
        if (r.background) fr.format.setBackground(*r.background);
        formats.push_back(fr);
    }
    return formats;
}

QTextOption text_option(const ResolvedTextStyle& style, bool wraps) {
    QTextOption option;
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(style.align == TextAlign::Center  ? Qt::AlignHCenter
                        : style.align == TextAlign::Right ? Qt::AlignRight
                                                          : Qt::AlignLeft);
    return option;
}

// Lays a layout's lines out in line boxes of the style's height; the lines
// and the widest's width.
std::pair<int, float> lay_out(QTextLayout& layout, float width, float line_height) {
    const LaidOutLines laid = lay_out_lines(layout, width, line_height);
    return {laid.lines, laid.widest};
}

// What a short text's key holds of it: all of it (a piece, filed by its own
// text), or its hash, for an entry that keeps the text to be compared with.
// A long text's key holds samples, and its entry the text.
enum class KeyText { Whole, Hashed };
std::string shaping_key(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                        float rem_size, KeyText part = KeyText::Whole);

// Whether each run starts where the one before ends or later, as a text
// element's runs do: then the runs over a stretch are found by halving.
bool runs_in_order(const std::vector<ShapedRun>& runs) {
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (runs[i].start < runs[i - 1].start + runs[i - 1].length) return false;
    return true;
}

// The runs over [start, start + length), counted from `start`.
std::vector<ShapedRun> runs_within(const std::vector<ShapedRun>& runs, int start, int length, bool in_order = false) {
    std::vector<ShapedRun> out;
    auto it = runs.begin();
    if (in_order)
        it = std::partition_point(runs.begin(), runs.end(),
                                  [start](const ShapedRun& r) { return r.start + r.length <= start; });
    for (; it != runs.end(); ++it) {
        if (in_order && it->start >= start + length) break;
        ShapedRun r = *it;
        const int from = std::max(r.start, start), to = std::min(r.start + r.length, start + length);
        if (from >= to) continue;
        r.start = from - start;
        r.length = to - from;
        out.push_back(std::move(r));
    }
    return out;
}

// How far two texts are the same from their start.
int common_start(const QString& a, const QString& b) {
    const qsizetype size = std::min(a.size(), b.size());
    if (a.constData() == b.constData()) return int(size);
    // A block at a time, which compares as fast as memory reads; the
    // character that differs is looked for in the first block that does.
    constexpr qsizetype block = 4096;
    qsizetype at = 0;
    while (at < size) {
        const qsizetype n = std::min(block, size - at);
        if (std::memcmp(a.constData() + at, b.constData() + at, std::size_t(n) * sizeof(QChar)) != 0) break;
        at += n;
    }
    while (at < size && a.at(at) == b.at(at)) ++at;
    return int(at);
}

// Up to where two lists of runs in order style a text alike; past the
// end of both when they are the same.
int runs_agree_until(const std::vector<ShapedRun>& a, const std::vector<ShapedRun>& b) {
    const std::size_t both = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < both; ++i) {
        const ShapedRun& x = a[i];
        const ShapedRun& y = b[i];
        if (x.start != y.start || x.style != y.style || x.background != y.background) return std::min(x.start, y.start);
        if (x.length == y.length) continue;
        // Where one ends the other goes on, up to the next run of either.
        int until = x.start + std::min(x.length, y.length);
        if (i + 1 < a.size()) until = std::min(until, a[i + 1].start);
        if (i + 1 < b.size()) until = std::min(until, b[i + 1].start);
        return until;
    }
    if (a.size() == b.size()) return std::numeric_limits<int>::max();
    return a.size() > b.size() ? a[both].start : b[both].start;
}

// How far past a piece's length its end may look: the window of the
// boundary finder.
constexpr int piece_reach = ShapedText::piece_chars + 16;

int piece_end(const QString& text, int start) { return gui::piece_end(text, start, ShapedText::piece_chars); }

// A piece's key ends with where it is laid out: its width (-1 for none),
// then the carry its first line goes on from, which the piece is made with.
void put_place(std::string& key, std::optional<float> width, float carry) {
    const float at[] = {width.value_or(-1.0f), carry};
    key.append(reinterpret_cast<const char*>(at), sizeof at);
}

float carry_in_key(const std::string& key) {
    float carry = 0;
    std::memcpy(&carry, key.data() + key.size() - sizeof carry, sizeof carry);
    return carry;
}

// A wrapped text's rows run on from one piece into the next where it is
// laid out from the left; an aligned one's pieces start rows of their own.
bool rows_run_on(std::optional<float> width, const ResolvedTextStyle& style) {
    return width && style.align == TextAlign::Left;
}

// Where the piece after `before` goes on when a wrapped text's rows run on
// across its pieces: after the end of its last line, when it was measured
// and does not end on a line break; from the left otherwise.
template <class Piece>
float carry_after(const Piece& before) {
    if (before.ends_line || !before.shaped) return 0;
    const float start = before.shaped->lines() == 1 ? before.shaped->carry() : 0.0f;
    return start + before.shaped->last_advance();
}

struct PieceLines {
    int lines = 0;
    float widest = 0;
    bool joins = false;
};

// Lays a piece's lines out; `carry`, where its first line starts when it
// goes on the row the piece before it ended on. That line takes the room
// left of the row as one layout of the whole text would: what fits there
// up to a place a line may break, else nothing, and the piece starts a row
// of its own.
PieceLines lay_out_piece(QTextLayout& layout, float width, float carry, float line_height) {
    const float room = width - carry;
    const bool may_join = carry > 0 && room >= 1;
    std::optional<QTextBoundaryFinder> breaks;
    PieceLines out;
    const LaidOutLines laid = lay_out_lines(layout, width, line_height, [&](const QTextLine& placed) {
        if (!may_join || placed.lineNumber() != 0) return;
        QTextLine line = placed;
        line.setLineWidth(room);
        const int end = line.textStart() + line.textLength();
        // A word too long for the room is broken anywhere, which one
        // layout would not do after the words before it on the row.
        bool fits = line.naturalTextWidth() <= room;
        if (fits && end < int(layout.text().size())) {
            if (!breaks) breaks.emplace(QTextBoundaryFinder::Line, layout.text());
            breaks->setPosition(end);
            fits = breaks->isAtBoundary();
        }
        if (fits)
            out.joins = true;
        else
            line.setLineWidth(width);
    });
    out.lines = laid.lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        out.widest = std::max(out.widest, float(layout.lineAt(i).naturalTextWidth()));
    return out;
}

}  // namespace

// A piece of a long text laid out at its width, its glyphs given back once
// measured.
class TextPiece {
public:
    TextPiece(const QString& text, const QList<QTextLayout::FormatRange>& formats, const ResolvedTextStyle& style,
              std::optional<float> wrap_width, float carry = 0)
        : m_text(text), m_formats(formats), m_style(style), m_width(wrap_width), m_asked_carry(carry) {
        setup(m_layout, false);
        const PieceLines laid = lay_out(m_layout);
        m_lines = std::max(1, laid.lines);
        m_widest = laid.widest;
        m_joins = laid.joins;
        m_advance = laid.lines > 0 ? float(m_layout.lineAt(laid.lines - 1).horizontalAdvance()) : 0.0f;
    }
    int lines() const { return m_lines; }
    float widest() const { return m_widest; }
    // The advance of its last line, trailing spaces counted: where the next
    // piece goes on when the text does not wrap.
    float last_advance() const { return m_advance; }
    // Whether its first line goes on the row the piece before it ended on,
    // from `carry()`.
    bool joins() const { return m_joins; }
    float carry() const { return m_joins ? m_asked_carry : 0.0f; }
    // Where it was asked to go on from, whether it did or not.
    float asked_carry() const { return m_asked_carry; }
    // What its lines are measured on; asking it where a caret goes shapes the
    // piece's text again, for that question only.
    const QTextLayout& layout() const { return m_layout; }
    // A layout of the same lines that keeps its glyphs, to be drawn.
    std::shared_ptr<QTextLayout> drawable() const {
        auto layout = std::make_shared<QTextLayout>();
        setup(*layout, true);
        lay_out(*layout);
        return layout;
    }

private:
    PieceLines lay_out(QTextLayout& layout) const {
        if (!m_width) {
            const auto [lines, widest] = gui::lay_out(layout, unbounded, m_style.line_height);
            return {lines, widest, false};
        }
        return lay_out_piece(layout, *m_width, m_asked_carry, m_style.line_height);
    }
    void setup(QTextLayout& layout, bool keeps_glyphs) const {
        layout.setCacheEnabled(keeps_glyphs);
        layout.setText(m_text);
        layout.setFont(font_for(m_style));
        layout.setTextOption(text_option(m_style, m_width.has_value()));
        layout.setFormats(m_formats);
    }
    QString m_text;
    QList<QTextLayout::FormatRange> m_formats;
    ResolvedTextStyle m_style;
    std::optional<float> m_width;
    float m_asked_carry = 0;
    QTextLayout m_layout;
    int m_lines = 1;
    float m_widest = 0;
    float m_advance = 0;
    bool m_joins = false;
};

template <class T>
void TextPieces::Filed<T>::touch(Node& node, std::uint64_t frame) {
    Kept& kept = node.second;
    if (kept.parked) {
        m_recent.splice(m_recent.begin(), m_parked, kept.place);
        kept.parked = false;
    } else if (kept.frame != frame) {
        m_recent.splice(m_recent.begin(), m_recent, kept.place);
    }
    kept.frame = frame;
}

template <class T>
template <class Make>
std::shared_ptr<const T> TextPieces::Filed<T>::get(const std::string& key, std::uint64_t frame, Make&& make) {
    auto [it, inserted] = m_kept.try_emplace(key);
    Node& node = *it;
    if (inserted) {
        node.second.frame = frame;
        node.second.place = m_recent.insert(m_recent.begin(), &node);
    }
    touch(node, frame);
    if (!node.second.piece) node.second.piece = make();
    return LetGo<Node>::hand(node, node.second.piece, node.second.handed, m_let_go);
}

template <class T>
std::shared_ptr<const T> TextPieces::Filed<T>::find(const std::string& key, std::uint64_t frame) {
    const auto it = m_kept.find(key);
    if (it == m_kept.end()) return nullptr;
    touch(*it, frame);
    return LetGo<Node>::hand(*it, it->second.piece, it->second.handed, m_let_go);
}

template <class T>
void TextPieces::Filed<T>::erase(Node& node) {
    (node.second.parked ? m_parked : m_recent).erase(node.second.place);
    // By its place: the key is the node's own, gone with it.
    m_kept.erase(m_kept.find(node.first));
}

template <class T>
void TextPieces::Filed<T>::sweep(std::uint64_t frame) {
    // A piece a shaped text holds stays, parked, however long it is not
    // asked for (a kept view's text measured it), and goes once the last
    // text that held it lets go: it was idle for longer than the frames.
    for (Node* node : m_let_go->take()) {
        ++m_looked;
        if (node->second.parked && node->second.holds == 0) erase(*node);
    }
    while (!m_recent.empty()) {
        Node& node = *m_recent.back();
        Kept& kept = node.second;
        if (kept.frame + idle_frames >= frame) break;
        ++m_looked;
        if (kept.holds > 0) {
            m_parked.splice(m_parked.begin(), m_recent, kept.place);
            kept.parked = true;
            continue;
        }
        erase(node);
    }
}

TextPieces::TextPieces() = default;
TextPieces::~TextPieces() = default;

std::shared_ptr<const TextPiece> TextPieces::piece(const std::string& key, const QString& text,
                                                   const QList<QTextLayout::FormatRange>& formats,
                                                   const ResolvedTextStyle& style, std::optional<float> wrap_width) {
    return m_pieces.get(key, m_frame, [&] {
        ++m_measured;
        return std::make_shared<const TextPiece>(text, formats, style, wrap_width, carry_in_key(key));
    });
}

bool TextPieces::take_layout_budget(int chars) {
    if (!m_estimates) return true;
    if (m_layout_budget <= 0) return false;
    m_layout_budget -= chars;
    return true;
}

bool TextPieces::take_budget(int chars) {
    if (m_budget <= 0) return false;
    m_budget -= chars;
    return true;
}

std::shared_ptr<const TextPiece> TextPieces::find(const std::string& key) { return m_pieces.find(key, m_frame); }

void TextPieces::sweep() {
    ++m_frame;
    m_budget = frame_budget;
    m_layout_budget = layout_budget;
    m_pieces.sweep(m_frame);
    m_least.sweep(m_frame);
}

QFont font_for(const ResolvedTextStyle& style) {
    QFont f;
    if (!style.family.empty()) f.setFamilies(families_of(style.family));
    f.setPixelSize(std::max(1, int(std::lround(style.size))));
    f.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    f.setItalic(style.italic);
    f.setUnderline(style.underline);
    f.setStrikeOut(style.strikethrough);
    return f;
}

ShapedText::~ShapedText() = default;

ShapedText::ShapedText(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                       std::optional<float> wrap_width, float rem_size, TextPieces* pieces, bool estimated,
                       const ShapedText* before)
    : m_filed(pieces ? pieces->weak_from_this() : std::weak_ptr<TextPieces>()), m_style(style) {
    const bool wraps = style.white_space == WhiteSpace::Normal && wrap_width.has_value();
    m_wraps = wraps;
    if (style.cell_width > 0 && !wraps && !style.ellipsis && style.align == TextAlign::Left &&
        lay_out_cells(text, runs, rem_size))
        return;
    // Pieces go on one line side by side only from the left. A line too
    // long to be shaped whole is wider than any box it stands in, where its
    // alignment would move nothing: it goes from the left, in pieces.
    const bool long_line = !wraps && text.size() > long_text;
    const bool in_pieces = (text.size() > long_text || (estimated && pieces && pieces->estimates())) &&
                           !text.isEmpty() && !style.ellipsis && (wraps || style.align == TextAlign::Left || long_line);
    if (in_pieces) {
        if (long_line) m_style.align = TextAlign::Left;
        m_shown = text;
        m_runs = runs;
        m_rem = rem_size;
        layout_pieces(text, wraps ? wrap_width : std::nullopt, pieces, before);
        return;
    }
    QFont font = font_for(style);
    const QList<QTextLayout::FormatRange> formats = format_ranges(runs, rem_size, style.size);
    auto setup = [&](const QString& shown) {
        m_shown = shown;
        m_layout.clearLayout();
        // Without its cache a layout drops its glyphs once laid out, and every
        // painting of a kept text would shape it again.
        m_layout.setCacheEnabled(true);
        m_layout.setText(layout_text(shown));
        m_layout.setFont(font);
        m_layout.setTextOption(text_option(style, wraps));
        QList<QTextLayout::FormatRange> clipped;
        for (auto fr : formats) {
            if (fr.start >= shown.size()) continue;
            fr.length = std::min(fr.length, int(shown.size()) - fr.start);
            clipped.push_back(fr);
        }
        m_layout.setFormats(clipped);
        layout_lines(wrap_width.value_or(unbounded));
    };
    // A long text that is cut shows no more than its head: no character is
    // narrower than a pixel but the invisible ones, so a head of as many
    // characters as the lines it may fill hold pixels holds all it shows.
    const int clamp = style.line_clamp;
    const int head_chars =
        long_text + (wrap_width ? std::max(1, clamp) * int(std::ceil(std::min(*wrap_width, unbounded / 2))) : 0);
    const bool cut_short = style.ellipsis && text.size() > head_chars;
    const QString head_text = cut_short ? text.left(head_chars) : text;
    setup(head_text);

    if (!style.ellipsis || !wrap_width) return;
    const float width = *wrap_width;
    QFontMetricsF metrics(font);
    if (!wraps) {
        // Half a pixel over is drawn whole: a cut there would not be seen,
        // and a label that says it is cut offers its whole text.
        if (m_size.width() > width + 0.5 || cut_short) {
            QString cut = metrics.elidedText(cut_short ? head_text + QChar(0x2026) : head_text, Qt::ElideRight, width);
            setup(cut);
            m_elided = true;
        }
        return;
    }
    if (clamp > 0 && (m_layout.lineCount() > clamp || cut_short)) {
        QTextLine last = m_layout.lineAt(std::min(clamp, m_layout.lineCount()) - 1);
        QString head = head_text.left(last.textStart());
        QString rest = head_text.mid(last.textStart());
        if (cut_short && m_layout.lineCount() <= clamp) rest += QChar(0x2026);
        rest.replace(u'\n', u' ');
        QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
        setup(head + cut);
        m_elided = true;
    }
}

void ShapedText::layout_lines(float width) {
    const float line_height = m_style.line_height;
    const auto [count, widest] = lay_out(m_layout, width, line_height);
    float y = float(count) * line_height;
    m_wrapped = count > 1 + int(m_shown.count(u'\n'));
    if (count == 0) y = line_height;
    float shown_width = width < unbounded / 2 && m_wraps ? std::min(width, std::ceil(widest)) : std::ceil(widest);
    if (m_style.align != TextAlign::Left && width < unbounded / 2) shown_width = width;
    m_size = QSizeF(shown_width, y);
}

// ----- Texts in a grid's cells

namespace {

// What a character of a grid's row is to the cells: one the font draws one
// cell wide as its own glyph (printable ASCII, the Latin letters, box
// drawing, blocks and shapes), a mark that only says the line runs left to
// right and takes no cell, or one that needs the shaper (a combining mark, a
// script whose letters join or run right to left, a surrogate, a control).
enum class CellChar { Cell, Mark, Shaped };

CellChar cell_char(char16_t c) {
    if (c >= 0x20 && c < 0x7f) return CellChar::Cell;
    if (c == 0x200e || c == 0x202a || c == 0x202c || c == 0x202d) return CellChar::Mark;
    if ((c >= 0xa0 && c <= 0x24f && c != 0xad) || (c >= 0x2500 && c <= 0x25ff)) return CellChar::Cell;
    return CellChar::Shaped;
}

// A face's glyphs for the cell characters, looked up once. The face must be
// the one asked for: a weight or slant the family lacks is made up by the
// shaper's engine, so such a face is not used here.
class CellFace {
public:
    explicit CellFace(const QFont& font) : m_raw(QRawFont::fromFont(font)) {
        const QFontMetricsF metrics(font);
        m_ascent = metrics.ascent();
        m_descent = metrics.descent();
        const bool italic = font.italic();
        m_usable = m_raw.isValid() && std::abs(m_raw.weight() - font.weight()) <= 100 &&
                   (m_raw.style() != QFont::StyleNormal) == italic;
        m_ascii.fill(unknown);
    }
    bool usable() const { return m_usable; }
    const QRawFont& raw() const { return m_raw; }
    qreal ascent() const { return m_ascent; }
    qreal descent() const { return m_descent; }
    // 0 when the face has no glyph for it.
    quint32 glyph(char16_t c) {
        quint32* slot = nullptr;
        if (c < m_ascii.size()) {
            slot = &m_ascii[c];
        } else {
            auto [it, fresh] = m_other.try_emplace(c, unknown);
            slot = &it->second;
        }
        if (*slot == unknown) {
            const QChar ch(c);
            const QList<quint32> found = m_raw.glyphIndexesForString(QString(ch));
            *slot = found.size() == 1 ? found.front() : 0;
        }
        return *slot;
    }

private:
    static constexpr quint32 unknown = 0xffffffffu;
    QRawFont m_raw;
    qreal m_ascent = 0;
    qreal m_descent = 0;
    bool m_usable = false;
    std::array<quint32, 128> m_ascii{};
    std::unordered_map<char16_t, quint32> m_other;
};

// The faces by what picks them; per thread, as a font's engine is.
CellFace& cell_face(const ResolvedTextStyle& style) {
    thread_local std::unordered_map<std::string, std::unique_ptr<CellFace>> faces;
    thread_local std::string key;
    key.assign(style.family);
    key.push_back('\0');
    const int numbers[] = {int(std::lround(style.size)), style.weight, style.italic ? 1 : 0};
    key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    auto it = faces.find(key);
    if (it == faces.end()) {
        // A handful of faces is the most a window uses; a long session that
        // cycled through many sizes starts the table afresh.
        if (faces.size() >= 64) faces.clear();
        it = faces.emplace(key, std::make_unique<CellFace>(font_for(style))).first;
    }
    return *it->second;
}

}  // namespace

struct ShapedText::CellLine {
    struct Run {
        int first_cell = 0;
        int cells = 0;
        std::optional<QColor> color;
        std::optional<QColor> background;
        QGlyphRun glyphs;
    };
    std::vector<Run> runs;
    // The UTF-16 offset each cell starts at; the text's length after the last.
    std::vector<int> cell_offsets;
    float cell_width = 0;
    float box_top = 0;  // where a line box of the font's height starts
    float box_height = 0;

    // The cells before a UTF-16 offset.
    int cells_before(int offset) const {
        return int(std::lower_bound(cell_offsets.begin(), cell_offsets.end() - 1, offset) - cell_offsets.begin());
    }
};

bool ShapedText::lay_out_cells(const QString& text, const std::vector<ShapedRun>& runs, float rem_size) {
    for (QChar c : text)
        if (cell_char(c.unicode()) == CellChar::Shaped) return false;
    CellFace& base = cell_face(m_style);
    if (!base.usable()) return false;
    auto line = std::make_unique<CellLine>();
    line->cell_width = m_style.cell_width;
    const float box = float(base.ascent() + base.descent());
    // On the 1/64 px grid the shaper's layout places its lines on, so that
    // a line through the text lands on the same pixel row.
    line->box_top = std::round((m_style.line_height - box) / 2 * 64) / 64;
    line->box_height = box;
    const qreal baseline = line->box_top + base.ascent();
    line->cell_offsets.reserve(std::size_t(text.size()) + 1);

    // The stretches of one look: each run, and the text between them in the
    // text's own style.
    std::vector<std::pair<int, const ShapedRun*>> stretches;
    int at = 0;
    for (const ShapedRun& r : runs) {
        const int start = std::clamp(r.start, at, int(text.size()));
        if (start > at) stretches.emplace_back(at, nullptr);
        if (r.length <= 0 || start >= int(text.size())) continue;
        stretches.emplace_back(start, &r);
        at = std::min(int(text.size()), start + r.length);
    }
    if (at < int(text.size())) stretches.emplace_back(at, nullptr);

    QList<quint32> indexes;
    QList<QPointF> positions;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const auto [start, run] = stretches[i];
        const int end = i + 1 < stretches.size() ? stretches[i + 1].first : int(text.size());
        const ResolvedTextStyle look = run ? resolve_text_style(m_style, run->style, rem_size) : m_style;
        CellFace& face = run ? cell_face(look) : base;
        // A space draws no glyph but under a line through it.
        const bool spaces_drawn = look.underline || look.strikethrough;
        if (!face.usable()) return false;
        indexes.clear();
        positions.clear();
        const int first_cell = int(line->cell_offsets.size());
        for (int k = start; k < end; ++k) {
            const char16_t c = text.at(k).unicode();
            if (cell_char(c) == CellChar::Mark) continue;
            const quint32 glyph = face.glyph(c);
            if (glyph == 0) return false;
            const int cell = int(line->cell_offsets.size());
            line->cell_offsets.push_back(k);
            if (c == u' ' && !spaces_drawn) continue;
            indexes.push_back(glyph);
            // From the run's first cell: a line under or through the run
            // starts where the run is drawn from.
            positions.push_back(QPointF(qreal(cell - first_cell) * line->cell_width, baseline));
        }
        CellLine::Run out;
        out.first_cell = first_cell;
        out.cells = int(line->cell_offsets.size()) - first_cell;
        if (run && run->style.color) out.color = run->style.color;
        if (run) out.background = run->background;
        out.glyphs.setRawFont(face.raw());
        out.glyphs.setGlyphIndexes(indexes);
        out.glyphs.setPositions(positions);
        out.glyphs.setUnderline(look.underline);
        out.glyphs.setStrikeOut(look.strikethrough);
        if (out.cells > 0) line->runs.push_back(std::move(out));
    }
    line->cell_offsets.push_back(int(text.size()));

    m_shown = text;
    m_layout.setFont(font_for(m_style));
    m_size = QSizeF(std::ceil(float(line->cell_offsets.size() - 1) * line->cell_width), m_style.line_height);
    m_cells = std::move(line);
    return true;
}

void ShapedText::paint_cells(QPainter& painter, QPointF origin, int selection_start, int selection_end,
                             QColor selection_color) const {
    const CellLine& line = *m_cells;
    const float w = line.cell_width;
    const auto cells_rect = [&](int first, int count) {
        return QRectF(origin.x() + qreal(first) * w, origin.y() + line.box_top, qreal(count) * w, line.box_height);
    };
    int from = 0, to = 0;
    if (selection_start >= 0 && selection_end > selection_start) {
        from = line.cells_before(selection_start);
        to = line.cells_before(selection_end);
    }
    // The selection takes the place of the cells' own backgrounds, as the
    // shaper's layout draws it, on whole pixels.
    for (const CellLine::Run& run : line.runs) {
        if (!run.background) continue;
        const int first = run.first_cell, end = run.first_cell + run.cells;
        if (to <= from) {
            painter.fillRect(cells_rect(first, run.cells), *run.background);
            continue;
        }
        if (first < from) painter.fillRect(cells_rect(first, std::min(end, from) - first), *run.background);
        if (end > to) painter.fillRect(cells_rect(std::max(first, to), end - std::max(first, to)), *run.background);
    }
    if (to > from) painter.fillRect(cells_rect(from, to - from).toAlignedRect(), selection_color);
    const QPen pen = painter.pen();
    for (const CellLine::Run& run : line.runs) {
        if (run.glyphs.glyphIndexes().isEmpty() && !run.glyphs.underline() && !run.glyphs.strikeOut()) continue;
        if (run.color)
            painter.setPen(*run.color);
        else
            painter.setPen(pen);
        painter.drawGlyphRun(origin + QPointF(qreal(run.first_cell) * w, 0), run.glyphs);
    }
    painter.setPen(pen);
}

namespace {

// The lines a piece not yet measured counts with: each of its lines of text
// as many characters at the font's average advance, wrapped at the width.
struct Estimate {
    int lines = 1;
    float widest = 0;
    float last_advance = 0;
};

Estimate estimate_piece(QStringView text, float advance, std::optional<float> width) {
    Estimate out{0, 0, 0};
    const float room = width ? std::max(*width, advance) : 0.0f;
    for (qsizetype from = 0;;) {
        qsizetype to = text.indexOf(QChar::LineSeparator, from);
        const bool last = to < 0;
        if (last) to = text.size();
        const float length = float(to - from) * advance;
        const int lines = width ? std::max(1, int(std::ceil(length / room))) : 1;
        out.lines += lines;
        out.widest = std::max(out.widest, width ? std::min(length, room) : length);
        out.last_advance = width ? length - float(lines - 1) * room : length;
        if (last) break;
        from = to + 1;
    }
    return out;
}

}  // namespace

std::string ShapedText::piece_key(const Piece& piece, std::optional<float> width) const {
    const int size = int(m_shown.size());
    const int end = piece.start + piece.length;
    const bool ends_line = m_shown.at(end - 1) == u'\n';
    const int shown = ends_line && end < size ? piece.length - 1 : piece.length;
    const QString piece_text = layout_text(m_shown.mid(piece.start, shown));
    std::string key = shaping_key(piece_text, runs_within(m_runs, piece.start, shown, m_runs_in_order), m_style, m_rem);
    const std::size_t index = std::size_t(&piece - m_pieces.data());
    put_place(key, width, index > 0 && rows_run_on(width, m_style) ? carry_after(m_pieces[index - 1]) : 0.0f);
    return key;
}

void ShapedText::layout_pieces(const QString& text, std::optional<float> wrap_width, TextPieces* pieces,
                               const ShapedText* before) {
    TextPieces own;
    TextPieces& filed = pieces ? *pieces : own;
    const bool estimates = pieces && pieces->estimates();
    m_piece_width = wrap_width;
    m_runs_in_order = runs_in_order(m_runs);
    std::optional<float> advance;
    const int size = int(text.size());
    int start = before ? take_pieces(*before, text) : 0;
    m_taken = m_pieces.size();
    while (start < size) {
        const int end = piece_end(text, start);
        const bool ends_line = text.at(end - 1) == u'\n';
        // The line break a piece ends on is the start of the next piece's
        // row; the text's last one is a line of its own, as in one layout.
        const int shown = ends_line && end < size ? end - 1 - start : end - start;
        const std::vector<ShapedRun> own_runs = runs_within(m_runs, start, shown, m_runs_in_order);
        const QString piece_text = layout_text(text.mid(start, shown));
        std::string key = shaping_key(piece_text, own_runs, m_style, m_rem);
        const std::size_t text_key_size = key.size();
        const float carry = !m_pieces.empty() && rows_run_on(wrap_width, m_style) ? carry_after(m_pieces.back()) : 0.0f;
        put_place(key, std::nullopt, 0);
        Piece piece;
        piece.start = start;
        piece.length = end - start;
        piece.ends_line = ends_line;
        piece.feeds = int(QStringView(text).mid(start, end - start).count(u'\n'));
        // A piece measured on lines of their own length that fits the width
        // is the same laid out at it, when it is not aligned and starts a row.
        if (wrap_width && m_style.align == TextAlign::Left && carry == 0)
            if (auto whole = filed.find(key); whole && whole->widest() <= *wrap_width) piece.shaped = std::move(whole);
        if (!piece.shaped) {
            key.resize(text_key_size);
            put_place(key, wrap_width, carry);
            piece.shaped = estimates ? filed.find(key)
                                     : filed.piece(key, piece_text, format_ranges(own_runs, m_rem, m_style.size),
                                                   m_style, wrap_width);
        }
        if (piece.shaped) {
            piece.rows = piece.shaped->lines();
            piece.widest = piece.shaped->widest();
            piece.last_advance = piece.shaped->last_advance();
        } else {
            if (!advance) advance = float(QFontMetricsF(font_for(m_style)).averageCharWidth());
            const Estimate e = estimate_piece(piece_text, *advance, wrap_width);
            piece.rows = e.lines;
            piece.widest = e.widest;
            piece.last_advance = e.last_advance;
            piece.estimate = true;
            ++m_estimated;
        }
        m_pieces.push_back(std::move(piece));
        start = end;
    }
    place_pieces(wrap_width);
}

int ShapedText::take_pieces(const ShapedText& before, const QString& text) {
    if (before.m_pieces.empty() || before.m_piece_width != m_piece_width || before.m_rem != m_rem) return 0;
    // A piece ends where the text up to `piece_reach` past its start says,
    // and is shaped from its own text and runs: one that lies with that
    // reach in the start both texts share, styled alike, is the same piece.
    const int same_text = common_start(before.m_shown, text);
    const int same_runs = m_runs_in_order && before.m_runs_in_order ? runs_agree_until(before.m_runs, m_runs) : 0;
    const int shared = std::min(same_text, same_runs);
    const bool whole = same_text == int(text.size()) && same_text == int(before.m_shown.size()) &&
                       same_runs == std::numeric_limits<int>::max();
    int start = 0;
    for (const Piece& was : before.m_pieces) {
        if (!whole && was.start + piece_reach > shared) break;
        Piece piece = was;
        if (piece.shaped && rows_run_on(m_piece_width, m_style) &&
            piece.shaped->asked_carry() != (m_pieces.empty() ? 0.0f : carry_after(m_pieces.back()))) {
            // Measured before the piece ahead of it was, it went on from
            // where that one was thought to end: it is measured again in
            // view, or the rest is laid out anew where nothing estimates.
            const std::shared_ptr<TextPieces> filed = m_filed.lock();
            if (!filed || !filed->estimates()) break;
            piece.shaped.reset();
            piece.estimate = true;
        }
        if (piece.estimate && piece.shaped) {
            // Measured since that text was laid out.
            piece.rows = piece.shaped->lines();
            piece.widest = piece.shaped->widest();
            piece.last_advance = piece.shaped->last_advance();
            piece.estimate = false;
        }
        if (piece.estimate) ++m_estimated;
        start = piece.start + piece.length;
        m_pieces.push_back(std::move(piece));
    }
    return start;
}

void ShapedText::place_pieces(std::optional<float> wrap_width) {
    const float line_height = m_style.line_height;
    float widest = 0;
    int row = 0;
    int feeds = 0;
    bool on_new_row = true;
    float carry = 0;
    const bool run_on = rows_run_on(wrap_width, m_style);
    for (Piece& piece : m_pieces) {
        piece.carry = 0;
        if (run_on && piece.shaped && piece.shaped->joins()) {
            // Its first line was laid out in what the row of the one before
            // left.
            --row;
            piece.carry = piece.shaped->carry();
        } else if (!on_new_row) {
            // It goes on the row of the one before.
            --row;
            piece.carry = carry;
        }
        piece.first_row = row;
        row += piece.rows;
        feeds += piece.feeds;
        widest = std::max(widest, (piece.rows == 1 ? piece.carry : 0.0f) + piece.widest);
        if (wrap_width || piece.ends_line) {
            on_new_row = true;
            carry = 0;
        } else {
            on_new_row = false;
            carry = (piece.rows == 1 ? piece.carry : 0.0f) + piece.last_advance;
            widest = std::max(widest, carry);
        }
    }
    m_rows = std::max(1, row);
    m_wrapped = wrap_width && m_rows > 1 + feeds;
    float shown_width = wrap_width ? std::min(*wrap_width, std::ceil(widest)) : std::ceil(widest);
    if (m_style.align != TextAlign::Left && wrap_width) shown_width = *wrap_width;
    m_size = QSizeF(shown_width, float(m_rows) * line_height);
}

const TextPiece& ShapedText::measured(std::size_t index) const {
    const Piece& piece = m_pieces[index];
    if (piece.shaped) return *piece.shaped;
    const int size = int(m_shown.size());
    const int end = piece.start + piece.length;
    const int shown = m_shown.at(end - 1) == u'\n' && end < size ? piece.length - 1 : piece.length;
    const std::vector<ShapedRun> own_runs = runs_within(m_runs, piece.start, shown, m_runs_in_order);
    const QString piece_text = layout_text(m_shown.mid(piece.start, shown));
    const QList<QTextLayout::FormatRange> formats = format_ranges(own_runs, m_rem, m_style.size);
    if (const std::shared_ptr<TextPieces> filed = m_filed.lock()) {
        piece.shaped = filed->piece(piece_key(piece, m_piece_width), piece_text, formats, m_style, m_piece_width);
    } else {
        const float carry = index > 0 && rows_run_on(m_piece_width, m_style) ? carry_after(m_pieces[index - 1]) : 0.0f;
        piece.shaped = std::make_shared<const TextPiece>(piece_text, formats, m_style, m_piece_width, carry);
    }
    m_stale = true;
    return *piece.shaped;
}

bool ShapedText::measure_rows(int first_row, int last_row, int near_first, int near_last, int anchor_row,
                              float* moved) const {
    if (moved) *moved = 0;
    if (m_estimated == 0 || m_pieces.empty()) return false;
    const std::shared_ptr<TextPieces> filed = m_filed.lock();
    const auto first_over = [&](int row) {
        return std::size_t(std::upper_bound(m_pieces.begin(), m_pieces.end(), row,
                                            [](int r, const Piece& p) { return r < p.first_row + p.rows; }) -
                           m_pieces.begin());
    };
    bool any = false;
    // Those in view first, whatever they cost: they are drawn; then those
    // next to them, nearest first, while the frame's budget lasts.
    const auto measure_range = [&](int from, int to, bool budgeted, bool downwards) {
        if (to < from) return;
        std::size_t a = first_over(from);
        std::size_t b = std::min(first_over(to), m_pieces.size() - 1);
        if (a >= m_pieces.size()) return;
        for (std::size_t k = 0; k <= b - a; ++k) {
            const std::size_t i = downwards ? a + k : b - k;
            if (m_pieces[i].shaped) continue;
            if (budgeted && (!filed || !filed->take_budget(m_pieces[i].length))) return;
            (void)measured(i);
            any = true;
        }
    };
    measure_range(first_row, last_row, false, true);
    measure_range(last_row + 1, near_last, true, true);
    measure_range(near_first, first_row - 1, true, false);
    if (any && moved) {
        // The rows the pieces before the anchor's gained or lost. A piece
        // measured is drawn from its first row on, so within the anchor's
        // own the line there stays, unless the piece ends above it.
        const std::size_t at = std::min(first_over(anchor_row), m_pieces.size() - 1);
        int rows = 0;
        // One that goes on the row of the one before gains one row fewer.
        const auto gained = [&](const Piece& p) {
            if (!p.estimate || !p.shaped) return 0;
            return p.shaped->lines() - p.rows - (p.shaped->joins() && p.carry == 0 ? 1 : 0);
        };
        for (std::size_t i = 0; i < at; ++i) rows += gained(m_pieces[i]);
        const Piece& p = m_pieces[at];
        if (p.shaped) rows += std::min(0, p.shaped->lines() - 1 - (anchor_row - p.first_row));
        *moved = float(rows) * m_style.line_height;
    }
    return any;
}

QList<QGlyphRun> ShapedText::glyph_runs() const {
    if (m_cells) {
        QList<QGlyphRun> out;
        for (const CellLine::Run& run : m_cells->runs)
            if (!run.glyphs.glyphIndexes().isEmpty()) out.push_back(run.glyphs);
        return out;
    }
    if (!m_pieces.empty()) return {};
    return m_layout.glyphRuns();
}

int ShapedText::line_count() const {
    if (m_cells) return 1;
    return m_pieces.empty() ? m_layout.lineCount() : m_rows;
}

std::size_t ShapedText::pieces_drawn() const { return m_drawn.size(); }

std::vector<int> ShapedText::line_starts() const {
    std::vector<int> out;
    if (m_cells) return {0};
    if (m_pieces.empty()) {
        for (int i = 0; i < m_layout.lineCount(); ++i) out.push_back(m_layout.lineAt(i).textStart());
        return out;
    }
    for (std::size_t p = 0; p < m_pieces.size(); ++p) {
        const QTextLayout& layout = measured(p).layout();
        for (int i = 0; i < layout.lineCount(); ++i) out.push_back(m_pieces[p].start + layout.lineAt(i).textStart());
    }
    return out;
}

std::size_t ShapedText::piece_of_offset(int offset) const {
    auto it =
        std::upper_bound(m_pieces.begin(), m_pieces.end(), offset, [](int at, const Piece& p) { return at < p.start; });
    return it == m_pieces.begin() ? 0 : std::size_t(it - m_pieces.begin()) - 1;
}

std::optional<std::size_t> ShapedText::piece_at(int row, double x) const {
    // The first piece whose rows reach past `row`, then on along that row
    // while the next one starts left of x.
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), row,
                               [](int r, const Piece& p) { return r < p.first_row + p.rows; });
    if (it == m_pieces.end()) return std::nullopt;
    std::size_t at = std::size_t(it - m_pieces.begin());
    while (at + 1 < m_pieces.size() && m_pieces[at + 1].first_row == row && m_pieces[at + 1].carry <= x) ++at;
    return at;
}

int ShapedText::offset_at(QPointF point) const {
    if (m_cells) {
        const int cells = int(m_cells->cell_offsets.size()) - 1;
        const int cell = std::clamp(int(std::lround(point.x() / m_cells->cell_width)), 0, cells);
        return m_cells->cell_offsets[std::size_t(cell)];
    }
    if (!m_pieces.empty()) {
        const int row = std::clamp(int(point.y() / m_style.line_height), 0, m_rows - 1);
        const std::optional<std::size_t> at = piece_at(row, point.x());
        if (!at) return int(m_shown.size());
        const Piece& piece = m_pieces[*at];
        const QTextLayout& layout = measured(*at).layout();
        const int line = std::clamp(row - piece.first_row, 0, layout.lineCount() - 1);
        const QTextLine shaped = layout.lineAt(line);
        return piece.start + shaped.xToCursor(point.x() - line_start(piece, line));
    }
    const int lines = m_layout.lineCount();
    if (lines == 0) return 0;
    int index = std::clamp(int(point.y() / m_style.line_height), 0, lines - 1);
    QTextLine line = m_layout.lineAt(index);
    return line.xToCursor(point.x());
}

QRectF ShapedText::caret_rect(int offset) const {
    if (m_cells) {
        const int cell = m_cells->cells_before(std::clamp(offset, 0, int(m_shown.size())));
        return QRectF(float(cell) * m_cells->cell_width, 0, 1, m_style.line_height);
    }
    if (!m_pieces.empty()) {
        offset = std::clamp(offset, 0, int(m_shown.size()));
        const std::size_t index = piece_of_offset(offset);
        const Piece& piece = m_pieces[index];
        const QTextLayout& layout = measured(index).layout();
        const int local = std::min(offset - piece.start, int(layout.text().size()));
        QTextLine line = layout.lineForTextPosition(local);
        if (!line.isValid()) line = layout.lineAt(layout.lineCount() - 1);
        const float x = float(line.cursorToX(local)) + line_start(piece, line.lineNumber());
        return QRectF(x, (piece.first_row + line.lineNumber()) * m_style.line_height, 1, m_style.line_height);
    }
    const int lines = m_layout.lineCount();
    if (lines == 0) return QRectF(0, 0, 1, m_style.line_height);
    QTextLine line = m_layout.lineForTextPosition(std::clamp(offset, 0, int(m_shown.size())));
    if (!line.isValid()) line = m_layout.lineAt(lines - 1);
    float x = float(line.cursorToX(offset));
    return QRectF(x, line.lineNumber() * m_style.line_height, 1, m_style.line_height);
}

void ShapedText::paint(QPainter& painter, QPointF origin, QColor color, int selection_start, int selection_end,
                       QColor selection_color) const {
    if (color.isValid()) painter.setPen(color);
    if (m_cells) {
        paint_cells(painter, origin, selection_start, selection_end, selection_color);
        return;
    }
    if (!m_pieces.empty()) {
        paint_pieces(painter, origin, selection_start, selection_end, selection_color);
        return;
    }
    QList<QTextLayout::FormatRange> selections;
    if (selection_start >= 0 && selection_end > selection_start) {
        QTextLayout::FormatRange fr;
        fr.start = selection_start;
        fr.length = selection_end - selection_start;
        fr.format.setBackground(selection_color);
        selections.push_back(fr);
    }
    const int lines = m_layout.lineCount();
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    if (clip.isEmpty() || lines < 64) {
        m_layout.draw(&painter, origin, selections);
        return;
    }
    // Long texts draw only the lines the clip lets through.
    const float line_height = m_style.line_height;
    const int first = std::clamp(int((clip.top() - origin.y()) / line_height) - 1, 0, lines - 1);
    const int last = std::clamp(int((clip.bottom() - origin.y()) / line_height) + 1, 0, lines - 1);
    for (int i = first; i <= last; ++i) {
        QTextLine line = m_layout.lineAt(i);
        for (const auto& sel : selections) {
            const int from = std::max(sel.start, line.textStart());
            const int to = std::min(sel.start + sel.length, line.textStart() + line.textLength());
            if (from >= to) continue;
            const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
            painter.fillRect(
                QRectF(origin.x() + std::min(x1, x2), origin.y() + i * line_height, std::abs(x2 - x1), line_height),
                selection_color);
        }
        line.draw(&painter, origin);
    }
}

void ShapedText::paint_pieces(QPainter& painter, QPointF origin, int selection_start, int selection_end,
                              QColor selection_color) const {
    const float line_height = m_style.line_height;
    // The rows the clip lets through; without a clip, those on the device.
    QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    if (clip.isEmpty() && painter.device())
        clip = painter.combinedTransform().inverted().mapRect(
            QRectF(0, 0, painter.device()->width(), painter.device()->height()));
    const int first_row = clip.isEmpty() ? 0 : std::max(0, int((clip.top() - origin.y()) / line_height) - 1);
    const int last_row = clip.isEmpty() ? m_rows - 1 : int((clip.bottom() - origin.y()) / line_height) + 1;
    if (last_row < first_row) return;
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), first_row,
                               [](int r, const Piece& p) { return r < p.first_row + p.rows; });
    // The pieces drawn keep their glyphs while they are drawn, the few
    // drawn last a while after; the others give them back.
    constexpr std::size_t kept_drawn = 16;
    for (; it != m_pieces.end() && it->first_row <= last_row; ++it) {
        // Along a line that does not wrap, only the pieces under the clip.
        if (!clip.isEmpty() && it->rows == 1 &&
            (origin.x() + it->carry > clip.right() ||
             origin.x() + it->carry + std::max(it->widest, it->last_advance) < clip.left()))
            continue;
        const std::size_t index = std::size_t(it - m_pieces.begin());
        const TextPiece& piece = measured(index);
        auto found = std::find_if(m_drawn.begin(), m_drawn.end(), [&](const auto& d) { return d.first == index; });
        std::shared_ptr<QTextLayout> layout;
        if (found != m_drawn.end()) {
            layout = found->second;
            m_drawn.erase(found);
        } else {
            layout = piece.drawable();
        }
        m_drawn.emplace_back(index, layout);
        // A piece measured since it was laid out keeps to the rows it was
        // given until the next frame lays the text out anew.
        const int lines = std::min(layout->lineCount(), it->rows);
        const int from_line = std::clamp(first_row - it->first_row, 0, lines - 1);
        const int to_line = std::clamp(last_row - it->first_row, 0, lines - 1);
        for (int i = from_line; i <= to_line; ++i) {
            QTextLine line = layout->lineAt(i);
            const QPointF at = origin + QPointF(line_start(*it, i), it->first_row * line_height);
            const int from = std::max(selection_start - it->start, line.textStart());
            const int to = std::min(selection_end - it->start, line.textStart() + line.textLength());
            if (selection_start >= 0 && from < to) {
                const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
                painter.fillRect(
                    QRectF(at.x() + std::min(x1, x2), at.y() + i * line_height, std::abs(x2 - x1), line_height),
                    selection_color);
            }
            line.draw(&painter, at);
        }
    }
    while (m_drawn.size() > kept_drawn) m_drawn.erase(m_drawn.begin());
}

namespace {

// Keys are the bytes of what decides a shaping, written one after another;
// each member is written whole, so two keys are equal only when every
// member is.
class KeyWriter {
public:
    explicit KeyWriter(std::string& out) : m_out(out) {}
    template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
    void put(T v) { m_out.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void put(std::string_view s) {
        put(s.size());
        m_out.append(s);
    }
    void put(const QColor& c) { put(c.rgba64().operator quint64()); }
    void put(const Length& l) {
        put(l.unit);
        put(l.value);
    }
    template <class T>
    void put(const std::optional<T>& o) {
        put(o.has_value());
        if (o) put(*o);
    }
    void put(const TextStyle& t) {
        put(t.family);
        put(t.size);
        put(t.weight);
        put(t.italic);
        put(t.color);
        put(t.line_height);
        put(t.white_space);
        put(t.ellipsis);
        put(t.line_clamp);
        put(t.align);
        put(t.underline);
        put(t.strikethrough);
        put(t.cell_width);
    }

private:
    std::string& m_out;
};

// The members of a resolved style that both a shaping's key and a growing
// text's key are made of.
void put_shaping_style(KeyWriter& k, const ResolvedTextStyle& style) {
    k.put(std::string_view(style.family));
    k.put(style.size);
    k.put(style.weight);
    k.put(style.italic);
    k.put(style.line_height);
    k.put(style.white_space);
    k.put(style.ellipsis);
    k.put(style.line_clamp);
    k.put(style.align);
    k.put(style.underline);
    k.put(style.strikethrough);
}

}  // namespace

TextSystem::TextSystem() : m_pieces(std::make_shared<TextPieces>()) {}

std::string TextSystem::text_key(const QString& text, const std::vector<ShapedRun>& runs,
                                 const ResolvedTextStyle& style, float rem_size) const {
    return shaping_key(text, runs, style, rem_size, KeyText::Hashed);
}

namespace {

std::string shaping_key(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                        float rem_size, KeyText part) {
    std::string key;
    key.reserve(64 + (part == KeyText::Whole ? std::size_t(text.size()) * 2 : 16));
    KeyWriter k(key);
    put_shaping_style(k, style);
    k.put(style.cell_width);
    // Runs may size themselves in rem; plain text does not depend on it.
    k.put(runs.empty() ? 0.0f : rem_size);
    k.put(runs.size());
    for (const auto& r : runs) {
        k.put(r.start);
        k.put(r.length);
        k.put(r.style);
        k.put(r.background);
    }
    k.put(text.size());
    if (text.size() <= ShapedText::long_text && part == KeyText::Hashed) {
        // The entry keeps the text and is compared with it, so that the
        // keys of a reply's thousands of paragraphs do not hold it again.
        k.put(std::hash<std::u16string_view>{}(
            std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()))));
        return key;
    }
    if (text.size() <= ShapedText::long_text) {
        key.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * 2);
        return key;
    }
    // A long text is keyed by its length and samples spread over it, as
    // keying it by every character would cost a copy and a hash of all of
    // it at each frame it shows; what the key finds is compared with it.
    constexpr qsizetype sample = 64, samples = 16;
    const qsizetype step = (text.size() - sample) / (samples - 1);
    for (qsizetype i = 0; i < samples; ++i) {
        const qsizetype at = i + 1 == samples ? text.size() - sample : i * step;
        key.append(reinterpret_cast<const char*>(text.utf16() + at), std::size_t(sample) * 2);
    }
    return key;
}

// What a long text's shapings share whatever it holds past its start: its
// style, the size of a rem, its width and its first characters.
std::string growing_key(const QString& text, const ResolvedTextStyle& style, float rem_size,
                        std::optional<float> wrap_width) {
    std::string key;
    KeyWriter k(key);
    put_shaping_style(k, style);
    k.put(rem_size);
    k.put(wrap_width);
    const qsizetype head = std::min<qsizetype>(text.size(), 256);
    key.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(head) * 2);
    return key;
}

}  // namespace

std::shared_ptr<const ShapedText> TextSystem::shape(const QString& text, const std::vector<ShapedRun>& runs,
                                                    const ResolvedTextStyle& style, std::optional<float> wrap_width,
                                                    float rem_size) {
    return shape_keyed(text_key(text, runs, style, rem_size), text, runs, style, wrap_width, rem_size);
}

std::shared_ptr<const ShapedText> TextSystem::make_shaped(const QString& text, const std::vector<ShapedRun>& runs,
                                                          const ResolvedTextStyle& style,
                                                          std::optional<float> wrap_width, float rem_size,
                                                          const ShapedText* stale) {
    ++m_shapings;
    if (text.size() <= ShapedText::long_text) {
        // A short text is shaped whole while the frame's budget lasts.
        const bool estimated = !m_pieces->take_layout_budget(int(text.size()));
        return std::make_shared<ShapedText>(text, runs, style, wrap_width, rem_size, m_pieces.get(), estimated);
    }
    // A long text is laid out from the shaping it was last, where that
    // was in pieces: a text that grows lays out only what it added.
    std::string growing = growing_key(text, style, rem_size, wrap_width);
    std::shared_ptr<const ShapedText> before;
    if (auto it = m_growing.find(growing); it != m_growing.end()) before = it->second.lock();
    auto shaped = std::make_shared<ShapedText>(text, runs, style, wrap_width, rem_size, m_pieces.get(), false,
                                               stale ? stale : before.get());
    if (shaped->pieces() == 0) return shaped;
    m_growing.insert_or_assign(std::move(growing), shaped);
    if (m_growing.size() >= m_growing_sweep_at) {
        std::erase_if(m_growing, [](const auto& entry) { return entry.second.expired(); });
        m_growing_sweep_at = std::max<std::size_t>(64, 2 * m_growing.size());
    }
    return shaped;
}

TextSystem::Node& TextSystem::node_of(const std::string& key, const QString& text) {
    auto [it, inserted] = m_cache.try_emplace(key);
    Node& node = *it;
    Entry& entry = node.second;
    if (inserted) {
        entry.place = m_recent.insert(m_recent.begin(), &node);
        entry.text = text;
        entry.weight = weight_of(entry);
        m_recent_weight += entry.weight;
    }
    touch(node);
    if (!inserted && entry.text != text) {
        // Another text with the same hash or samples: this one takes the entry.
        entry.shaped.reset();
        entry.min_size.reset();
        entry.least.clear();
        entry.scan.reset();
        entry.text = text;
        reweigh(entry, weight_of(entry));
    }
    return node;
}

void TextSystem::touch(Node& node) {
    Entry& entry = node.second;
    if (entry.parked) {
        m_recent.splice(m_recent.begin(), m_parked, entry.place);
        entry.parked = false;
        m_recent_weight += entry.weight;
    } else if (entry.frame != m_frame) {
        m_recent.splice(m_recent.begin(), m_recent, entry.place);
    }
    if (entry.frame == m_frame) return;
    entry.frame = m_frame;
    m_asked_weight += entry.weight;
}

std::size_t TextSystem::weight_of(const Entry& entry) {
    const auto chars = std::size_t(entry.text.size());
    // The entry with its key and its text.
    std::size_t weight = 256 + 2 * chars;
    // A text shaped whole holds its layout and glyphs; one in pieces its
    // copy and the pieces' places, the pieces' lines being filed apart.
    if (entry.shaped) weight += entry.shaped->pieces() > 0 ? 512 + 4 * chars : 1536 + 32 * chars;
    // The pieces its least size was found from: each piece's stretches.
    return weight + entry.least.size() * std::size_t(2 * ShapedText::piece_chars);
}

void TextSystem::reweigh(Entry& entry, std::size_t weight) {
    if (!entry.parked) m_recent_weight = m_recent_weight - entry.weight + weight;
    if (!entry.parked && entry.frame == m_frame) m_asked_weight = m_asked_weight - entry.weight + weight;
    entry.weight = weight;
}

std::shared_ptr<const ShapedText> TextSystem::hand(Node& node) {
    return LetGo<Node>::hand(node, node.second.shaped, node.second.handed, m_let_go);
}

void TextSystem::erase(Node& node) {
    Entry& entry = node.second;
    entry.shaped.reset();
    if (entry.parked) {
        m_parked.erase(entry.place);
    } else {
        m_recent.erase(entry.place);
        m_recent_weight -= entry.weight;
        if (entry.frame == m_frame) m_asked_weight -= entry.weight;
    }
    // By its place: the key is the node's own, gone with it.
    m_cache.erase(m_cache.find(node.first));
}

namespace {

// Laid out at any width it fits in, a text that is not aligned and is cut
// on one line only, if at all, is the same as laid out on lines of their
// own length.
bool same_at_widths_it_fits(const ResolvedTextStyle& style) {
    return style.align == TextAlign::Left && (!style.ellipsis || style.white_space == WhiteSpace::NoWrap);
}

// Whether the text laid out on lines of their own length is the one for
// this width: a line that is cut only where it is more than half a pixel
// too long, one that wraps where it does not fit.
bool fits_whole(const ShapedText& whole, const ResolvedTextStyle& style, float width) {
    if (style.ellipsis) return whole.size().width() <= width + 0.5f;
    return style.white_space == WhiteSpace::NoWrap || whole.size().width() <= width;
}

}  // namespace

std::shared_ptr<const ShapedText> TextSystem::shape_keyed(const std::string& text_key, const QString& text,
                                                          const std::vector<ShapedRun>& runs,
                                                          const ResolvedTextStyle& style,
                                                          std::optional<float> wrap_width, float rem_size) {
    // Widths that differ by less than a hundredth of a pixel shape alike.
    if (wrap_width) *wrap_width = std::round(*wrap_width * 100.0f) / 100.0f;
    std::string& key = m_scratch;
    key.assign(text_key);
    KeyWriter(key).put(wrap_width);
    Node& node = node_of(key, text);
    Entry& entry = node.second;
    // A text that measured pieces it had estimated is laid out anew from them.
    if (entry.shaped && !entry.shaped->stale()) return hand(node);
    // A layout asks a text for its whole width before it gives it a width
    // of its own; where the text fits, that first shaping is the answer.
    if (wrap_width && same_at_widths_it_fits(style)) {
        key.assign(text_key);
        KeyWriter(key).put(std::optional<float>());
        auto whole = m_cache.find(key);
        if (whole != m_cache.end() && whole->second.shaped && !whole->second.shaped->stale() &&
            whole->second.text == text && fits_whole(*whole->second.shaped, style, *wrap_width)) {
            touch(*whole);
            entry.shaped = whole->second.shaped;
            reweigh(entry, weight_of(entry));
            return hand(node);
        }
    }
    std::shared_ptr<const ShapedText> shaped = make_shaped(text, runs, style, wrap_width, rem_size, entry.shaped.get());
    entry.shaped = shaped;
    reweigh(entry, weight_of(entry));
    // Nor is a text that fitted its width any different on its whole line.
    if (wrap_width && same_at_widths_it_fits(style) && !shaped->is_wrapped() && !shaped->is_elided()) {
        key.assign(text_key);
        KeyWriter(key).put(std::optional<float>());
        Entry& whole = node_of(key, text).second;
        if (!whole.shaped || whole.shaped->stale()) {
            whole.shaped = shaped;
            reweigh(whole, weight_of(whole));
        }
    }
    return hand(node);
}

namespace {

struct Stretch {
    bool opens_paragraph;
    float width;    // trailing spaces left out
    float advance;  // with them
};

}  // namespace

// A piece of a long text broken at no width: its stretches, the first one's
// opening a paragraph left to the text it is in.
class PieceLeast {
public:
    std::vector<Stretch> stretches;
    float widest = 0;
};

namespace {

PieceLeast break_at_no_width(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                             float rem_size) {
    PieceLeast out;
    QTextLayout layout(text, font_for(style));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setFormats(format_ranges(runs, rem_size, style.size));
    out.widest = lay_out_lines(layout, 0, style.line_height, [&](const QTextLine& line) {
                     const int at = line.textStart();
                     const bool opens = at > 0 && text.at(at - 1) == QChar::LineSeparator;
                     out.stretches.push_back({opens, float(line.naturalTextWidth()), float(line.horizontalAdvance())});
                 }).widest;
    return out;
}

// The stretches of the parts one after another, packed into lines of the
// widest; a part of `text` opens a paragraph where a line feed is before it.
QSizeF pack_stretches(const std::vector<const PieceLeast*>& parts, const ResolvedTextStyle& style,
                      const QString* text = nullptr) {
    float widest = 0;
    for (const PieceLeast* p : parts) widest = std::max(widest, p->widest);
    widest = std::ceil(widest);
    int lines = 0;
    float used = 0;
    int start = 0;
    for (const PieceLeast* p : parts) {
        for (std::size_t i = 0; i < p->stretches.size(); ++i) {
            const Stretch& s = p->stretches[i];
            const bool opens = i == 0 ? start == 0 || (text && text->at(start - 1) == u'\n') : s.opens_paragraph;
            if (opens || used + s.width > widest + 0.01f) {
                ++lines;
                used = s.advance;
            } else {
                used += s.advance;
            }
        }
        if (text) start = piece_end(*text, start);
    }
    return {widest, float(std::max(1, lines)) * style.line_height};
}

}  // namespace

std::shared_ptr<const PieceLeast> TextPieces::least(const std::string& key, const QString& text,
                                                    const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                                                    float rem_size) {
    return m_least.get(key, m_frame, [&] {
        ++m_measured;
        return std::make_shared<const PieceLeast>(break_at_no_width(text, runs, style, rem_size));
    });
}

// What a text's least size is estimated from, read up to where a text that
// grows may go on otherwise: the start of its last word.
class LeastScan {
public:
    QString text;
    // The words before it are whole, and its lines before `line_start`
    // are counted in `lines`, by their characters.
    int read = 0;
    int longest_at = 0;
    int longest = 0;
    int line_start = 0;
    std::vector<int> lines;
};

namespace {

// Reads on from where the scan of the text it was stopped, when that is
// in the start the two share.
std::shared_ptr<const LeastScan> scan_least(const QString& text, const LeastScan* before) {
    auto scan = std::make_shared<LeastScan>();
    if (before && before->read <= common_start(before->text, text)) *scan = *before;
    scan->text = text;
    const int size = int(text.size());
    int i = scan->read;
    while (i < size) {
        for (; i < size && text.at(i).isSpace(); ++i) {
            if (text.at(i) != u'\n') continue;
            scan->lines.push_back(i - scan->line_start);
            scan->line_start = i + 1;
        }
        scan->read = i;
        const int from = i;
        while (i < size && !text.at(i).isSpace()) ++i;
        if (i == size) break;
        if (i - from > scan->longest) scan->longest = i - from, scan->longest_at = from;
    }
    return scan;
}

// A long text's least size without shaping it: its longest word (by its
// characters, measured in the text's font), and its lines at that width
// at the font's average advance. A text in a window is as narrow as that
// only where its box is squeezed, which a long reply's never is.
QSizeF estimated_least(const LeastScan& scan, const ResolvedTextStyle& style) {
    const QString& text = scan.text;
    const QFontMetricsF metrics(font_for(style));
    const float advance = float(metrics.averageCharWidth());
    // The last word, which the scan leaves to the text that goes on.
    const int last = int(text.size()) - scan.read;
    const int longest_at = last > scan.longest ? scan.read : scan.longest_at;
    const int longest = std::max(last, scan.longest);
    const float widest = std::max(
        advance,
        float(std::ceil(metrics.horizontalAdvance(text.mid(longest_at, std::min(longest, ShapedText::piece_chars))))));
    const auto lines_of = [&](int length) { return std::max(1, int(std::ceil(float(length) * advance / widest))); };
    int lines = lines_of(int(text.size()) - scan.line_start);
    for (const int length : scan.lines) lines += lines_of(length);
    return {widest, float(lines) * style.line_height};
}

}  // namespace

// Broken at no width, a text puts each stretch between two places a line
// may break on a line of its own; packed greedily again into lines of the
// widest, they give the text's least width and its height there, as
// breaking it at that width would, for one shaping rather than two. A long
// text is broken a piece at a time, as it is shaped, and its pieces are
// filed in `pieces` and held in `held`, so a text that grows breaks only
// what it added.
QSizeF TextSystem::narrowest_size(const QString& text, const std::vector<ShapedRun>& runs,
                                  const ResolvedTextStyle& style, float rem_size,
                                  std::vector<std::shared_ptr<const PieceLeast>>& held,
                                  std::shared_ptr<const LeastScan>& scan) {
    const int size = int(text.size());
    if (size <= ShapedText::long_text && (size == 0 || m_pieces->take_layout_budget(size))) {
        const PieceLeast whole = break_at_no_width(layout_text(text), runs, style, rem_size);
        return pack_stretches({&whole}, style);
    }
    if (m_pieces->estimates()) {
        if (size <= ShapedText::long_text) return estimated_least(*scan_least(text, nullptr), style);
        // A long text that grows reads only what it added.
        std::string growing = growing_key(text, style, rem_size, std::nullopt);
        std::shared_ptr<const LeastScan> before;
        if (auto it = m_growing_least.find(growing); it != m_growing_least.end()) before = it->second.lock();
        scan = scan_least(text, before.get());
        m_growing_least.insert_or_assign(std::move(growing), scan);
        if (m_growing_least.size() >= m_growing_least_sweep_at) {
            std::erase_if(m_growing_least, [](const auto& entry) { return entry.second.expired(); });
            m_growing_least_sweep_at = std::max<std::size_t>(64, 2 * m_growing_least.size());
        }
        return estimated_least(*scan, style);
    }
    const bool in_order = runs_in_order(runs);
    for (int start = 0; start < size;) {
        const int end = piece_end(text, start);
        const int shown = end < size && text.at(end - 1) == u'\n' ? end - 1 - start : end - start;
        const std::vector<ShapedRun> own_runs = runs_within(runs, start, shown, in_order);
        const QString piece_text = layout_text(text.mid(start, shown));
        std::string key = shaping_key(piece_text, own_runs, style, rem_size);
        held.push_back(m_pieces->least(key, piece_text, own_runs, style, rem_size));
        start = end;
    }
    std::vector<const PieceLeast*> parts;
    for (const auto& p : held) parts.push_back(p.get());
    return pack_stretches(parts, style, &text);
}

TextSystem::Entry& TextSystem::min_entry(const QString& text, const std::vector<ShapedRun>& runs,
                                         const ResolvedTextStyle& style, float rem_size) {
    std::string key = text_key(text, runs, style, rem_size);
    key += "min";
    Entry& entry = node_of(key, text).second;
    if (!entry.min_size) {
        if (style.white_space == WhiteSpace::NoWrap) {
            // On its one line, as it would be were it not cut.
            ResolvedTextStyle plain = style;
            plain.ellipsis = false;
            plain.line_clamp = 0;
            entry.min_size =
                shape_keyed(text_key(text, runs, plain, rem_size), text, runs, plain, std::nullopt, rem_size)->size();
        } else {
            ++m_shapings;
            entry.min_size = narrowest_size(text, runs, style, rem_size, entry.least, entry.scan);
            reweigh(entry, weight_of(entry));
        }
    }
    return entry;
}

QSizeF TextSystem::min_content_size(const QString& text, const std::vector<ShapedRun>& runs,
                                    const ResolvedTextStyle& style, float rem_size) {
    return *min_entry(text, runs, style, rem_size).min_size;
}

std::shared_ptr<const QSizeF> TextSystem::least_size(const QString& text, const std::vector<ShapedRun>& runs,
                                                     const ResolvedTextStyle& style, float rem_size) {
    const Entry& entry = min_entry(text, runs, style, rem_size);
    struct Held {
        QSizeF size;
        std::vector<std::shared_ptr<const PieceLeast>> pieces;
        std::shared_ptr<const LeastScan> scan;
    };
    auto held = std::make_shared<const Held>(Held{*entry.min_size, entry.least, entry.scan});
    return std::shared_ptr<const QSizeF>(held, &held->size);
}

void TextSystem::end_frame() {
    // A text whose element was taken over from the frame before is not asked
    // for again, its leaf keeping what it measured; a shaping a leaf or an
    // element still holds stays, parked, so that the next render of its
    // view finds it. Once the last of them lets go (the rows it was drawn
    // in scrolled away) it is idle again, the idle one asked for longest
    // ago, and counts against the budget of the idle.
    for (Node* node : m_let_go->take()) {
        Entry& entry = node->second;
        if (!entry.parked || held(entry)) continue;
        m_recent.splice(m_recent.end(), m_parked, entry.place);
        entry.parked = false;
        m_recent_weight += entry.weight;
    }
    // The texts asked for longest ago go first, while those not asked for
    // in this frame weigh more than the budget.
    std::size_t idle = m_recent_weight - m_asked_weight;
    while (idle > idle_budget && !m_recent.empty()) {
        Node& node = *m_recent.back();
        Entry& entry = node.second;
        if (entry.frame == m_frame) break;
        idle -= entry.weight;
        if (held(entry)) {
            m_parked.splice(m_parked.begin(), m_recent, entry.place);
            entry.parked = true;
            m_recent_weight -= entry.weight;
            continue;
        }
        erase(node);
    }
    ++m_frame;
    m_asked_weight = 0;
    m_pieces->sweep();
}

}  // namespace gui
