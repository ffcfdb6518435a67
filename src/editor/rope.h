#pragma once

// The text of an editor: a persistent balanced tree of UTF-8 chunks. Every
// node knows the bytes, line feeds, UTF-16 units and characters below it, so
// that a byte offset, a (line, column) point, a UTF-16 position and a
// character index convert into each other in O(log n), and an edit costs
// O(log n). Nodes never change once made: copying a Rope is O(1), shares the
// storage and is the snapshot that background work reads; it may be read on
// any thread while the original goes on being edited.
//
// Offsets are UTF-8 byte offsets. Lines are split at "\n" only: a text ending
// in "\n" has an empty last line, and "\r" is an ordinary byte (a lone CR is
// kept as it is). The bytes are kept exactly, whatever they are.
//
// Characters and UTF-16 units are counted from the bytes alone: every byte
// that is not a continuation byte (10xxxxxx) starts a character, and a lead
// byte of a four-byte sequence adds a second UTF-16 unit. For valid UTF-8
// these are the true counts; for other bytes they are what a reader shows
// after replacing bad sequences, near enough for a text the editor shows
// read-only. Offsets that are not character boundaries convert as the
// character boundary before them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace editor {

// A place as line and column; the column counts bytes from the line's start.
struct Point {
    std::size_t line = 0;
    std::size_t column = 0;
    friend auto operator<=>(const Point&, const Point&) = default;
};

// What a run of text holds, counted as described above.
struct TextSummary {
    std::size_t bytes = 0;
    std::size_t line_feeds = 0;
    std::size_t utf16 = 0;
    std::size_t chars = 0;
    TextSummary& operator+=(const TextSummary& other);
    TextSummary& operator-=(const TextSummary& other);
    friend bool operator==(const TextSummary&, const TextSummary&) = default;
    static TextSummary of(std::string_view text);
};

struct CheckedRope;

// One stored chunk and the offset of its first byte in the text.
struct Chunk {
    std::string_view text;
    std::size_t start = 0;
};

class Rope {
public:
    // Chunks are made at about this size and kept between the two bounds
    // (a text shorter than the lower bound is one chunk).
    static constexpr std::size_t min_chunk = 512;
    static constexpr std::size_t target_chunk = 1024;
    static constexpr std::size_t max_chunk = 2048;

    Rope();
    explicit Rope(std::string_view text);
    // The rope of `text` and whether the text is well-formed UTF-8, found in
    // the same pass over the bytes.
    static CheckedRope checked(std::string_view text);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    TextSummary summary() const;
    std::size_t line_count() const;
    std::size_t utf16_size() const;
    std::size_t char_count() const;

    // Lines past the last are taken as the last.
    std::size_t line_start(std::size_t line) const;
    // Where the line's content ends: before its "\n", and before the "\r" of
    // a "\r\n"; the text's end for the last line.
    std::size_t line_end(std::size_t line) const;
    // Before the line's "\n" only (a "\r" before it stays in the line); the
    // text's end for the last line.
    std::size_t raw_line_end(std::size_t line) const;
    // The start of the next line, or the text's end for the last line.
    std::size_t line_next_start(std::size_t line) const;
    // The line that holds `offset` (offsets past the end are the end).
    std::size_t line_of(std::size_t offset) const;

    // Offsets past the end are the end.
    Point point_of(std::size_t offset) const;
    // Lines past the last are the last; columns past the raw line end are it.
    std::size_t offset_of(Point point) const;

    // UTF-16 units before `offset`, from the text's start.
    std::size_t utf16_of(std::size_t offset) const;
    // The byte offset at UTF-16 unit `units` from the text's start, clamped
    // to the end; a place inside a surrogate pair is the character's start.
    std::size_t offset_of_utf16(std::size_t units) const;
    // UTF-16 units from the line's start to `offset` (the language server's
    // column).
    std::size_t utf16_column(std::size_t offset) const;
    // The offset at a UTF-16 column of a line, clamped to the raw line end.
    std::size_t offset_of_utf16(std::size_t line, std::size_t utf16_column) const;

    // Characters before `offset`, and the offset of character `index`
    // (clamped to the end).
    std::size_t char_of(std::size_t offset) const;
    std::size_t offset_of_char(std::size_t index) const;
    // Characters from the line's start to `offset`.
    std::size_t char_column(std::size_t offset) const;
    // The offset at a character column of a line, clamped to the line's
    // content end (line_end).
    std::size_t offset_of_char_column(std::size_t line, std::size_t column) const;

    // The byte at `offset`, which must lie inside the text.
    char byte_at(std::size_t offset) const;
    // Whether `offset` lies between two characters (the ends count).
    bool is_char_boundary(std::size_t offset) const;
    // The character boundary at or before `offset`, and the next one after it.
    std::size_t floor_char_boundary(std::size_t offset) const;
    std::size_t next_char_boundary(std::size_t offset) const;

    // Ranges are clamped to the text; an empty or reversed one gives "".
    std::string slice(std::size_t begin, std::size_t end) const;
    // The line's content (without "\r\n" or "\n").
    std::string line_text(std::size_t line) const;
    std::string to_string() const;

    // Calls `fn` with the pieces of stored chunks that cover [begin, end), in
    // order, until it returns false.
    void for_each_chunk(std::size_t begin, std::size_t end, const std::function<bool(Chunk)>& fn) const;
    // The chunk that holds `offset` (the last one for the end).
    Chunk chunk_at(std::size_t offset) const;

    // Replaces [begin, end) by `text`: O(log n) plus the text's length. The
    // range is clamped to the text. Snapshots taken before are unchanged.
    void replace(std::size_t begin, std::size_t end, std::string_view text);
    void insert(std::size_t at, std::string_view text) { replace(at, at, text); }
    void erase(std::size_t begin, std::size_t end) { replace(begin, end, {}); }

    // Whether the bytes are well-formed UTF-8: reads the whole text.
    bool valid_utf8() const;
    // Whether two ropes hold the same bytes.
    bool equals(std::string_view text) const;
    friend bool operator==(const Rope& a, const Rope& b);

    // The levels of the tree, for tests and benchmarks (1 for a single chunk).
    std::size_t depth() const;
    // Bytes held in memory by the nodes this rope reaches, shared or not.
    std::size_t memory_bytes() const;

    struct Node;
    using NodePtr = std::shared_ptr<const Node>;

private:
    explicit Rope(NodePtr root) : m_root(std::move(root)) {}
    NodePtr m_root;
};

struct CheckedRope {
    Rope rope;
    bool valid_utf8 = true;
};

}  // namespace editor
