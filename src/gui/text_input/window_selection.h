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

// A place in a selectable text: the element's id and a byte offset into its
// text.
struct SelectionPoint {
    std::string id;
    std::size_t offset = 0;
    friend bool operator==(const SelectionPoint&, const SelectionPoint&) = default;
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
// painted nothing is selected.
class WindowTextSelection {
public:
    void begin_frame();
    // False, and ignored, when the id was already registered in this frame.
    // `owner` keeps `text` alive while the frame's texts are kept: a frame
    // registers its elements' own texts, never a copy of a long one.
    bool register_text(std::string id, std::string_view text, std::shared_ptr<const void> owner, SelectableKind kind);
    // A text the selection keeps itself.
    bool register_text(std::string id, std::string text, SelectableKind kind = SelectableKind::Block);

    void start(SelectionPoint at);
    void extend_to(SelectionPoint at);
    void clear();
    bool empty() const { return !resolve().has_value(); }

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
