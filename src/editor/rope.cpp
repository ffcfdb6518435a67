#include "editor/rope.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "base/utf8.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace editor {

namespace {

constexpr std::size_t max_children = 16;
constexpr std::size_t min_children = 4;
// Bytes a chunk edited in place may grow by before it is made again.
constexpr std::size_t growth_room = 64;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// A lead byte of a four-byte sequence: its character takes two UTF-16 units.
// (Bytes above F4 start none; they are counted alike, which only matters for
// text that is not UTF-8.)
bool is_four_byte_lead(char c) { return static_cast<unsigned char>(c) >= 0xF0; }

}  // namespace

TextSummary& TextSummary::operator+=(const TextSummary& other) {
    bytes += other.bytes;
    line_feeds += other.line_feeds;
    utf16 += other.utf16;
    chars += other.chars;
    return *this;
}

TextSummary& TextSummary::operator-=(const TextSummary& other) {
    bytes -= other.bytes;
    line_feeds -= other.line_feeds;
    utf16 -= other.utf16;
    chars -= other.chars;
    return *this;
}

namespace {

// The counts of a run of bytes, and whether any of them is not ASCII (then
// the run needs the UTF-8 check; a run without one is well-formed).
struct ByteCounts {
    std::size_t continuations = 0;
    std::size_t four_byte_leads = 0;
    std::size_t line_feeds = 0;
    bool any_high = false;
};

// Eight bytes at a time, without a popcount instruction (the baseline
// x86-64 has none): each byte lane of a mask is 1 where the byte counts,
// and the lanes are summed every 255 words before they could overflow.
void count_words(const char*& p, const char* end, ByteCounts& counts) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t feed = 0x0A0A0A0A0A0A0A0Aull;
    const auto lane_sum = [](std::uint64_t lanes) {
        constexpr std::uint64_t even = 0x00FF00FF00FF00FFull;
        const std::uint64_t pairs = (lanes & even) + ((lanes >> 8) & even);
        return static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
    };
    std::uint64_t high = 0;
    while (end - p >= 8) {
        std::uint64_t cont = 0, four = 0, lf = 0;
        for (int round = 0; round < 255 && end - p >= 8; ++round, p += 8) {
            std::uint64_t x;
            std::memcpy(&x, p, 8);
            high |= x;
            // 10xxxxxx: bit 7 set, bit 6 clear.
            cont += ((x & ~(x << 1)) >> 7) & ones;
            // 1111xxxx: bits 7 to 4 set.
            four += ((x & (x << 1) & (x << 2) & (x << 3)) >> 7) & ones;
            // A byte of x ^ feed is zero where a line feed is.
            const std::uint64_t z = x ^ feed;
            lf += ((~(((z & low7) + low7) | z)) >> 7) & ones;
        }
        counts.continuations += lane_sum(cont);
        counts.four_byte_leads += lane_sum(four);
        counts.line_feeds += lane_sum(lf);
    }
    counts.any_high = counts.any_high || (high & ~low7) != 0;
}

#if defined(__SSE2__)
// Sixteen bytes at a time (SSE2 is part of every x86-64): each compare
// gives -1 in the lanes that count, subtracted into byte counters that are
// summed every 255 rounds, before they could overflow.
void count_vectors(const char*& p, const char* end, ByteCounts& counts) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i feed = _mm_set1_epi8('\n');
    // As signed bytes, 10xxxxxx is below 11000000.
    const __m128i first_lead = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i four_lead = _mm_set1_epi8(static_cast<char>(0xF0));
    __m128i high = zero;
    while (end - p >= 16) {
        __m128i cont = zero, four = zero, lf = zero;
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            high = _mm_or_si128(high, x);
            cont = _mm_sub_epi8(cont, _mm_cmplt_epi8(x, first_lead));
            four = _mm_sub_epi8(four, _mm_cmpeq_epi8(_mm_max_epu8(x, four_lead), x));
            lf = _mm_sub_epi8(lf, _mm_cmpeq_epi8(x, feed));
        }
        const auto total = [&](__m128i lanes) {
            std::uint64_t sums[2];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(lanes, zero));
            return static_cast<std::size_t>(sums[0] + sums[1]);
        };
        counts.continuations += total(cont);
        counts.four_byte_leads += total(four);
        counts.line_feeds += total(lf);
    }
    counts.any_high = counts.any_high || _mm_movemask_epi8(high) != 0;
}

