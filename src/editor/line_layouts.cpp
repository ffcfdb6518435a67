#include "editor/line_layouts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QTextOption>

#include "base/utf8.h"
#include "editor/unicode.h"
#include "gui/long_text.h"
#include "gui/text.h"

namespace editor {

namespace {

// Wide enough for any line of a file; a line is never broken without soft wrap.
constexpr double unbounded_width = 1e7;

// The buffer ends lines only at LF, CR LF and CR, but the text layout breaks
// at the Unicode line and paragraph separators and at NEL too, which would
// draw a second row that the line's number and the rows below know nothing
// of. They are shown as a mark inside their line instead, one UTF-16 unit for
// one, so carets and columns keep their places.
char32_t shown_code_point(char32_t cp) {
    switch (cp) {
        case 0x0085:
            return 0x2424;  // SYMBOL FOR NEWLINE
        case 0x2028:
            return 0x21B5;  // DOWNWARDS ARROW WITH CORNER LEFTWARDS
        case 0x2029:
            return 0x00B6;  // PILCROW SIGN
        default:
            return cp;
    }
}

}  // namespace

namespace {

// Whether a run changes only the colour, which a glyph run can draw.
bool colour_only(const gui::TextStyle& s) {
    return !s.family && !s.size && (!s.weight || *s.weight == 400) && !s.italic.value_or(false) && !s.line_height &&
           !s.underline.value_or(false) && !s.strikethrough.value_or(false);
}

}  // namespace

bool ShapedLine::shape_plain(const QRawFont& raw, float tab_width, float line_height, double tab_phase) {
    if (!raw.isValid() || m_text.size() > long_line_bytes) return false;
    for (char c : m_text)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    for (const auto& run : m_runs)
        if (!colour_only(run.style)) return false;
    auto plain = std::make_unique<Plain>();
    plain->font = raw;
    const QString shown = QString::fromLatin1(m_text.data(), qsizetype(m_text.size()));
    plain->glyphs = raw.glyphIndexesForString(shown);
    if (plain->glyphs.size() != shown.size()) return false;
    const quint32 space = raw.glyphIndexesForString(QStringLiteral(" ")).value(0);
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (shown[i] == u'\t') plain->glyphs[i] = space;
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(plain->glyphs);
    if (advances.size() != plain->glyphs.size()) return false;
    plain->x.resize(m_text.size() + 1, 0);
    plain->positions.resize(plain->glyphs.size());
    const double tab = std::max(1.0f, tab_width);
    plain->baseline = (line_height - (raw.ascent() + raw.descent())) / 2 + raw.ascent();
    double x = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        plain->x[std::size_t(i)] = x;
        plain->positions[i] = QPointF(x, plain->baseline);
        x = shown[i] == u'\t' ? (std::floor((x + tab_phase) / tab + 1e-6) + 1) * tab - tab_phase : x + advances[i].x();
    }
    plain->x[m_text.size()] = x;
    m_width = float(x);
    int at = 0;
    for (const auto& run : m_runs) {
        const int begin = int(std::min(run.start, m_text.size()));
        const int end = int(std::min(run.end, m_text.size()));
        if (end <= begin || begin < at) continue;
        if (begin > at) plain->colours.emplace_back(at, QColor());
        plain->colours.emplace_back(begin, run.style.color.value_or(QColor()));
        at = end;
    }
    if (at < int(m_text.size()) || plain->colours.empty()) plain->colours.emplace_back(at, QColor());
    for (std::size_t i = 0; i < plain->colours.size(); ++i) {
        const int begin = plain->colours[i].first;
        const int end = i + 1 < plain->colours.size() ? plain->colours[i + 1].first : int(plain->glyphs.size());
        QGlyphRun run;
        if (end > begin) {
            run.setRawFont(raw);
            run.setGlyphIndexes(plain->glyphs.mid(begin, end - begin));
            run.setPositions(plain->positions.mid(begin, end - begin));
        }
        plain->runs.push_back(std::move(run));
    }
    m_plain = std::move(plain);
    m_rows = 1;
    return true;
}

ShapedLine::ShapedLine(std::string text, std::vector<kit::StyledRun> runs, const QFont& font, const QRawFont& raw,
                       float tab_width, std::optional<float> wrap_width, float line_height, float rem_size,
                       const ShapedLine* previous, std::optional<Shared> shared)
    : m_text(std::move(text)), m_runs(std::move(runs)), m_line_height(line_height) {
    const Options options{font, raw, tab_width, wrap_width, line_height, rem_size};
    if (m_text.size() > long_line_bytes)
        cut_into_pieces(options, previous, shared);
    else
        shape_whole(options);
}

ShapedLine::ShapedLine(std::string text, std::vector<kit::StyledRun> runs, const Options& options)
    : m_text(std::move(text)), m_runs(std::move(runs)), m_line_height(options.line_height) {
    shape_whole(options);
}

ShapedLine::~ShapedLine() = default;

