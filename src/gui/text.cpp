#include "gui/text.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_map>

#include <QFontMetricsF>
#include <QPainter>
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
    for (auto& c : t) {
        if (c == u'\n') c = QChar::LineSeparator;
        if (c == u'\r') c = u' ';
    }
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

}  // namespace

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

ShapedText::ShapedText(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                       std::optional<float> wrap_width, float rem_size)
    : m_style(style) {
    const bool wraps = style.white_space == WhiteSpace::Normal && wrap_width.has_value();
    m_wraps = wraps;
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
        QTextOption option;
        option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        option.setAlignment(style.align == TextAlign::Center  ? Qt::AlignHCenter
                            : style.align == TextAlign::Right ? Qt::AlignRight
                                                              : Qt::AlignLeft);
        m_layout.setTextOption(option);
        QList<QTextLayout::FormatRange> clipped;
        for (auto fr : formats) {
            if (fr.start >= shown.size()) continue;
            fr.length = std::min(fr.length, int(shown.size()) - fr.start);
            clipped.push_back(fr);
        }
        m_layout.setFormats(clipped);
        layout_lines(wrap_width.value_or(unbounded));
    };
    setup(text);

    if (!style.ellipsis || !wrap_width) return;
    const float width = *wrap_width;
    QFontMetricsF metrics(font);
    if (!wraps) {
        // Half a pixel over is drawn whole: a cut there would not be seen,
        // and a label that says it is cut offers its whole text.
        if (m_size.width() > width + 0.5) {
            QString cut = metrics.elidedText(text, Qt::ElideRight, width);
            setup(cut);
            m_elided = true;
        }
        return;
    }
    const int clamp = style.line_clamp;
    if (clamp > 0 && m_layout.lineCount() > clamp) {
        QTextLine last = m_layout.lineAt(clamp - 1);
        QString head = text.left(last.textStart());
        QString rest = text.mid(last.textStart());
        rest.replace(u'\n', u' ');
        QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
        setup(head + cut);
        m_elided = true;
    }
}

void ShapedText::layout_lines(float width) {
    const float line_height = m_style.line_height;
    float y = 0;
    float widest = 0;
    m_layout.beginLayout();
    int count = 0;
    for (;;) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Half-leading above and below, as in CSS line boxes.
        float natural = float(line.height());
        line.setPosition(QPointF(0, y + (line_height - natural) / 2));
        y += line_height;
        widest = std::max(widest, float(line.naturalTextWidth()));
        ++count;
    }
    m_layout.endLayout();
    m_wrapped = count > 1 + int(m_shown.count(u'\n'));
    if (count == 0) y = line_height;
    float shown_width = width < unbounded / 2 && m_wraps ? std::min(width, std::ceil(widest)) : std::ceil(widest);
    if (m_style.align != TextAlign::Left && width < unbounded / 2) shown_width = width;
    m_size = QSizeF(shown_width, y);
}

int ShapedText::offset_at(QPointF point) const {
    const int lines = m_layout.lineCount();
    if (lines == 0) return 0;
    int index = std::clamp(int(point.y() / m_style.line_height), 0, lines - 1);
    QTextLine line = m_layout.lineAt(index);
    return line.xToCursor(point.x());
}

QRectF ShapedText::caret_rect(int offset) const {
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
    }

private:
    std::string& m_out;
};

}  // namespace

std::string TextSystem::text_key(const QString& text, const std::vector<ShapedRun>& runs,
                                 const ResolvedTextStyle& style, float rem_size) const {
    std::string key;
    key.reserve(64 + std::size_t(text.size()) * 2);
    KeyWriter k(key);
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
    key.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * 2);
    return key;
}

std::shared_ptr<const ShapedText> TextSystem::shape(const QString& text, const std::vector<ShapedRun>& runs,
                                                    const ResolvedTextStyle& style, std::optional<float> wrap_width,
                                                    float rem_size) {
    return shape_keyed(text_key(text, runs, style, rem_size), text, runs, style, wrap_width, rem_size);
}