__attribute__((target("avx2"))) std::size_t lane_total(__m256i lanes) {
    std::uint64_t sums[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), _mm256_sad_epu8(lanes, _mm256_setzero_si256()));
    return static_cast<std::size_t>(sums[0] + sums[1] + sums[2] + sums[3]);
}

// The same thirty-two bytes at a time, where the processor has AVX2.
__attribute__((target("avx2"))) void count_wide_vectors(const char*& p, const char* end, ByteCounts& counts) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i feed = _mm256_set1_epi8('\n');
    const __m256i first_lead = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i four_lead = _mm256_set1_epi8(static_cast<char>(0xF0));
    __m256i high = zero;
    while (end - p >= 32) {
        __m256i cont = zero, four = zero, lf = zero;
        for (int round = 0; round < 255 && end - p >= 32; ++round, p += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            high = _mm256_or_si256(high, x);
            cont = _mm256_sub_epi8(cont, _mm256_cmpgt_epi8(first_lead, x));
            four = _mm256_sub_epi8(four, _mm256_cmpeq_epi8(_mm256_max_epu8(x, four_lead), x));
            lf = _mm256_sub_epi8(lf, _mm256_cmpeq_epi8(x, feed));
        }
        counts.continuations += lane_total(cont);
        counts.four_byte_leads += lane_total(four);
        counts.line_feeds += lane_total(lf);
    }
    counts.any_high = counts.any_high || _mm256_movemask_epi8(high) != 0;
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

ByteCounts count_bytes(std::string_view text) {
    ByteCounts counts;
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    if (has_avx2) count_wide_vectors(p, end, counts);
    count_vectors(p, end, counts);
#endif
    count_words(p, end, counts);
    for (; p != end; ++p) {
        counts.continuations += is_continuation(*p) ? 1 : 0;
        counts.four_byte_leads += is_four_byte_lead(*p) ? 1 : 0;
        counts.line_feeds += *p == '\n' ? 1 : 0;
        counts.any_high = counts.any_high || static_cast<unsigned char>(*p) >= 0x80;
    }
    return counts;
}

TextSummary summary_of(std::string_view text, const ByteCounts& counts) {
    TextSummary s;
    s.bytes = text.size();
    s.line_feeds = counts.line_feeds;
    s.chars = text.size() - counts.continuations;
    s.utf16 = s.chars + counts.four_byte_leads;
    return s;
}

}  // namespace

TextSummary TextSummary::of(std::string_view text) { return summary_of(text, count_bytes(text)); }

namespace {

// The bytes of leaves made together from one text, copied in at once: one
// allocation for many leaves instead of one each. A block is never changed
// and lives while any leaf still reads it.
struct LeafBlock {
    explicit LeafBlock(std::size_t size) : size(size), bytes(std::make_unique_for_overwrite<char[]>(size)) {}
    std::size_t size;
    std::unique_ptr<char[]> bytes;
};

// About this many bytes of leaves share a block: few allocations, and not
// much held by a block of which only some leaves are left.
constexpr std::size_t leaf_block_bytes = 64 * 1024;

}  // namespace

struct Rope::Node {
    TextSummary sum;
    // 0 for a leaf, which holds text; above, children of height - 1.
    std::size_t height = 0;
    // A leaf's bytes: its own string, or, from when it was made with others
    // out of one text until it is first changed, a piece of their block.
    std::string text;
    std::shared_ptr<const LeafBlock> block;
    std::size_t block_offset = 0;
    std::vector<NodePtr> children;

