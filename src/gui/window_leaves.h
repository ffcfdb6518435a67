#pragma once

// What the leaves of a frame measure (texts, icons and pictures, text
// inputs), for the window's mounting and for the subtrees it takes over.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QSizeF>
#include <QString>

#include "gui/element.h"
#include "gui/images.h"
#include "gui/input.h"
#include "gui/layout.h"
#include "gui/text.h"

namespace gui::leaves {

// The least sizes of the texts on screen, by their text keys. The text
// cache lets go of what a frame did not ask for, and a frame that takes a
// view over asks for nothing; so the leaves keep theirs here, and the next
// render of the view finds them rather than shaping every text again (the
// last frame's leaves live while the next is mounted).
//
// Only the leaves hold a size: what none holds is gone at once, text and
// all, and its entry is found gone at a frame's end. A frame's end looks at
// a few entries, oldest looked at first, and as many more as the frame
// asked for, so what it costs follows the frame rather than every text
// ever measured.
class LeastSizes {
public:
    template <class Make>
    std::shared_ptr<const QSizeF> get(const std::string& key, const QString& text, Make&& make) {
        ++m_asked;
        auto [it, inserted] = m_sizes.try_emplace(key);
        if (inserted) m_due.push_back(&*it);
        std::shared_ptr<const Least> least = it->second.lock();
        // A text's key holds its hash or samples of it, which another may share.
        if (!least || least->text != text) {
            least = std::make_shared<const Least>(Least{text, make()});
            it->second = least;
        }
        return {least, least->size.get()};
    }
    void end_frame() {
        for (std::size_t looks = 8 + std::exchange(m_asked, 0); looks > 0 && !m_due.empty(); --looks) {
            ++m_looked;
            Node* node = m_due.front();
            m_due.pop_front();
            if (node->second.expired())
                // By its place: the key is the node's own, gone with it.
                m_sizes.erase(m_sizes.find(node->first));
            else
                m_due.push_back(node);
        }
    }
    std::size_t kept() const { return m_sizes.size(); }
    // How many entries the frames' ends looked at, for tests of what one costs.
    std::uint64_t looked_at() const { return m_looked; }

private:
    struct Least {
        QString text;
        std::shared_ptr<const QSizeF> size;
    };
    using Node = std::pair<const std::string, std::weak_ptr<const Least>>;
    std::unordered_map<std::string, std::weak_ptr<const Least>> m_sizes;
    // Every entry once, the next to look at first.
    std::deque<Node*> m_due;
    std::size_t m_asked = 0;
    std::uint64_t m_looked = 0;
};

// A text element's text and its runs, read once: the runs make up the
// text, and one run after another in the same style is one run.
struct LeafText {
    QString text;
    std::vector<ShapedRun> runs;
};

inline LeafText leaf_text(const ElementNode& n) {
    if (n.runs.empty()) return {QString::fromStdString(n.text), {}};
    LeafText out;
    std::size_t bytes = 0;
    for (const auto& r : n.runs) bytes += r.text.size();
    out.text.reserve(qsizetype(bytes));
    for (const auto& r : n.runs) {
        const int offset = int(out.text.size());
        out.text += QString::fromStdString(r.text);
        const int length = int(out.text.size()) - offset;
        if (length == 0) continue;
        if (!out.runs.empty()) {
            ShapedRun& last = out.runs.back();
            if (last.start + last.length == offset && last.style == r.style && last.background == r.background) {
                last.length += length;
                continue;
            }
        }
        out.runs.push_back(ShapedRun{offset, length, r.style, r.background});
    }
    return out;
}

// What a text element measures: its shaped text, wrapped to the width it is
// given. A text that may be cut (an ellipsis or a line clamp) can become as
// narrow as its parent makes it.
class TextLeaf final : public LeafMeasure {
public:
    TextLeaf(TextSystem& system, LeastSizes& least, LeafText text, ResolvedTextStyle style, float rem)
        : m_system(system),
          m_least(least),
          m_text(std::move(text.text)),
          m_runs(std::move(text.runs)),
          m_style(std::move(style)),
          m_rem(rem),
          m_one_line(m_style.white_space == WhiteSpace::NoWrap && !m_text.contains(u'\n') &&
                     !m_text.contains(QChar::LineSeparator) && !m_text.contains(QChar::ParagraphSeparator)) {}