void ShapedLine::shape_whole(const Options& options) {
    const QFont& font = options.font;
    const std::optional<float> wrap_width = options.wrap_width;
    const float line_height = options.line_height;
    if (!wrap_width && shape_plain(options.raw, options.tab_width, line_height, options.tab_phase)) {
        m_utf16.resize(m_text.size() + 1);
        for (std::size_t i = 0; i <= m_text.size(); ++i) m_utf16[i] = int(i);
        return;
    }
    m_layout = std::make_unique<QTextLayout>();
    // The shown text is built a character at a time so that every byte maps
    // to a UTF-16 place exactly, bytes that are not UTF-8 included (each is
    // shown as U+FFFD).
    QString shown;
    shown.reserve(qsizetype(m_text.size()));
    m_utf16.assign(m_text.size() + 1, 0);
    for (std::size_t at = 0; at < m_text.size();) {
        const base::Utf8Char c = base::decode_utf8(m_text, at);
        const std::size_t length = std::max<std::size_t>(1, c.length);
        for (std::size_t i = 0; i < length && at + i < m_text.size(); ++i) m_utf16[at + i] = int(shown.size());
        const char32_t cp = shown_code_point(c.code_point);
        if (cp >= 0x10000) {
            shown.append(QChar(QChar::highSurrogate(cp)));
            shown.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            shown.append(QChar(char16_t(cp)));
        }
        at += length;
    }
    m_utf16[m_text.size()] = int(shown.size());

    m_layout->setFont(font);
    m_layout->setCacheEnabled(true);
    QTextOption option;
    option.setTabStopDistance(options.tab_width);
    if (options.direction != Qt::LayoutDirectionAuto) option.setTextDirection(options.direction);
    if (options.tab_phase > 0 && options.tab_width > 0 && m_text.find('\t') != std::string::npos) {
        // A piece of a long line that starts between two tab stops: its
        // stops are the line's, so many that the piece cannot pass the last.
        const double most =
            double(m_text.size()) * std::max(double(options.tab_width), QFontMetricsF(font).maxWidth() * 2);
        QList<QTextOption::Tab> tabs;
        for (double x = options.tab_width - options.tab_phase; x <= most + options.tab_width; x += options.tab_width)
            tabs.append(QTextOption::Tab(x, QTextOption::LeftTab));
        option.setTabs(tabs);
    }
    option.setWrapMode(wrap_width ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    m_layout->setTextOption(option);
    m_layout->setText(shown);
    if (!m_runs.empty()) {
        QList<QTextLayout::FormatRange> formats;
        formats.reserve(qsizetype(m_runs.size()));
        const float base_size = font.pixelSize() > 0 ? float(font.pixelSize()) : float(font.pointSizeF());
        for (const auto& run : m_runs) {
            const std::size_t begin = std::min(run.start, m_text.size());
            const std::size_t end = std::min(run.end, m_text.size());
            if (end <= begin) continue;
            QTextLayout::FormatRange range;
            range.start = m_utf16[begin];
            range.length = m_utf16[end] - m_utf16[begin];
            range.format = gui::format_for(run.style, options.rem_size, base_size);
            formats.append(range);
        }
        m_layout->setFormats(formats);
    }
    const gui::LaidOutLines laid =
        gui::lay_out_lines(*m_layout, wrap_width ? std::max(1.0f, *wrap_width) : float(unbounded_width), line_height);
    m_width = std::max(m_width, laid.widest);
    m_rows = std::max(1, laid.lines);
}

// ----- Long lines, in pieces

namespace {

// A piece is cut near `piece_bytes` from its start, at the best place in its
// last half; the last piece of a line takes up to half as much again.
constexpr std::size_t piece_bytes = 1024;
// An edit leaves a piece's measure alone only this far from what it changed,
// so that the characters on either side of each kept cut are the old ones.
constexpr std::size_t edit_context = 32;
// The pieces kept shaped: the few a frame shows, and those near them. Under
// soft wrap a piece is one row, and a frame shows a screenful of them.
constexpr std::size_t kept_pieces = 12;
constexpr std::size_t kept_rows = 160;
// Bytes measured from the tables of advances cost so many to one shaped
// against a budget of shaping.
constexpr std::size_t table_bytes_a_shaped_byte = 64;

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

enum class Strong { None, Left, Right };

Strong strong_of(char32_t c) {
    switch (QChar::direction(c)) {
        case QChar::DirL:
        case QChar::DirLRE:
        case QChar::DirLRO:
            return Strong::Left;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
            return Strong::Right;
        default:
            return Strong::None;
    }
}

// The first character from `at` on, within `reach` bytes, that has a strong
// direction.
Strong strong_after(std::string_view t, std::size_t at, std::size_t reach) {
    const std::size_t stop = std::min(t.size(), at + reach);
    while (at < stop) {
        const base::Utf8Char c = base::decode_utf8(t, at);
        const Strong s = strong_of(c.code_point);
        if (s != Strong::None) return s;
        at += std::max<std::size_t>(1, c.length);
    }
    return Strong::None;
}

// For each place in [from, to]: the nearest strong direction before it and
// after it within that range (None when there is none), for the choice of a
// cut that no run of the other direction spans.
struct Directions {
    std::size_t from = 0;
    std::vector<Strong> before;
    std::vector<Strong> after;
    // Whether no place in the range is beside text against the line's
    // direction: the range holds only ASCII, or on a line that runs left
    // to right nothing that runs right to left.
    bool ascii = true;

    Directions(std::string_view t, std::size_t begin, std::size_t end, Strong line) : from(begin) {
        for (std::size_t at = begin; at < end && ascii; ++at) ascii = static_cast<unsigned char>(t[at]) < 0x80;
        if (!ascii && line == Strong::Left) ascii = !may_run_right_to_left(t.substr(begin, end - begin));
        if (ascii) return;
        before.assign(end - begin + 1, Strong::None);
        after.assign(end - begin + 1, Strong::None);
        std::vector<std::pair<std::size_t, Strong>> chars;
        Strong last = Strong::None;
        for (std::size_t at = begin; at < end;) {
            const base::Utf8Char c = base::decode_utf8(t, at);
            const std::size_t next = std::min(end, at + std::max<std::size_t>(1, c.length));
            const Strong s = strong_of(c.code_point);
            chars.push_back({at, s});
            for (std::size_t i = at + 1; i <= next; ++i) before[i - begin] = s != Strong::None ? s : last;
            if (s != Strong::None) last = s;
            at = next;
        }
        last = Strong::None;
        for (auto c = chars.rbegin(); c != chars.rend(); ++c) {
            if (c->second != Strong::None) last = c->second;
            after[c->first - begin] = last;
        }
    }
    // Whether a cut at `at` stays out of every run against the line's direction.
    bool may_cut(std::size_t at, Strong line) const {
        if (ascii) return true;
        const Strong b = before[at - from];
        const Strong a = after[at - from];
        return (b == Strong::None || b == line) && (a == Strong::None || a == line);
    }
};

// How good a place for a cut `at` is, -1 where none may fall: never inside
// a cluster, between characters that shape together, or beside text that
// runs against the line's direction (which the line draws reordered as a
// whole, and where a caret's place depends on the run it joins). Between
// two ASCII characters is good, after a space better, after a tab best,
// since the piece then starts at a tab stop whatever comes before.
int cut_rank(std::string_view t, std::size_t at, const Directions& directions, Strong line) {
    const auto a = static_cast<unsigned char>(t[at - 1]);
    const auto b = static_cast<unsigned char>(t[at]);
    int rank = -1;
    if (a == '\t' || a == ' ') {
        if (b < 0x80 || !extends_cluster(base::decode_utf8(t, at).code_point)) rank = a == '\t' ? 3 : 2;
    } else if (a < 0x80 && b < 0x80) {
        rank = is_ascii_alnum(a) && is_ascii_alnum(b) ? 1 : 0;
    }
    if (rank < 0 || !directions.may_cut(at, line)) return -1;
    return rank;
}

// Where the piece that starts at `begin` ends, `end` at the latest.
std::size_t next_cut(std::string_view t, std::size_t begin, std::size_t end, Strong line) {
    if (end - begin <= piece_bytes + piece_bytes / 2) return end;
    // The directions around the places a cut may take.
    const Directions directions(t, begin, std::min(end, begin + piece_bytes + 256), line);
    // Only a tab makes a place better than after a space: without one, the
    // last space will do.
    const std::size_t first = begin + piece_bytes / 2;
    const int top = std::memchr(t.data() + first, '\t', piece_bytes / 2) != nullptr ? 3 : 2;
    int best_rank = -1;
    std::size_t best = 0;
    for (std::size_t at = begin + piece_bytes; at > first && best_rank < top; --at) {
        const int rank = cut_rank(t, at, directions, line);
        if (rank > best_rank) {
            best_rank = rank;
            best = at;
        }
    }
    if (best_rank >= 0) return best;
    // No such place (text without spaces in a script that needs shaping):
    // the first cluster boundary after the aim, else a character's.
    const std::size_t limit = std::min(end, begin + ShapedLine::long_line_bytes);
    const std::string_view window = t.substr(begin, limit - begin);
    const std::size_t cluster = next_grapheme_in(window, piece_bytes);
    if (cluster < window.size() || limit == end) return begin + cluster;
    std::size_t at = begin + piece_bytes;
    while (at > begin + 1 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) --at;
    return at;
}

// How many bytes two texts share at their start, and at their end (not
// counting the shared start).
std::size_t shared_start(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t at = 0;
    constexpr std::size_t block = 256;
    while (at + block <= n && std::memcmp(a.data() + at, b.data() + at, block) == 0) at += block;
    while (at < n && a[at] == b[at]) ++at;
    return at;
}

std::size_t shared_end(std::string_view a, std::string_view b, std::size_t most) {
    std::size_t n = 0;
    constexpr std::size_t block = 256;
    while (n + block <= most &&
           std::memcmp(a.data() + a.size() - n - block, b.data() + b.size() - n - block, block) == 0)
        n += block;
    while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

}  // namespace

// ----- Long lines under soft wrap
//
// A wrapped long line is cut into its rows straight away, one greedy pass
// over the whole line as one layout of it would wrap: a row breaks after
// white space, or anywhere between two clusters when a word is longer than a
// row, and white space at a row's end never breaks it (the row measures no
// wider than the width for it). Each row is then a piece of its own, shaped
// unwrapped only while it shows, with its own tab stops from its start.
// Printable ASCII in the raw font is measured from a table of its advances (a
// monospaced font's row is a count of cells), ideographs, kana and Hangul
// from one of theirs; anything else from a stretch of it shaped once.

namespace {

// Whether a character leaves the direction of the text around it alone.
bool keeps_direction(char32_t c) {
    switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return false;
        default:
            return true;
    }
}

// What a row may break after: white space that is no glue.
bool breaks_after(char32_t c) {
    if (c == U' ' || c == U'\t') return true;
    if (c < 0x80 || c == 0xA0 || c == 0x2007 || c == 0x202F) return false;
    return is_white_space(c);
}

// Whether [begin, end) holds printable ASCII alone, without tabs.
bool printable_only(std::string_view t, std::size_t begin, std::size_t end) {
    unsigned char outside = 0;
    for (std::size_t at = begin; at < end; ++at) {
        const auto c = static_cast<unsigned char>(t[at]);
        outside |= static_cast<unsigned char>((c < 0x20) | (c > 0x7e));
    }
    return outside == 0;
}

// Ideographs, kana and Hangul syllables shape alone: no neighbour changes a
// glyph or its advance. A row may break before and after an ideograph or a
// kana; Hangul is written in words, which break as ASCII's do. Their
// advances are what a fallback font gives, and finding that font costs the
// text engine a look-up for each character it shapes, so each advance is
// measured once per font and then read from a table. Only characters of a
// script of their own are taken (the prolonged sound mark and the kana
// punctuation are common to scripts and take their neighbours' font), and
// each script is measured apart from the others, since the font a character
// falls back to is chosen for the script of the run it stands in.
enum class Alone { None, Han, Kana, Hangul };

// The small kana, which never start a row (of U+3040 to U+30FF).
constexpr std::array<bool, 0xC0> small_kana = [] {
    std::array<bool, 0xC0> small{};
    for (const char32_t c :
         {0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096,
          0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6})
        small[c - 0x3040] = true;
    return small;
}();

// Whether each ASCII byte is one that a row never starts, or never ends,
// with beside an ideograph or a kana; read per character, so a table.
constexpr std::array<bool, 256> ascii_table(std::string_view of) {
    std::array<bool, 256> table{};
    for (const char c : of) table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr std::array<bool, 256> starting_no_row = ascii_table(ascii_starting_no_row);
constexpr std::array<bool, 256> ending_no_row = ascii_table(ascii_ending_no_row);

Alone alone_script(char32_t c) {
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)) return Alone::Han;
    if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FF)
        // A small kana never starts a row: its row is measured by shaping.
        return small_kana[c - 0x3040] ? Alone::None : Alone::Kana;
    if (c >= 0xAC00 && c <= 0xD7A3) return Alone::Hangul;
    return Alone::None;
}

// The advances measured so far, in 64ths of a pixel, of the fonts used last.
// The table belongs to the thread that lays out, so no lock is taken.
// They all lie in the Basic Multilingual Plane, whose table takes 256 KiB;
// -1 is not yet measured.
struct AloneAdvances {
    QString font;
    std::vector<std::int32_t> advance = std::vector<std::int32_t>(0x10000, -1);
    // A space's advance by the script of the run it stands in: the text
    // engine draws a space among kana in the font the kana fall back to,
    // whose space is not the line font's. None is the line font's.
    std::array<std::int32_t, 4> space = {-1, -1, -1, -1};
};

