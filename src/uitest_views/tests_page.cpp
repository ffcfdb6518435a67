/*
 * Wraps the tests panel as a tool page and passes the panel's events on to the screen that made
 * the page. The maker creates the panel, subscribes to it, starts the first load and hands both to
 * the page, which then only forwards visibility and recording requests.
 */
#include "uitest_views/tests_page.h"

#include "gui/view.h"
#include "uitest/runner/recording.h"

namespace uitest {

TestsToolPage::TestsToolPage(runtime::Entity<TestsPanel> panel, runtime::Subscription events)
    : m_panel(std::move(panel)), m_events(std::move(events)) {}

void TestsToolPage::set_visibility(workspace::PageVisibility visibility, runtime::App& app) {
    // Coming back in front shows what ended meanwhile.
    if (visibility == workspace::PageVisibility::OnScreen)
        m_panel.update(app, [](TestsPanel& p, TestsPanel::Cx& cx) { p.watch_runs(cx); });
}

gui::AnyView TestsToolPage::view() const { return gui::AnyView(m_panel); }

void TestsToolPage::show_recording(runtime::App& app) {
    const auto* slot = app.try_global<TestRecordingSlot>();
    if (!slot || !slot->current) return;
    // Copied out of the slot, so the selection does not hang on the recording staying there.
    const std::filesystem::path file = slot->current->file;
    m_panel.update(app, [&](TestsPanel& p, TestsPanel::Cx& cx) {
        p.select(selection::UiTest{file}, cx);
        p.watch_runs(cx);
    });
}

std::shared_ptr<workspace::ToolPage> make_tests_page(const workspace::PageContext& context, gui::Window& window,
                                                     runtime::App& app) {
    auto panel = TestsPanel::create(context.project.id, context.project.path, app);
    auto sink = context.event;
    // A weak handle, so that the subscription does not keep a closed window alive; an event
    // arriving after that is dropped.
    auto shown_in = window.weak_handle();
    auto events = app.subscribe<workspace::TestsEvent>(
        panel, [sink, shown_in](const workspace::TestsEvent& event, runtime::App& a) {
            auto alive = shown_in.lock();
            if (!sink || !alive || !*alive) return;
            sink(workspace::ToolEvent{event}, **alive, a);
        });
    // Creating the panel reads no tests, so the first load is asked for here. Watching picks up a
    // run or recording that was already going on.
    panel.update(app, [](TestsPanel& p, TestsPanel::Cx& cx) {
        p.reload(cx);
        p.watch_runs(cx);
    });
    return std::make_shared<TestsToolPage>(std::move(panel), std::move(events));
}

}  // namespace uitest
