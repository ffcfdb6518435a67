#pragma once

// Accepting looks: a run's screenshots of its look checks become the
// accepted looks of its test and variant, the looks of checks the test no
// longer has go, and the run's report is rewritten to show no difference.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "uitest/report.h"
#include "uitest/status.h"

namespace uitest {

// Copies the screenshot to "<look id>.png" in the folder, made when missing.
[[nodiscard]] base::Result<void> save_accepted_look(const std::filesystem::path& screenshot,
                                                    const std::filesystem::path& baseline_folder,
                                                    const std::string& look_id);
// Deletes every PNG file of the folder whose name is none of the ids.
void prune_accepted_looks(const std::filesystem::path& baseline_folder, const std::vector<std::string>& look_ids);
// Every look check of the report, or with `only_one` the one at step
// position `index`; gives how many were accepted.
[[nodiscard]] base::Result<std::size_t> accept_looks(std::int64_t project_id, const std::filesystem::path& run_folder,
                                                     const Report& report, bool only_one, std::size_t index);
// The runs whose every step passed, in their order.
std::vector<RunReport> passed_reports(const std::vector<RunReport>& runs);

}  // namespace uitest
