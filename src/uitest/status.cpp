/*
 * Turns stored test runs into short texts and results. new_run_dir names each run folder by its
 * time in milliseconds, and newest_reports relies on that order when it walks the folders
 * backwards to the latest run with a report. The status is worked out from those reports on each
 * call, so nothing here is cached.
 */
#include "uitest/status.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/path_looks.h"
#include "store/call_folders.h"
#include "store/paths.h"

namespace uitest {

namespace fs = std::filesystem;

// Leading separators and blank clauses are skipped: ", log in works. Then more" gives "log in
// works". Words are taken whole, so a first word of more than 48 bytes leaves the title empty.
std::string short_title(std::string_view checks) {
    std::string_view clause;
    std::size_t from = 0;
    // At from == size the piece is empty and from moves past the end, which stops the loop.
    while (from <= checks.size()) {
        const std::size_t end = std::min(checks.find_first_of("\n,.:;", from), checks.size());
        const std::string_view piece = base::trim_unicode_space(checks.substr(from, end - from));
        if (!piece.empty()) {
            clause = piece;
            break;
        }
        from = end + 1;
    }
    std::string out;
    std::size_t words = 0;
    for (std::string_view word : base::split_unicode_space(clause)) {
        if (words == 7) break;
        // The space before the word is not counted against the limit.
        if (out.size() + word.size() > 48) break;
        if (words) out += ' ';
        out += word;
        ++words;
    }
    return out;
}

std::string duration_text(std::uint64_t ms) {
    // From 59500 ms the rounded value would be 60 s, so minutes start here: 59500 gives "1 min 0
    // s" and 125400 gives "2 min 5 s".
    if (ms >= 59500) return fmt::format("{} min {} s", (ms + 500) / 60000, ((ms + 500) / 1000) % 60);
    // Halves go to the even neighbour, as fixed-point formatting does.
    if (ms >= 9950) return fmt::format("{} s", std::nearbyint(static_cast<double>(ms) / 1000.0));
    // Rounded to whole tenths first: 1250 ms is 12.5 tenths, which goes to 12 and prints "1.2 s".
    // Values from 9950 ms have left above, so "10.0 s" cannot appear.
    const double tenths = std::nearbyint(static_cast<double>(ms) / 100.0);
    return fmt::format("{:.1f} s", tenths / 10.0);
}

base::Result<fs::path> folder_for_agent(const store::StoreHandle& store, std::int64_t id, const base::Json& params) {
    store::CallFolders reached = QM_TRY(store::folders_of_call(store, id, params));
    return reached.main();
}

// Only builds the path and creates nothing. Sorting by name is sorting by time while the numbers
// have equally many digits; a clock set before 1970 gives 0 instead of a negative name.
fs::path new_run_dir(std::int64_t project_id, std::string_view slug) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return store::data_dir() / "test-runs" / std::to_string(project_id) / std::string(slug) /
           std::to_string(std::max<std::int64_t>(0, ms));
}

std::vector<fs::path> child_folders(const fs::path& folder) {
    std::vector<fs::path> out;
    auto entries = platform::folder_entries(folder, platform::Links::Followed);
    if (!entries) return out;
    // Plain files such as reports and screenshots are left out, so only runs or variants remain.
    for (const platform::FolderEntry& entry : *entries)
        if (entry.kind == platform::PathKind::Folder) out.push_back(folder / entry.name);
    std::sort(out.begin(), out.end());
    return out;
}

// A single run writes its report straight into the run folder, while a run over variants leaves
// one in each sub-folder, hence the two look-ups.
std::vector<RunReport> newest_reports(std::int64_t project_id, std::string_view slug) {
    const std::vector<fs::path> runs =
        child_folders(store::data_dir() / "test-runs" / std::to_string(project_id) / std::string(slug));
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (auto own = read_report(*run)) return {RunReport{*run, std::move(*own)}};
        std::vector<RunReport> out;
        for (const fs::path& variant : child_folders(*run))
            if (auto report = read_report(variant)) out.push_back({variant, std::move(*report)});
        // One readable variant report is enough to settle on this run, so a run still under way
        // can return fewer reports than it has variants.
        if (!out.empty()) return out;
    }
    return {};
}

std::vector<Report> last_run_reports(std::int64_t project_id, std::string_view slug) {
    std::vector<Report> out;
    for (RunReport& found : newest_reports(project_id, slug)) out.push_back(std::move(found.report));
    return out;
}

// A failed step outweighs any changed look: the first one found, in report order, gives the text,
// with steps counted from 1.
TestStatus ui_test_status(std::int64_t project_id, std::string_view slug) {
    const std::vector<Report> reports = last_run_reports(project_id, slug);
    if (reports.empty()) return {false, "not run yet"};
    for (const Report& report : reports) {
        for (std::size_t i = 0; i < report.steps.size(); ++i)
            if (report.steps[i].outcome == StepOutcome::Failed) return {false, fmt::format("failed at step {}", i + 1)};
    }
    // Counted over all reports, so one step that differs on three variants counts as three
    // screens.
    std::size_t different = 0;
    for (const Report& report : reports)
        for (const StepResult& step : report.steps)
            if (step.visual && step.visual->differs()) ++different;
    if (different) return {false, fmt::format("{} screens look different", different)};
    return {true, "passed"};
}

base::Json look_changes(const std::vector<StepResult>& steps) {
    base::Json out = base::Json::array();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].visual || !steps[i].visual->differs()) continue;
        base::Json change = base::Json::object();
        // The position among all steps, not among the changed ones: if only the third step
        // differs, the single entry says 3.
        change["step"] = i + 1;
        change["changed_pixels"] = steps[i].visual->pixels;
        out.push_back(std::move(change));
    }
    return out;
}

}  // namespace uitest
