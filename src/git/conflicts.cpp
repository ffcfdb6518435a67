/*
 * Splits a file's text into plain text and conflict blocks, puts it together again with chosen
 * resolutions, and works out how long the markers are. parse_conflicts yields segments in file
 * order, and resolve_conflicts walks them in that order, matching the nth block to the nth
 * resolution. The marker length can come from the file's attribute through conflict_marker_size,
 * and marker_size_in_text then checks it against the text by trial parsing. Apart from these,
 * repo_state asks git where its state files lie and reports the first operation found.
 */
#include "git/conflicts.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"
#include "platform/path_facts.h"

namespace git {

namespace fs = std::filesystem;

// The run must be exactly `size` long. With size 7, "<<<<<<< HEAD" gives "HEAD" and a bare
// "<<<<<<<" gives an empty label, while eight "<" give none, because the character after the
// seventh is not a blank.
std::optional<std::string> conflict_marker(std::string_view content, char marker, std::size_t size) {
    if (content.size() < size) return std::nullopt;
    for (std::size_t i = 0; i < size; ++i)
        if (content[i] != marker) return std::nullopt;
    if (content.size() == size) return std::string();
    if (content[size] == ' ') return std::string(content.substr(size + 1));
    return std::nullopt;
}

// A line-by-line state machine: phase 0 collects ours, 1 the base, 2 theirs. Markers are
// recognised without their line end, so CRLF files work, but the collected text keeps its line
// ends. A marker that does not fit the current phase, such as a second "<" line inside a block, is
// text of the current side.
std::vector<ConflictSegment> parse_conflicts(std::string_view text, std::size_t marker_size) {
    if (marker_size == 0) marker_size = default_marker_size;
    const auto is_separator = [marker_size](std::string_view content) {
        return content.size() == marker_size && content.find_first_not_of('=') == std::string_view::npos;
    };
    std::vector<ConflictSegment> segments;
    std::string plain;
    std::optional<ConflictBlock> block;
    std::string raw;
    int phase = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
        start = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view content = line;
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
        if (!block) {
            if (auto label = conflict_marker(content, '<', marker_size)) {
                // Flushing the text first keeps the segments in file order. Blocks that touch have
                // no empty string between them.
                if (!plain.empty()) segments.emplace_back(std::exchange(plain, {}));
                block = ConflictBlock{};
                block->ours_label = *label;
                block->marker_size = marker_size;
                phase = 0;
                // Holds the block's lines verbatim from its opening marker, in case it never
                // closes.
                raw = std::string(line);
            } else {
                plain += line;
            }
            continue;
        }
        raw += line;
        if (auto base_label = phase == 0 ? conflict_marker(content, '|', marker_size) : std::nullopt) {
            block->base_label = *base_label;
            // Set even if no base line follows: an empty base differs from no base, and the append
            // in phase 1 dereferences it.
            block->base = std::string();
            phase = 1;
        } else if (is_separator(content) && phase != 2) {
            // Reached from ours or from the base. Once in theirs, a line of equal signs is
            // content.
            phase = 2;
        } else if (auto theirs_label = phase == 2 ? conflict_marker(content, '>', marker_size) : std::nullopt) {
            block->theirs_label = *theirs_label;
            segments.emplace_back(std::move(*block));
            block.reset();
        } else {
            (phase == 0 ? block->ours : phase == 1 ? *block->base : block->theirs) += line;
        }
    }
    // An unclosed block is plain text, exactly as it stood.
    if (block) plain += raw;
    if (!plain.empty()) segments.emplace_back(std::move(plain));
    return segments;
}

std::vector<ConflictBlock> conflict_blocks(const std::vector<ConflictSegment>& segments) {
    std::vector<ConflictBlock> blocks;
    for (const auto& segment : segments)
        if (const auto* block = std::get_if<ConflictBlock>(&segment)) blocks.push_back(*block);
    return blocks;
}

std::string resolve_conflicts(const std::vector<ConflictSegment>& segments,
                              const std::vector<std::optional<ConflictResolution>>& resolutions) {
    std::string out;
    std::size_t number = 0;
    for (const auto& segment : segments) {
        if (const auto* plain = std::get_if<std::string>(&segment)) {
            out += *plain;
            continue;
        }
        const auto& block = std::get<ConflictBlock>(segment);
        // `number` counts blocks, not segments. With two blocks and one resolution, the first
        // block is resolved and the second is written back with its markers.
        const std::optional<ConflictResolution>* chosen = number < resolutions.size() ? &resolutions[number] : nullptr;
        ++number;
        if (chosen && *chosen) {
            switch ((*chosen)->kind) {
                case ConflictResolution::Kind::Ours:
                    out += block.ours;
                    break;
                case ConflictResolution::Kind::Theirs:
                    out += block.theirs;
                    break;
                case ConflictResolution::Kind::Both:
                    // Ours comes first, and the base section is dropped.
                    out += block.ours + block.theirs;
                    break;
                case ConflictResolution::Kind::Custom:
                    out += (*chosen)->text;
                    break;
            }
            continue;
        }
        // Uses the length the block was parsed with, so a block with markers of ten gets ten
        // again.
        const auto marker = [&](char c) { return std::string(block.marker_size, c); };
        out += marker('<') + " " + block.ours_label + "\n" + block.ours;
        if (block.base) out += marker('|') + " " + block.base_label + "\n" + *block.base;
        out += marker('=') + "\n" + block.theirs + marker('>') + " " + block.theirs_label + "\n";
    }
    return out;
}

