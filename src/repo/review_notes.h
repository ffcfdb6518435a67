#pragma once

// What a review of the uncommitted changes collects beside the diff: the
// notes pinned to lines, the findings of an agent's review, and the texts
// that hand either to the chat in front. A note made from a finding starts
// with the finding's key and a space, which is how the finding's notes are
// found again when it is fixed or dismissed. Pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "git/diff.h"

namespace repo {

struct ReviewNote {
    // From the repository's top level, as the diff names the file.
    std::string path;
    // The diff line the note is on, its leading "+", "-" or space kept;
    // empty when the line was not found.
    std::string line_text;
    std::string text;
    // On the note's side, from 1.
    std::uint32_t line = 0;
    // Made from an agent's finding rather than written by the user.
    bool from_review = false;
    // On the old side: a removed line.
    bool removed = false;
    friend bool operator==(const ReviewNote&, const ReviewNote&) = default;
};

// One finding of an agent's review, as much of it as the panel shows and sends.
struct ChangeFinding {
    // Names the finding within its review.
    std::string key;
    std::string severity;
    std::string title;
    // Empty when it is about no file.
    std::string path;
    std::string body;
    std::string fix;
    std::optional<std::uint32_t> line;
    friend bool operator==(const ChangeFinding&, const ChangeFinding&) = default;
};

// The note a finding about a file's line becomes.
ReviewNote finding_note(const ChangeFinding& finding);
// True for a note made from the finding with this key.
bool is_note_of(const ReviewNote& note, std::string_view key);

std::string findings_prompt(std::string_view folder, std::span<const ChangeFinding> findings);
std::string notes_prompt(std::string_view folder, std::span<const ReviewNote> notes);

// A file's diff as one number, equal for two readings exactly when the
// binary flag and every hunk's header and lines are; never 0, which marks a
// new file's viewed mark.
std::uint64_t diff_fingerprint(const git::DiffFile& file);

// The lines the user chose for a note.
struct NoteTarget {
    std::string path;
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    bool start_on_new_side = true;
    bool end_on_new_side = true;
};
struct NotePlace {
    std::uint32_t line = 0;
    bool removed = false;
    friend bool operator==(const NotePlace&, const NotePlace&) = default;
};
// A range ending on the new side is noted at its end, one starting there at
// its start, one wholly on the old side at its later line.
NotePlace note_place(const NoteTarget& target);

}  // namespace repo
