#pragma once

// Files and pictures pasted into a shell: paths as shell words, and a picture
// saved into the program's own folder under the temporary folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace terminal {

// Each path bare when every character is a letter, a digit or one of
// "/\._-+:@%~", else between double quotes; each followed by a space.
std::string shell_words(const std::vector<std::filesystem::path>& paths);

// The extension for a picture's kind ("png", "jpeg" ...); "img" when unknown.
std::string_view picture_extension(std::string_view kind);

// Writes the picture as "pasted-<ms since 1970>.<ext>" into
// `<temp>/quillmarch-pasted`, made 0700 and refused when another user owns
// it or others may write to it; answers the file's path.
[[nodiscard]] base::Result<std::filesystem::path> save_pasted_picture(const std::filesystem::path& temp_folder,
                                                                      std::string_view bytes, std::string_view kind,
                                                                      std::int64_t now_ms);

}  // namespace terminal
