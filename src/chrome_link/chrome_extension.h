#pragma once

// The program's own Chrome extension: its files, built into the program, and
// their writing into the data folder, where the user loads them unpacked.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace browser {

struct ExtensionFile {
    // Relative, with "/" between folders.
    std::string_view path;
    std::string_view bytes;
};

// The 22 files, in the order they are written.
const std::vector<ExtensionFile>& extension_files();

// Where the extension is written: `chrome-extension` in the data folder.
std::filesystem::path extension_folder();

// Writes every file whose bytes differ from the shipped ones and removes the
// files of earlier versions; gives the folder. Blocks while it reads and
// writes, on whatever thread calls it.
[[nodiscard]] base::Result<std::filesystem::path> write_chrome_extension();
[[nodiscard]] base::Result<std::filesystem::path> write_chrome_extension(const std::filesystem::path& folder);

}  // namespace browser
