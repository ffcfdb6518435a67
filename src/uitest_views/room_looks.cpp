// The room's look review, its More menus and the slow work they start:
// accepting looks, exporting a test and changing its file.

#include <algorithm>

#include <fmt/format.h>

#include "kit/tabs.h"
#include "kit/theme.h"
#include "media/frame.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "remote/drive_looks.h"
#include "uitest/accept.h"
#include "uitest/describe.h"
#include "uitest/export.h"
#include "uitest_views/parts.h"
#include "uitest_views/tests_panel.h"

namespace uitest {

namespace fs = std::filesystem;

namespace {

using Cx = TestsPanel::Cx;

// Height cap in pixels for the picture box when the screen's shape isn't known; look_pictures
// takes the smaller of this and the height it was given.
constexpr float unknown_aspect_height = 260.0f;

// Reports may name pictures relative to the run's folder or by absolute path. "a.png" in run
// folder "/r/7" gives "/r/7/a.png", while "/x/a.png" comes back as it is.
fs::path in_run(const fs::path& run_folder, const std::string& name) {
    const fs::path file(name);
    return file.is_absolute() ? file : run_folder / file;
}

// Reads and decodes in one blocking call, so decode_open_row runs it in a background job. A failed
// read, a failed decode and a frame with no picture all come back as nullopt, with the reason
// dropped.
std::optional<QImage> decode_file(const fs::path& file) {
    auto read = platform::read_named_file(file, 256 * 1024 * 1024);
    if (!read) return std::nullopt;
    const std::string data = std::move(*read);
    // The read hands back a string but the decoder wants bytes, hence the cast. The span only
    // views the string's memory, so data has to stay alive through this call.
    auto frame = media::decode_image(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    if (!frame || !frame->picture) return std::nullopt;
    return frame->picture->image;
}

// Shortens a path for a notice. The comparison works on the path's text, so nothing is looked up
// on disk. A file outside the project, or a path equal to the project folder itself, is shown in
// full, since the short form would be missing or blank.
std::string shown_in_project(const fs::path& file, const fs::path& project) {
    const std::optional<fs::path> inside = platform::lexically_below(project, file);
    if (!inside || inside->empty()) return platform::path_text(file);
    return platform::path_text(*inside);
}

}  // namespace

// Builds the list that both the decoding and the drawing use, so the paths asked for in
// look_pictures are the same keys decode_open_row stored. The current screen comes first whenever
// there is one; without a screenshot the list is empty even if a comparison exists. The other two
// are added only when the comparison differs, and each only if the report names its file.
std::vector<ReviewPicture> look_pictures_of(const StepResult& result, const fs::path& run_folder) {
    std::vector<ReviewPicture> pictures;
    if (!result.screenshot) return pictures;
    pictures.push_back({"Now", LookView::Now, in_run(run_folder, *result.screenshot)});
    if (result.visual && result.visual->differs()) {
        if (result.visual->accepted)
            pictures.push_back({"Accepted", LookView::Accepted, in_run(run_folder, *result.visual->accepted)});
        if (result.visual->diff)
            pictures.push_back({"Changes", LookView::Changes, in_run(run_folder, *result.visual->diff)});
    }
    return pictures;
}

// Falls back to 0, the current screen, when the wanted view has no picture, as when Changes was
// chosen and the step now matches. An empty list also gives 0, so callers must check for that
// before indexing.
std::size_t shown_picture(const std::vector<ReviewPicture>& pictures, LookView view) {
    const auto it = std::ranges::find(pictures, view, &ReviewPicture::view);
    return it == pictures.end() ? 0 : std::size_t(it - pictures.begin());
}

// Changes only the test in memory; the caller writes it out. The index counts in test.steps, not
// in the steps_with_start() list that decode_open_row checks against. An index past the end leaves
// the test alone.
void apply_step_edit(TestCase& test, StepEdit edit, std::size_t index) {
    switch (edit) {
        case StepEdit::InsertLookAfter:
            // The new look goes right behind the given step: with 5 steps and index 2 it lands at
            // 3 and the old step 3 moves to 4. For the last step, index + 1 equals the size, which
            // insert accepts as appending.
            if (index < test.steps.size())
                test.steps.insert(test.steps.begin() + std::ptrdiff_t(index + 1),
                                  steps::ExpectLook{new_look_id(test), {}});
            break;
        case StepEdit::ClearLeftOutAreas:
            // The variant is checked as well as the range, because only look steps carry left-out
            // areas; for other kinds get_if gives null and nothing changes.
            if (index < test.steps.size())
                if (auto* look = std::get_if<steps::ExpectLook>(&test.steps[index])) look->ignore.clear();
            break;
        case StepEdit::RemoveStep:
            if (index < test.steps.size()) test.steps.erase(test.steps.begin() + std::ptrdiff_t(index));
            break;
    }
}

std::vector<MenuEntry> step_menu(const StepMenuInput& in) {
    std::vector<MenuEntry> entries;
    // Offered only when neither this step nor the next is a look, so the menu never puts two look
    // checks side by side.
    if (!in.is_look && !in.next_is_look)
        entries.push_back({.label = "Check how the screen looks after this",
                           .id = "step-look-after",
                           .action = MenuAction::InsertLook});
    if (in.is_look && in.has_left_out)
        entries.push_back(
            {.label = "Compare the whole screen again", .id = "step-whole-screen", .action = MenuAction::ClearLeftOut});
    entries.push_back(
        {.label = "Remove this step", .id = "step-remove", .action = MenuAction::RemoveStep, .trash = true});
    return entries;
}

// Entries depend on the kind of app, on whether something is running and on whether there are
// steps. A test without steps keeps the run entry but greyed out, while the record-again entry is
// left out altogether; being busy greys out both.
std::vector<MenuEntry> test_menu(const TestMenuInput& in) {
    std::vector<MenuEntry> entries;
    entries.push_back({.label = in.web ? "Run on every size" : "Run on every device",
                       .id = "test-run-every",
                       .action = MenuAction::RunEveryVariant,
                       .disabled = in.busy || in.no_steps});
    if (!in.no_steps)
        entries.push_back({.label = "Record again with agent",
                           .id = "test-record-again",
                           .action = MenuAction::RecordAgain,
                           .disabled = in.busy});
    // An entry with no label and no id divides the groups: running above, settings and files
    // below. The second one sets the delete entry apart.
    entries.push_back(MenuEntry{.label = {}, .id = {}});
    entries.push_back({.label = in.web ? "Start signed out, with nothing kept" : "Erase the app's data before each run",
                       .id = "test-clean",
                       .action = MenuAction::ToggleClean,
                       .checked = in.clean});
    entries.push_back({.label = in.web ? "Export as a Playwright test" : "Export as a Maestro flow",
                       .id = "test-export",
                       .action = MenuAction::Export});
    entries.push_back({.label = "Edit steps (JSON)", .id = "test-edit-steps", .action = MenuAction::EditSteps});
    entries.push_back(MenuEntry{.label = {}, .id = {}});
    entries.push_back({.label = "Delete this test", .id = "test-delete", .action = MenuAction::Delete, .trash = true});
    return entries;
}

// Each newly chosen step starts on its current screen, whatever view the previous step was left
// on. The position must be stored before decode_open_row, which reads it from m_chosen_step.
void TestsPanel::select_step(std::size_t position, Cx& cx) {
    m_chosen_step = position;
    m_look_view = LookView::Now;
    decode_open_row(cx);
    cx.notify();
}

// Fills m_pictures for the open step, skipping files already there. All of the step's views are
// decoded together, so choose_look_view only has to redraw when the user switches.
void TestsPanel::decode_open_row(Cx& cx) {
    if (!m_chosen_step) return;
    const std::size_t position = *m_chosen_step;
    // The row's pictures, found the way the row finds its result.
    std::vector<fs::path> wanted;
    if (const auto* chosen = std::get_if<selection::UiTest>(&m_selection)) {
        const ListedTest* listed = find_test(chosen->path);
        const auto runs = m_loaded.runs.find(chosen->path);
        if (listed && runs != m_loaded.runs.end() && !runs->second.empty()) {
            // The selected run number may be beyond the end of this test's runs; the first run is
            // shown then. The list was checked as non-empty above, so front() is valid.
            const RunReport& shown =
                m_selected_run < runs->second.size() ? runs->second[m_selected_run] : runs->second.front();
            const std::vector<Step> as_run = listed->test.steps_with_start();
            const auto& results = shown.report.steps;
            // A result belongs to a row only if the step it recorded equals the test's step at
            // that position. After steps are edited, an older run can hold a different step there,
            // and its pictures would be shown beside the wrong one.
            if (position < results.size() && position < as_run.size() && results[position].step == as_run[position])
                for (const ReviewPicture& picture : look_pictures_of(results[position], shown.folder))
                    if (!m_pictures.contains(picture.path)) wanted.push_back(picture.path);
        }
    }
    if (!wanted.empty()) {
        // The task is kept in m_decode, unlike the detached ones in this file. The paths are
        // copied into it, so the job reads nothing from the panel while it works.
        m_decode = cx.spawn([wanted](runtime::WeakEntity<TestsPanel> self, runtime::App& app) -> runtime::Task<void> {
            auto job = app.background().spawn([wanted] {
                std::vector<std::pair<fs::path, QImage>> decoded;
                for (const fs::path& file : wanted)
                    if (auto image = decode_file(file)) decoded.emplace_back(file, std::move(*image));
                return decoded;
            });
            auto decoded = co_await std::move(job);
            // The panel may have been closed while the files were being decoded, so it is reached
            // through the weak handle, and its picture map is changed only here, after the job is
            // done.
            self.update_if_live(app, [&](TestsPanel& p, Cx& pcx) {
                for (auto& [file, image] : decoded) p.m_pictures[file] = std::move(image);
                pcx.notify();
            });
        });
    }
}

void TestsPanel::choose_look_view(LookView view, Cx& cx) {
    m_look_view = view;
    cx.notify();
}

// Returns nullopt when the step has no screenshot, so the caller can leave the area out. The
// aspect is height divided by width. Nothing is decoded here: the pictures come from m_pictures,
// with a loading text in place of one that isn't there.
std::optional<gui::Element> TestsPanel::look_pictures(const StepResult& result, const fs::path& run_folder,
                                                      float max_width, float max_height, std::optional<float> aspect,
                                                      gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const std::vector<ReviewPicture> pictures = look_pictures_of(result, run_folder);
    if (pictures.empty()) return std::nullopt;
    const std::size_t chosen = shown_picture(pictures, m_look_view);
    auto element = gui::div().id("test-look-review").flex_col().items_start().gap(gui::rem(0.25));
    // With a single picture there is nothing to switch between, so the buttons appear from two
    // upwards.
    if (pictures.size() >= 2) {
        std::vector<kit::Tab> tabs;
        for (const ReviewPicture& picture : pictures)
            tabs.push_back(kit::Tab{.id = "test-picture-" + picture.label, .label = picture.label});
        // Tabs are made in the order of the pictures, so the index of a pressed button is also an
        // index into the list. The callback keeps its own copy of that list, because it runs after
        // this method has returned.
        element.child(kit::segmented_buttons(
                          "test-pictures", std::move(tabs), chosen,
                          [weak = cx.weak_entity(), pictures](std::size_t index, gui::Window&, runtime::App& a) {
                              weak.update_if_live(
                                  a, [&](TestsPanel& p, Cx& pcx) { p.choose_look_view(pictures[index].view, pcx); });
                          },
                          kit::Size::xsmall())
                          .render(window, app));
    }
    // Fits the box inside both limits while keeping the screen's shape. With limits 300 by 400 and
    // aspect 2, the width is min(300, 400 / 2) = 200 and the height 400; with aspect 0.5 the width
    // is min(300, 800) = 300 and the height 150. A missing, zero or negative aspect skips this,
    // which also avoids dividing by zero.
    float width = max_width;
    float height = std::min(max_height, unknown_aspect_height);
    if (aspect && *aspect > 0) {
        width = std::min(max_width, max_height / *aspect);
        height = width * *aspect;
    }
    QColor behind = kit::color(app, "muted.background");
    behind.setAlphaF(0.4f);
    auto box = gui::div()
                   .id("test-picture")
                   .flex_none()
                   .h(gui::px(height))
                   .border(1)
                   .border_color(kit::color(app, "border"))
                   .bg(behind);
    if (aspect && *aspect > 0)
        box.w(gui::px(width));
    else
        box.w_full();
    const auto decoded = m_pictures.find(pictures[chosen].path);
    if (decoded != m_pictures.end())
        box.child(gui::img(decoded->second).object_contain().size_full().label(pictures[chosen].label));
    else
        box.items_center().justify_center().child(small_text("Loading the picture…", 0.75f, muted(app)));
    return element.child(std::move(box));
}

// Accepts looks from the shown run when only_one is set, otherwise from the runs passed_reports
// picks. The file work happens in the background, and the outcome comes back as a notice.
void TestsPanel::accept_look(const fs::path& path, bool only_one, std::size_t index, Cx& cx) {
    const auto found = m_loaded.runs.find(path);
    if (found == m_loaded.runs.end() || found->second.empty()) return;
    // The reports are copied out of m_loaded, since the job outlives this call and a reload may
    // replace the loaded runs in the meantime.
    std::vector<RunReport> chosen;
    if (only_one)
        chosen.push_back(m_selected_run < found->second.size() ? found->second[m_selected_run] : found->second.front());
    else
        chosen = passed_reports(found->second);
    cx.spawn([chosen, only_one, index, project = m_project_id](runtime::WeakEntity<TestsPanel> self,
                                                               runtime::App& app) -> runtime::Task<void> {
          auto job = app.background().spawn([chosen, only_one, index, project]() -> base::Result<std::size_t> {
              std::size_t total = 0;
              // Counts add up over the runs: 2, 0 and 1 give 3. The first failure ends the loop
              // and returns its error; runs handled before it are not undone.
              for (const RunReport& run : chosen)
                  total += QM_TRY(accept_looks(project, run.folder, run.report, only_one, index));
              return total;
          });
          base::Result<std::size_t> accepted = co_await std::move(job);
          self.update_if_live(app, [&](TestsPanel& p, Cx& pcx) {
              if (!accepted)
                  p.m_notice = PanelNotice{"Could not accept the look: " + accepted.error().with_causes(), true};
              else if (*accepted > 0)
                  p.m_notice = PanelNotice{"Accepted. Later runs compare the screen with this look.", false};
              else
                  p.m_notice = PanelNotice{"There was no screen to accept.", true};
              p.m_look_view = LookView::Now;
              // Reloads after a failure too, because some runs may have been accepted before the
              // one that failed.
              p.reload(pcx);
              pcx.notify();
          });
      }).detach();
}

// Works on copies of the test and the project folder taken at the start, so a later edit or change
// of selection doesn't affect an export under way. On success the written file is also announced
// through an OpenFile event.
void TestsPanel::export_test(const fs::path& path, Cx& cx) {
    const ListedTest* listed = find_test(path);
    if (!listed) return;
    cx.spawn([test = listed->test, path, folder = m_project_folder, project = m_project_id](
                 runtime::WeakEntity<TestsPanel> self, runtime::App& app) -> runtime::Task<void> {
          // The uitest:: prefix is needed: inside this member the bare name would find
          // TestsPanel::export_test first.
          auto job = remote::look_at(
              app, folder, [test, path, folder, project] { return uitest::export_test(folder, test, path, project); });
          base::Result<fs::path> written = co_await std::move(job);
          self.update_if_live(app, [&](TestsPanel& p, Cx& pcx) {
              if (!written) {
                  p.m_notice = PanelNotice{written.error().with_causes(), true};
              } else {
                  p.m_notice = PanelNotice{"Written to " + shown_in_project(*written, folder) + ".", false};
                  p.emit(workspace::tests_event::OpenFile{.path = written->string(), .line = std::nullopt}, pcx);
              }
              pcx.notify();
          });
      }).detach();
}

// Reads the file again before editing, so changes made to it since the tests were loaded are kept.
// If that read fails, the edit goes onto the loaded copy instead.
void TestsPanel::edit_test_file(const fs::path& path, StepEdit edit, std::size_t index, Cx& cx) {
    auto it = std::ranges::find(m_loaded.tests, path, &ListedTest::path);
    if (it != m_loaded.tests.end()) {
        auto read = read_test_file(path);
        if (read) it->test = std::move(*read);
        apply_step_edit(it->test, edit, index);
        if (auto written = write_test_file(path, it->test); !written)
            m_notice = PanelNotice{written.error().with_causes(), true};
        refresh_rows();
    }
    // Inserting or removing moves the later steps, so the old position could point at another
    // step; the open row is closed instead.
    m_chosen_step.reset();
    cx.notify();
}

// Adds areas to a look step's left-out list, keeping those already there; the ClearLeftOutAreas
// edit empties it again. The chosen step stays open, since adding areas doesn't move any step.
void TestsPanel::ignore_changed_areas(const fs::path& path, std::vector<Area> areas, std::size_t index, Cx& cx) {
    auto it = std::ranges::find(m_loaded.tests, path, &ListedTest::path);
    if (it == m_loaded.tests.end()) return;
    auto read = read_test_file(path);
    if (read) it->test = std::move(*read);
    if (index < it->test.steps.size())
        if (auto* look = std::get_if<steps::ExpectLook>(&it->test.steps[index]))
            look->ignore.insert(look->ignore.end(), areas.begin(), areas.end());
    if (auto written = write_test_file(path, it->test); !written)
        m_notice = PanelNotice{written.error().with_causes(), true};
    else
        m_notice = PanelNotice{"Those areas are left out from now on. Run the test to see that it passes.", false};
    refresh_rows();
    cx.notify();
}

}  // namespace uitest
