#pragma once

// What agents' pages downloaded in the user's Chrome. Chrome chooses where
// the files go; the program only hears the tab's download events, keeps a
// short list and looks for each finished file in the user's Downloads folder.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "runtime/clock.h"

namespace browser {

struct DownloadRecord {
    std::string guid = {};
    std::string url = {};
    std::string file_name = {};
    std::string state = "inProgress";
    std::optional<std::filesystem::path> final_path = {};
    std::uint64_t received_bytes = 0;
    std::uint64_t total_bytes = 0;
    runtime::SystemTime began{};
};

// The list is shared by every agent and kept for the program's run.
inline constexpr std::size_t download_record_limit = 100;
using DownloadList = std::deque<DownloadRecord>;

// The site's suggested name made safe to show as a file name: control and
// path characters become "_", white space and full stops leave both ends,
// "download" when nothing is left.
std::string clean_download_name(const base::Json* suggested);

void download_will_begin(DownloadList& list, const base::Json& params, runtime::SystemTime now);
// `folder` is where to look once the download completed.
void download_progress(DownloadList& list, const base::Json& params,
                       const std::optional<std::filesystem::path>& folder);

// The answer of chrome.downloads.
std::string downloads_text(const DownloadList& list);

// The user's Downloads folder: XDG_DOWNLOAD_DIR of `user-dirs.dirs` in the
// configuration folder, else "Downloads" in the home folder; none without a
// home folder.
std::optional<std::filesystem::path> downloads_folder();
std::optional<std::filesystem::path> downloads_folder_in(const std::optional<std::string>& home,
                                                         const std::optional<std::string>& config_home);

// The file a finished download produced: the name itself or Chrome's
// numbered "name (n).ext" up to 50, of exactly the received size and written
// no earlier than a second before the download began; the latest wins.
std::optional<std::filesystem::path> find_download_file(const std::filesystem::path& folder, std::string_view name,
                                                        std::uint64_t received_bytes, runtime::SystemTime began);

}  // namespace browser
