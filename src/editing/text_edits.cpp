/*
 * Turns positions in lines and UTF-16 columns into byte offsets, carries out lists of edits on a
 * text, and compares paths. apply_text_edits changes a copy from the latest start back, while
 * apply_edits_to places every edit on the unchanged text, sorts them, refuses overlaps and builds
 * the result front to back. Both place their edits through offset_of.
 */
#include "editing/text_edits.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"
#include "editing/line_commands.h"
#include "platform/paths.h"

namespace editing {

namespace {

// The parts are views into `path`, which must outlive them. "src//./a.txt" gives "src" and
// "a.txt".
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

bool same_components(const std::string& a, const std::string& b) {
    // A leading separator makes a path absolute; it must not vanish with the
    // empty components.
    const bool a_root = !a.empty() && (a[0] == '/' || a[0] == '\\');
    const bool b_root = !b.empty() && (b[0] == '/' || b[0] == '\\');
    return a_root == b_root && components(a) == components(b);
}

}  // namespace

std::size_t offset_of(std::string_view text, TextPosition position) {
    std::size_t start = 0;
    for (std::uint32_t line = 0; line < position.line; ++line) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) return text.size();
        start = lf + 1;
    }
    const std::size_t end = line_end(text, start);
    std::size_t at = start;
    std::uint32_t units = 0;
    // Goes by whole characters: in an "a", an emoji of four bytes and a "b", column 2 lies inside
    // the surrogate pair, so the count goes from 1 to 3 and the offset is 5, after the emoji.
    while (at < end && units < position.character) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        units += c.code_point >= 0x10000 ? 2 : 1;
        at += c.length;
    }
    return std::min(at, end);
}

std::string apply_text_edits(std::string_view text, std::vector<TextEdit> edits) {
    // Going from the back keeps the positions of the edits still to come valid, since text before
    // a start does not move.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& x, const TextEdit& y) { return x.start > y.start; });
    std::string out(text);
    for (const TextEdit& edit : edits) {
        const std::size_t a = offset_of(out, edit.start);
        const std::size_t b = std::max(a, offset_of(out, edit.end));
        out.replace(a, b - a, edit.new_text);
    }
    return out;
}

base::Result<std::string> apply_edits_to(std::string_view text, const std::vector<TextEdit>& edits) {
    // The line starts once, so that many edits cost one pass over the text.
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        starts.push_back(at + 1);
    auto offset = [&](TextPosition position) {
        if (position.line >= starts.size()) return text.size();
        const std::size_t start = starts[position.line];
        return start + offset_of(text.substr(start), {0, position.character});
    };
    struct Span {
        std::size_t from;
        std::size_t to;
        std::size_t index;
    };
    std::vector<Span> spans;
    spans.reserve(edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const std::size_t from = offset(edits[i].start);
        spans.push_back({from, std::max(from, offset(edits[i].end)), i});
    }
    // An insert where a replacement starts goes before it: they touch
    // without overlapping.
    std::ranges::stable_sort(spans, [](const Span& a, const Span& b) {
        // false sorts before true, so an insert at 4 comes before a replacement of 4 to 7.
        return std::pair(a.from, a.to > a.from) < std::pair(b.from, b.to > b.from);
    });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        // Sorted by start, neighbours are enough to check. An insert exactly where a replacement
        // ends passes.
        if (spans[i].from < spans[i - 1].to)
            return base::fail(fmt::format("two of its edits overlap at line {}", edits[spans[i].index].start.line + 1));
    }
    std::string out;
    // An upper bound: the replaced bytes are not taken off.
    std::size_t size = text.size();
    for (const Span& span : spans) size += edits[span.index].new_text.size();
    out.reserve(size);
    std::size_t at = 0;
    for (const Span& span : spans) {
        // Copies the untouched text since the previous edit. With 1 to 3 of "abcdef" replaced by
        // "X", this gives "a", then "X", and the rest "def" follows after the loop.
        out.append(text.substr(at, span.from - at));
        out.append(edits[span.index].new_text);
        at = span.to;
    }
    out.append(text.substr(at));
    return out;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Equal spellings are settled without asking the file system.
    if (same_components(a.string(), b.string())) return true;
    const base::Result<std::filesystem::path> real_a = platform::canonical_path(a);
    if (!real_a) return false;
    const base::Result<std::filesystem::path> real_b = platform::canonical_path(b);
    return real_b && same_components(real_a->string(), real_b->string());
}

}  // namespace editing