std::shared_ptr<const ShapedText> TextSystem::make_shaped(const QString& text, const std::vector<ShapedRun>& runs,
                                                          const ResolvedTextStyle& style,
                                                          std::optional<float> wrap_width, float rem_size) {
    ++m_shapings;
    return std::make_shared<ShapedText>(text, runs, style, wrap_width, rem_size);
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
    auto it = m_cache.find(key);
    if (it == m_cache.end()) it = m_cache.emplace(key, Entry{}).first;
    Entry& entry = it->second;
    entry.used = true;
    if (entry.shaped) return entry.shaped;
    // A layout asks a text for its whole width before it gives it a width
    // of its own; where the text fits, that first shaping is the answer.
    if (wrap_width && same_at_widths_it_fits(style)) {
        key.assign(text_key);
        KeyWriter(key).put(std::optional<float>());
        auto whole = m_cache.find(key);
        if (whole != m_cache.end() && whole->second.shaped && fits_whole(*whole->second.shaped, style, *wrap_width)) {
            whole->second.used = true;
            entry.shaped = whole->second.shaped;
            return entry.shaped;
        }
    }
    std::shared_ptr<const ShapedText> shaped = make_shaped(text, runs, style, wrap_width, rem_size);
    entry.shaped = shaped;
    // Nor is a text that fitted its width any different on its whole line.
    if (wrap_width && same_at_widths_it_fits(style) && !shaped->is_wrapped() && !shaped->is_elided()) {
        key.assign(text_key);
        KeyWriter(key).put(std::optional<float>());
        Entry& whole = m_cache[key];
        whole.used = true;
        if (!whole.shaped) whole.shaped = shaped;
    }
    return shaped;
}

namespace {

// Broken at no width, a text puts each stretch between two places a line
// may break on a line of its own; packed greedily again into lines of the
// widest, they give the text's least width and its height there, as
// breaking it at that width would, for one shaping rather than two.
QSizeF narrowest_size(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                      float rem_size) {
    QTextLayout layout(layout_text(text), font_for(style));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setFormats(format_ranges(runs, rem_size, style.size));
    struct Stretch {
        bool opens_paragraph;
        float width;    // trailing spaces left out
        float advance;  // with them
    };
    std::vector<Stretch> stretches;
    float widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(0);
        const int start = line.textStart();
        const bool opens = start == 0 || text.at(start - 1) == u'\n';
        stretches.push_back({opens, float(line.naturalTextWidth()), float(line.horizontalAdvance())});
        widest = std::max(widest, float(line.naturalTextWidth()));
    }
    layout.endLayout();
    widest = std::ceil(widest);
    int lines = 0;
    float used = 0;
    for (const Stretch& s : stretches) {
        if (s.opens_paragraph || used + s.width > widest + 0.01f) {
            ++lines;
            used = s.advance;
        } else {
            used += s.advance;
        }
    }
    return {widest, float(std::max(1, lines)) * style.line_height};
}

}  // namespace

QSizeF TextSystem::min_content_size(const QString& text, const std::vector<ShapedRun>& runs,
                                    const ResolvedTextStyle& style, float rem_size) {
    std::string key = text_key(text, runs, style, rem_size);
    key += "min";
    auto& entry = m_cache[key];
    entry.used = true;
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
            entry.min_size = narrowest_size(text, runs, style, rem_size);
        }
    }
    return *entry.min_size;
}

void TextSystem::end_frame() {
    // A text whose element was taken over from the frame before is not asked
    // for again, its leaf keeping what it measured; a shaping a leaf or an
    // element still holds stays, so that the next render of its view finds
    // it. Entries of one text at two widths may share a shaping, which does
    // not count as being held.
    ++m_frame;
    std::unordered_map<const ShapedText*, long> in_cache;
    for (const auto& [key, entry] : m_cache)
        if (entry.shaped && entry.shaped.use_count() > 1) ++in_cache[entry.shaped.get()];
    const auto held = [&](const Entry& entry) {
        if (!entry.shaped || entry.shaped.use_count() == 1) return false;
        return entry.shaped.use_count() > in_cache[entry.shaped.get()];
    };
    const auto weight = [](const Entry& entry) {
        return std::size_t(16) + (entry.shaped ? std::size_t(entry.shaped->shown_text().size()) : 0);
    };
    m_idle.clear();
    std::size_t idle_weight = 0;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->second.used || held(it->second)) {
            it->second.used = false;
            it->second.frame = m_frame;
        } else {
            m_idle.push_back(it);
            idle_weight += weight(it->second);
        }
    }
    if (idle_weight <= idle_budget) return;
    // The texts drawn longest ago go first.
    std::sort(m_idle.begin(), m_idle.end(),
              [](const auto& a, const auto& b) { return a->second.frame > b->second.frame; });
    std::size_t kept = 0;
    for (const auto& it : m_idle) {
        kept += weight(it->second);
        if (kept > idle_budget) m_cache.erase(it);
    }
    m_idle.clear();
}

}  // namespace gui