base::Result<std::size_t> conflict_marker_size(const fs::path& folder, std::string_view path) {
    QM_TRY(check_name("path", path));
    // Three fields to an answer: the path, the attribute and its value.
    const std::string answer =
        QM_TRY(git_output(folder, {"check-attr", "-z", "conflict-marker-size", "--", std::string(path)}));
    const std::vector<std::string_view> fields = split_nul_all(answer);
    // A path without the attribute still gets three fields, the value being "unspecified"; that
    // has no leading digits, so it reads as 0 and gives the default.
    if (fields.size() < 3) return default_marker_size;
    return marker_size_as_git_reads(fields[2]);
}

std::size_t marker_size_as_git_reads(std::string_view value) {
    // Git reads the value with atoi: blanks, a sign and the leading digits,
    // as strtol saturates them, then cut to an int; a result that is not
    // positive is the default. So "12x" is 12 and 4294967303 is 7.
    std::size_t at = 0;
    while (at < value.size() && (value[at] == ' ' || (value[at] >= '\t' && value[at] <= '\r'))) ++at;
    bool negative = false;
    // Only one sign is taken: "+-7" stops at the "-" with no digits read and gives the default.
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) negative = value[at++] == '-';
    constexpr std::uint64_t long_max = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    std::uint64_t magnitude = 0;
    bool saturated = false;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        const auto digit = static_cast<std::uint64_t>(value[at] - '0');
        // Tested before multiplying, so `magnitude` never passes `long_max` and cannot wrap.
        if (magnitude > (long_max - digit) / 10) {
            saturated = true;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // strtol answers LONG_MAX or LONG_MIN past the range.
    const std::uint64_t as_long =
        saturated ? (negative ? long_max + 1 : long_max) : (negative ? (~magnitude + 1) : magnitude);
    // Keeps the low 32 bits. With a 64-bit long, a saturated positive value becomes -1 and a
    // saturated negative one 0, both giving the default, while "-4294967289" becomes 7.
    const auto as_int = static_cast<std::int32_t>(static_cast<std::uint32_t>(as_long));
    if (as_int <= 0) return default_marker_size;
    return static_cast<std::size_t>(as_int);
}

std::size_t marker_size_in_text(std::string_view text, std::size_t expected) {
    if (!conflict_blocks(parse_conflicts(text, expected)).empty()) return expected;
    // A file git lists unmerged may hold markers of another size than its
    // attribute now says (the attribute changed after the merge, or another
    // tool wrote them): the first size that makes whole blocks is taken.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        const std::size_t run = line.find_first_not_of('<');
        const std::size_t size = run == std::string_view::npos ? line.size() : run;
        // Size 0 means that the line does not start with "<"; `expected` has already been tried
        // above.
        if (size == 0 || size == expected) continue;
        // `line` may still end in a carriage return, so a bare marker in a CRLF file has to pass
        // here. Other text right after the run rules the line out.
        if (run != std::string_view::npos && line[run] != ' ' && line[run] != '\r') continue;
        // One opening line proves nothing, so the whole text is parsed again with this size: "< x"
        // counts only if separator and closing lines of length 1 follow.
        if (!conflict_blocks(parse_conflicts(text, size)).empty()) return size;
    }
    return expected;
}

std::optional<std::string> repo_state(const fs::path& folder) {
    // The order decides when several exist: a rebase that has stopped with CHERRY_PICK_HEAD
    // present is reported as a rebase.
    static const char* const names[][2] = {{"MERGE_HEAD", "merge"},
                                           {"rebase-merge", "rebase"},
                                           {"rebase-apply", "rebase"},
                                           {"CHERRY_PICK_HEAD", "cherry-pick"},
                                           {"REVERT_HEAD", "revert"}};
    // One git run asks for all the paths. It answers one line for each, in the order asked, so
    // line k belongs to names[k].
    Args arguments = {"rev-parse"};
    for (const auto& name : names) {
        arguments.emplace_back("--git-path");
        arguments.emplace_back(name[0]);
    }
    auto output = git_output(folder, arguments);
    // A failed run, as in a folder outside any repository, looks the same as no operation in
    // progress.
    if (!output) return std::nullopt;
    std::vector<std::string_view> lines = lines_of(*output);
    for (std::size_t k = 0; k < lines.size() && k < std::size(names); ++k) {
        std::string text = trimmed(lines[k]);
        // Git may answer with an absolute path or one relative to the folder it ran in, and only
        // the latter can be joined to `folder`.
        fs::path path = text.starts_with('/') ? local_path(folder, text) : folder / text;
        if (platform::path_facts(path)) return std::string(names[k][1]);
    }
    return std::nullopt;
}

}  // namespace git
