#include "gui/shared_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "gui/long_text.h"
#include "gui/text_input/model.h"
#include "gui/text_input/utf16.h"

namespace gui {

namespace {

using Block = SharedText::Block;
using Paragraph = SharedText::Paragraph;

// Blocks are cut about this long, and an edit that would leave a shorter
// one takes its neighbour in, so that typing never splinters a paragraph.
constexpr std::size_t block_bytes = 4096;
constexpr std::size_t shortest_block = block_bytes / 2;
constexpr std::size_t longest_block = block_bytes + block_bytes / 2;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The characters at the start of `bytes` that end within `byte_limit`
// bytes and `unit_limit` UTF-16 units, as utf16_position and utf8_offset
// count them (an ill-formed byte is one unit of its own), eight plain ASCII
// bytes at a time.
struct Walked {
    std::size_t bytes = 0;
    std::size_t units = 0;
};
Walked walk(std::string_view bytes, std::size_t byte_limit, std::size_t unit_limit) {
    byte_limit = std::min(byte_limit, bytes.size());
    Walked at;
    while (at.bytes < byte_limit) {
        if (at.bytes + 8 <= byte_limit && at.units + 8 <= unit_limit) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at.bytes, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                at.bytes += 8;
                at.units += 8;
                continue;
            }
        }
        const std::size_t length = base::utf8_sequence_length(bytes, at.bytes);
        const std::size_t step = length == 0 ? 1 : length;
        const std::size_t units = length == 4 ? 2 : 1;
        if (at.bytes + step > byte_limit || at.units + units > unit_limit) break;
        at.bytes += step;
        at.units += units;
    }
    return at;
}

int units_before(std::string_view bytes, std::size_t upto) { return int(walk(bytes, upto, SIZE_MAX).units); }
std::size_t bytes_before(std::string_view bytes, std::size_t units) { return walk(bytes, bytes.size(), units).bytes; }

std::shared_ptr<const Block> block_of(std::string_view bytes) {
    auto block = std::make_shared<Block>();
    block->bytes.assign(bytes);
    block->units = units_before(bytes, bytes.size());
    return block;
}

// How many bytes at the start of `a` and `b` (each `most` long at least)
// are the same.
std::size_t same_start(const char* a, const char* b, std::size_t most) {
    constexpr std::size_t chunk = 256;
    std::size_t at = 0;
    while (at + chunk <= most && std::memcmp(a + at, b + at, chunk) == 0) at += chunk;
    while (at < most && a[at] == b[at]) ++at;
    return at;
}

// How many bytes before `a_end` and `b_end` are the same, at most `most`.
std::size_t same_end(const char* a_end, const char* b_end, std::size_t most) {
    constexpr std::size_t chunk = 256;
    std::size_t n = 0;
    while (n + chunk <= most && std::memcmp(a_end - n - chunk, b_end - n - chunk, chunk) == 0) n += chunk;
    while (n < most && a_end[-1 - std::ptrdiff_t(n)] == b_end[-1 - std::ptrdiff_t(n)]) ++n;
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

// As QString::isRightToLeft reads the paragraph, a block at a time until
// its first strong character outside an isolate.
Qt::LayoutDirection first_strong_direction(const std::vector<std::shared_ptr<const Block>>& blocks) {
    int isolates = 0;
    for (const auto& block : blocks) {
        const QString text = to_qstring(block->bytes);
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            switch (QChar::direction(c)) {
                case QChar::DirRLI:
                case QChar::DirLRI:
                case QChar::DirFSI:
                    ++isolates;
                    break;
                case QChar::DirPDI:
                    if (isolates > 0) --isolates;
                    break;
                case QChar::DirL:
                    if (isolates == 0) return Qt::LeftToRight;
                    break;
                case QChar::DirR:
                case QChar::DirAL:
                    if (isolates == 0) return Qt::RightToLeft;
                    break;
                default:
                    break;
            }
        }
    }
    return Qt::LeftToRight;
}

}  // namespace

