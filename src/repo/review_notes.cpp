/*
 * These functions turn findings and notes into text for the chat, and diffs and line ranges into
 * small values that can be stored or compared. They keep no state, but `finding_note` and
 * `is_note_of` depend on each other: the first writes the prefix that the second looks for, so a
 * change to one needs the other.
 */
#include "repo/review_notes.h"

#include <array>
#include <bit>

#include <fmt/format.h>

#include "base/siphash.h"
#include "base/text.h"

namespace repo {

namespace {

std::string_view trimmed(std::string_view text) { return base::trim_unicode_space(text); }

std::string_view trimmed_end(std::string_view text) { return base::trim_unicode_space_end(text); }

}  // namespace

ReviewNote finding_note(const ChangeFinding& finding) {
    // Key "F1", severity "high" and title "Leak" give "F1 [high] Leak", with the fix added only
    // when it is more than white space.
    std::string text = fmt::format("{} [{}] {}", finding.key, finding.severity, trimmed(finding.title));
    if (!trimmed(finding.fix).empty()) text += fmt::format(". Fix: {}", trimmed(finding.fix));
    return ReviewNote{.path = finding.path,
                      .line_text = {},
                      .text = std::move(text),
                      .line = finding.line.value_or(1),
                      .from_review = true,
                      .removed = false};
}

// The space after the key matters: for the key "F1", a note starting with "F12 " has a '2' there
// and is turned down. The size test comes first so that this character exists.
bool is_note_of(const ReviewNote& note, std::string_view key) {
    return note.from_review && note.text.size() > key.size() && note.text.starts_with(key) &&
           note.text[key.size()] == ' ';
}

std::string findings_prompt(std::string_view folder, std::span<const ChangeFinding> findings) {
    std::string text = fmt::format(
        "A review of the uncommitted changes in {} found the following. Fix each one, then say what you changed:\n",
        folder);
    for (const ChangeFinding& f : findings) {
        text += fmt::format("\n## {} [{}] {}\n", f.key, f.severity, trimmed(f.title));
        if (!f.path.empty())
            text += f.line ? fmt::format("At {}:{}\n", f.path, *f.line) : fmt::format("In {}\n", f.path);
        if (!trimmed(f.body).empty()) text += fmt::format("\n{}\n", trimmed(f.body));
        if (!trimmed(f.fix).empty()) text += fmt::format("\nFix: {}\n", trimmed(f.fix));
    }
    return text;
}

std::string notes_prompt(std::string_view folder, std::span<const ReviewNote> notes) {
    std::string text = fmt::format(
        "Review notes on the uncommitted changes in {}. Address each one, then say what you changed:\n", folder);
    std::size_t number = 0;
    for (const ReviewNote& note : notes) {
        // Only the end of the diff line is trimmed, as its first character is the "+", "-" or
        // space that tells its side.
        text += fmt::format("\n{}. {}:{}{}\n   `{}`\n   {}\n", ++number, note.path, note.line,
                            note.removed ? " (a removed line)" : "", trimmed_end(note.line_text), trimmed(note.text));
    }
    return text;
}

std::uint64_t diff_fingerprint(const git::DiffFile& file) {
    std::string bytes;
    bytes.push_back(file.binary ? '\1' : '\0');
    for (const git::DiffHunk& hunk : file.hunks) {
        bytes += hunk.header;
        // This byte never occurs in UTF-8 text, so it marks where a string ends: the lines "ab",
        // "c" and "a", "bc" give different bytes.
        bytes.push_back('\xff');
        // The count tells a hunk's lines from the header of the next hunk. It is put in
        // little-endian order so that each machine hashes the same bytes.
        std::uint64_t count = hunk.lines.size();
        if constexpr (std::endian::native == std::endian::big) count = std::byteswap(count);
        bytes.append(reinterpret_cast<const char*>(&count), sizeof count);
        for (const std::string& line : hunk.lines) {
            bytes += line;
            bytes.push_back('\xff');
        }
    }
    const std::uint64_t value = base::siphash13(0, 0, bytes);
    // A hash of 0 is moved to 1 to keep 0 free for its special meaning.
    return value == 0 ? 1 : value;
}

NotePlace note_place(const NoteTarget& target) {
    if (target.end_on_new_side) return {.line = target.end_line, .removed = false};
    if (target.start_on_new_side) return {.line = target.start_line, .removed = false};
    return {.line = std::max(target.start_line, target.end_line), .removed = true};
}

}  // namespace repo