    std::string_view bytes() const {
        return block ? std::string_view(block->bytes.get() + block_offset, sum.bytes) : std::string_view(text);
    }
};

namespace {

using Node = Rope::Node;
using NodePtr = Rope::NodePtr;

NodePtr make_leaf(std::string text) {
    auto node = std::make_shared<Node>();
    node->sum = TextSummary::of(text);
    node->text = std::move(text);
    return node;
}

NodePtr make_leaf(std::string_view text) { return make_leaf(std::string(text)); }

NodePtr make_inner(std::vector<NodePtr> children) {
    auto node = std::make_shared<Node>();
    node->height = children.front()->height + 1;
    for (const NodePtr& child : children) node->sum += child->sum;
    node->children = std::move(children);
    return node;
}

// A cut near `at` that splits no well-formed character: back over at most
// three continuation bytes (past that, none of them belongs to one).
std::size_t cut_near(std::string_view text, std::size_t at, std::size_t floor) {
    std::size_t cut = at;
    for (int step = 0; step < 3 && cut > floor && cut < text.size() && is_continuation(text[cut]); ++step) --cut;
    if (cut == floor) return at;
    return cut;
}

enum class Utf8Check : std::uint8_t { Skip, Check };

// Leaves for `text` in `pieces` pieces as even as can be, none splitting a
// well-formed character, their bytes copied into shared blocks; whether
// every piece is well-formed UTF-8 when asked (true when not). Well-formed
// pieces join into a well-formed text, and a well-formed text is only cut
// between characters, so the pieces answer for the whole. A piece is checked
// just after its counts, while it is still in the cache, and only when the
// counts saw a byte that is not ASCII.
bool make_leaves(std::string_view text, std::size_t pieces, Utf8Check check, std::vector<NodePtr>& out) {
    bool valid = true;
    std::shared_ptr<LeafBlock> block;
    std::size_t used = 0;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= pieces; ++i) {
        const std::size_t cut = i == pieces ? text.size() : cut_near(text, text.size() * i / pieces, start);
        if (cut <= start) continue;
        const std::size_t length = cut - start;
        if (!block || used + length > block->size) {
            block = std::make_shared<LeafBlock>(std::max(length, std::min(leaf_block_bytes, text.size() - start)));
            used = 0;
        }
        char* bytes = block->bytes.get() + used;
        std::memcpy(bytes, text.data() + start, length);
        const std::string_view piece(bytes, length);
        const ByteCounts counts = count_bytes(piece);
        if (check == Utf8Check::Check && counts.any_high && valid) valid = base::is_valid_utf8(piece);
        auto node = std::make_shared<Node>();
        node->sum = summary_of(piece, counts);
        node->block = block;
        node->block_offset = used;
        out.push_back(std::move(node));
        used += length;
        start = cut;
    }
    return valid;
}

// Leaves for `text` in pieces of about `target` bytes (one piece when it fits
// a chunk).
void append_leaves(std::string_view text, std::size_t target, std::vector<NodePtr>& out) {
    if (text.empty()) return;
    if (text.size() <= Rope::max_chunk) {
        out.push_back(make_leaf(text));
        return;
    }
    make_leaves(text, std::max<std::size_t>(2, text.size() / target), Utf8Check::Skip, out);
}

// Nodes of one height grouped under parents of at most max_children each,
// the groups as even as can be.
std::vector<NodePtr> group(std::vector<NodePtr> nodes) {
    std::vector<NodePtr> parents;
    const std::size_t count = nodes.size();
    const std::size_t groups = (count + max_children - 1) / max_children;
    std::size_t start = 0;
    for (std::size_t g = 1; g <= groups; ++g) {
        const std::size_t stop = count * g / groups;
        parents.push_back(make_inner(
            std::vector<NodePtr>(std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(start)),
                                 std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(stop)))));
        start = stop;
    }
    return parents;
}