// A paragraph of the new version, `source` its bytes: the blocks `head`
// lends that lie wholly within what the two share at the start, the same
// at the end from `tail`, and the bytes between cut into blocks afresh.
class ParagraphMaker {
public:
    // What a new paragraph takes from one of the last version: its blocks
    // wholly within its first (or last) `bytes` bytes.
    struct Lent {
        const Paragraph* paragraph = nullptr;
        std::size_t bytes = 0;
    };
    static std::shared_ptr<const Paragraph> make(std::string_view source, Lent head, Lent tail) {
        auto p = std::make_shared<Paragraph>();
        std::size_t head_blocks = 0;
        if (head.paragraph)
            while (head_blocks < head.paragraph->m_blocks.size() &&
                   head.paragraph->m_first_byte[head_blocks + 1] <= head.bytes)
                ++head_blocks;
        std::size_t tail_from = tail.paragraph ? tail.paragraph->m_blocks.size() : 0;
        if (tail.paragraph) {
            const std::size_t lent_from = tail.paragraph->bytes() - tail.bytes;
            while (tail_from > 0 && tail.paragraph->m_first_byte[tail_from - 1] >= lent_from) --tail_from;
        }
        const auto head_end = [&] { return head_blocks ? head.paragraph->m_first_byte[head_blocks] : 0; };
        const auto tail_start = [&] {
            return tail.paragraph ? source.size() - (tail.paragraph->bytes() - tail.paragraph->m_first_byte[tail_from])
                                  : source.size();
        };
        // What is made afresh is a block's worth at least, taking in the
        // lent blocks beside it when the edit alone is less.
        while (tail_start() - head_end() < shortest_block) {
            if (head_blocks > 0)
                --head_blocks;
            else if (tail.paragraph && tail_from < tail.paragraph->m_blocks.size())
                ++tail_from;
            else
                break;
        }
        p->m_blocks.reserve(head_blocks + (tail_start() - head_end()) / block_bytes + 1 +
                            (tail.paragraph ? tail.paragraph->m_blocks.size() - tail_from : 0));
        for (std::size_t i = 0; i < head_blocks; ++i) p->m_blocks.push_back(head.paragraph->m_blocks[i]);
        const std::size_t end = tail_start();
        std::size_t at = head_end();
        while (end - at > longest_block) {
            std::size_t cut = floor_char_boundary(source, at + block_bytes);
            if (cut <= at) cut = at + block_bytes;
            p->m_blocks.push_back(block_of(source.substr(at, cut - at)));
            at = cut;
        }
        if (end > at) p->m_blocks.push_back(block_of(source.substr(at, end - at)));
        if (tail.paragraph)
            for (std::size_t i = tail_from; i < tail.paragraph->m_blocks.size(); ++i)
                p->m_blocks.push_back(tail.paragraph->m_blocks[i]);
        p->m_first_byte.resize(p->m_blocks.size() + 1);
        p->m_first_unit.resize(p->m_blocks.size() + 1);
        for (std::size_t i = 0; i < p->m_blocks.size(); ++i) {
            p->m_first_byte[i + 1] = p->m_first_byte[i] + p->m_blocks[i]->bytes.size();
            p->m_first_unit[i + 1] = p->m_first_unit[i] + p->m_blocks[i]->units;
        }
        if (p->units() > long_text_units) p->m_direction = first_strong_direction(p->m_blocks);
        return p;
    }
};

std::size_t Paragraph::block_of_byte(std::size_t byte) const {
    if (m_blocks.empty()) return 0;
    const auto it = std::upper_bound(m_first_byte.begin() + 1, m_first_byte.end(), byte);
    return std::min(std::size_t(it - (m_first_byte.begin() + 1)), m_blocks.size() - 1);
}

int Paragraph::unit_of(std::size_t byte) const {
    if (m_blocks.empty()) return 0;
    byte = std::min(byte, bytes());
    const std::size_t i = block_of_byte(byte);
    const Block& block = *m_blocks[i];
    // A block of plain ASCII counts a unit a byte.
    if (std::size_t(block.units) == block.bytes.size()) return m_first_unit[i] + int(byte - m_first_byte[i]);
    return m_first_unit[i] + units_before(block.bytes, byte - m_first_byte[i]);
}

std::size_t Paragraph::byte_of(int unit) const {
    if (m_blocks.empty()) return 0;
    unit = std::clamp(unit, 0, units());
    const auto it = std::upper_bound(m_first_unit.begin() + 1, m_first_unit.end(), unit);
    const std::size_t i = std::min(std::size_t(it - (m_first_unit.begin() + 1)), m_blocks.size() - 1);
    const Block& block = *m_blocks[i];
    const std::size_t local = std::size_t(unit - m_first_unit[i]);
    if (std::size_t(block.units) == block.bytes.size()) return m_first_byte[i] + local;
    return m_first_byte[i] + bytes_before(block.bytes, local);
}

