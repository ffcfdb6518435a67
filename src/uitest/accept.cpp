/*
 * Makes screenshots of a finished run the pictures that later look checks are held against.
 * accept_looks walks the report's steps, saves the chosen screenshots, then prunes files no step
 * names and writes the report last. An error in saving ends it before the pruning and the report,
 * though looks saved up to then stay.
 */
#include "uitest/accept.h"

#include <algorithm>
#include <system_error>

#include "platform/make_folders.h"
#include "platform/path_looks.h"
#include "platform/path_text.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "uitest/runner/look.h"
#include "uitest/runner/run.h"
#include "uitest/test_files.h"

namespace uitest {

namespace fs = std::filesystem;

namespace {

// A look id names a file in the folder: it may not lead out of it.
bool one_file_name(const std::string& id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
           id.find('\\') == std::string::npos;
}

}  // namespace

base::Result<void> save_accepted_look(const fs::path& screenshot, const fs::path& baseline_folder,
                                      const std::string& look_id) {
    // Checked before the folder is made, so a refused name leaves nothing behind on disk.
    if (!one_file_name(look_id)) return base::fail("the name of the look is not one file name");
    QM_TRY(platform::make_folders(baseline_folder));
    // A screenshot of a test run, of any size a screen gives; a pipe at the
    // name is refused.
    auto bytes = platform::read_named_file(screenshot, 256 * 1024 * 1024);
    if (!bytes)
        return base::fail(
            base::Error("reading " + platform::path_text(screenshot) + " failed").with_cause(std::move(bytes).error()));
    // The screenshot is in memory by now, so one that cannot be read leaves the earlier accepted
    // look as it was.
    return platform::replace_file(platform::Unconfined{baseline_folder / (look_id + ".png")}, std::move(*bytes));
}

void prune_accepted_looks(const fs::path& baseline_folder, const std::vector<std::string>& look_ids) {
    std::vector<fs::path> gone;
    // A folder that cannot be listed counts as empty, and nothing is deleted.
    for (const platform::FolderEntry& entry : platform::folder_entries(baseline_folder, platform::Links::Refused)
                                                  .value_or(std::vector<platform::FolderEntry>{})) {
        const fs::path file = baseline_folder / entry.name;
        if (file.extension() != ".png") continue;
        if (std::ranges::find(look_ids, file.stem().string()) == look_ids.end()) gone.push_back(file);
    }
    // Deleting is best effort: a file that cannot be removed stays, and the rest are still tried.
    std::error_code ec;
    for (const fs::path& file : gone) fs::remove(file, ec);
}

base::Result<std::size_t> accept_looks(std::int64_t project_id, const fs::path& run_folder, const Report& report,
                                       bool only_one, std::size_t index) {
    const fs::path folder = look::accepted_folder(project_id, test_slug(report.test), variant_key(report.variant));
    std::vector<std::string> ids;
    std::size_t accepted = 0;
    Report rewritten = report;
    for (std::size_t i = 0; i < report.steps.size(); ++i) {
        const StepResult& result = report.steps[i];
        const auto* look = std::get_if<steps::ExpectLook>(&result.step);
        if (!look) continue;
        // The id is noted before the step may be skipped. Otherwise accepting one look would make
        // the pruning below delete the accepted looks of all the other steps.
        ids.push_back(look->id);
        // A check without a screenshot is not counted, and what was accepted for it earlier stays.
        if ((only_one && i != index) || !result.screenshot) continue;
        if (auto saved = save_accepted_look(run_folder / *result.screenshot, folder, look->id); !saved)
            return base::fail(std::move(saved).error().context("saving the look of " + look->id));
        ++accepted;
        rewritten.steps[i].visual = Visual{};
    }
    prune_accepted_looks(folder, ids);
    QM_TRY(write_report(run_folder, rewritten));
    return accepted;
}

std::vector<RunReport> passed_reports(const std::vector<RunReport>& runs) {
    std::vector<RunReport> out;
    for (const RunReport& run : runs) {
        // Goes by the outcome alone, not by visual differences. A report with no steps counts as
        // passed.
        if (std::ranges::all_of(run.report.steps, [](const StepResult& s) { return s.outcome == StepOutcome::Passed; }))
            out.push_back(run);
    }
    return out;
}

}  // namespace uitest