AloneAdvances& alone_advances_of(const QFont& font, const QRawFont& raw) {
    const QString key = font.key() + u'/' + raw.familyName() + u'/' + QString::number(raw.pixelSize());
    constexpr std::size_t kept_fonts = 4;
    thread_local std::vector<AloneAdvances> fonts;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].font != key) continue;
        std::rotate(fonts.begin() + std::ptrdiff_t(i), fonts.begin() + std::ptrdiff_t(i) + 1, fonts.end());
        return fonts.back();
    }
    if (fonts.size() >= kept_fonts) fonts.erase(fonts.begin());
    fonts.push_back(AloneAdvances{key});
    return fonts.back();
}

// The advance of the character at `at` of `text` that shapes alone (-1 for
// one that does not), measured on first sight together with the others of
// its script not yet measured in the text that follows.
std::int32_t alone_advance(AloneAdvances& alone, std::string_view text, std::size_t at, char32_t c,
                           const std::function<std::unique_ptr<ShapedLine>(std::string)>& shape_text) {
    const Alone script = alone_script(c);
    if (script == Alone::None) return -1;
    if (alone.advance[c] >= 0) return alone.advance[c];
    // Short of a long line's length, so the shaping is one layout.
    constexpr std::size_t batch_bytes = 3000;
    constexpr std::size_t look_ahead = 1u << 16;
    std::string batch;
    std::vector<char32_t> batched;
    const std::size_t until = std::min(text.size(), at + look_ahead);
    for (std::size_t i = at; i < until && batch.size() + 4 <= batch_bytes;) {
        const base::Utf8Char u = base::decode_utf8(text, i);
        if (alone_script(u.code_point) == script && alone.advance[u.code_point] < 0 &&
            std::find(batched.begin(), batched.end(), u.code_point) == batched.end()) {
            batch.append(text.substr(i, u.length));
            batched.push_back(u.code_point);
        }
        i += std::max<std::size_t>(1, u.length);
    }
    const std::unique_ptr<ShapedLine> shaped = shape_text(batch);
    double before = shaped->caret_point(0).x();
    for (std::size_t i = 0, k = 0; k < batched.size(); ++k) {
        i += base::decode_utf8(batch, i).length;
        const double after = shaped->caret_point(i).x();
        alone.advance[batched[k]] = std::int32_t(std::llround(std::abs(after - before) * 64));
        before = after;
    }
    return alone.advance[c];
}