bool underfull(const Node& node) {
    return node.height == 0 ? node.sum.bytes < Rope::min_chunk : node.children.size() < min_children;
}

// Two neighbours of one height as one or two nodes.
void merge_into(const NodePtr& left, const NodePtr& right, std::vector<NodePtr>& out) {
    if (left->height == 0) {
        std::string joined;
        joined.reserve(left->sum.bytes + right->sum.bytes);
        joined += left->bytes();
        joined += right->bytes();
        append_leaves(joined, Rope::target_chunk, out);
        return;
    }
    std::vector<NodePtr> children = left->children;
    children.insert(children.end(), right->children.begin(), right->children.end());
    if (children.size() <= max_children) {
        out.push_back(make_inner(std::move(children)));
        return;
    }
    for (NodePtr& parent : group(std::move(children))) out.push_back(std::move(parent));
}

// Merges underfull children with a neighbour until none is (or one is left).
void fix_underfull(std::vector<NodePtr>& children) {
    std::size_t k = 0;
    while (children.size() > 1 && k < children.size()) {
        if (!underfull(*children[k])) {
            ++k;
            continue;
        }
        const std::size_t left = k + 1 < children.size() ? k : k - 1;
        std::vector<NodePtr> merged;
        merge_into(children[left], children[left + 1], merged);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(left),
                       children.begin() + static_cast<std::ptrdiff_t>(left + 2));
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(left), merged.begin(), merged.end());
        // Two nodes from a merge are both full enough; one may still be
        // small and meets its next neighbour.
        k = left;
    }
}

// The nodes (of `node`'s height, possibly none) that replace `node` once
// [begin, end) of it is replaced by `text`.
void edit(const NodePtr& node, std::size_t begin, std::size_t end, std::string_view text, std::vector<NodePtr>& out) {
    if (node->height == 0) {
        const std::string_view old = node->bytes();
        std::string joined;
        joined.reserve(begin + text.size() + (old.size() - end));
        joined.append(old.substr(0, begin));
        joined += text;
        joined.append(old.substr(end));
        if (joined.empty()) return;
        if (joined.size() <= Rope::max_chunk) {
            out.push_back(make_leaf(std::move(joined)));
            return;
        }
        append_leaves(joined, Rope::target_chunk, out);
        return;
    }
    const std::vector<NodePtr>& children = node->children;
    // The child that holds `begin` (a place between two goes to the left
    // one) and the one that holds `end`.
    std::size_t i = 0;
    std::size_t start_i = 0;
    while (i + 1 < children.size() && begin > start_i + children[i]->sum.bytes) {
        start_i += children[i]->sum.bytes;
        ++i;
    }
    std::size_t j = i;
    std::size_t start_j = start_i;
    while (j + 1 < children.size() && end > start_j + children[j]->sum.bytes) {
        start_j += children[j]->sum.bytes;
        ++j;
    }
    std::vector<NodePtr> result;
    result.reserve(children.size() + 2);
    result.insert(result.end(), children.begin(), children.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == j) {
        edit(children[i], begin - start_i, end - start_i, text, result);
    } else {
        edit(children[i], begin - start_i, children[i]->sum.bytes, text, result);
        edit(children[j], 0, end - start_j, {}, result);
    }
    result.insert(result.end(), children.begin() + static_cast<std::ptrdiff_t>(j + 1), children.end());
    if (result.empty()) return;
    fix_underfull(result);
    if (result.size() <= max_children) {
        out.push_back(make_inner(std::move(result)));
        return;
    }
    for (NodePtr& parent : group(std::move(result))) out.push_back(std::move(parent));
}

NodePtr root_of(std::vector<NodePtr> nodes) {
    if (nodes.empty()) return make_leaf(std::string());
    while (nodes.size() > 1) nodes = group(std::move(nodes));
    NodePtr root = std::move(nodes.front());
    while (root->height > 0 && root->children.size() == 1) root = root->children.front();
    return root;
}

