#pragma once

// The Tests tool's page: the workspace's Tests panel, its events passed to
// the screen as the tests tool's events.

#include <memory>

#include "gui/window.h"
#include "runtime/app.h"
#include "uitest_views/tests_panel.h"
#include "workspace/screen/screen_seams.h"
#include "workspace/screen/tool_pages.h"

namespace uitest {

class TestsToolPage final : public workspace::TestsPage {
public:
    TestsToolPage(runtime::Entity<TestsPanel> panel, runtime::Subscription events);
    void set_visibility(workspace::PageVisibility visibility, runtime::App& app) override;
    gui::AnyView view() const override;
    void show_recording(runtime::App& app) override;
    const runtime::Entity<TestsPanel>& panel() const { return m_panel; }

private:
    runtime::Entity<TestsPanel> m_panel;
    runtime::Subscription m_events;
};

// The maker the program installs for the Tests tool.
std::shared_ptr<workspace::ToolPage> make_tests_page(const workspace::PageContext& context, gui::Window& window,
                                                     runtime::App& app);

}  // namespace uitest