// The script of the run the spaces at `at` stand in, and a character of it:
// spaces take the script of the character before them (punctuation and
// digits between passing it on), or at the line's start of the one after.
// Nothing when that is neither a character that shapes alone nor an ASCII
// letter, or lies too far off to look for.
std::optional<std::pair<Alone, char32_t>> space_script(std::string_view text, std::size_t at) {
    constexpr std::size_t reach = 4096;
    const auto judge = [&](std::size_t i) -> std::optional<std::pair<Alone, char32_t>> {
        const base::Utf8Char u = base::decode_utf8(text, i);
        const char32_t c = u.code_point;
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return std::pair{Alone::None, c};
        const Alone script = alone_script(c);
        if (script == Alone::None) return std::nullopt;
        return std::pair{script, c};
    };
    const auto common = [](unsigned char b) { return b < 0x80 && !((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')); };
    std::size_t i = at;
    while (i > 0 && at - i < reach) {
        --i;
        const auto b = static_cast<unsigned char>(text[i]);
        if (common(b)) continue;
        while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
        return judge(i);
    }
    if (i > 0) return std::nullopt;
    for (i = at; i < text.size() && i - at < reach; ++i)
        if (!common(static_cast<unsigned char>(text[i]))) return judge(i);
    return std::pair{Alone::None, U' '};
}

// The advance of a space in a run of `script`, whose character `c` is.
std::int32_t space_advance(AloneAdvances& alone, Alone script, char32_t c,
                           const std::function<std::unique_ptr<ShapedLine>(std::string)>& shape_text) {
    std::int32_t& space = alone.space[std::size_t(script)];
    if (space >= 0) return space;
    if (script == Alone::None) {
        space = std::int32_t(std::llround(shape_text(" ")->caret_point(1).x() * 64));
        return space;
    }
    QString pair = QString::fromUcs4(&c, 1) + u' ';
    const QByteArray bytes = pair.toUtf8();
    const std::unique_ptr<ShapedLine> shaped = shape_text(std::string(bytes.constData(), std::size_t(bytes.size())));
    const std::size_t before = std::size_t(bytes.size()) - 1;
    space = std::int32_t(
        std::llround(std::abs(shaped->caret_point(before + 1).x() - shaped->caret_point(before).x()) * 64));
    return space;
}

// The width of [begin, end) when it holds only characters that shape alone
// and spaces, from the table; nothing when anything else is in it.
std::optional<double> alone_width(AloneAdvances& alone, std::string_view text, std::size_t begin, std::size_t end,
                                  const std::function<std::unique_ptr<ShapedLine>(std::string)>& shape_text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::int64_t x = 0;
    for (std::size_t i = begin; i < end;) {
        // Spaces between them are glyphs of the font of their run, which
        // no glyph of theirs kerns against.
        if (bytes[i] == ' ') {
            std::size_t run = i;
            while (run < end && bytes[run] == ' ') ++run;
            const auto script = space_script(text, i);
            if (!script) return std::nullopt;
            x += std::int64_t(run - i) * space_advance(alone, script->first, script->second, shape_text);
            i = run;
            continue;
        }
        // Each character that shapes alone is three bytes long.
        if ((bytes[i] & 0xF0) != 0xE0 || i + 2 >= end || (bytes[i + 1] & 0xC0) != 0x80 || (bytes[i + 2] & 0xC0) != 0x80)
            return std::nullopt;
        const char32_t cp =
            char32_t(bytes[i] & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 | char32_t(bytes[i + 2] & 0x3F);
        std::int32_t wide = alone.advance[cp];
        if (wide < 0) wide = alone_advance(alone, text, i, cp, shape_text);
        if (wide < 0) return std::nullopt;
        x += wide;
        i += 3;
    }
    return double(x) / 64;
}

// A stretch of the line shaped once, with the x of each cluster's start.
struct MeasuredStretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Cluster starts from `begin`, and `end`; x and whether a row may break
    // after the cluster, for each start but the last.
    std::vector<std::size_t> starts;
    // The x of each start, asked of the shaping only when the row breaker
    // needs it (NaN until then): each ask walks the layout to it.
    std::vector<double> x;
    // Unwrapped; wrapped at the row's width when the stretch is not of one
    // direction, since the layout then breaks its rows itself.
    std::unique_ptr<ShapedLine> shaped;
    // No character runs right to left or changes the direction, so x only
    // grows from one cluster to the next.
    bool one_direction = true;
    double x_at(std::size_t j) {
        if (std::isnan(x[j])) x[j] = shaped->caret_point(starts[j] - begin).x();
        return x[j];
    }
    // White space, which never breaks a row and which a row may end after.
    std::vector<char> space;
    // A row may break before and after it (an ideograph), never before it,
    // or never after it.
    std::vector<char> around;
    std::vector<char> no_start;
    std::vector<char> no_end;
    std::vector<char> tab;
};

struct RowBreaker {
    std::string_view text;
    double width = 0;
    double tab = 1;
    // The raw font's advances of printable ASCII, when the line may use them.
    bool plain = false;
    std::array<double, 128> advance{};
    // The same in 64ths of a pixel for every byte, -1 for those it does not
    // measure (a tab among them).
    std::array<std::int32_t, 256> advance64{};
    std::optional<double> uniform;
    // Whether the line runs left to right, where a stretch of text that
    // keeps that direction only grows in x.
    bool left_to_right = true;
    MeasuredStretch stretch;
    // Makes a shaping of a stretch, with its tab stops from its start,
    // unwrapped or wrapped at the row's width.
    std::function<std::unique_ptr<ShapedLine>(std::size_t, std::size_t, bool)> shape;
    // Makes a shaping of other text in the line's font, unwrapped.
    std::function<std::unique_ptr<ShapedLine>(std::string)> shape_text;
    AloneAdvances* alone = nullptr;
    // The bytes shaped to break rows so far, and those measured from the
    // tables, which cost a small share as much a byte: both count against
    // the layout's budget.
    std::size_t shaped_bytes = 0;
    std::size_t table_bytes = 0;
    std::size_t spent() const { return shaped_bytes + table_bytes / table_bytes_a_shaped_byte; }

    double next_stop(double x) const { return (std::floor(x / tab + 1e-6) + 1) * tab; }

    // Where the row that starts at `s` ends, and its width.
    std::pair<std::size_t, double> row_end(std::size_t s) {
        if (plain) {
            auto row = uniform_row_end(s);
            if (!row) row = plain_row_end(s);
            if (row) {
                table_bytes += row->first - s;
                return *row;
            }
        }
        return shaped_row_end(s);
    }

    // A monospaced row of printable ASCII: its width is a count of cells.
    std::optional<std::pair<std::size_t, double>> uniform_row_end(std::size_t s) const {
        if (!uniform) return std::nullopt;
        const double cell = *uniform;
        const auto cells = std::max<std::size_t>(1, std::size_t(std::floor((width + 1e-3) / cell)));
        const std::size_t n = text.size();
        if (!printable_only(text, s, std::min(n, s + cells + 1))) return std::nullopt;
        if (s + cells >= n) return std::pair{n, double(n - s) * cell};
        std::size_t end = s + cells;
        if (text[end] == ' ') {
            while (end < n && text[end] == ' ') ++end;
        } else {
            std::size_t at = end;
            while (at > s && text[at - 1] != ' ') --at;
            if (at > s) end = at;
        }
        return std::pair{end, std::min(double(end - s) * cell, std::max(width, cell))};
    }

    // Printable ASCII and tabs from the table, until the row ends or a byte
    // the table does not measure comes. The advances are whole 64ths of a
    // pixel, as the font engine gives them, so the sum is exact in integers.
    // Characters that shape alone come from their own table, a row breaking
    // before and after each.
    std::optional<std::pair<std::size_t, double>> plain_row_end(std::size_t s) {
        const std::int64_t limit = std::int64_t(std::floor((width + 1e-3) * 64));
        const std::int64_t stop = std::max<std::int64_t>(1, std::llround(tab * 64));
        std::int64_t x = 0;
        std::size_t last = 0;
        std::int64_t last_x = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        // The script of the run a space or a digit stands in, found at the
        // first of them and then carried along: a kana's run draws them in
        // the font the kana fall back to.
        std::optional<std::pair<Alone, char32_t>> run;
        bool run_known = false;
        for (std::size_t i = s; i < text.size(); ++i) {
            const unsigned char c = bytes[i];
            if (alone && c < 0x80 && c != '\t') {
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                    run = std::pair{Alone::None, char32_t(c)};
                    run_known = true;
                } else {
                    if (!run_known) run = space_script(text, i);
                    run_known = true;
                    if (!run) return std::nullopt;
                    if (run->first == Alone::Kana && c != ' ') return std::nullopt;
                }
            }
            if (c >= 0x80) {
                // Each character that shapes alone is three bytes long.
                if ((c & 0xF0) != 0xE0 || i + 2 >= text.size() || (bytes[i + 1] & 0xC0) != 0x80 ||
                    (bytes[i + 2] & 0xC0) != 0x80)
                    return std::nullopt;
                const char32_t cp =
                    char32_t(c & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 | char32_t(bytes[i + 2] & 0x3F);
                std::int32_t wide = alone ? alone->advance[cp] : -1;
                if (wide < 0 && alone) wide = alone_advance(*alone, text, i, cp, shape_text);
                if (wide < 0) return std::nullopt;
                run = std::pair{alone_script(cp), cp};
                run_known = true;
                if (alone_script(cp) == Alone::Hangul) {
                    // A syllable is a letter of a word, as ASCII's are.
                    if (x + wide > limit && i > s)
                        return last ? std::pair{last, double(last_x) / 64} : std::pair{i, double(x) / 64};
                    x += wide;
                    i += 2;
                    continue;
                }
                if (i > s) {
                    // After white space that ran past the row's end, the
                    // row is as wide as the width for it.
                    if (!ending_no_row[bytes[i - 1]]) {
                        last = i;
                        last_x = std::min(x, limit);
                    }
                    if (x + wide > limit)
                        return last ? std::pair{last, double(last_x) / 64} : std::pair{i, double(x) / 64};
                }
                x += wide;
                i += 2;
                if (i + 1 >= text.size() || !starting_no_row[bytes[i + 1]]) {
                    last = i + 1;
                    last_x = x;
                }
                continue;
            }
            std::int32_t a = advance64[c];
            if (c == ' ' && run && run->first != Alone::None)
                a = space_advance(*alone, run->first, run->second, shape_text);
            if (a < 0) {
                if (c != '\t') return std::nullopt;
                x = (x / stop + 1) * stop;
                last = i + 1;
                last_x = std::min(x, limit);
                continue;
            }
            const bool space = c == ' ';
            if (!space && x + a > limit && i > s)
                return last ? std::pair{last, double(last_x) / 64} : std::pair{i, double(x) / 64};
            x += a;
            last = space ? i + 1 : last;
            last_x = space ? std::min(x, limit) : last_x;
        }
        // White space at the line's end measures no wider than the row.
        const bool white_end = s < text.size() && (text.back() == ' ' || text.back() == '\t');
        return std::pair{text.size(), double(white_end ? std::min(x, limit) : x) / 64};
    }

    // Measures the stretch from `s` on.
    void measure_from(std::size_t s, std::size_t bytes) {
        const std::size_t n = text.size();
        std::size_t end = std::min(n, s + bytes);
        // The stretch ends at a cluster's start, which no shaping joins across.
        while (end < n && end > s + 1) {
            const auto byte = static_cast<unsigned char>(text[end]);
            if ((byte & 0xC0) != 0x80 && (byte < 0x80 || !extends_cluster(base::decode_utf8(text, end).code_point)))
                break;
            --end;
        }
        // What a stretch measured again of the one before it is not counted.
        const bool overlaps = !stretch.starts.empty() && stretch.begin <= s && s < stretch.end;
        const std::size_t fresh = overlaps ? std::min(end, stretch.end) : s;
        shaped_bytes += end - fresh;
        MeasuredStretch m;
        m.begin = s;
        m.end = end;
        m.one_direction = left_to_right;
        for (std::size_t at = s; at < end;) {
            const base::Utf8Char c = base::decode_utf8(text, at);
            const std::size_t length = std::max<std::size_t>(1, c.length);
            if (c.code_point >= 0x80 && m.one_direction) m.one_direction = keeps_direction(c.code_point);
            if (at == s || !extends_cluster(c.code_point)) {
                m.starts.push_back(at);
                m.space.push_back(0);
                m.around.push_back(breaks_around(c.code_point));
                m.no_start.push_back(starts_no_row(c.code_point));
                m.no_end.push_back(ends_no_row(c.code_point));
                m.tab.push_back(c.code_point == U'\t');
            }
            m.space.back() = breaks_after(c.code_point);
            at += length;
        }
        m.starts.push_back(end);
        m.x.assign(m.starts.size(), std::numeric_limits<double>::quiet_NaN());
        m.shaped = shape(s, end, !m.one_direction);
        stretch = std::move(m);
    }

    bool holds_start(std::size_t s) const {
        const auto& m = stretch;
        if (m.starts.empty() || s < m.begin || s >= m.end) return false;
        return std::binary_search(m.starts.begin(), m.starts.end(), s);
    }

    std::pair<std::size_t, double> shaped_row_end(std::size_t s) {
        // Each x asked of the layout walks the line to it (its tabs too):
        // short stretches keep that from growing with the square of their
        // length.
        std::size_t bytes = 512;
        if (!holds_start(s)) measure_from(s, bytes);
        for (;;) {
            MeasuredStretch& m = stretch;
            const std::size_t count = m.starts.size();
            std::size_t j = std::size_t(std::lower_bound(m.starts.begin(), m.starts.end(), s) - m.starts.begin());
            const std::size_t first = j;
            // Whether a row may break after cluster k, white space aside.
            const auto breaks_after_cluster = [&](std::size_t k) {
                return (m.around[k] || (k + 2 < count && m.around[k + 1])) && !m.no_end[k] &&
                       !(k + 2 < count && m.no_start[k + 1]);
            };
            // A cluster is as wide in any row; only a tab depends on where
            // the row has got to.
            double x = 0;
            std::optional<std::pair<std::size_t, double>> last_break;
            if (m.one_direction) {
                // Between two tabs x only grows, so the cluster that first
                // passes the width is found by halving, and the place to
                // break is the last one before it: a few asks of the layout
                // a row rather than one a cluster.
                while (j + 1 < count) {
                    if (m.tab[j]) {
                        x = next_stop(x);
                        last_break = std::pair{m.starts[j + 1], std::min(x, width)};
                        ++j;
                        continue;
                    }
                    std::size_t q = j;
                    while (q + 1 < count && !m.tab[q]) ++q;
                    const double base = x - m.x_at(j);
                    // The first end in (j, q] past the width.
                    std::size_t lo = j + 1;
                    std::size_t hi = q + 1;
                    while (lo < hi) {
                        const std::size_t mid = lo + (hi - lo) / 2;
                        if (base + m.x_at(mid) > width + 1e-3)
                            hi = mid;
                        else
                            lo = mid + 1;
                    }
                    std::size_t over = std::max(lo - 1, first + 1);
                    while (over < q && m.space[over]) ++over;
                    const std::size_t until = std::min(over, q);
                    for (std::size_t k = until; k > j; --k) {
                        if (m.space[k - 1]) {
                            last_break = std::pair{m.starts[k], std::min(base + m.x_at(k), width)};
                            break;
                        }
                        if (breaks_after_cluster(k - 1)) {
                            last_break = std::pair{m.starts[k], base + m.x_at(k)};
                            break;
                        }
                    }
                    if (over < q) return last_break ? *last_break : std::pair{m.starts[over], base + m.x_at(over)};
                    x = base + m.x_at(q);
                    j = q;
                }
            } else {
                // A run against the line's direction is placed right to left
                // while the row fills in the order the text comes, so the x
                // of its clusters tell nothing of the row's width: the
                // layout wraps the stretch, and every row of it but the last,
                // which the stretch may have cut short, is the line's.
                const ShapedLine& rows = *m.shaped;
                int r = 0;
                while (r < rows.rows() && m.begin + rows.row_span(r).first < s) ++r;
                if (r >= rows.rows() || m.begin + rows.row_span(r).first != s) {
                    measure_from(s, bytes);
                    continue;
                }
                x = rows.row_width(r);
                if (r + 1 < rows.rows()) return {m.begin + rows.row_span(r).second, x};
            }
            if (m.end >= text.size()) return {text.size(), x};
            // The stretch ended inside the row: a longer one from its start.
            if (m.begin == s) bytes *= 2;
            if (bytes > (1u << 20)) return {m.end, x};
            measure_from(s, bytes);
        }
    }
};

}  // namespace

struct ShapedLine::Pieces {
    struct Piece {
        std::size_t begin = 0;
        std::size_t end = 0;
        // Where it starts on the line's row (no wrap), or the row it is (wrap).
        double x = 0;
        int row = 0;
        double width = 0;
        bool tabs = false;
        bool measured = false;
        // Its width is an estimate, made past the layout's budget of shaping:
        // it is measured when first shaped, and the pieces after it move.
        bool estimated = false;
        // The tab phase it was measured at.
        double tab_phase = 0;
        // Under soft wrap a piece is one row, or, estimated, a stretch of
        // the line not broken yet, counted as this many rows.
        int rows = 1;
    };
    Options options;
    bool colour_only = true;
    std::vector<Piece> list;
    // What breaks the rows of a wrapped line, kept for the stretches it
    // breaks only once they show.
    std::unique_ptr<RowBreaker> breaker;
    // Rows a byte, as the rows broken so far measured it.
    double rows_per_byte = 0;
    // The pieces shaped now, the one used last at the back.
    mutable std::vector<std::pair<std::size_t, std::unique_ptr<ShapedLine>>> shaped;
    mutable std::size_t shapings = 0;
};

void ShapedLine::cut_into_pieces(const Options& given, const ShapedLine* previous, std::optional<Shared> shared) {
    auto pieces = std::make_unique<Pieces>();
    Pieces& p = *pieces;
    p.options = given;
    // The line's direction, as a layout of all of it would take it: that of
    // its first character with one.
    const Strong line = strong_after(m_text, 0, m_text.size()) == Strong::Right ? Strong::Right : Strong::Left;
    p.options.direction = line == Strong::Right ? Qt::RightToLeft : Qt::LeftToRight;
    p.colour_only = std::all_of(m_runs.begin(), m_runs.end(), [](const auto& r) { return colour_only(r.style); });
    const bool wrap = p.options.wrap_width.has_value();

    // The pieces an edit left alone keep their cuts and measures: those of
    // the shared start, and those of the shared end moved by the change.
    const Pieces* old = previous ? previous->m_pieces.get() : nullptr;
    if (old && !(old->colour_only && p.colour_only && old->options.direction == p.options.direction &&
                 old->options.wrap_width == p.options.wrap_width && old->options.tab_width == p.options.tab_width &&
                 old->options.font == p.options.font))
        old = nullptr;
    std::vector<Pieces::Piece> tail;
    std::size_t from = 0;
    std::size_t to = m_text.size();
    if (old && !shared) {
        const std::string& text = previous->m_text;
        const std::size_t start = shared_start(text, m_text);
        shared = Shared{start, shared_end(text, m_text, std::min(text.size(), m_text.size()) - start), text.size()};
    }
    m_pieces = std::move(pieces);
    if (wrap) return wrap_into_rows(old, shared);
    if (old) {
        const std::size_t start = shared->start;
        const std::size_t end = shared->end;
        const std::size_t before_size = shared->previous_size;
        for (const Pieces::Piece& piece : old->list) {
            if (piece.end + edit_context > start) break;
            p.list.push_back(piece);
        }
        std::size_t first_tail = old->list.size();
        while (first_tail > p.list.size() && old->list[first_tail - 1].begin >= before_size - end + edit_context)
            --first_tail;
        for (std::size_t i = first_tail; i < old->list.size(); ++i) {
            Pieces::Piece piece = old->list[i];
            piece.begin = piece.begin - before_size + m_text.size();
            piece.end = piece.end - before_size + m_text.size();
            tail.push_back(std::move(piece));
        }
        if (!p.list.empty()) from = p.list.back().end;
        if (!tail.empty()) to = tail.front().begin;
    }
    for (std::size_t at = from; at < to;) {
        const std::size_t cut = next_cut(m_text, at, to, line);
        Pieces::Piece piece;
        piece.begin = at;
        piece.end = cut;
        piece.tabs = std::memchr(m_text.data() + at, '\t', cut - at) != nullptr;
        p.list.push_back(std::move(piece));
        at = cut;
    }
    for (Pieces::Piece& piece : tail) p.list.push_back(std::move(piece));

    // Each piece stands where the ones before it end; one whose tabs now
    // fall elsewhere between the stops is measured again. A piece of
    // characters that shape alone is measured from their advances, so that
    // a line of megabytes of them is shaped only where it shows.
    const double tab = std::max(1.0f, p.options.tab_width);
    AloneAdvances* alone = p.colour_only ? &alone_advances_of(p.options.font, p.options.raw) : nullptr;
    const auto shape_text = [&](std::string text) {
        Options options = p.options;
        options.tab_phase = 0;
        return std::unique_ptr<ShapedLine>(new ShapedLine(std::move(text), {}, options));
    };
    // Past a budget of shaping, as the text leaf's long texts do, a piece
    // counts with its bytes times the width per byte of those measured, so
    // that a line of megabytes is shaped only where it is shown or asked
    // about, not once whole when it is opened. A line longer than the
    // budget shaped afresh (opened, or its font or wrap changed) measures
    // only a first screen, as a wrapped one breaks only a first screen's
    // rows, so that turning wrap off costs what shows.
    std::size_t budget = old || m_text.size() <= std::size_t(gui::layout_budget_units)
                             ? std::size_t(gui::layout_budget_units)
                             : first_screen_bytes;
    double measured_width = 0;
    std::size_t measured_bytes = 0;
    double x = 0;
    for (std::size_t i = 0; i < p.list.size(); ++i) {
        Pieces::Piece& piece = p.list[i];
        const std::size_t bytes = piece.end - piece.begin;
        double phase = 0;
        if (piece.tabs) {
            phase = std::fmod(x, tab);
            if (phase < 1e-6 || tab - phase < 1e-6) phase = 0;
        }
        if (piece.estimated) {
            // An estimate the line before an edit made stays one until it
            // shows, so that a key costs what it changed.
            piece.tab_phase = phase;
        } else if (!piece.measured || std::abs(phase - piece.tab_phase) > 1e-6) {
            piece.tab_phase = phase;
            const std::size_t table_cost = bytes / table_bytes_a_shaped_byte;
            const std::optional<double> table = alone && !piece.tabs && table_cost <= budget
                                                    ? alone_width(*alone, m_text, piece.begin, piece.end, shape_text)
                                                    : std::nullopt;
            piece.measured = table || bytes <= budget;
            piece.estimated = !piece.measured;
            if (table) {
                budget -= table_cost;
                piece.width = *table;
            } else if (piece.measured) {
                budget -= bytes;
                piece.width = this->piece(i).width();
            } else {
                const double per_byte = measured_bytes > 0 ? measured_width / double(measured_bytes)
                                                           : QFontMetricsF(p.options.font).averageCharWidth();
                piece.width = double(bytes) * per_byte;
            }
        }
        if (!piece.estimated) {
            measured_width += piece.width;
            measured_bytes += bytes;
        }
        piece.x = x;
        piece.row = 0;
        x += piece.width;
    }
    m_rows = 1;
    m_width = float(x);
}

void ShapedLine::wrap_into_rows(const Pieces* old, std::optional<Shared> shared) {
    Pieces& p = *m_pieces;
    const std::size_t n = m_text.size();
    p.breaker = std::make_unique<RowBreaker>();
    RowBreaker& breaker = *p.breaker;
    breaker.text = m_text;
    breaker.width = std::max(1.0f, *p.options.wrap_width);
    breaker.tab = std::max(1.0f, p.options.tab_width);
    const QRawFont& raw = p.options.raw;
    breaker.plain = raw.isValid() && p.colour_only;
    if (breaker.plain) {
        QString printable;
        for (char16_t c = 0x20; c <= 0x7e; ++c) printable.append(QChar(c));
        const QList<quint32> glyphs = raw.glyphIndexesForString(printable);
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        breaker.plain = glyphs.size() == printable.size() && advances.size() == glyphs.size();
        if (breaker.plain) {
            bool same = true;
            breaker.advance64.fill(-1);
            for (qsizetype i = 0; i < advances.size(); ++i) {
                const double a = advances[i].x();
                breaker.advance[std::size_t(0x20 + i)] = a;
                breaker.advance64[std::size_t(0x20 + i)] = std::int32_t(std::lround(a * 64));
                // An advance off the engine's grid is measured by shaping.
                breaker.plain = breaker.plain && std::abs(a * 64 - std::round(a * 64)) < 1e-6 && a >= 0;
                same = same && std::abs(a - advances[0].x()) < 1e-9;
            }
            if (same && advances[0].x() > 0) breaker.uniform = advances[0].x();
        }
    }
    breaker.left_to_right = p.options.direction != Qt::RightToLeft;
    // Kept with the pieces, for the stretches broken once they show.
    breaker.shape = [this](std::size_t begin, std::size_t end, bool wrapped) {
        std::vector<kit::StyledRun> runs;
        for (const kit::StyledRun& run : m_runs) {
            if (run.end <= begin || run.start >= end) continue;
            runs.push_back({std::max(run.start, begin) - begin, std::min(run.end, end) - begin, run.style});
        }
        Options options = m_pieces->options;
        if (!wrapped) options.wrap_width.reset();
        options.tab_phase = 0;
        return std::unique_ptr<ShapedLine>(new ShapedLine(m_text.substr(begin, end - begin), std::move(runs), options));
    };
    breaker.shape_text = [this](std::string text) {
        Options options = m_pieces->options;
        options.wrap_width.reset();
        options.tab_phase = 0;
        return std::unique_ptr<ShapedLine>(new ShapedLine(std::move(text), {}, options));
    };
    if (breaker.plain) breaker.alone = &alone_advances_of(p.options.font, raw);

    // An edit leaves the rows before it as they were, but for the last of
    // them, which a shorter word after it may now join. Past the edit, once
    // a row starts where one started before, or reaches a stretch not
    // broken yet, every row after it is the same.
    std::size_t from = 0;
    std::size_t reuse_from = n + 1;
    std::size_t old_size = 0;
    if (old && shared) {
        old_size = shared->previous_size;
        p.rows_per_byte = old->rows_per_byte;
        for (const Pieces::Piece& row : old->list) {
            if (row.end + edit_context > shared->start) break;
            p.list.push_back(row);
        }
        // An edit well inside a stretch not broken yet leaves it one.
        const std::size_t held = p.list.size();
        if (held < old->list.size() && old->list[held].estimated &&
            old->list[held].begin + edit_context <= shared->start &&
            old_size - std::min(old_size, shared->end) + edit_context <= old->list[held].end) {
            for (std::size_t i = held; i < old->list.size(); ++i) {
                Pieces::Piece piece = old->list[i];
                if (i > held) piece.begin = piece.begin - old_size + n;
                piece.end = piece.end - old_size + n;
                if (piece.estimated) piece.rows = unbroken_rows(piece.begin, piece.end);
                p.list.push_back(piece);
            }
            renumber_rows(0);
            return;
        }
        if (!p.list.empty() && !p.list.back().estimated) p.list.pop_back();
        if (!p.list.empty()) from = p.list.back().end;
        reuse_from = n - std::min(n, shared->end) + edit_context;
    }
    const auto add = [&](std::size_t begin, std::size_t end, double width) {
        Pieces::Piece row;
        row.begin = begin;
        row.end = end;
        row.width = width;
        row.measured = true;
        p.list.push_back(row);
    };
    // As many rows as a monospaced font would make, give or take.
    const double cell = breaker.advance['m'] > 0 ? breaker.advance['m'] : 8.0;
    const double per_row = std::max(1.0, breaker.width / cell);
    if (p.rows_per_byte <= 0) p.rows_per_byte = 1.0 / per_row;
    // Past a budget of shaping, as the unwrapped line and the text leaf
    // count theirs, the rest of the line is left in stretches counted with
    // an estimate of their rows, broken once they show. Breaking shapes a
    // stretch and asks for the x of each of its clusters, which costs more a
    // byte than laying a piece out: its budget is a few screens of rows, and
    // a long line wrapped afresh breaks only about a first screen, since the
    // rows a frame shows (and the caret's) are broken as it paints them.
    const std::size_t budget = old || n <= wrap_budget_bytes ? wrap_budget_bytes : first_screen_bytes;
    std::size_t broken_bytes = 0;
    std::size_t broken_rows = 0;
    for (std::size_t at = from; at < n;) {
        if (at >= reuse_from) {
            const std::size_t before = at - n + old_size;
            const auto after = std::upper_bound(old->list.begin(), old->list.end(), before,
                                                [](std::size_t b, const Pieces::Piece& row) { return b < row.begin; });
            const auto holder = after == old->list.begin() ? after : after - 1;
            if (holder != old->list.end() && (holder->begin == before || (holder->estimated && holder->end > before))) {
                for (auto row = holder; row != old->list.end(); ++row) {
                    p.list.push_back(*row);
                    p.list.back().begin = row == holder ? at : row->begin - old_size + n;
                    p.list.back().end = row->end - old_size + n;
                    if (row->estimated) p.list.back().rows = unbroken_rows(p.list.back().begin, p.list.back().end);
                }
                break;
            }
        }
        if (breaker.spent() > budget) {
            if (broken_bytes > 0) p.rows_per_byte = double(broken_rows) / double(broken_bytes);
            leave_unbroken(at, n);
            break;
        }
        auto [end, width] = breaker.row_end(at);
        if (end <= at) end = std::min(n, at + 1);
        add(at, end, width);
        broken_bytes += end - at;
        ++broken_rows;
        at = end;
    }
    renumber_rows(0);
}

int ShapedLine::unbroken_rows(std::size_t begin, std::size_t end) const {
    // Counted from the line's start, so that the rounding of one stretch is
    // made up in the next rather than adding up over thousands of them.
    const double rate = m_pieces->rows_per_byte;
    return std::max(1, int(std::lround(double(end) * rate) - std::lround(double(begin) * rate)));
}

void ShapedLine::leave_unbroken(std::size_t from, std::size_t to) {
    Pieces& p = *m_pieces;
    const Strong line = p.options.direction == Qt::RightToLeft ? Strong::Right : Strong::Left;
    for (std::size_t at = from; at < to;) {
        std::size_t cut = to;
        if (to - at > unbroken_bytes + unbroken_bytes / 2) {
            // After a space if one is near, where a row may start; the rows
            // above run on over the cut once they are broken anyway.
            const std::size_t aim = at + unbroken_bytes;
            const std::size_t reach = std::min<std::size_t>(to - aim, 256);
            const void* space = std::memchr(m_text.data() + aim, ' ', reach);
            cut = space ? std::size_t(static_cast<const char*>(space) - m_text.data()) + 1
                        : next_cut(m_text, aim, to, line);
        }
        Pieces::Piece piece;
        piece.begin = at;
        piece.end = cut;
        piece.width = p.options.wrap_width.value_or(0);
        piece.estimated = true;
        piece.rows = unbroken_rows(at, cut);
        p.list.push_back(piece);
        at = cut;
    }
}

void ShapedLine::renumber_rows(std::size_t from) const {
    auto& list = m_pieces->list;
    int row = from > 0 ? list[from - 1].row + list[from - 1].rows : 0;
    for (std::size_t i = from; i < list.size(); ++i) {
        list[i].row = row;
        list[i].x = 0;
        row += list[i].rows;
    }
    m_rows = std::max(1, row);
    double widest = 0;
    for (const Pieces::Piece& piece : list)
        if (!piece.estimated) widest = std::max(widest, piece.width);
    m_width = float(widest);
}

void ShapedLine::break_unbroken(std::size_t index, std::size_t byte, int row_asked) const {
    auto& list = m_pieces->list;
    RowBreaker& breaker = *m_pieces->breaker;
    // The table of advances moves among the thread's fonts: found anew.
    if (breaker.alone) breaker.alone = &alone_advances_of(m_pieces->options.font, m_pieces->options.raw);
    const std::size_t n = m_text.size();
    const std::size_t own_end = list[index].end;
    const int first_row = list[index].row;
    std::vector<Pieces::Piece> rows;
    std::size_t at = list[index].begin;
    std::size_t next = index + 1;
    for (;;) {
        auto [end, width] = breaker.row_end(at);
        if (end <= at) end = std::min(n, at + 1);
        Pieces::Piece row;
        row.begin = at;
        row.end = end;
        row.width = width;
        row.measured = true;
        rows.push_back(row);
        at = end;
        // The rows run on into what follows until one starts where a row
        // did, or inside a stretch not broken yet, which then starts there.
        if (at >= n) {
            next = list.size();
            break;
        }
        if (at < own_end) {
            // Past the row asked about, the rest of the stretch waits, so
            // that a frame breaks what it shows rather than whole stretches.
            const bool reached =
                (byte != any_byte && at > byte) || (row_asked != any_row && first_row + int(rows.size()) > row_asked);
            if (!reached) continue;
            Pieces::Piece rest = list[index];
            rest.begin = at;
            rest.rows = unbroken_rows(at, own_end);
            rows.push_back(rest);
            break;
        }
        while (next < list.size() && list[next].end <= at) ++next;
        Pieces::Piece& after = list[next];
        if (after.begin == at) break;
        if (after.estimated) {
            after.begin = at;
            after.rows = unbroken_rows(at, after.end);
            break;
        }
    }
    list.erase(list.begin() + std::ptrdiff_t(index), list.begin() + std::ptrdiff_t(next));
    list.insert(list.begin() + std::ptrdiff_t(index), rows.begin(), rows.end());
    // The pieces shaped now are filed by index: those after move with it.
    auto& shaped = m_pieces->shaped;
    std::erase_if(shaped, [&](const auto& kept) { return kept.first >= index && kept.first < next; });
    for (auto& kept : shaped)
        if (kept.first >= next) kept.first = kept.first - next + index + rows.size();
    renumber_rows(index);
}

const ShapedLine& ShapedLine::piece(std::size_t index) const {
    auto& shaped = m_pieces->shaped;
    for (std::size_t i = 0; i < shaped.size(); ++i) {
        if (shaped[i].first != index) continue;
        std::rotate(shaped.begin() + std::ptrdiff_t(i), shaped.begin() + std::ptrdiff_t(i) + 1, shaped.end());
        return *shaped.back().second;
    }
    const Pieces::Piece& piece = m_pieces->list[index];
    std::vector<kit::StyledRun> runs;
    for (const kit::StyledRun& run : m_runs) {
        if (run.end <= piece.begin || run.start >= piece.end) continue;
        runs.push_back(
            {std::max(run.start, piece.begin) - piece.begin, std::min(run.end, piece.end) - piece.begin, run.style});
    }
    Options options = m_pieces->options;
    if (piece.estimated && piece.tabs) {
        // Its tabs stop where the line's do now that the pieces before it
        // stand where they are.
        const double tab = std::max(1.0f, options.tab_width);
        double phase = std::fmod(piece.x, tab);
        if (phase < 1e-6 || tab - phase < 1e-6) phase = 0;
        m_pieces->list[index].tab_phase = phase;
    }
    options.tab_phase = piece.tab_phase;
    // A row of a wrapped line was broken already: it is shaped on one line.
    const bool row = options.wrap_width.has_value();
    options.wrap_width.reset();
    ++m_pieces->shapings;
    if (shaped.size() >= (row ? kept_rows : kept_pieces)) shaped.erase(shaped.begin());
    shaped.emplace_back(index, std::unique_ptr<ShapedLine>(new ShapedLine(
                                   m_text.substr(piece.begin, piece.end - piece.begin), std::move(runs), options)));
    if (piece.estimated) settle(index, shaped.back().second->width());
    return *shaped.back().second;
}

void ShapedLine::settle(std::size_t index, double width) const {
    auto& list = m_pieces->list;
    Pieces::Piece& piece = list[index];
    const double moved = width - piece.width;
    piece.width = width;
    piece.estimated = false;
    piece.measured = true;
    for (std::size_t i = index + 1; i < list.size(); ++i) list[i].x += moved;
    m_width = float(double(m_width) + moved);
}

std::size_t ShapedLine::piece_of(std::size_t byte) const {
    for (;;) {
        const auto& list = m_pieces->list;
        const auto at = std::upper_bound(list.begin(), list.end(), byte,
                                         [](std::size_t b, const Pieces::Piece& piece) { return b < piece.begin; });
        const std::size_t i = at == list.begin() ? 0 : std::size_t(at - list.begin()) - 1;
        if (!list[i].estimated || !m_pieces->options.wrap_width) return i;
        break_unbroken(i, byte, any_row);
    }
}

std::size_t ShapedLine::piece_at(int row, double x) const {
    for (;;) {
        const std::size_t i = listed_piece_at(row, x);
        if (!m_pieces->list[i].estimated || !m_pieces->options.wrap_width) return i;
        break_unbroken(i, any_byte, row);
        row = std::min(row, m_rows - 1);
    }
}

std::size_t ShapedLine::listed_piece_at(int row, double x) const {
    const auto& list = m_pieces->list;
    const auto at = m_pieces->options.wrap_width
                        ? std::upper_bound(list.begin(), list.end(), row,
                                           [](int r, const Pieces::Piece& piece) { return r < piece.row; })
                        : std::upper_bound(list.begin(), list.end(), x,
                                           [](double v, const Pieces::Piece& piece) { return v < piece.x; });
    return at == list.begin() ? 0 : std::size_t(at - list.begin()) - 1;
}

std::size_t ShapedLine::pieces() const { return m_pieces ? m_pieces->list.size() : 0; }

std::size_t ShapedLine::piece_shapings() const { return m_pieces ? m_pieces->shapings : 0; }

int ShapedLine::utf16_of(std::size_t byte) const { return m_utf16[std::min(byte, m_text.size())]; }

std::size_t ShapedLine::byte_of(int utf16) const {
    const auto at = std::lower_bound(m_utf16.begin(), m_utf16.end(), utf16);
    if (at == m_utf16.end()) return m_text.size();
    // The first byte of the character that starts at this place.
    std::size_t byte = std::size_t(at - m_utf16.begin());
    while (byte > 0 && m_utf16[byte - 1] == m_utf16[byte]) --byte;
    return byte;
}

int ShapedLine::visual_row_of(std::size_t byte) const {
    if (m_pieces) {
        if (!m_pieces->options.wrap_width) return 0;
        const std::size_t i = piece_of(byte);
        const Pieces::Piece& p = m_pieces->list[i];
        return p.row + piece(i).visual_row_of(std::min(byte, m_text.size()) - p.begin);
    }
    if (m_plain) return 0;
    const QTextLine line = m_layout->lineForTextPosition(utf16_of(byte));
    return line.isValid() ? line.lineNumber() : std::max(0, m_layout->lineCount() - 1);
}

QPointF ShapedLine::caret_point(std::size_t byte) const {
    if (m_pieces) {
        const std::size_t i = piece_of(byte);
        const Pieces::Piece& p = m_pieces->list[i];
        const QPointF local = piece(i).caret_point(std::min(byte, m_text.size()) - p.begin);
        return {p.x + local.x(), p.row + local.y()};
    }
    if (m_plain) return {m_plain->x[std::min(byte, m_text.size())], 0};
    const int u = utf16_of(byte);
    QTextLine line = m_layout->lineForTextPosition(u);
    if (!line.isValid()) {
        if (m_layout->lineCount() == 0) return {0, 0};
        line = m_layout->lineAt(m_layout->lineCount() - 1);
    }
    return {line.cursorToX(u), double(line.lineNumber())};
}

std::size_t ShapedLine::byte_at_row(int row, double x) const {
    if (m_pieces) {
        row = std::clamp(row, 0, m_rows - 1);
        const std::size_t i = piece_at(row, x);
        const Pieces::Piece& p = m_pieces->list[i];
        std::size_t byte = p.begin + piece(i).byte_at_row(row - p.row, x - p.x);
        // A wrapped row ends where the next begins: stay on this row.
        if (m_pieces->options.wrap_width && i + 1 < m_pieces->list.size() && byte >= p.end && p.end > p.begin) {
            byte = p.end - 1;
            while (byte > p.begin && (static_cast<unsigned char>(m_text[byte]) & 0xC0) == 0x80) --byte;
        }
        return byte;
    }
    if (m_plain) {
        const auto& xs = m_plain->x;
        const auto at = std::lower_bound(xs.begin(), xs.end(), x);
        if (at == xs.end()) return m_text.size();
        const std::size_t i = std::size_t(at - xs.begin());
        return i > 0 && x - xs[i - 1] < xs[i] - x ? i - 1 : i;
    }
    if (m_layout->lineCount() == 0) return 0;
    const QTextLine line = m_layout->lineAt(std::clamp(row, 0, m_layout->lineCount() - 1));
    int u = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    // A wrapped row ends where the next begins: stay on this row.
    if (line.lineNumber() + 1 < m_layout->lineCount() && u >= line.textStart() + line.textLength() && u > 0)
        u = line.textStart() + line.textLength() - 1;
    return byte_of(u);
}

std::size_t ShapedLine::byte_at(QPointF point) const {
    const int row = int(std::floor(point.y() / std::max(1.0f, m_line_height)));
    return byte_at_row(row, point.x());
}

std::pair<std::size_t, std::size_t> ShapedLine::row_span(int row) const {
    if (m_pieces) {
        if (!m_pieces->options.wrap_width) return {0, m_text.size()};
        row = std::clamp(row, 0, m_rows - 1);
        const std::size_t i = piece_at(row, 0);
        const Pieces::Piece& p = m_pieces->list[i];
        const auto [from, to] = piece(i).row_span(row - p.row);
        return {p.begin + from, p.begin + to};
    }
    if (m_plain) return {0, m_text.size()};
    if (m_layout->lineCount() == 0) return {0, m_text.size()};
    const QTextLine line = m_layout->lineAt(std::clamp(row, 0, m_layout->lineCount() - 1));
    return {byte_of(line.textStart()), byte_of(line.textStart() + line.textLength())};
}

double ShapedLine::row_width(int row) const {
    if (m_pieces) {
        if (!m_pieces->options.wrap_width) return m_width;
        // Each row is a piece, measured as it was broken.
        return m_pieces->list[piece_at(std::clamp(row, 0, m_rows - 1), 0)].width;
    }
    if (m_plain || m_layout->lineCount() == 0) return m_width;
    return m_layout->lineAt(std::clamp(row, 0, m_layout->lineCount() - 1)).naturalTextWidth();
}

std::vector<ShapedLine::Span> ShapedLine::spans(std::size_t from, std::size_t to) const {
    std::vector<Span> out;
    if (m_pieces) {
        from = std::min(from, m_text.size());
        to = std::min(to, m_text.size());
        if (from > to) return out;
        const bool wrap = m_pieces->options.wrap_width.has_value();
        auto add = [&](Span span) {
            // The spans of neighbouring pieces on one row join.
            if (!out.empty() && out.back().row == span.row && std::abs(out.back().x1 - span.x0) < 0.5)
                out.back().x1 = span.x1;
            else
                out.push_back(span);
        };
        for (std::size_t i = piece_of(from); i < m_pieces->list.size(); ++i) {
            const Pieces::Piece& p = m_pieces->list[i];
            if (p.begin > to || (p.begin == to && from != to)) break;
            const std::size_t a = std::max(from, p.begin);
            const std::size_t b = std::min(to, p.end);
            if (a > b || (a == b && from != to)) continue;
            if (a == p.begin && b == p.end && a < b) {
                // A whole piece covers what it measured, unshaped; a
                // stretch not broken yet its rows' width each.
                for (int r = 0; r < (wrap ? p.rows : 1); ++r) add({wrap ? p.row + r : 0, p.x, p.x + p.width});
                continue;
            }
            if (wrap && p.estimated) {
                break_unbroken(i, b, any_row);
                --i;
                continue;
            }
            for (const Span& s : piece(i).spans(a - p.begin, b - p.begin)) add({p.row + s.row, p.x + s.x0, p.x + s.x1});
        }
        return out;
    }
    if (m_plain) {
        const std::size_t a = std::min(from, m_text.size());
        const std::size_t b = std::min(to, m_text.size());
        if (a <= b) out.push_back({0, m_plain->x[a], m_plain->x[b]});
        return out;
    }
    const int uf = utf16_of(from);
    const int ut = utf16_of(to);
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const int ls = line.textStart();
        const int le = ls + line.textLength();
        const int a = std::max(uf, ls);
        const int b = std::min(ut, le);
        if (a > b || (a == b && uf != ut)) continue;
        out.push_back({i, line.cursorToX(a), line.cursorToX(b)});
    }
    return out;
}

void ShapedLine::paint(QPainter& painter, QPointF origin) const {
    if (m_pieces) {
        // Only the pieces inside the painter's clip, or its device.
        QRectF shown = painter.hasClipping() ? painter.clipBoundingRect()
                                             : painter.worldTransform().inverted().mapRect(
                                                   QRectF(0, 0, painter.device()->width(), painter.device()->height()));
        shown.translate(-origin);
        const bool wrap = m_pieces->options.wrap_width.has_value();
        const double lh = std::max(1.0f, m_line_height);
        const int top = std::max(0, int(std::floor(shown.top() / lh)));
        const int bottom = std::max(top, int(std::floor(shown.bottom() / lh)));
        const std::size_t first = piece_at(top, shown.left());
        for (std::size_t i = first; i < m_pieces->list.size(); ++i) {
            if (wrap ? m_pieces->list[i].row * lh > shown.bottom() : m_pieces->list[i].x > shown.right()) break;
            if (wrap && m_pieces->list[i].estimated) break_unbroken(i, any_byte, bottom);
            const Pieces::Piece& p = m_pieces->list[i];
            piece(i).paint(painter, origin + QPointF(p.x, p.row * lh));
        }
        return;
    }
    if (!m_plain) {
        m_layout->draw(&painter, origin);
        return;
    }
    if (m_plain->glyphs.isEmpty()) return;
    const QPen pen = painter.pen();
    const auto& colours = m_plain->colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (m_plain->runs[i].isEmpty()) continue;
        painter.setPen(colours[i].second.isValid() ? QPen(colours[i].second) : pen);
        painter.drawGlyphRun(origin, m_plain->runs[i]);
    }
    painter.setPen(pen);
}

