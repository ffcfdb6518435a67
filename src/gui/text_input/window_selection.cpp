#include "gui/text_input/window_selection.h"

#include <algorithm>

#include "base/html.h"
#include "base/text.h"
#include "gui/text_input/utf16.h"

namespace gui {

namespace {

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

template <class A, class B>
bool same_document(const A& a, const B& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

bool operator==(const SelectionPoint& a, const SelectionPoint& b) {
    if (a.id != b.id || a.offset != b.offset || a.place.has_value() != b.place.has_value()) return false;
    return !a.place || (a.place->offset == b.place->offset && same_document(a.place->document, b.place->document));
}

std::size_t TextSource::to_document(std::size_t offset) const {
    if (marks.empty()) return end;
    const auto next = std::ranges::upper_bound(marks, offset, {}, &SourceMark::text);
    if (next == marks.begin()) return marks.front().document;
    const SourceMark& mark = *std::prev(next);
    const std::size_t limit = std::max(next == marks.end() ? end : next->document, mark.document);
    return std::min(mark.document + (offset - mark.text), limit);
}

std::size_t TextSource::from_document(std::size_t offset, std::size_t size) const {
    if (marks.empty()) return 0;
    const auto next = std::ranges::upper_bound(marks, offset, {}, &SourceMark::document);
    if (next == marks.begin()) return std::min(marks.front().text, size);
    const SourceMark& mark = *std::prev(next);
    const std::size_t limit = std::max(next == marks.end() ? size : next->text, mark.text);
    return std::min({mark.text + (offset - mark.document), limit, size});
}

void WindowTextSelection::begin_frame() {
    m_entries.clear();
    m_index.clear();
}

bool WindowTextSelection::register_text(std::string id, std::string_view text, std::shared_ptr<const void> owner,
                                        SelectableKind kind, const TextSource* source) {
    const auto [it, inserted] = m_index.try_emplace(id, m_entries.size());
    if (!inserted) return false;
    m_entries.push_back({std::move(id), std::move(owner), text, kind, source});
    return true;
}

bool WindowTextSelection::register_text(std::string id, std::string text, SelectableKind kind) {
    auto own = std::make_shared<const std::string>(std::move(text));
    const std::string_view view = *own;
    return register_text(std::move(id), view, std::move(own), kind);
}

void WindowTextSelection::start(SelectionPoint at) {
    m_anchor = at;
    m_head = std::move(at);
}

void WindowTextSelection::extend_to(SelectionPoint at) {
    if (!m_anchor) return start(std::move(at));
    m_head = std::move(at);
}

void WindowTextSelection::clear() {
    m_anchor.reset();
    m_head.reset();
}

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

std::optional<WindowTextSelection::Resolved> WindowTextSelection::resolve() const {
    if (!m_anchor || !m_head) return std::nullopt;
    const auto anchor = m_index.find(m_anchor->id);
    const auto head = m_index.find(m_head->id);
    if (anchor == m_index.end() || head == m_index.end()) return std::nullopt;
    const auto place = [&](std::size_t entry, std::size_t offset) {
        return std::pair{entry, floor_char_boundary(m_entries[entry].text, offset)};
    };
    auto from = place(anchor->second, m_anchor->offset);
    auto to = place(head->second, m_head->offset);
    if (to < from) std::swap(from, to);
    if (from == to) return std::nullopt;
    return Resolved{from.first, from.second, to.first, to.second};
}

std::optional<ByteRange> WindowTextSelection::range_in(std::string_view id) const {
    const auto found = m_index.find(id);
    if (found == m_index.end()) return std::nullopt;
    if (const auto span = document_span()) {
        const Entry& e = m_entries[found->second];
        if (!e.source || !same_document(e.source->document, span->document)) return std::nullopt;
        const std::size_t first = e.source->start();
        const std::size_t last = e.source->end;
        if (span->to <= first || span->from >= last) return std::nullopt;
        const std::size_t start = span->from <= first ? 0 : e.source->from_document(span->from, e.text.size());
        const std::size_t end = span->to >= last ? e.text.size() : e.source->from_document(span->to, e.text.size());
        const ByteRange range{floor_char_boundary(e.text, start), floor_char_boundary(e.text, end)};
        if (range.start >= range.end) return std::nullopt;
        return range;
    }
    const auto range = resolve();
    const std::size_t entry = found->second;
    if (!range || entry < range->first || entry > range->last) return std::nullopt;
    const std::size_t start = entry == range->first ? range->first_offset : 0;
    const std::size_t end = entry == range->last ? range->last_offset : m_entries[entry].text.size();
    if (start == end) return std::nullopt;
    return ByteRange{start, end};
}

std::vector<WindowTextSelection::Part> WindowTextSelection::selected_parts() const {
    std::vector<Part> parts;
    const auto range = resolve();
    if (!range) return parts;
    for (std::size_t entry = range->first; entry <= range->last; ++entry) {
        const Entry& e = m_entries[entry];
        const std::size_t start = entry == range->first ? range->first_offset : 0;
        const std::size_t end = entry == range->last ? range->last_offset : e.text.size();
        const std::string_view text = std::string_view(e.text).substr(start, end - start);
        if (text.empty()) continue;
        if (e.kind == SelectableKind::Block && base::trim_unicode_space(text).empty()) continue;
        parts.push_back({text, e.kind});
    }
    return parts;
}

namespace {

// A line break goes between two parts when either of them is a block.
bool breaks_before(const auto& parts, std::size_t i) {
    return i > 0 && (parts[i].kind == SelectableKind::Block || parts[i - 1].kind == SelectableKind::Block);
}

}  // namespace

std::string WindowTextSelection::selected_text() const {
    if (const auto span = document_span()) return span->document->text_between(span->from, span->to);
    const std::vector<Part> parts = selected_parts();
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
    std::vector<Part> parts = selected_parts();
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