    QSizeF measure(std::optional<float> known_w, std::optional<float>, AvailableSpace aw, AvailableSpace) override {
        // A text on one line is one line high at any width it is given: a
        // pass that tries a width (a row measured at its least width gives a
        // cut title none) needs no text laid out and cut at it.
        if (known_w && m_one_line) return {*known_w, m_style.line_height};
        std::optional<float> width = known_w;
        if (!width) {
            if (aw.kind == AvailableSpace::Kind::MinContent) {
                if (m_style.ellipsis) return {0, m_style.line_height};
                if (!m_min_size) {
                    if (m_key.empty()) m_key = m_system.text_key(m_text, m_runs, m_style, m_rem);
                    m_min_size =
                        m_least.get(m_key, m_text, [&] { return m_system.least_size(m_text, m_runs, m_style, m_rem); });
                }
                return *m_min_size;
            } else if (aw.is_definite()) {
                width = aw.value;
            }
        }
        QSizeF size = shaped(width)->size();
        if (known_w) size.setWidth(*known_w);
        return size;
    }
    bool reads_height_room() const override { return false; }
    bool width_follows_height() const override { return false; }
    bool height_follows_width() const override { return !m_one_line; }
    std::shared_ptr<const ShapedText> shaped_at(float width) { return shaped(width); }
    // For a text whose shapings went stale: the next size asks anew.
    void forget_shapes() { m_recent.clear(); }

private:
    // The engine asks a text for its size a few times a frame, mostly at
    // the same widths; the last ones are kept here, so that the text is
    // keyed once and looked up in the window's cache once per width.
    std::shared_ptr<const ShapedText> shaped(std::optional<float> width) {
        for (const auto& [w, s] : m_recent)
            if (w == width) return s;
        if (m_key.empty()) m_key = m_system.text_key(m_text, m_runs, m_style, m_rem);
        auto s = m_system.shape_keyed(m_key, m_text, m_runs, m_style, width, m_rem);
        if (m_recent.size() >= 3) m_recent.erase(m_recent.begin());
        m_recent.emplace_back(width, s);
        return s;
    }

    TextSystem& m_system;
    LeastSizes& m_least;
    QString m_text;
    std::vector<ShapedRun> m_runs;
    ResolvedTextStyle m_style;
    float m_rem;
    bool m_one_line;
    std::string m_key;
    std::shared_ptr<const QSizeF> m_min_size;
    std::vector<std::pair<std::optional<float>, std::shared_ptr<const ShapedText>>> m_recent;
};

// Icons and pictures without a size of their own take this one.
class FixedLeaf final : public LeafMeasure {
public:
    explicit FixedLeaf(QSizeF size) : m_size(size) {}
    QSizeF size() const { return m_size; }
    bool reads_height_room() const override { return false; }
    QSizeF measure(std::optional<float> kw, std::optional<float> kh, AvailableSpace, AvailableSpace) override {
        if (kw && !kh && m_size.width() > 0) return {*kw, *kw * m_size.height() / m_size.width()};
        if (kh && !kw && m_size.height() > 0) return {*kh * m_size.width() / m_size.height(), *kh};
        return {kw.value_or(float(m_size.width())), kh.value_or(float(m_size.height()))};
    }

private:
    QSizeF m_size;
};

// A text input is as tall as its visible rows, which its lines decide
// between the input's minimum and maximum.
class InputLeaf final : public LeafMeasure {
public:
    InputLeaf(TextInputRender& input, ResolvedTextStyle style, float rem)
        : m_input(input), m_style(std::move(style)), m_rem(rem) {
        if (input.options.mode == InputMode::SingleLine) m_style.white_space = WhiteSpace::NoWrap;
        m_style.ellipsis = false;
        m_style.line_clamp = 0;
    }
    QSizeF measure(std::optional<float> known_w, std::optional<float>, AvailableSpace aw, AvailableSpace) override {
        std::optional<float> width = known_w;
        if (!width && aw.is_definite()) width = aw.value;
        if (!width && aw.kind == AvailableSpace::Kind::MinContent) {
            // An input may become as narrow as its parent makes it; shaping
            // a long text at no width to learn that would cost the most.
            const VisibleRows rows = visible_rows(m_input.options.rows, 1);
            return {0.0f, float(rows.rows) * m_style.line_height};
        }
        auto shaped = shape(width);
        const VisibleRows rows = visible_rows(m_input.options.rows, std::size_t(std::max(1, shaped->line_count())));
        return {known_w.value_or(float(shaped->size().width())), float(rows.rows) * m_style.line_height};
    }
    bool reads_height_room() const override { return false; }
    bool width_follows_height() const override { return false; }
    std::shared_ptr<const ParagraphLayout> shape(std::optional<float> width) const {
        return m_input.layout_at(m_style, width, m_rem);
    }

private:
    TextInputRender& m_input;
    ResolvedTextStyle m_style;
    float m_rem;
};

inline QSizeF natural_size(const ElementNode& n, ImageCache& images) {
    QSizeF natural = n.image.isNull() ? QSizeF(0, 0) : QSizeF(n.image.size()) / n.image.devicePixelRatio();
    // A picture from a file has its own size once it has been read.
    if (n.image.isNull() && !n.source.isEmpty())
        if (auto size = images.natural_size(n.source)) natural = QSizeF(*size);
    return natural;
}

}  // namespace gui::leaves