void LineLayouts::set_font(const Font& font) {
    if (font == m_font) return;
    m_font = font;
    m_raw = QRawFont::fromFont(font.font);
    m_lines.clear();
    m_numbers.clear();
    m_before_edit.clear();
}

const ShapedLine& LineLayouts::number(std::size_t line) {
    auto& slot = m_numbers[line];
    if (!slot)
        slot = std::make_unique<ShapedLine>(std::to_string(line + 1), std::vector<kit::StyledRun>{}, m_font.font, m_raw,
                                            m_font.tab_width, std::nullopt, m_font.line_height, m_font.rem_size);
    return *slot;
}

bool LineLayouts::same_runs(const std::vector<kit::StyledRun>& a, const std::vector<kit::StyledRun>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.start == y.start && x.end == y.end && x.style == y.style;
           });
}

const ShapedLine& LineLayouts::line(std::size_t row, std::string text, std::vector<kit::StyledRun> runs) {
    auto& slot = m_lines[row];
    if (!slot || slot->text() != text || !same_runs(slot->runs(), runs)) {
        std::unique_ptr<ShapedLine> before;
        if (const auto found = m_before_edit.find(row); found != m_before_edit.end()) {
            before = std::move(found->second.line);
            m_before_edit.erase(found);
        }
        const ShapedLine* basis = slot && slot->pieces() > 0 ? slot.get() : before.get();
        slot = std::make_unique<ShapedLine>(std::move(text), std::move(runs), m_font.font, m_raw, m_font.tab_width,
                                            m_font.wrap_width, m_font.line_height, m_font.rem_size, basis);
        ++m_shapings;
    }
    return *slot;
}