// The leaf that holds byte `offset` (the last one for the end), with the
// summary of everything before it.
std::pair<const Node*, TextSummary> leaf_at_byte(const Node* node, std::size_t offset) {
    TextSummary before;
    while (node->height > 0) {
        const auto& children = node->children;
        std::size_t k = 0;
        while (k + 1 < children.size() && offset >= before.bytes + children[k]->sum.bytes) {
            before += children[k]->sum;
            ++k;
        }
        node = children[k].get();
    }
    return {node, before};
}

// The leaf in which the count of `field` passes `target` (holds its
// (target+1)-th unit), or the last leaf; with the summary before it.
template <class Field>
std::pair<const Node*, TextSummary> leaf_by(const Node* node, std::size_t target, Field field) {
    TextSummary before;
    while (node->height > 0) {
        const auto& children = node->children;
        std::size_t k = 0;
        while (k + 1 < children.size() && target >= field(before) + field(children[k]->sum)) {
            before += children[k]->sum;
            ++k;
        }
        node = children[k].get();
    }
    return {node, before};
}

void chunks_of(const Node* node, std::size_t node_start, std::size_t begin, std::size_t end,
               const std::function<bool(Chunk)>& fn, bool& go_on) {
    if (!go_on) return;
    if (node->height == 0) {
        const std::size_t from = std::max(begin, node_start) - node_start;
        const std::size_t to = std::min(end, node_start + node->sum.bytes) - node_start;
        if (from < to) go_on = fn(Chunk{node->bytes().substr(from, to - from), node_start + from});
        return;
    }
    std::size_t start = node_start;
    for (const NodePtr& child : node->children) {
        const std::size_t stop = start + child->sum.bytes;
        if (stop > begin && start < end) chunks_of(child.get(), start, begin, end, fn, go_on);
        if (!go_on || start >= end) return;
        start = stop;
    }
}

// A block counts once, whole, however many of its leaves are left.
std::size_t memory_of(const Node& node, std::unordered_set<const LeafBlock*>& blocks) {
    std::size_t bytes = sizeof(Node) + 16;  // the node and its shared count
    if (node.text.capacity() > 15) bytes += node.text.capacity() + 1;
    if (node.block && blocks.insert(node.block.get()).second) bytes += sizeof(LeafBlock) + 16 + node.block->size;
    bytes += node.children.capacity() * sizeof(NodePtr);
    for (const NodePtr& child : node.children) bytes += memory_of(*child, blocks);
    return bytes;
}

}  // namespace

Rope::Rope() : m_root(make_leaf(std::string())) {}

namespace {

// The tree of a whole text, and whether it is well-formed UTF-8 when asked.
std::pair<NodePtr, bool> tree_of(std::string_view text, Utf8Check check) {
    std::vector<NodePtr> leaves;
    bool valid = true;
    if (text.size() <= Rope::max_chunk) {
        if (!text.empty()) leaves.push_back(make_leaf(text));
        if (check == Utf8Check::Check) valid = base::is_valid_utf8(text);
    } else {
        leaves.reserve(text.size() / Rope::target_chunk + 1);
        valid = make_leaves(text, (text.size() + Rope::target_chunk - 1) / Rope::target_chunk, check, leaves);
    }
    return {root_of(std::move(leaves)), valid};
}

}  // namespace

Rope::Rope(std::string_view text) : m_root(tree_of(text, Utf8Check::Skip).first) {}

CheckedRope Rope::checked(std::string_view text) {
    auto [root, valid] = tree_of(text, Utf8Check::Check);
    return {Rope(std::move(root)), valid};
}

std::size_t Rope::size() const { return m_root->sum.bytes; }
TextSummary Rope::summary() const { return m_root->sum; }
std::size_t Rope::line_count() const { return m_root->sum.line_feeds + 1; }
std::size_t Rope::utf16_size() const { return m_root->sum.utf16; }
std::size_t Rope::char_count() const { return m_root->sum.chars; }

