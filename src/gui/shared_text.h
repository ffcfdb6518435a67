#pragma once

// The text an input shows, held once for all the widths it is laid out at
// (a composer is measured at several in a frame). Each paragraph (line) is
// held as blocks of a few kilobytes of UTF-8, each with its count of UTF-16
// units; Qt's UTF-16 is made only for the windows a layout reads, never for
// the whole text. A version never changes once made, so every layout reads
// the same one and another thread may read it too (the typed-text keeper
// writes one); the next version is made from the last, sharing every block
// an edit did not touch, so a key typed into a paragraph of megabytes makes
// a block or two and copies nothing else.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace gui {

class ParagraphMaker;
struct ValueChange;

class SharedText {
public:
    struct Block {
        std::string bytes;
        int units = 0;
    };

    class Paragraph {
    public:
        int units() const { return m_first_unit.back(); }
        std::size_t bytes() const { return m_first_byte.back(); }
        Qt::LayoutDirection direction() const { return m_direction; }
        // The UTF-16 units [start, start + length), made from the blocks
        // that hold them.
        QString utf16(int start, int length) const;
        QString utf16() const { return utf16(0, units()); }
        void append_utf8(std::string& out) const;
        // Between byte offsets and UTF-16 units in the paragraph, reading
        // one block: as utf16_position and utf8_offset over its bytes.
        int unit_of(std::size_t byte) const;
        std::size_t byte_of(int unit) const;
        // Where a piece of the paragraph that starts at `start` ends, about
        // `room` units on, as piece_end finds it in the paragraph's text.
        int piece_end(int start, int room) const;
        std::size_t block_count() const { return m_blocks.size(); }
        const std::shared_ptr<const Block>& block(std::size_t index) const { return m_blocks[index]; }

    private:
        friend class SharedText;
        friend class ParagraphMaker;
        friend int common_start(const Paragraph&, const Paragraph&);
        friend int common_end(const Paragraph&, const Paragraph&);
        std::size_t block_of_byte(std::size_t byte) const;
        std::vector<std::shared_ptr<const Block>> m_blocks;
        // Per block, and one more at the end: its first byte and unit.
        std::vector<std::size_t> m_first_byte{0};
        std::vector<int> m_first_unit{0};
        // A long paragraph's direction, which a window that does not start
        // it keeps.
        Qt::LayoutDirection m_direction = Qt::LeftToRight;
    };

    // `before`, the version shown until now, lends what did not change;
    // `change`, what changed since it where the caller knows (the input's
    // model does), spares comparing the two.
    static std::shared_ptr<const SharedText> make(std::string_view text, const SharedText* before = nullptr,
                                                  const ValueChange* change = nullptr);

    // The whole text's bytes, a copy made where it is wanted (the keeper's
    // thread), and their count.
    std::string utf8() const;
    std::size_t size() const { return m_size; }
    std::size_t paragraph_count() const { return m_paragraphs.size(); }
    const std::shared_ptr<const Paragraph>& paragraph(std::size_t index) const { return m_paragraphs[index]; }
    // Where a paragraph's bytes start.
    std::size_t first_byte(std::size_t index) const { return m_first_byte[index]; }

private:
    std::vector<std::shared_ptr<const Paragraph>> m_paragraphs;
    std::vector<std::size_t> m_first_byte;
    std::size_t m_size = 0;
};

// How many UTF-16 units two paragraphs share at the start and at the end,
// each at most the shorter one's; the blocks both hold are not read.
int common_start(const SharedText::Paragraph& a, const SharedText::Paragraph& b);
int common_end(const SharedText::Paragraph& a, const SharedText::Paragraph& b);

}  // namespace gui
