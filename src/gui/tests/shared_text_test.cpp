#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "gui/long_text.h"
#include "gui/shared_text.h"
#include "gui/text_input/model.h"
#include "gui/text_input/utf16.h"

namespace gui {
namespace {

// Each paragraph as a version made from nothing would hold it: its bytes,
// its UTF-16 as one conversion of it, and places, windows and piece ends
// that agree with that conversion, at its blocks' edges most of all.
void expect_holds(const SharedText& shared, std::string_view text) {
    const auto fresh = SharedText::make(text);
    ASSERT_EQ(shared.utf8(), text);
    ASSERT_EQ(shared.size(), text.size());
    ASSERT_EQ(shared.paragraph_count(), fresh->paragraph_count());
    for (std::size_t i = 0; i < shared.paragraph_count(); ++i) {
        SCOPED_TRACE(i);
        const SharedText::Paragraph& p = *shared.paragraph(i);
        ASSERT_EQ(shared.first_byte(i), fresh->first_byte(i));
        const std::string_view source = text.substr(shared.first_byte(i), p.bytes());
        if (i + 1 < shared.paragraph_count()) {
            ASSERT_EQ(text[shared.first_byte(i) + p.bytes()], '\n');
        }
        const QString whole = to_qstring(source);
        ASSERT_EQ(p.units(), whole.size());
        ASSERT_EQ(p.utf16(), whole);
        EXPECT_EQ(p.direction(), fresh->paragraph(i)->direction());
        std::vector<std::size_t> edges;
        std::size_t at = 0;
        for (std::size_t k = 0; k < p.block_count(); ++k) {
            const std::size_t size = p.block(k)->bytes.size();
            ASSERT_EQ(floor_char_boundary(source, at), at);
            // No block splinters, nor grows past a few kilobytes.
            if (p.block_count() > 1) {
                ASSERT_GE(size, 2000u) << k;
            }
            ASSERT_LE(size, 6200u) << k;
            edges.push_back(at);
            at += size;
        }
        ASSERT_EQ(at, source.size());
        edges.push_back(source.size());
        for (std::size_t byte = 0; byte <= source.size(); byte += 997) edges.push_back(byte);
        for (const std::size_t edge : edges)
            for (std::size_t near = edge > 5 ? edge - 5 : 0; near <= std::min(source.size(), edge + 5); ++near) {
                const std::size_t byte = floor_char_boundary(source, near);
                const int unit = p.unit_of(byte);
                ASSERT_EQ(std::size_t(unit), utf16_position(source, byte));
                ASSERT_EQ(p.byte_of(unit), byte);
                ASSERT_EQ(p.utf16(unit, 9), whole.mid(unit, 9)) << byte;
            }
        for (int start = 0; start < p.units(); start += 1531)
            ASSERT_EQ(p.piece_end(start, 4096), piece_end(whole, start, 4096, false)) << start;
    }
}

std::string sentence(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += i % 5 ? "words and more words, " : "één ∑ 𝄞 mixed 字 ";
    return out;
}

// What two texts share at the start and at the end, in UTF-16 units of
// whole characters, the end at most what the start leaves.
std::pair<int, int> shared_ends(std::string_view a, std::string_view b) {
    const std::size_t most = std::min(a.size(), b.size());
    std::size_t start = 0;
    while (start < most && a[start] == b[start]) ++start;
    start = floor_char_boundary(a, start);
    std::size_t end = 0;
    while (end < most && a[a.size() - 1 - end] == b[b.size() - 1 - end]) ++end;
    while (end > 0 && (static_cast<unsigned char>(a[a.size() - end]) & 0xC0) == 0x80) --end;
    const int units = int(utf16_length(a)) - int(utf16_position(a, a.size() - end));
    return {int(utf16_position(a, start)), std::min(units, int(std::min(utf16_length(a), utf16_length(b))))};
}

// Every edit is made from the version before, as an input's frames make
// them; each version holds its text as one made whole would, the
// paragraphs an edit did not reach are the same ones, and a small edit in
// a long paragraph makes a block or two, sharing the rest.
TEST(SharedText, AVersionMadeFromTheLastHoldsItsTextAsOneMadeWholeAndSharesWhatDidNotChange) {
    struct Edit {
        const char* what;
        std::size_t at;  // bytes from the start, or from the end when `from_end`
        bool from_end;
        std::size_t removed;
        std::string inserted;
        bool small = false;
    };
    const std::string long_line = sentence(900);  // about 20 KB
    const std::vector<Edit> edits = {
        {"a key at the end", 0, true, 0, "z", true},
        {"a key at the start", 0, false, 0, "y", true},
        {"a key in the middle", 10'000, false, 0, "x", true},
        {"a character of four bytes in the middle", 10'001, false, 0, "𝄞", true},
        {"a key on a block's edge", 12 + 4096, false, 0, "k", true},
        {"a deletion across a block's edge", 12 + 4090, false, 12, "", true},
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
        // The same when told what changed rather than comparing.
        const ValueChange change{.start = at, .removed = end - at, .inserted = edit.inserted.size()};
        expect_holds(*SharedText::make(text, shared.get(), &change), text);
        // The paragraphs wholly before the edit are the last version's own.
        const std::size_t first_touched = std::string_view(before).substr(0, at).find_last_of('\n');
        for (std::size_t i = 0; first_touched != std::string::npos && i < next->paragraph_count() &&
                                next->first_byte(i) + next->paragraph(i)->bytes() < first_touched;
             ++i)
            EXPECT_EQ(next->paragraph(i), shared->paragraph(i)) << i;
        std::set<const SharedText::Block*> held;
        for (std::size_t i = 0; i < shared->paragraph_count(); ++i)
            for (std::size_t k = 0; k < shared->paragraph(i)->block_count(); ++k)
                held.insert(shared->paragraph(i)->block(k).get());
        std::size_t made = 0;
        for (std::size_t i = 0; i < next->paragraph_count(); ++i)
            for (std::size_t k = 0; k < next->paragraph(i)->block_count(); ++k)
                made += held.contains(next->paragraph(i)->block(k).get()) ? 0 : 1;
        if (edit.small) {
            EXPECT_LE(made, 2u);
        }
        // What the paragraph holding the edit shares with the one before it.
        if (shared->paragraph_count() == next->paragraph_count()) {
            std::size_t i = 0;
            while (i + 1 < next->paragraph_count() && next->first_byte(i + 1) <= at) ++i;
            const std::string_view old_source =
                std::string_view(before).substr(shared->first_byte(i), shared->paragraph(i)->bytes());
            const std::string_view new_source =
                std::string_view(text).substr(next->first_byte(i), next->paragraph(i)->bytes());
            const auto [start, end] = shared_ends(old_source, new_source);
            EXPECT_EQ(common_start(*shared->paragraph(i), *next->paragraph(i)), start);
            EXPECT_EQ(common_end(*shared->paragraph(i), *next->paragraph(i)), end);
        }
        shared = std::move(next);
    }
}

TEST(SharedText, TypingOnAtTheEndOfALongParagraphKeepsItsBlocksWhole) {
    std::string text = sentence(600);
    auto shared = SharedText::make(text);
    for (int i = 0; i < 3000; ++i) {
        text += i % 7 ? "a" : "é ";
        shared = SharedText::make(text, shared.get());
    }
    expect_holds(*shared, text);
    // And taken back a key at a time.
    for (int i = 0; i < 3000; ++i) {
        text.resize(floor_char_boundary(text, text.size() - 1));
        shared = SharedText::make(text, shared.get());
    }
    expect_holds(*shared, text);
}

}  // namespace
}  // namespace gui
