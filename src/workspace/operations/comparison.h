#pragma once

// Comparing two files with git's no-index diff in the background, and what
// the workspace window shows when the comparison is done: a notice when
// there is nothing to show or it failed, else a dialog with the diff.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "git/diff.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace workspace {

// "<first name> ↔ <second name>"
std::string comparison_title(const std::filesystem::path& first, const std::filesystem::path& second);

// Runs on the background executor: git's no-index diff of the two files
// (`git::compare_files`). Exit 1 only says that the files differ; any other
// failing exit is the runner's error.
[[nodiscard]] base::Result<std::vector<git::DiffFile>> compare_files_task(std::filesystem::path first,
                                                                          std::filesystem::path second);

using ComparisonResult = base::Result<std::vector<git::DiffFile>>;
// Shows the finished comparison in the window.
void show_comparison_result(gui::Window& window, runtime::App& app, std::string title, ComparisonResult result);

inline constexpr float file_diff_width_rem = 53.75f;
inline constexpr float file_diff_height_rem = 37.5f;
// The dialog that draws the diff, one file record after another.
std::uint64_t open_file_diff_dialog(gui::Window& window, std::shared_ptr<const std::string> title,
                                    std::shared_ptr<const std::vector<git::DiffFile>> files);

// Starts the comparison and shows its result in the window when it ends; a
// window closed meanwhile gets nothing.
void compare_files_in_window(gui::Window& window, runtime::App& app, std::filesystem::path first,
                             std::filesystem::path second);

}  // namespace workspace
