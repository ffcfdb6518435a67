/*
 * Keeps a text selection that runs across the separate texts painted in a window, and turns it
 * into highlighted ranges and clipboard text. A frame starts with begin_frame and then registers
 * its texts in the order the selection runs through them. The two ends are stored by id and
 * offset, with a document place if they have one, and are resolved against the painted texts on
 * demand. Ends in one live document skip that and work on written offsets alone. Before a frame's
 * texts are dropped, what lay between the ends is remembered, so that a copy can still include it.
 */
#include "gui/text_input/window_selection.h"

#include <algorithm>

#include "base/html.h"
#include "base/text.h"
#include "gui/text_input/utf16.h"

namespace gui {

namespace {

// Relies on the trimmed view pointing into text: the distance between the two data pointers is the
// length of the leading space. Blank text returns early, so no distance is taken from an empty
// view.
std::string_view trim_start(std::string_view text) {
    const std::string_view trimmed = base::trim_unicode_space(text);
    if (trimmed.empty()) return {};
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string_view trim_end(std::string_view text) {
    const std::string_view trimmed = base::trim_unicode_space(text);
    if (trimmed.empty()) return {};
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Compares ownership, not addresses, so weak and shared pointers can be mixed and an expired
// pointer still matches its own document. Two empty pointers also compare as the same.
template <class A, class B>
bool same_document(const A& a, const B& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

bool operator==(const SelectionPoint& a, const SelectionPoint& b) {
    if (a.id != b.id || a.offset != b.offset || a.place.has_value() != b.place.has_value()) return false;
    return !a.place || (a.place->offset == b.place->offset && same_document(a.place->document, b.place->document));
}

// The last mark at or before the drawn offset gives the written position, and the bytes after it
// are counted one for one. With marks {0, 2} and {3, 7} and end 11, drawn byte 2 gives 4 and drawn
// byte 3 gives 7. The marks must be sorted by both fields, because this search goes by one and
// from_document by the other.
std::size_t TextSource::to_document(std::size_t offset) const {
    if (marks.empty()) return end;
    const auto next = std::ranges::upper_bound(marks, offset, {}, &SourceMark::text);
    if (next == marks.begin()) return marks.front().document;
    const SourceMark& mark = *std::prev(next);
    // A run cannot reach past the written start of the next mark. The max keeps the limit from
    // dropping below this mark's own start.
    const std::size_t limit = std::max(next == marks.end() ? end : next->document, mark.document);
    return std::min(mark.document + (offset - mark.text), limit);
}

// The way back. Written bytes that are not drawn stop at the drawn start of the next mark: with
// the marks {0, 2} and {3, 7}, offsets 5 and 6 both give 3, and offset 40 is cut to the drawn
// size.
std::size_t TextSource::from_document(std::size_t offset, std::size_t size) const {
    if (marks.empty()) return 0;
    const auto next = std::ranges::upper_bound(marks, offset, {}, &SourceMark::document);
    if (next == marks.begin()) return std::min(marks.front().text, size);
    const SourceMark& mark = *std::prev(next);
    const std::size_t limit = std::max(next == marks.end() ? size : next->text, mark.text);
    return std::min({mark.text + (offset - mark.document), limit, size});
}

void WindowTextSelection::begin_frame() {
    // Has to come first, since it resolves the ends against the entries and the index that are
    // cleared next.
    remember_between();
    m_entries.clear();
    m_index.clear();
    m_resolved.reset();
}

bool WindowTextSelection::register_text(std::string id, std::string_view text, std::shared_ptr<const void> owner,
                                        SelectableKind kind, const TextSource* source) {
    // The index stores the position the new entry is about to take. The id is copied here, so it
    // can still be moved into the entry below, and a duplicate returns before anything has
    // changed.
    const auto [it, inserted] = m_index.try_emplace(id, m_entries.size());
    if (!inserted) return false;
    m_entries.push_back({std::move(id), std::move(owner), text, kind, source});
    m_resolved.reset();
    return true;
}

bool WindowTextSelection::register_text(std::string id, std::string text, SelectableKind kind) {
    auto own = std::make_shared<const std::string>(std::move(text));
    // The view points at the string inside its shared allocation, so handing the pointer on does
    // not move the characters.
    const std::string_view view = *own;
    return register_text(std::move(id), view, std::move(own), kind);
}

void WindowTextSelection::start(SelectionPoint at) {
    m_anchor = at;
    m_head = std::move(at);
    forget_between();
}

// Moves only the head. What was remembered between the ends stays, because the anchor's text may
// no longer be painted.
void WindowTextSelection::extend_to(SelectionPoint at) {
    if (!m_anchor) return start(std::move(at));
    m_head = std::move(at);
    m_resolved.reset();
}

void WindowTextSelection::clear() {
    m_anchor.reset();
    m_head.reset();
    forget_between();
}

void WindowTextSelection::forget_between() {
    m_between.clear();
    m_anchor_was_first = true;
    m_anchor_text = {};
    m_head_text = {};
    m_resolved.reset();
}

// Replaces the memory with what lies between the ends in the frame about to be dropped. Ends in
// one live document need none, as that document can be read again. If the ends resolve to nothing,
// the earlier memory is left as it was.
void WindowTextSelection::remember_between() {
    if (!m_anchor || !m_head || document_span()) return;
    const std::optional<Resolved> range = resolve();
    if (!range) return;
    const auto painted = [&](const Carried& c) { return m_index.contains(c.id); };
    std::vector<Carried> between;
    // A text of a document given back is carried only to say the document
    // lay between, once for each.
    const auto carry = [&](Carried& c) {
        const bool known = !c.owner && std::ranges::any_of(between, [&](const Carried& kept) {
            return !kept.owner && same_document(kept.document, c.document);
        });
        // This moves the item out of m_between, so the scan from the back must stop at first_left
        // and not test ids that were taken from the front.
        if (!known) between.push_back(std::move(c));
    };
    // Texts given back on the side of an end that is not painted stay
    // carried, in their place.
    std::size_t first_left = 0;
    if (range->first_how == Placed::Beside)
        for (; first_left < m_between.size() && !painted(m_between[first_left]); ++first_left)
            carry(m_between[first_left]);
    // The ends' own texts among them: an end that moves leaves its text
    // between the two.
    for (std::size_t entry = range->first; entry <= range->last; ++entry) {
        const Entry& e = m_entries[entry];
        // A text of a live document is remembered by its document alone, without owner or
        // characters; the missing owner is what marks it as such later. Other texts keep their
        // owner along with the view.
        if (e.source && !e.source->document.expired())
            between.push_back({e.id, nullptr, {}, e.kind, e.source->document});
        else
            between.push_back({e.id, e.owner, e.text, e.kind, {}});
    }
    if (range->last_how == Placed::Beside) {
        std::size_t last_left = m_between.size();
        while (last_left > first_left && !painted(m_between[last_left - 1])) --last_left;
        for (std::size_t i = last_left; i < m_between.size(); ++i) carry(m_between[i]);
    }
    // Replaced only now, because resolving and both scans above still read the old list.
    m_between = std::move(between);
    m_anchor_was_first = range->anchor_first;
    // An end that is not painted returns early and so keeps the text stored for it in an earlier
    // frame.
    const auto keep = [&](const SelectionPoint& end, KeptText& kept) {
        const auto found = m_index.find(end.id);
        if (found == m_index.end()) return;
        const Entry& e = m_entries[found->second];
        kept = {e.id, e.owner, e.text, e.kind};
    };
    keep(*m_anchor, m_anchor_text);
    keep(*m_head, m_head_text);
}

// Gives a span only if both ends lie in the same document and it still exists. The locked pointer
// keeps the document alive while the caller reads it. Ordering by offset makes the drag's
// direction irrelevant: 29 back to 8 becomes 8 to 29.
std::optional<WindowTextSelection::DocumentSpan> WindowTextSelection::document_span() const {
    if (!m_anchor || !m_head || !m_anchor->place || !m_head->place) return std::nullopt;
    if (!same_document(m_anchor->place->document, m_head->place->document)) return std::nullopt;
    std::shared_ptr<const SelectionDocument> document = m_anchor->place->document.lock();
    if (!document) return std::nullopt;
    const auto [from, to] = std::minmax(m_anchor->place->offset, m_head->place->offset);
    return DocumentSpan{std::move(document), from, to};
}

bool WindowTextSelection::empty() const {
    if (const auto span = document_span()) return span->from == span->to;
    return !resolve().has_value();
}

std::optional<WindowTextSelection::EndPlace> WindowTextSelection::place_of(const SelectionPoint& end) const {
    if (const auto found = m_index.find(end.id); found != m_index.end())
        return EndPlace{found->second, floor_char_boundary(m_entries[found->second].text, end.offset), Placed::Own};
    // Among the painted texts of its document, by its offset there.
    if (!end.place || end.place->document.expired()) return std::nullopt;
    std::optional<std::size_t> last;
    for (std::size_t entry = 0; entry < m_entries.size(); ++entry) {
        const Entry& e = m_entries[entry];
        if (!e.source || !same_document(e.source->document, end.place->document)) continue;
        // The first text that ends past the written offset takes the end, at its start if it
        // begins later. For offset 8 with only a text written at 13 to 25 painted, that is drawn
        // byte 0 of that text. If all of them end earlier, the close of the last one is used.
        if (e.source->end > end.place->offset) {
            const std::size_t offset =
                e.source->start() <= end.place->offset ? e.source->from_document(end.place->offset, e.text.size()) : 0;
            return EndPlace{entry, floor_char_boundary(e.text, offset), Placed::InDocument};
        }
        last = entry;
    }
    if (last) return EndPlace{*last, m_entries[*last].text.size(), Placed::InDocument};
    return std::nullopt;
}

WindowTextSelection::EndPlace WindowTextSelection::beside(bool earlier, const EndPlace& other) const {
    // Before the first of the texts that lay between the ends and are still
    // painted, or after the last (a document that lay between by its first
    // or last text painted); with none of them painted, next to the other
    // end, nothing painted lying between. A document that lay between lies
    // there whole, so its texts scrolled in since count too: by the first or
    // last of them painted, not the one that was.
    const auto painted_of = [&](const Carried& c) -> std::optional<std::size_t> {
        const auto found = m_index.find(c.id);
        // A plain text carries an empty document pointer, which counts as expired too, so both
        // cases are looked up by id.
        if (c.document.expired()) return found != m_index.end() ? std::optional(found->second) : std::nullopt;
        std::optional<std::size_t> at;
        for (std::size_t entry = 0; entry < m_entries.size(); ++entry) {
            const Entry& e = m_entries[entry];
            if (!e.source || !same_document(e.source->document, c.document)) continue;
            // Overwritten on each match, so it ends as the last text of the document, or the first
            // when the loop breaks.
            at = entry;
            if (earlier) break;
        }
        return at;
    };
    const auto first_painted = [&](auto from, auto to) -> std::optional<std::size_t> {
        for (auto c = from; c != to; ++c)
            if (const std::optional<std::size_t> entry = painted_of(*c)) return entry;
        return std::nullopt;
    };
    const std::optional<std::size_t> entry = earlier ? first_painted(m_between.begin(), m_between.end())
                                                     : first_painted(m_between.rbegin(), m_between.rend());
    // A remembered text found on the wrong side of the other end is passed over, so the range
    // cannot turn round.
    if (entry && (earlier ? *entry <= other.entry : *entry >= other.entry))
        return EndPlace{*entry, earlier ? 0 : m_entries[*entry].text.size(), Placed::Beside};
    return EndPlace{other.entry, earlier ? 0 : m_entries[other.entry].text.size(), Placed::Beside};
}

// The cache is an optional within an optional, so the answer that nothing is selected is kept too.
// Registering a text, moving an end and starting a frame all reset it.
std::optional<WindowTextSelection::Resolved> WindowTextSelection::resolve() const {
    if (!m_resolved) m_resolved = resolve_now();
    return *m_resolved;
}

std::optional<WindowTextSelection::Resolved> WindowTextSelection::resolve_now() const {
    if (!m_anchor || !m_head) return std::nullopt;
    std::optional<EndPlace> anchor = place_of(*m_anchor);
    std::optional<EndPlace> head = place_of(*m_head);
    if (!anchor && !head) return std::nullopt;
    // An end not painted at all keeps its side of the other.
    if (!anchor) anchor = beside(m_anchor_was_first, *head);
    // At least one end was found, and the line above filled in the anchor if it was missing, so
    // both can be read from here on. At most one of them is placed beside the other.
    if (!head) head = beside(!m_anchor_was_first, *anchor);
    const auto at = [](const EndPlace& p) { return std::pair{p.entry, p.offset}; };
    // The remembered order decides when both ends fall on the same place. Two ends found by their
    // own ids then select nothing. Otherwise the range is kept although it covers no painted
    // bytes, since selected text may lie out of the frame.
    bool anchor_first = m_anchor_was_first;
    if (at(*anchor) != at(*head)) {
        anchor_first = at(*anchor) < at(*head);
    } else if (anchor->how == Placed::Own && head->how == Placed::Own) {
        return std::nullopt;
    }
    const EndPlace& first = anchor_first ? *anchor : *head;
    const EndPlace& last = anchor_first ? *head : *anchor;
    return Resolved{first.entry, first.offset, last.entry, last.offset, anchor_first, first.how, last.how};
}

std::optional<ByteRange> WindowTextSelection::range_in(std::string_view id) const {
    const auto found = m_index.find(id);
    if (found == m_index.end()) return std::nullopt;
    // Within one document only its own texts are selected, even if others are painted between
    // them. For a span of 8 to 29, a text written at 13 to 25 lies wholly inside and is selected
    // from 0 to its drawn size.
    if (const auto span = document_span()) {
        const Entry& e = m_entries[found->second];
        if (!e.source || !same_document(e.source->document, span->document)) return std::nullopt;
        const std::size_t first = e.source->start();
        const std::size_t last = e.source->end;
        if (span->to <= first || span->from >= last) return std::nullopt;
        const std::size_t start = span->from <= first ? 0 : e.source->from_document(span->from, e.text.size());
        const std::size_t end = span->to >= last ? e.text.size() : e.source->from_document(span->to, e.text.size());
        const ByteRange range{floor_char_boundary(e.text, start), floor_char_boundary(e.text, end)};
        // A span over undrawn syntax alone maps to a single drawn byte: with marks {0, 2} and {3,
        // 7}, written 5 to 7 gives 3 and 3, and nothing is shown.
        if (range.start >= range.end) return std::nullopt;
        return range;
    }
    const auto range = resolve();
    const std::size_t entry = found->second;
    if (!range || entry < range->first || entry > range->last) return std::nullopt;
    const std::size_t start = entry == range->first ? range->first_offset : 0;
    const std::size_t end = entry == range->last ? range->last_offset : m_entries[entry].text.size();
    // An end can rest at the very edge of its text, which then has no selected bytes.
    if (start >= end) return std::nullopt;
    return ByteRange{start, end};
}

bool WindowTextSelection::copies_written_text() const {
    if (document_span()) return true;
    const auto range = resolve();
    if (!range) return false;
    const auto in_document = [](const SelectionPoint& end) { return end.place && !end.place->document.expired(); };
    if (in_document(*m_anchor) || in_document(*m_head)) return true;
    for (std::size_t entry = range->first; entry <= range->last; ++entry)
        if (m_entries[entry].source && !m_entries[entry].source->document.expired()) return true;
    // Remembered texts belong to the selection only if an end was placed beside the painted ones;
    // otherwise the painted range already spans it.
    if (range->first_how != Placed::Beside && range->last_how != Placed::Beside) return false;
    return std::ranges::any_of(m_between, [](const Carried& c) { return !c.owner && !c.document.expired(); });
}

// Gathers the selection in reading order: the first end's document or kept text, remembered texts
// before the painted ones, the painted range, remembered texts after it, then the last end. Both
// callers handle two ends in one live document beforehand.
WindowTextSelection::Parts WindowTextSelection::selected_parts() const {
    Parts out;
    const auto range = resolve();
    if (!range) return out;
    const SelectionPoint& first_end = range->anchor_first ? *m_anchor : *m_head;
    const SelectionPoint& last_end = range->anchor_first ? *m_head : *m_anchor;
    const auto document_of = [](const SelectionPoint& end) {
        return end.place ? end.place->document.lock() : std::shared_ptr<const SelectionDocument>();
    };
    const std::shared_ptr<const SelectionDocument> first_document = document_of(first_end);
    const std::shared_ptr<const SelectionDocument> last_document = document_of(last_end);
    const auto add = [&](std::string_view text, SelectableKind kind) {
        if (text.empty()) return;
        // A blank block would only add an empty line to the copy. Blank inline runs stay, because
        // they can be the space between two words.
        if (kind == SelectableKind::Block && base::trim_unicode_space(text).empty()) return;
        out.parts.push_back({text, kind});
    };
    // A document read up to its end or from its start goes on a line of its
    // own, without the white space it ends or starts with.
    const auto add_read = [&](std::string text, bool from_start, bool to_end) {
        out.written = true;
        // The text is stored in the result first, because the part made from it is only a view.
        // Stored strings must stay in place while later ones are added.
        std::string_view read = out.read.emplace_back(std::move(text));
        if (from_start) read = trim_start(read);
        if (to_end) read = trim_end(read);
        add(read, SelectableKind::Block);
    };
    // An end's own text when it is not painted, from where it was last.
    const auto kept_part = [](const KeptText& kept, const SelectionPoint& end, bool from_end) {
        // The kept text may belong to a place the end has since left; the id shows whether it
        // still applies.
        if (!kept.owner || kept.id != end.id) return std::string_view();
        const std::size_t at = floor_char_boundary(kept.text, std::min(end.offset, kept.text.size()));
        return from_end ? kept.text.substr(at) : kept.text.substr(0, at);
    };
    const KeptText& first_kept = range->anchor_first ? m_anchor_text : m_head_text;
    const KeptText& last_kept = range->anchor_first ? m_head_text : m_anchor_text;

    // What lies in the ends' documents, and in a document wholly between
    // them, is read from the document, parts not painted included.
    if (first_document)
        add_read(first_document->text_between(first_end.place->offset, std::string::npos), false, true);
    else if (range->first_how == Placed::Beside)
        add(kept_part(first_kept, first_end, true), first_kept.kind);
    // Tells the close of this method whether the last end's document was already added when one of
    // its texts was met.
    bool last_read = false;
    std::vector<const SelectionDocument*> read_whole;
    // A text of a document is read from its document, once.
    const auto read_document = [&](const std::shared_ptr<const SelectionDocument>& document) {
        // The first document was read from its end's offset before any painted text, so its other
        // texts add nothing more.
        if (document == first_document) return;
        if (document == last_document) {
            if (!std::exchange(last_read, true))
                add_read(document->text_between(0, last_end.place->offset), true, false);
            return;
        }
        if (std::ranges::find(read_whole, document.get()) != read_whole.end()) return;
        read_whole.push_back(document.get());
        add_read(document->text_between(0, std::string::npos), true, true);
    };
    const auto add_carried = [&](const Carried& c) {
        // An end's own text is its kept part.
        if (c.id == m_anchor->id || c.id == m_head->id) return;
        if (c.owner)
            add(c.text, c.kind);
        else if (const auto document = c.document.lock())
            read_document(document);
    };
    const auto painted = [&](const Carried& c) { return m_index.contains(c.id); };
    if (range->first_how == Placed::Beside)
        for (const Carried& c : m_between) {
            if (painted(c)) break;
            add_carried(c);
        }
    for (std::size_t entry = range->first; entry <= range->last; ++entry) {
        const Entry& e = m_entries[entry];
        if (const auto document = e.source ? e.source->document.lock() : nullptr) {
            read_document(document);
            continue;
        }
        const std::size_t start = entry == range->first ? range->first_offset : 0;
        const std::size_t end = entry == range->last ? range->last_offset : e.text.size();
        if (start < end) add(std::string_view(e.text).substr(start, end - start), e.kind);
    }
    if (range->last_how == Placed::Beside) {
        // With no remembered text painted, the search gives rend(), whose base() is begin(), so
        // the whole list is added. Otherwise base() is the item just after the last painted one.
        const auto last_painted = std::ranges::find_if(m_between.rbegin(), m_between.rend(), painted);
        for (auto c = last_painted.base(); c != m_between.end(); ++c) add_carried(*c);
    }
    // No text of the last document was met on the way, for example because none is painted, so its
    // part is read here.
    if (last_document && !last_read)
        add_read(last_document->text_between(0, last_end.place->offset), true, false);
    else if (!last_document && range->last_how == Placed::Beside)
        add(kept_part(last_kept, last_end, false), last_kept.kind);
    return out;
}

namespace {

// A line break goes between two parts when either of them is a block.
bool breaks_before(const auto& parts, std::size_t i) {
    // Runs such as "plain " and "bold" join directly, while a block followed by a run still gets a
    // break.
    return i > 0 && (parts[i].kind == SelectableKind::Block || parts[i - 1].kind == SelectableKind::Block);
}

}  // namespace

std::string WindowTextSelection::selected_text() const {
    // The text goes out exactly as written here, with outer white space that copy_text would trim.
    if (const auto span = document_span()) return span->document->text_between(span->from, span->to);
    const Parts selected = selected_parts();
    const std::vector<Part>& parts = selected.parts;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (breaks_before(parts, i)) out.push_back('\n');
        out.append(parts[i].text);
    }
    return out;
}

ClipboardText WindowTextSelection::copy_text() const {
    if (document_span()) {
        const std::string text = selected_text();
        const std::string_view trimmed = base::trim_unicode_space(text);
        if (trimmed.empty()) return {};
        return {std::string(trimmed), "<div style=\"white-space: pre-wrap\">" + base::escape_html(trimmed) + "</div>"};
    }
    // Must outlive the loops below, since parts may view strings stored in it. It is a private
    // copy, so trimming can change the views in place.
    Parts selected = selected_parts();
    std::vector<Part>& parts = selected.parts;
    // Trim the two ends; a part left empty by it goes, and the next one in
    // is trimmed in turn.
    while (!parts.empty()) {
        parts.front().text = trim_start(parts.front().text);
        if (!parts.front().text.empty()) break;
        parts.erase(parts.begin());
    }
    while (!parts.empty()) {
        parts.back().text = trim_end(parts.back().text);
        if (!parts.back().text.empty()) break;
        parts.pop_back();
    }
    ClipboardText out;
    if (parts.empty()) return out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (breaks_before(parts, i)) out.plain.push_back('\n');
        out.plain.append(parts[i].text);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Opens a new div at the first part and at each line break, closing the one before, so
        // inline runs in a row share one. The plain text breaks at the same points.
        if (i == 0 || breaks_before(parts, i)) {
            if (i > 0) out.html += "</div>";
            out.html += "<div style=\"white-space: pre-wrap\">";
        }
        out.html += base::escape_html(parts[i].text);
    }
    out.html += "</div>";
    return out;
}

}  // namespace gui