std::size_t Rope::line_start(std::size_t line) const {
    line = std::min(line, m_root->sum.line_feeds);
    if (line == 0) return 0;
    // The start follows the line-th line feed.
    const auto [leaf, before] = leaf_by(m_root.get(), line - 1, [](const TextSummary& s) { return s.line_feeds; });
    std::size_t wanted = line - before.line_feeds;
    const std::string_view text = leaf->bytes();
    std::size_t at = 0;
    while (true) {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        // The summaries promise the line feed is here.
        at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
        if (--wanted == 0) break;
    }
    return before.bytes + at;
}

std::size_t Rope::raw_line_end(std::size_t line) const {
    if (line >= m_root->sum.line_feeds) return size();
    return line_start(line + 1) - 1;
}

std::size_t Rope::line_end(std::size_t line) const {
    const std::size_t raw = raw_line_end(line);
    if (line >= m_root->sum.line_feeds) return raw;
    if (raw > 0 && byte_at(raw - 1) == '\r' && raw - 1 >= line_start(line)) return raw - 1;
    return raw;
}

std::size_t Rope::line_next_start(std::size_t line) const {
    if (line >= m_root->sum.line_feeds) return size();
    return line_start(line + 1);
}

std::size_t Rope::line_of(std::size_t offset) const {
    offset = std::min(offset, size());
    const auto [leaf, before] = leaf_at_byte(m_root.get(), offset);
    const std::string_view text = leaf->bytes();
    return before.line_feeds +
           static_cast<std::size_t>(
               std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset - before.bytes), '\n'));
}

Point Rope::point_of(std::size_t offset) const {
    offset = std::min(offset, size());
    const std::size_t line = line_of(offset);
    return {line, offset - line_start(line)};
}

std::size_t Rope::offset_of(Point point) const {
    const std::size_t line = std::min(point.line, m_root->sum.line_feeds);
    const std::size_t start = line_start(line);
    return start + std::min(point.column, raw_line_end(line) - start);
}

std::size_t Rope::utf16_of(std::size_t offset) const {
    offset = floor_char_boundary(std::min(offset, size()));
    const auto [leaf, before] = leaf_at_byte(m_root.get(), offset);
    return before.utf16 + TextSummary::of(leaf->bytes().substr(0, offset - before.bytes)).utf16;
}

std::size_t Rope::offset_of_utf16(std::size_t units) const {
    if (units >= m_root->sum.utf16) return size();
    const auto [leaf, before] = leaf_by(m_root.get(), units, [](const TextSummary& s) { return s.utf16; });
    const std::string_view text = leaf->bytes();
    std::size_t counted = before.utf16;
    std::size_t at = 0;
    // The first character that would pass `units` starts the answer.
    while (at < text.size()) {
        if (!is_continuation(text[at])) {
            const std::size_t width = is_four_byte_lead(text[at]) ? 2 : 1;
            if (counted + width > units) return before.bytes + at;
            counted += width;
        }
        ++at;
    }
    return before.bytes + text.size();
}

std::size_t Rope::utf16_column(std::size_t offset) const {
    return utf16_of(offset) - utf16_of(line_start(line_of(offset)));
}

std::size_t Rope::offset_of_utf16(std::size_t line, std::size_t utf16_column) const {
    const std::size_t start = line_start(line);
    const std::size_t at = offset_of_utf16(utf16_of(start) + utf16_column);
    return std::clamp(at, start, raw_line_end(line));
}

std::size_t Rope::char_of(std::size_t offset) const {
    offset = floor_char_boundary(std::min(offset, size()));
    const auto [leaf, before] = leaf_at_byte(m_root.get(), offset);
    return before.chars + TextSummary::of(leaf->bytes().substr(0, offset - before.bytes)).chars;
}

