#pragma once

// What the "test-run" mention sends with a message: how the project's own
// test commands and its recorded UI tests last went, as the Tests tab and
// the schedules' replays left them on disk, and the screen of the first
// failed step that has one. It starts no test.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "agent/panel/composer.h"

namespace workspace {

inline constexpr std::size_t listed_failed_cases = 8;
inline constexpr std::size_t case_message_chars = 600;
inline constexpr std::size_t printed_lines = 20;

// Blocking: reads the workspace's folder and the runs' records on the
// calling thread, which is where a look at that folder belongs.
std::vector<agent::ComposerAttachment> test_run_attachments(const std::filesystem::path& folder,
                                                            std::int64_t project_id);

}  // namespace workspace