bool LineLayouts::holds_bytes(const Rope& text, std::size_t begin, std::size_t end, std::string_view bytes) {
    if (end - begin != bytes.size()) return false;
    bool same = true;
    text.for_each_chunk(begin, end, [&](Chunk chunk) {
        same = std::memcmp(chunk.text.data(), bytes.data() + (chunk.start - begin), chunk.text.size()) == 0;
        return same;
    });
    return same;
}

const ShapedLine& LineLayouts::line(std::size_t row, const Rope& text, std::size_t begin, std::size_t end,
                                    std::vector<kit::StyledRun> runs) {
    if (const ShapedLine* kept = this->kept(row);
        kept && same_runs(kept->runs(), runs) && holds_bytes(text, begin, end, kept->text()))
        return *kept;
    // The text before the edits, with what they changed put in, when the
    // edits said where they went; else (or should the result differ from
    // the text) the line is read out of the text.
    const std::size_t size = end - begin;
    const auto found = m_before_edit.find(row);
    if (found == m_before_edit.end() || !found->second.line || !found->second.shared ||
        found->second.shared->previous_size != found->second.line->text().size() ||
        found->second.shared->start + found->second.shared->end > std::min(size, found->second.shared->previous_size))
        return line(row, text.slice(begin, end), std::move(runs));
    BeforeEdit before = std::move(found->second);
    m_before_edit.erase(found);
    const ShapedLine::Shared shared = *before.shared;
    std::string patched = std::move(before.line->m_text);
    patched.replace(shared.start, patched.size() - shared.start - shared.end,
                    text.slice(begin + shared.start, end - shared.end));
    if (!holds_bytes(text, begin, end, patched)) return line(row, text.slice(begin, end), std::move(runs));
    auto& slot = m_lines[row];
    slot =
        std::make_unique<ShapedLine>(std::move(patched), std::move(runs), m_font.font, m_raw, m_font.tab_width,
                                     m_font.wrap_width, m_font.line_height, m_font.rem_size, before.line.get(), shared);
    ++m_shapings;
    return *slot;
}

