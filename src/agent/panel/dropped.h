#pragma once

// Files and pictures that reach the composer from outside the program:
// dropped paths, copied files and pasted pictures, turned into attachments.
// Everything here reads or writes the disk and runs on the background
// executor with copies of what it uses.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/panel/composer.h"
#include "base/error.h"

namespace agent {

// Paths taken from one drop or one paste of copied files.
inline constexpr std::size_t max_dropped_paths = 20;
// A text file outside the chat's folders up to this size goes as its text.
inline constexpr std::uint64_t max_dropped_text_bytes = 262'144;
inline constexpr std::string_view pasted_image_label = "Pasted image";

// The path as the chat shows it: relative to the folder that holds it (the
// longest that does), "/"-separated, with the folder's label in front when
// there are several; the label alone for a folder itself. None outside them.
std::optional<std::string> display_path_of(const std::vector<LabelledFolder>& roots, const std::filesystem::path& path);

// One attachment per path, in order: a picture (by its extension and first
// bytes) as a picture; a path inside the folders as a mention; a small UTF-8
// text file outside them as its text; anything else as a one-line note.
std::vector<ComposerAttachment> attachments_from_paths(const std::vector<std::filesystem::path>& paths,
                                                       const std::vector<LabelledFolder>& roots);

// Writes a pasted picture as "pasted-<ms>.<extension>" into `folder`, made
// when missing; the path written.
[[nodiscard]] base::Result<std::filesystem::path> save_pasted_picture(const std::filesystem::path& folder,
                                                                      std::int64_t unix_ms, std::string_view extension,
                                                                      std::string_view bytes);

// "Attached the first 20 files; N more were left out."
std::string left_out_notice(std::size_t left_out);

}  // namespace agent
