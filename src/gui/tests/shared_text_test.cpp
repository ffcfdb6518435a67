#include <gtest/gtest.h>

#include <string>

#include "gui/shared_text.h"
#include "gui/text_input/utf16.h"

namespace gui {
namespace {

// Each paragraph as a version made from nothing would hold it: its UTF-16
// text, where it starts, and marks that are true places of it.
void expect_holds(const SharedText& shared, std::string_view text) {
    const auto fresh = SharedText::make(text);
    ASSERT_EQ(shared.utf8(), text);
    ASSERT_EQ(shared.paragraph_count(), fresh->paragraph_count());
    for (std::size_t i = 0; i < shared.paragraph_count(); ++i) {
        SCOPED_TRACE(i);
        const SharedText::Paragraph& p = *shared.paragraph(i);
        const std::string_view source = shared.source(i);
        ASSERT_EQ(shared.first_byte(i), fresh->first_byte(i));
        ASSERT_EQ(source, fresh->source(i));
        ASSERT_EQ(p.text, to_qstring(source));
        EXPECT_EQ(p.direction, fresh->paragraph(i)->direction);
        std::size_t last = 0;
        for (const auto& [byte, unit] : p.marks) {
            ASSERT_GT(byte, last);
            ASSERT_LT(byte, source.size());
            ASSERT_EQ(floor_char_boundary(source, byte), byte);
            ASSERT_EQ(std::size_t(unit), utf16_position(source, byte));
            // No stretch without a mark grows much past a few kilobytes.
            ASSERT_LE(byte - last, std::size_t(3 * 4096));
            last = byte;
        }
        for (std::size_t byte = 0; byte <= source.size(); byte += 997) {
            const std::size_t at = floor_char_boundary(source, byte);
            const int unit = utf16_in_paragraph(p, source, at);
            ASSERT_EQ(std::size_t(unit), utf16_position(source, at));
            ASSERT_EQ(byte_in_paragraph(p, source, unit), at);
        }
    }
}

std::string sentence(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += i % 5 ? "words and more words, " : "één ∑ 𝄞 mixed 字 ";
    return out;
}

// Every edit is made from the version before, as an input's frames make
// them; each version holds its text as one made whole would, and the
// paragraphs an edit did not reach are the same ones.
TEST(SharedText, AVersionMadeFromTheLastHoldsItsTextAsOneMadeWholeAndSharesWhatDidNotChange) {
    struct Edit {
        const char* what;
        std::size_t at;  // bytes from the start, or from the end when `from_end`
        bool from_end;
        std::size_t removed;
        std::string inserted;
    };
    const std::string long_line = sentence(900);  // about 20 KB
    const std::vector<Edit> edits = {
        {"a key at the end", 0, true, 0, "z"},
        {"a key at the start", 0, false, 0, "y"},
        {"a key in the middle", 10'000, false, 0, "x"},
        {"a character of four bytes in the middle", 10'001, false, 0, "𝄞"},
        {"a line break in the long line", 12'000, false, 0, "\n"},
        {"the line break taken back out", 12'000, false, 1, ""},
        {"a paste of lines", 5'000, false, 0, "one\ntwo\n" + sentence(400)},
        {"a deletion across lines", 4'000, false, 6'000, ""},
        {"typing in a short paragraph", 3, true, 0, "q"},
        {"a long deletion to the end", 3'000, false, std::string::npos, ""},
        {"everything replaced", 0, false, std::string::npos, "new"},
        {"all removed", 0, false, std::string::npos, ""},
        {"typed into nothing", 0, false, 0, "again"},
    };
    std::string text = "short first\n" + long_line + "\nmiddle\n" + long_line + "\nlast";
    std::shared_ptr<const SharedText> shared = SharedText::make(text);
    expect_holds(*shared, text);
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        std::size_t at = std::min(edit.from_end ? text.size() - std::min(edit.at, text.size()) : edit.at, text.size());
        at = floor_char_boundary(text, at);
        const std::size_t end =
            floor_char_boundary(text, std::min(text.size(), at + std::min(edit.removed, text.size())));
        const std::string before = text;
        text.replace(at, end - at, edit.inserted);
        auto next = SharedText::make(text, shared.get());
        expect_holds(*next, text);
        // The paragraphs wholly before the edit are the last version's own.
        const std::size_t first_touched = std::string_view(before).substr(0, at).find_last_of('\n');
        for (std::size_t i = 0; first_touched != std::string::npos && i < next->paragraph_count() &&
                                next->first_byte(i) + next->source(i).size() < first_touched;
             ++i)
            EXPECT_EQ(next->paragraph(i), shared->paragraph(i)) << i;
        // What a paragraph says it shares with the one it was made from, it does.
        for (std::size_t i = 0; i < next->paragraph_count(); ++i) {
            const SharedText::Paragraph& made = *next->paragraph(i);
            for (std::size_t j = 0; j < shared->paragraph_count(); ++j) {
                if (made.made_from != shared->paragraph(j)->serial) continue;
                EXPECT_EQ(made.text.left(made.same_start), shared->paragraph(j)->text.left(made.same_start));
            }
        }
        shared = std::move(next);
    }
}

TEST(SharedText, TypingOnAtTheEndOfALongParagraphKeepsItsMarksClose) {
    std::string text = sentence(600);
    auto shared = SharedText::make(text);
    for (int i = 0; i < 3000; ++i) {
        text += i % 7 ? "a" : "é ";
        shared = SharedText::make(text, shared.get());
    }
    expect_holds(*shared, text);
}

}  // namespace
}  // namespace gui
