#include "gui/shared_text.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gui/long_text.h"
#include "gui/text_input/utf16.h"

namespace gui {

namespace {

using Paragraph = SharedText::Paragraph;

// A paragraph of more bytes than this marks its places.
constexpr std::size_t mark_bytes = 4096;
// Bytes compared at once while looking for what two versions share.
constexpr std::size_t compare_block = 4096;

std::atomic<std::uint64_t> next_serial{1};

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t common_prefix(std::string_view a, std::string_view b) {
    const std::size_t most = std::min(a.size(), b.size());
    std::size_t at = 0;
    while (at + compare_block <= most && std::memcmp(a.data() + at, b.data() + at, compare_block) == 0)
        at += compare_block;
    while (at < most && a[at] == b[at]) ++at;
    return at;
}

std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t most) {
    std::size_t n = 0;
    while (n + compare_block <= most && std::memcmp(a.data() + a.size() - n - compare_block,
                                                    b.data() + b.size() - n - compare_block, compare_block) == 0)
        n += compare_block;
    while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

std::vector<std::string_view> split_paragraphs(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Appends `bytes`, which stand `at` bytes into the paragraph, turning them a
// stretch at a time and marking a place every few kilobytes after the last.
void append_marked(Paragraph& p, std::string_view bytes, std::size_t at, std::size_t& last_mark) {
    for (std::size_t from = 0; from < bytes.size();) {
        const std::size_t want = std::max(last_mark + mark_bytes, at + from + 64) - at;
        const std::size_t next = want < bytes.size() ? floor_char_boundary(bytes, want) : bytes.size();
        p.text.append(to_qstring(bytes.substr(from, next - from)));
        from = next;
        if (from < bytes.size()) {
            p.marks.emplace_back(at + from, int(p.text.size()));
            last_mark = at + from;
        }
    }
}

// A paragraph of the new version: the first `head` bytes of `head_of` (a
// paragraph of the last version), then `middle`, then the last `tail`
// bytes of `tail_of`; what is lent is copied as UTF-16, not turned again.
struct Lent {
    const Paragraph* paragraph = nullptr;
    std::string_view source;
    std::size_t bytes = 0;
};

std::shared_ptr<const Paragraph> made(Lent head, std::string_view middle, Lent tail) {
    auto p = std::make_shared<Paragraph>();
    p->serial = next_serial.fetch_add(1, std::memory_order_relaxed);
    std::size_t last_mark = 0;
    int head_units = 0;
    if (head.paragraph && head.bytes > 0) {
        head_units = utf16_in_paragraph(*head.paragraph, head.source, head.bytes);
        p->made_from = head.paragraph->serial;
        p->same_start = head_units;
    }
    const int tail_from = tail.paragraph && tail.bytes > 0
                              ? utf16_in_paragraph(*tail.paragraph, tail.source, tail.source.size() - tail.bytes)
                              : 0;
    const qsizetype tail_units = tail.paragraph && tail.bytes > 0 ? tail.paragraph->text.size() - tail_from : 0;
    p->text.reserve(qsizetype(head_units) + qsizetype(middle.size()) + tail_units);
    if (head_units > 0) {
        p->text.append(head.paragraph->text.constData(), head_units);
        for (const auto& mark : head.paragraph->marks) {
            if (mark.first > head.bytes) break;
            p->marks.push_back(mark);
            last_mark = mark.first;
        }
    }
    append_marked(*p, middle, head.bytes, last_mark);
    if (tail_units > 0) {
        const std::size_t old_start = tail.source.size() - tail.bytes;
        const std::size_t new_start = head.bytes + middle.size();
        const int new_unit = int(p->text.size());
        p->text.append(tail.paragraph->text.constData() + tail_from, tail_units);
        for (const auto& mark : tail.paragraph->marks) {
            if (mark.first < old_start) continue;
            const std::size_t byte = mark.first - old_start + new_start;
            if (byte <= last_mark) continue;
            p->marks.emplace_back(byte, mark.second - tail_from + new_unit);
        }
    }
    p->direction = p->text.size() > long_text_units && p->text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    return p;
}

}  // namespace

int utf16_in_paragraph(const Paragraph& p, std::string_view source, std::size_t byte_offset) {
    const std::size_t local = std::min(byte_offset, source.size());
    auto mark = std::upper_bound(p.marks.begin(), p.marks.end(), local,
                                 [](std::size_t at, const std::pair<std::size_t, int>& m) { return at < m.first; });
    const std::size_t from = mark == p.marks.begin() ? 0 : std::prev(mark)->first;
    const int units = mark == p.marks.begin() ? 0 : std::prev(mark)->second;
    return units + int(utf16_position(source.substr(from), local - from));
}

std::size_t byte_in_paragraph(const Paragraph& p, std::string_view source, int unit) {
    const int local = std::clamp(unit, 0, int(p.text.size()));
    auto mark = std::upper_bound(p.marks.begin(), p.marks.end(), local,
                                 [](int at, const std::pair<std::size_t, int>& m) { return at < m.second; });
    const std::size_t from = mark == p.marks.begin() ? 0 : std::prev(mark)->first;
    const int units = mark == p.marks.begin() ? 0 : std::prev(mark)->second;
    return from + utf8_offset(source.substr(from), std::size_t(local - units));
}

std::string_view SharedText::source(std::size_t index) const {
    const std::size_t start = m_first_byte[index];
    const std::size_t end = index + 1 < m_first_byte.size() ? m_first_byte[index + 1] - 1 : m_utf8.size();
    return std::string_view(m_utf8).substr(start, end - start);
}

std::shared_ptr<const SharedText> SharedText::make(std::string_view text, const SharedText* before) {
    auto out = std::make_shared<SharedText>();
    out->m_utf8.assign(text);
    const std::string_view now = out->m_utf8;
    const auto add_fresh = [&](std::string_view region, std::size_t at) {
        for (std::string_view source : split_paragraphs(region)) {
            out->m_first_byte.push_back(at + std::size_t(source.data() - region.data()));
            out->m_paragraphs.push_back(made({}, source, {}));
        }
    };
    if (!before || before->m_paragraphs.empty()) {
        add_fresh(now, 0);
        return out;
    }
    const std::string_view old = before->m_utf8;
    // What the two share at the start and at the end, each starting a
    // character.
    const std::size_t head = floor_char_boundary(now, common_prefix(old, now));
    std::size_t tail = common_suffix(old, now, std::min(old.size(), now.size()) - head);
    while (tail > 0 && continuation(old[old.size() - tail])) --tail;
    if (head == old.size() && head == now.size()) {
        out->m_paragraphs = before->m_paragraphs;
        out->m_first_byte = before->m_first_byte;
        return out;
    }
    const std::vector<std::size_t>& starts = before->m_first_byte;
    const auto holding = [&](std::size_t byte) {
        return std::size_t(std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin()) - 1;
    };
    // The paragraphs of the last version the change touches, from the one
    // holding its start to the one holding its end; those around them stay,
    // the ones after moved by what the change added.
    const std::size_t first = holding(head);
    const std::size_t last = holding(old.size() - tail);
    const std::ptrdiff_t moved = std::ptrdiff_t(now.size()) - std::ptrdiff_t(old.size());
    out->m_paragraphs.assign(before->m_paragraphs.begin(), before->m_paragraphs.begin() + std::ptrdiff_t(first));
    out->m_first_byte.assign(starts.begin(), starts.begin() + std::ptrdiff_t(first));
    const std::string_view first_source = before->source(first);
    const std::string_view last_source = before->source(last);
    const std::size_t region_start = starts[first];
    const std::size_t region_end = std::size_t(std::ptrdiff_t(starts[last] + last_source.size()) + moved);
    const std::string_view region = now.substr(region_start, region_end - region_start);
    const std::vector<std::string_view> sources = split_paragraphs(region);
    const std::size_t lent_tail = starts[last] + last_source.size() - (old.size() - tail);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::string_view source = sources[k];
        const std::size_t at = region_start + std::size_t(source.data() - region.data());
        Lent from_head, from_tail;
        if (k == 0) from_head = {before->m_paragraphs[first].get(), first_source, head - region_start};
        if (k + 1 == sources.size())
            from_tail = {before->m_paragraphs[last].get(), last_source,
                         std::min(lent_tail, source.size() - from_head.bytes)};
        const std::string_view middle =
            source.substr(from_head.bytes, source.size() - from_head.bytes - from_tail.bytes);
        out->m_first_byte.push_back(at);
        out->m_paragraphs.push_back(made(from_head, middle, from_tail));
    }
    for (std::size_t k = last + 1; k < before->m_paragraphs.size(); ++k) {
        out->m_paragraphs.push_back(before->m_paragraphs[k]);
        out->m_first_byte.push_back(std::size_t(std::ptrdiff_t(starts[k]) + moved));
    }
    return out;
}

}  // namespace gui
