#pragma once

// The text an input shows, held once for all the widths it is laid out at
// (a composer is measured at several in a frame): its UTF-8 bytes and each
// paragraph (line) turned to UTF-16, with places every few kilobytes. A
// version never changes once made, so every layout reads the same one
// without a copy; the next version is made from the last, keeping the
// paragraphs an edit did not touch and turning again only the bytes that
// changed, so a key typed into a paragraph of megabytes converts the key.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

namespace gui {

class SharedText {
public:
    struct Paragraph {
        QString text;
        // {byte, UTF-16 unit} within the paragraph every few kilobytes of a
        // long one, so that turning an offset from one to the other reads
        // kilobytes.
        std::vector<std::pair<std::size_t, int>> marks;
        // A long paragraph's direction, which a window that does not start
        // it keeps.
        Qt::LayoutDirection direction = Qt::LeftToRight;
        // Its own number, and the paragraph an edit made it from with how
        // many UTF-16 units at the start the two share: a layout of that
        // one keeps what lies before the edit without comparing them.
        std::uint64_t serial = 0;
        std::uint64_t made_from = 0;
        int same_start = 0;
    };

    // `before`, the version shown until now, lends what did not change.
    static std::shared_ptr<const SharedText> make(std::string_view text, const SharedText* before = nullptr);

    const std::string& utf8() const { return m_utf8; }
    std::size_t paragraph_count() const { return m_paragraphs.size(); }
    const std::shared_ptr<const Paragraph>& paragraph(std::size_t index) const { return m_paragraphs[index]; }
    // Where a paragraph's bytes start, and the bytes themselves.
    std::size_t first_byte(std::size_t index) const { return m_first_byte[index]; }
    std::string_view source(std::size_t index) const;

private:
    std::string m_utf8;
    std::vector<std::shared_ptr<const Paragraph>> m_paragraphs;
    std::vector<std::size_t> m_first_byte;
};

// The UTF-16 units of a paragraph before a byte offset in it, and the byte
// offset of a unit, read from the nearest mark.
int utf16_in_paragraph(const SharedText::Paragraph& paragraph, std::string_view source, std::size_t byte_offset);
std::size_t byte_in_paragraph(const SharedText::Paragraph& paragraph, std::string_view source, int unit);

}  // namespace gui