std::size_t Rope::offset_of_char(std::size_t index) const {
    if (index >= m_root->sum.chars) return size();
    const auto [leaf, before] = leaf_by(m_root.get(), index, [](const TextSummary& s) { return s.chars; });
    const std::string_view text = leaf->bytes();
    std::size_t counted = before.chars;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (is_continuation(text[at])) continue;
        if (counted == index) return before.bytes + at;
        ++counted;
    }
    return before.bytes + text.size();
}

std::size_t Rope::char_column(std::size_t offset) const {
    return char_of(offset) - char_of(line_start(line_of(offset)));
}

std::size_t Rope::offset_of_char_column(std::size_t line, std::size_t column) const {
    const std::size_t start = line_start(line);
    const std::size_t at = offset_of_char(char_of(start) + column);
    return std::clamp(at, start, line_end(line));
}

char Rope::byte_at(std::size_t offset) const {
    const auto [leaf, before] = leaf_at_byte(m_root.get(), offset);
    return leaf->bytes()[offset - before.bytes];
}

bool Rope::is_char_boundary(std::size_t offset) const {
    if (offset == 0 || offset >= size()) return offset <= size();
    return !is_continuation(byte_at(offset));
}

std::size_t Rope::floor_char_boundary(std::size_t offset) const {
    offset = std::min(offset, size());
    std::size_t at = offset;
    for (int step = 0; step < 3 && at > 0 && at < size() && is_continuation(byte_at(at)); ++step) --at;
    if (at > 0 && at < size() && is_continuation(byte_at(at))) return offset;
    return at;
}

std::size_t Rope::next_char_boundary(std::size_t offset) const {
    if (offset >= size()) return size();
    std::size_t at = offset + 1;
    for (int step = 0; step < 3 && at < size() && is_continuation(byte_at(at)); ++step) ++at;
    return at;
}

std::string Rope::slice(std::size_t begin, std::size_t end) const {
    end = std::min(end, size());
    std::string out;
    if (begin >= end) return out;
    out.reserve(end - begin);
    for_each_chunk(begin, end, [&](Chunk chunk) {
        out += chunk.text;
        return true;
    });
    return out;
}

std::string Rope::line_text(std::size_t line) const { return slice(line_start(line), line_end(line)); }

std::string Rope::to_string() const { return slice(0, size()); }

void Rope::for_each_chunk(std::size_t begin, std::size_t end, const std::function<bool(Chunk)>& fn) const {
    end = std::min(end, size());
    if (begin >= end) return;
    bool go_on = true;
    chunks_of(m_root.get(), 0, begin, end, fn, go_on);
}

Chunk Rope::chunk_at(std::size_t offset) const {
    const auto [leaf, before] = leaf_at_byte(m_root.get(), std::min(offset, size()));
    return {leaf->bytes(), before.bytes};
}

namespace {

// The edit made in place when no snapshot shares the nodes it touches and
// the chunk keeps its bounds: the common keystroke, without an allocation.
bool edit_in_place(const NodePtr& root, std::size_t begin, std::size_t end, std::string_view text) {
    std::array<Node*, 32> path{};
    std::size_t depth = 0;
    const NodePtr* at = &root;
    std::size_t start = 0;
    while (true) {
        if (at->use_count() != 1 || depth == path.size()) return false;
        // Nobody else holds it: changing it changes no other rope.
        Node* node = const_cast<Node*>(at->get());
        path[depth++] = node;
        if (node->height == 0) break;
        std::size_t k = 0;
        while (k + 1 < node->children.size() && begin > start + node->children[k]->sum.bytes) {
            start += node->children[k]->sum.bytes;
            ++k;
        }
        at = &node->children[k];
    }
    // Pairs with the release of a snapshot dropped on another thread, so that
    // its last reads come before these writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    Node* leaf = path[depth - 1];
    const std::size_t from = begin - start;
    const std::size_t to = end - start;
    const std::string_view old = leaf->bytes();
    if (to > old.size()) return false;
    const std::size_t new_size = old.size() - (to - from) + text.size();
    if (new_size > Rope::max_chunk || (depth > 1 && new_size < Rope::min_chunk)) return false;
    // Every byte counts on its own, so the counts change by the pieces'.
    const TextSummary removed = TextSummary::of(old.substr(from, to - from));
    const TextSummary added = TextSummary::of(text);
    if (leaf->block || new_size > leaf->text.capacity()) {
        // A little room to grow, not the doubling the string would choose:
        // the rope's memory stays close to the text's bytes. A leaf that
        // read its block takes its own bytes; the block, which other leaves
        // and snapshots may read, is left as it is.
        std::string grown;
        grown.reserve(std::min(Rope::max_chunk, new_size + growth_room));
        grown.append(old.substr(0, from));
        grown += text;
        grown.append(old.substr(to));
        leaf->text = std::move(grown);
        leaf->block.reset();
        leaf->block_offset = 0;
    } else {
        leaf->text.replace(from, to - from, text);
    }
    for (std::size_t k = 0; k < depth; ++k) {
        path[k]->sum -= removed;
        path[k]->sum += added;
    }
    return true;
}

}  // namespace

