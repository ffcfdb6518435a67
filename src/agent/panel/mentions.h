#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/notes/attachments.h"
#include "base/error.h"

// The "@" words of a chat message: files, folder listings and line blocks
// looked up in the chat's folders ("roots"), and the keywords that ask the
// workspace for a capture. Lookups never leave the roots: not by "..", not by
// an absolute path and not through a link.
namespace agent {

// A display path split into its root and the part relative to it.
struct DisplayPath {
    const LabelledFolder* root = nullptr;
    // "/"-separated, without empty or "." parts; empty for the root itself.
    std::vector<std::string> parts;
};

// With one root the whole text is relative to it; with several its first
// "/"-separated part names the root. None when no root matches or when the
// relative part holds "..", or begins with "/" or "\".
std::optional<DisplayPath> split_display_path(const std::vector<LabelledFolder>& roots, std::string_view display_path);
// The absolute path of a display path (not checked against the disk).
std::optional<std::filesystem::path> resolve_mention_path(const std::vector<LabelledFolder>& roots,
                                                          std::string_view display_path);

// Blocking: whether the display path names a regular file inside its root,
// once both are made canonical; a failure when the look failed (not when
// nothing is there).
base::Result<bool> mention_names_file(const std::vector<LabelledFolder>& roots, std::string_view display_path);

// The words of a message as mentions read them: split at Unicode white space,
// each stripped at its end of any of , . ! ) : ; ?
std::vector<std::string_view> mention_words(std::string_view text);

struct PathMentions {
    // In the order of the words; one equal to the one just before it is left out.
    std::vector<Attachment> attachments;
    // For each word whose look failed (a drive that does not answer, a file
    // not readable), a phrase naming the word and why: "@src/a.rs could not
    // be read (…)". A word that names nothing is no mention and is not here.
    std::vector<std::string> unread;
};
// Blocking (it looks up, lists and reads in the roots, so it runs where a
// look at them belongs): the attachments the "@" words of the text name.
PathMentions path_mentions(std::string_view text, const std::vector<LabelledFolder>& roots);
// The same in its steps, for words whose roots lie on different drives:
// the "@" words' names (without the "@"), in order; what one of them names
// (blocking: a file, a folder's listing or a line block, in that order of
// trying; none for a name that names nothing); and the mentions of the
// names from what each was found to name.
std::vector<std::string_view> mention_names(std::string_view text);
base::Result<std::optional<Attachment>> path_mention(std::string_view name, const std::vector<LabelledFolder>& roots);
PathMentions gathered_mentions(const std::vector<std::string_view>& names,
                               std::vector<base::Result<std::optional<Attachment>>> found);

struct KeywordMentions {
    bool screenshot = false;
    bool log = false;
    bool tests = false;
    bool tabs = false;
    friend bool operator==(const KeywordMentions&, const KeywordMentions&) = default;
};
// "@screenshot", "@log" or "@logs", "@tests" or "@test-run", "@tabs", letter
// case included.
KeywordMentions keyword_mentions(std::string_view text);

// Equality of the composer: same kind and, for a mention, the same name; for
// a file, the same name and path (component by component); for a text, the
// same label and content.
bool same_attachment(const Attachment& a, const Attachment& b);

}  // namespace agent
