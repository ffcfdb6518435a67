#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/text_input/clipboard.h"

namespace gui {

// Whether a selectable text stands on its own lines (a paragraph, a code
// block) or runs on within the text around it (a styled run, a link).
enum class SelectableKind {
    Block,
    Inline,
};

// The whole text that a view's selectable texts are drawn from, for a view
// that builds only the parts near what shows. Its texts name it weakly
// (`TextSource`), so a selection whose ends lie in parts not built, or built
// and given back, still selects and copies everything between them.
class SelectionDocument {
public:
    virtual ~SelectionDocument() = default;
    // What a copy of the document's bytes [from, to) gives, in the words of
    // whoever the document's text came from.
    virtual std::string text_between(std::size_t from, std::size_t to) const = 0;
};

// Where a selectable text's bytes stand in its document. From each mark's
// byte of the text on, the text follows the document from the mark's offset
// (up to the next mark: a text drawn without the syntax around it keeps
// its place); `end` is where the text's last byte ends in the document.
struct SourceMark {
    std::size_t text = 0;
    std::size_t document = 0;
};
struct TextSource {
    std::weak_ptr<const SelectionDocument> document;
    std::vector<SourceMark> marks;
    std::size_t end = 0;

    std::size_t start() const { return marks.empty() ? end : marks.front().document; }
    // The document offset of a byte of the text, and the byte of a text of
    // `size` bytes at a document offset, each clamped into the text.
    std::size_t to_document(std::size_t offset) const;
    std::size_t from_document(std::size_t offset, std::size_t size) const;
};

// A place in a selection document.
struct DocumentPlace {
    std::weak_ptr<const SelectionDocument> document;
    std::size_t offset = 0;
};

// A place in a selectable text: the element's id and a byte offset into its
// text, and for a text drawn from a document its place there too, which
// holds while the element itself is not built.
struct SelectionPoint {
    SelectionPoint() = default;
    SelectionPoint(std::string at_id, std::size_t at_offset, std::optional<DocumentPlace> at_place = std::nullopt)
        : id(std::move(at_id)), offset(at_offset), place(std::move(at_place)) {}

    std::string id;
    std::size_t offset = 0;
    std::optional<DocumentPlace> place;
    friend bool operator==(const SelectionPoint& a, const SelectionPoint& b);
};

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The window-wide selection across its selectable texts, apart from text
// inputs, which keep their own.
//
// How a window uses it: as it paints a frame it calls `begin_frame`, then
// `register_text` for every selectable text in paint order. A press on a text
// calls `start` with the hit element and offset, a drag `extend_to`; a press
// elsewhere `clear`. Each text paints the highlight of `range_in(id)`. The
// copy action writes `copy_text()` to the clipboard. The two ends are kept by
// id, so the selection survives new frames; while an end's element is not
// painted nothing is selected, unless both ends lie in one live document:
// then all of the document between them is selected, drawn on each of its
// texts that is painted and copied from the document itself.
class WindowTextSelection {
public:
    void begin_frame();
    // False, and ignored, when the id was already registered in this frame.
    // `owner` keeps `text` alive while the frame's texts are kept: a frame
    // registers its elements' own texts, never a copy of a long one.
    // `source`, kept alive by `owner` too, says where the text stands in a
    // document, if it was drawn from one.
    bool register_text(std::string id, std::string_view text, std::shared_ptr<const void> owner, SelectableKind kind,
                       const TextSource* source = nullptr);
    // A text the selection keeps itself.
    bool register_text(std::string id, std::string text, SelectableKind kind = SelectableKind::Block);

    void start(SelectionPoint at);
    void extend_to(SelectionPoint at);
    void clear();
    bool empty() const;
    // Whether the two ends lie in one live document, which the copy reads.
    bool in_document() const { return document_span().has_value(); }

    // The selected bytes of one text, or nothing when none of it is selected.
    std::optional<ByteRange> range_in(std::string_view id) const;

    // The selected parts in paint order: blocks on lines of their own, inline
    // texts run on; blocks that are only white space are left out. Empty when
    // nothing is selected.
    std::string selected_text() const;
    // The selected text without white space at its two ends, and an HTML form
    // of the same text, escaped, a block to a paragraph.
    ClipboardText copy_text() const;

private:
    struct Entry {
        std::string id;
        std::shared_ptr<const void> owner;
        std::string_view text;
        SelectableKind kind;
        const TextSource* source = nullptr;
    };
    struct Part {
        std::string_view text;
        SelectableKind kind;
    };
    struct Resolved {
        std::size_t first;
        std::size_t first_offset;
        std::size_t last;
        std::size_t last_offset;
    };

    struct DocumentSpan {
        std::shared_ptr<const SelectionDocument> document;
        std::size_t from = 0;
        std::size_t to = 0;
    };

    std::optional<DocumentSpan> document_span() const;
    std::optional<Resolved> resolve() const;
    std::vector<Part> selected_parts() const;

    // Looks ids up by string_view, so painting a text allocates nothing.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };

    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t, IdHash, std::equal_to<>> m_index;
    std::optional<SelectionPoint> m_anchor;
    std::optional<SelectionPoint> m_head;
};

}  // namespace gui