QString Paragraph::utf16(int start, int length) const {
    start = std::clamp(start, 0, units());
    const int end = std::clamp(start + std::max(length, 0), start, units());
    if (start == end) return {};
    // From the start of the character that holds `start` to the end of the
    // one that holds the unit before `end`.
    const std::size_t from = byte_of(start);
    const int from_unit = unit_of(from);
    std::size_t to = byte_of(end);
    if (unit_of(to) < end) to = byte_of(end + 1);
    QString out;
    out.reserve(end - from_unit + 1);
    for (std::size_t i = block_of_byte(from); i < m_blocks.size() && m_first_byte[i] < to; ++i) {
        const std::string_view bytes = m_blocks[i]->bytes;
        const std::size_t lo = from > m_first_byte[i] ? from - m_first_byte[i] : 0;
        const std::size_t hi = std::min(bytes.size(), to - m_first_byte[i]);
        out.append(to_qstring(bytes.substr(lo, hi - lo)));
    }
    if (from_unit == start && out.size() == end - start) return out;
    return out.mid(start - from_unit, end - start);
}

void Paragraph::append_utf8(std::string& out) const {
    for (const auto& block : m_blocks) out += block->bytes;
}

int Paragraph::piece_end(int start, int room) const {
    const int size = units();
    if (size - start <= room) return size;
    // Where gui::piece_end finds a space near the window's end, as it most
    // often does, only those units are made.
    constexpr int near = 64;
    if (room >= 2 * near) {
        const QString end = utf16(start + room - near, near);
        for (qsizetype at = end.size() - 1; at >= 0; --at)
            if (end[at] == u' ' || end[at] == u'\t') return start + room - near + int(at) + 1;
    }
    // What gui::piece_end reads of the text: the window and a little past it.
    const QString window = utf16(start, std::min(size - start, room + 16));
    return start + gui::piece_end(window, 0, room, false);
}

int common_start(const Paragraph& a, const Paragraph& b) {
    const std::size_t most = std::min(a.bytes(), b.bytes());
    std::size_t i = 0;
    while (i < a.m_blocks.size() && i < b.m_blocks.size() && a.m_blocks[i] == b.m_blocks[i]) ++i;
    std::size_t at = std::min(a.m_first_byte[i], most);
    while (at < most) {
        const std::size_t ia = a.block_of_byte(at), ib = b.block_of_byte(at);
        const std::size_t oa = at - a.m_first_byte[ia], ob = at - b.m_first_byte[ib];
        const std::size_t n =
            std::min({a.m_blocks[ia]->bytes.size() - oa, b.m_blocks[ib]->bytes.size() - ob, most - at});
        const std::size_t same = same_start(a.m_blocks[ia]->bytes.data() + oa, b.m_blocks[ib]->bytes.data() + ob, n);
        at += same;
        if (same < n) break;
    }
    if (at < a.bytes()) {
        // Back to the start of the character both hold only in part.
        const std::size_t ia = a.block_of_byte(at);
        at = a.m_first_byte[ia] + floor_char_boundary(a.m_blocks[ia]->bytes, at - a.m_first_byte[ia]);
    }
    return a.unit_of(at);
}

int common_end(const Paragraph& a, const Paragraph& b) {
    const std::size_t most = std::min(a.bytes(), b.bytes());
    std::size_t ia = a.m_blocks.size(), ib = b.m_blocks.size();
    while (ia > 0 && ib > 0 && a.m_blocks[ia - 1] == b.m_blocks[ib - 1]) --ia, --ib;
    std::size_t n = std::min(a.bytes() - a.m_first_byte[ia], most);
    while (n < most) {
        const std::size_t ra = a.bytes() - n, rb = b.bytes() - n;
        const std::size_t ja = a.block_of_byte(ra - 1), jb = b.block_of_byte(rb - 1);
        const std::size_t oa = ra - a.m_first_byte[ja], ob = rb - b.m_first_byte[jb];
        const std::size_t chunk = std::min({oa, ob, most - n});
        const std::size_t same = same_end(a.m_blocks[ja]->bytes.data() + oa, b.m_blocks[jb]->bytes.data() + ob, chunk);
        n += same;
        if (same < chunk) break;
    }
    // On to the start of a character: one held only in part is not shared.
    while (n > 0) {
        const std::size_t at = a.bytes() - n;
        const std::size_t i = a.block_of_byte(at);
        if (!continuation(a.m_blocks[i]->bytes[at - a.m_first_byte[i]])) break;
        --n;
    }
    return std::min(a.units() - a.unit_of(a.bytes() - n), std::min(a.units(), b.units()));
}

std::string SharedText::utf8() const {
    std::string out;
    out.reserve(m_size);
    for (std::size_t i = 0; i < m_paragraphs.size(); ++i) {
        if (i > 0) out += '\n';
        m_paragraphs[i]->append_utf8(out);
    }
    return out;
}

