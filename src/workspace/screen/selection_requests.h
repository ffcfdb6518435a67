#pragma once

// The screen's words for what the files panel asks of it: the chat's
// references, attachments and prompts for a selection of code, a diff's
// title, a file's address for the browser.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files_views/files_panel_events.h"

namespace workspace {

// "path:line", or "path:first-last" for more than one line.
std::string selection_reference(const CodeSelection& selection);
// The reference in backticks and a colon, then the code fenced with its language.
std::string code_attachment_text(const CodeSelection& selection);
// The request for the chat; none for a plain question.
std::optional<std::string> selection_prompt(const CodeSelection& selection);
// The kind's word and the reference, as the chat shows the request.
std::string selection_label(const CodeSelection& selection);

// The title of a file's diff against the last commit: its name and " since the last commit".
std::string last_commit_diff_title(std::string_view file_path);
// The file's address for the browser: "/" separators, escaped where an
// address would end or change meaning.
std::string file_url(const std::filesystem::path& path);

}  // namespace workspace