const ShapedLine* LineLayouts::kept(std::size_t row) const {
    const auto found = m_lines.find(row);
    return found == m_lines.end() ? nullptr : found->second.get();
}

void LineLayouts::edited(std::size_t first, std::size_t old_end, std::size_t new_end, std::optional<InRow> in_row) {
    // A long line the edit changed lends its pieces and its text to its
    // next shaping from the first row the edit touched, where its start
    // still is. While each edit stays inside the row and says where, the
    // bytes the row still shares with that text at its ends are known.
    BeforeEdit lent;
    if (const auto found = m_lines.find(first);
        found != m_lines.end() && found->second && found->second->pieces() > 0) {
        // Nothing is changed yet: all of it is shared, from either end.
        const std::size_t size = found->second->text().size();
        lent = {std::move(found->second), ShapedLine::Shared{size, size, size}, size};
    } else if (const auto kept = m_before_edit.find(first); kept != m_before_edit.end()) {
        lent = std::move(kept->second);
    }
    if (lent.line) {
        if (in_row && old_end == first + 1 && new_end == first + 1 && lent.shared && in_row->old_to <= lent.size &&
            in_row->from <= in_row->old_to) {
            ShapedLine::Shared& shared = *lent.shared;
            shared.start = std::min(shared.start, in_row->from);
            shared.end = std::min(shared.end, lent.size - in_row->old_to);
            lent.size = lent.size - (in_row->old_to - in_row->from) + (in_row->new_to - in_row->from);
        } else {
            lent.shared.reset();
        }
    }
    const auto move = [&](auto& lines) {
        std::remove_reference_t<decltype(lines)> moved;
        moved.reserve(lines.size());
        for (auto& [row, line] : lines) {
            if (row < first) {
                moved.emplace(row, std::move(line));
            } else if (row >= old_end) {
                moved.emplace(row - old_end + new_end, std::move(line));
            }
        }
        lines = std::move(moved);
    };
    move(m_lines);
    move(m_before_edit);
    if (lent.line) m_before_edit[first] = std::move(lent);
}

void LineLayouts::keep_only(std::size_t first, std::size_t end) {
    std::erase_if(m_lines, [&](const auto& entry) { return entry.first < first || entry.first >= end; });
    std::erase_if(m_before_edit, [&](const auto& entry) { return entry.first < first || entry.first >= end; });
    std::erase_if(m_numbers, [&](const auto& entry) { return entry.first < first || entry.first >= end; });
}

}  // namespace editor
