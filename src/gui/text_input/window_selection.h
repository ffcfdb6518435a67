#pragma once

#include <cstddef>
#include <deque>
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
    // whoever the document's text came from; a `to` past its end reads to
    // its end.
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
// id, so the selection survives new frames. When both ends lie in one live
// document, all of the document between them is selected, drawn on each of
// its texts that is painted and copied from the document itself. Otherwise
// the selection runs through the painted texts in paint order: an end whose
// element is not painted takes its place from its document's texts that
// are, or else before or after the texts that lay between the ends when it
// was last placed; what lies in a document is copied from the document.
// Nothing is selected while an end has no place at all.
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
    // Whether some of what is copied is read from a document, as written
    // there rather than as drawn.
    bool copies_written_text() const;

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
    // The selected parts, with the documents' texts they read.
    struct Parts {
        std::vector<Part> parts;
        std::deque<std::string> read;
        bool written = false;
    };
    // How an end found its place among the painted texts: its own text, a
    // text of its document, or next to the texts that lay between the ends.
    enum class Placed { Own, InDocument, Beside };
    struct EndPlace {
        std::size_t entry;
        std::size_t offset;
        Placed how;
    };
    struct Resolved {
        std::size_t first;
        std::size_t first_offset;
        std::size_t last;
        std::size_t last_offset;
        // Which end comes first, and how each was placed.
        bool anchor_first = true;
        Placed first_how = Placed::Own;
        Placed last_how = Placed::Own;
    };
    // An end's own text as last painted, kept for a copy while the end's
    // element is gone.
    struct KeptText {
        std::string id;
        std::shared_ptr<const void> owner;
        std::string_view text;
        SelectableKind kind = SelectableKind::Block;
    };

    struct DocumentSpan {
        std::shared_ptr<const SelectionDocument> document;
        std::size_t from = 0;
        std::size_t to = 0;
    };

    std::optional<DocumentSpan> document_span() const;
    // Where an end is among the painted texts: at its own text, or by its
    // document's painted texts.
    std::optional<EndPlace> place_of(const SelectionPoint& end) const;
    // Where an end not painted at all is, on its side of the other end.
    EndPlace beside(bool earlier, const EndPlace& other) const;
    std::optional<Resolved> resolve() const;
    std::optional<Resolved> resolve_now() const;
    // Notes, before a frame's texts go, what lay between the ends.
    void remember_between();
    void forget_between();
    Parts selected_parts() const;

    // Looks ids up by string_view, so painting a text allocates nothing.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };

    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t, IdHash, std::equal_to<>> m_index;
    std::optional<SelectionPoint> m_anchor;
    std::optional<SelectionPoint> m_head;
    // A text that lay between the ends: its own words kept while it is not
    // painted, or for a text of a document that document, which holds it.
    struct Carried {
        std::string id;
        std::shared_ptr<const void> owner;
        std::string_view text;
        SelectableKind kind = SelectableKind::Block;
        std::weak_ptr<const SelectionDocument> document;
    };
    // The texts between the ends when both last had a place, in paint
    // order (those given back since on the side of an end not painted
    // among them), whether the anchor came first, and the ends' own texts.
    std::vector<Carried> m_between;
    bool m_anchor_was_first = true;
    KeptText m_anchor_text;
    KeptText m_head_text;
    // The resolution of this frame, made once its texts are all registered.
    mutable std::optional<std::optional<Resolved>> m_resolved;
};

}  // namespace gui