namespace {

// How many bytes at the start of the last version's text and of `now` are
// the same, read a block at a time.
std::size_t common_prefix(const SharedText& old, std::string_view now) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < old.paragraph_count(); ++i) {
        if (i > 0) {
            if (at >= now.size() || now[at] != '\n') return at;
            ++at;
        }
        const Paragraph& p = *old.paragraph(i);
        for (std::size_t k = 0; k < p.block_count(); ++k) {
            const std::string& bytes = p.block(k)->bytes;
            const std::size_t n = std::min(bytes.size(), now.size() - at);
            const std::size_t same = same_start(bytes.data(), now.data() + at, n);
            at += same;
            if (same < bytes.size()) return at;
        }
    }
    return at;
}

// The same at the end, at most `most` bytes.
std::size_t common_suffix(const SharedText& old, std::string_view now, std::size_t most) {
    std::size_t n = 0;
    for (std::size_t i = old.paragraph_count(); i-- > 0;) {
        const Paragraph& p = *old.paragraph(i);
        for (std::size_t k = p.block_count(); k-- > 0;) {
            const std::string& bytes = p.block(k)->bytes;
            const std::size_t m = std::min(bytes.size(), most - n);
            const std::size_t same = same_end(bytes.data() + bytes.size(), now.data() + now.size() - n, m);
            n += same;
            if (same < bytes.size()) return n;
        }
        if (i > 0) {
            if (n >= most || now[now.size() - 1 - n] != '\n') return n;
            ++n;
        }
    }
    return n;
}

}  // namespace

std::shared_ptr<const SharedText> SharedText::make(std::string_view now, const SharedText* before,
                                                   const ValueChange* change) {
    auto out = std::make_shared<SharedText>();
    out->m_size = now.size();
    const auto add_fresh = [&] {
        std::size_t at = 0;
        for (std::string_view source : split_paragraphs(now)) {
            out->m_first_byte.push_back(at);
            out->m_paragraphs.push_back(ParagraphMaker::make(source, {}, {}));
            at += source.size() + 1;
        }
    };
    if (!before || before->m_paragraphs.empty()) {
        add_fresh();
        return out;
    }
    const std::size_t old_size = before->m_size;
    // What the two share at the start and at the end, each starting a
    // character: told, or found by comparing them.
    const bool told = change && change->start + change->removed <= old_size &&
                      old_size - change->removed + change->inserted == now.size();
    std::size_t head = 0, tail = 0;
    if (told && change->removed == 0 && change->inserted == 0) {
        head = old_size;
    } else if (told) {
        head = floor_char_boundary(now, change->start);
        tail = std::min(old_size - change->start - change->removed, std::min(old_size, now.size()) - head);
    } else {
        head = floor_char_boundary(now, common_prefix(*before, now));
        tail = common_suffix(*before, now, std::min(old_size, now.size()) - head);
    }
    while (tail > 0 && continuation(now[now.size() - tail])) --tail;
    if (head == old_size && head == now.size()) {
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
    const std::size_t last = holding(old_size - tail);
    const std::ptrdiff_t moved = std::ptrdiff_t(now.size()) - std::ptrdiff_t(old_size);
    out->m_paragraphs.reserve(before->m_paragraphs.size() + 1);
    out->m_paragraphs.assign(before->m_paragraphs.begin(), before->m_paragraphs.begin() + std::ptrdiff_t(first));
    out->m_first_byte.assign(starts.begin(), starts.begin() + std::ptrdiff_t(first));
    const Paragraph& first_old = *before->m_paragraphs[first];
    const Paragraph& last_old = *before->m_paragraphs[last];
    const std::size_t region_start = starts[first];
    const std::size_t region_end = std::size_t(std::ptrdiff_t(starts[last] + last_old.bytes()) + moved);
    const std::string_view region = now.substr(region_start, region_end - region_start);
    const std::vector<std::string_view> sources = split_paragraphs(region);
    const std::size_t lent_tail = starts[last] + last_old.bytes() - (old_size - tail);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::string_view source = sources[k];
        ParagraphMaker::Lent from_head, from_tail;
        if (k == 0) from_head = {&first_old, head - region_start};
        if (k + 1 == sources.size()) from_tail = {&last_old, std::min(lent_tail, source.size() - from_head.bytes)};
        out->m_first_byte.push_back(region_start + std::size_t(source.data() - region.data()));
        out->m_paragraphs.push_back(ParagraphMaker::make(source, from_head, from_tail));
    }
    for (std::size_t k = last + 1; k < before->m_paragraphs.size(); ++k) {
        out->m_paragraphs.push_back(before->m_paragraphs[k]);
        out->m_first_byte.push_back(std::size_t(std::ptrdiff_t(starts[k]) + moved));
    }
    return out;
}

}  // namespace gui