void Rope::replace(std::size_t begin, std::size_t end, std::string_view text) {
    end = std::min(end, size());
    begin = std::min(begin, end);
    if (begin == end && text.empty()) return;
    if (edit_in_place(m_root, begin, end, text)) return;
    std::vector<NodePtr> out;
    edit(m_root, begin, end, text, out);
    m_root = root_of(std::move(out));
}

bool Rope::valid_utf8() const {
    // A character may run over the seam of two chunks: the unfinished end of
    // one is read with the next.
    std::string carried;
    bool valid = true;
    for_each_chunk(0, size(), [&](Chunk chunk) {
        std::string joined = carried + std::string(chunk.text);
        // The last lead byte, when its sequence is cut by the chunk's end.
        std::size_t cut = joined.size();
        for (std::size_t back = 1; back <= 3 && back <= joined.size(); ++back) {
            const auto b = static_cast<unsigned char>(joined[joined.size() - back]);
            if ((b & 0xC0) == 0x80) continue;
            const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (need > back) cut = joined.size() - back;
            break;
        }
        if (!base::is_valid_utf8(std::string_view(joined).substr(0, cut))) {
            valid = false;
            return false;
        }
        carried = joined.substr(cut);
        return true;
    });
    return valid && (carried.empty() || base::is_valid_utf8(carried));
}

bool Rope::equals(std::string_view text) const {
    if (text.size() != size()) return false;
    bool same = true;
    for_each_chunk(0, size(), [&](Chunk chunk) {
        same = text.substr(chunk.start, chunk.text.size()) == chunk.text;
        return same;
    });
    return same;
}

bool operator==(const Rope& a, const Rope& b) {
    if (a.m_root == b.m_root) return true;
    if (a.size() != b.size() || !(a.summary() == b.summary())) return false;
    std::vector<Chunk> left;
    a.for_each_chunk(0, a.size(), [&](Chunk chunk) {
        left.push_back(chunk);
        return true;
    });
    bool same = true;
    std::size_t k = 0;
    b.for_each_chunk(0, b.size(), [&](Chunk chunk) {
        // Compare the piece against the left chunks it overlaps.
        std::size_t at = chunk.start;
        std::string_view rest = chunk.text;
        while (!rest.empty() && same) {
            while (left[k].start + left[k].text.size() <= at) ++k;
            const std::size_t from = at - left[k].start;
            const std::size_t take = std::min(rest.size(), left[k].text.size() - from);
            same = left[k].text.substr(from, take) == rest.substr(0, take);
            rest.remove_prefix(take);
            at += take;
        }
        return same;
    });
    return same;
}

std::size_t Rope::depth() const { return m_root->height + 1; }

std::size_t Rope::memory_bytes() const {
    std::unordered_set<const LeafBlock*> blocks;
    return memory_of(*m_root, blocks);
}

}  // namespace editor
