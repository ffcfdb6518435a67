#include "chrome_link/chrome_extension.h"

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/make_folders.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "store/paths.h"

namespace browser {

namespace fs = std::filesystem;

namespace {

// Files that earlier versions wrote and this one no longer has.
constexpr std::string_view retired_files[] = {"sidepanel.html", "sidepanel.css", "sidepanel.js", "features/sites.js",
                                              "page/buttons.js"};

// Larger than any file of the extension, so that a bigger file on disk
// reads as different.
constexpr std::uintmax_t largest_file = 1 << 20;

}  // namespace

fs::path extension_folder() { return store::data_dir() / "chrome-extension"; }

base::Result<fs::path> write_chrome_extension() { return write_chrome_extension(extension_folder()); }

base::Result<fs::path> write_chrome_extension(const fs::path& folder) {
    for (const auto& file : extension_files()) {
        fs::path path = folder / file.path;
        auto existing = platform::read_regular_file(path, largest_file);
        if (existing && *existing == file.bytes) continue;
        if (auto made = platform::make_folders(path.parent_path()); !made) return base::fail(std::move(made).error());
        auto written = platform::replace_file(platform::Unconfined{path}, file.bytes);
        if (!written) return base::fail(std::move(written).error().context(fmt::format("writing {}", path.string())));
    }
    for (std::string_view retired : retired_files) {
        std::error_code ignored;
        fs::remove(folder / retired, ignored);
    }
    return folder;
}

}  // namespace browser
