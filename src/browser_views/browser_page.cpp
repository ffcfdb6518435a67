#include "browser_views/browser_page.h"

#include "browser/credentials.h"
#include "browser/hub.h"
#include "browser_views/browser_panel.h"
#include "workspace/operations/confirmations.h"
#include "workspace/root/windows.h"
#include "workspace/screen/capture_to_chat.h"
#include "workspace/screen/root_reactions.h"

namespace browser {

namespace {

class BrowserToolPage final : public workspace::BrowserPage, public workspace::LiveSurfacePage {
public:
    BrowserToolPage(runtime::Entity<BrowserPanel> panel, runtime::App& app) : m_panel(std::move(panel)), m_app(app) {}

    void set_visibility(workspace::PageVisibility visibility, runtime::App& app) override {
        m_panel.update(app, [&](BrowserPanel& p, BrowserPanel::Cx& cx) {
            p.set_visible(visibility == workspace::PageVisibility::OnScreen, cx);
        });
    }
    gui::AnyView view() const override { return gui::AnyView(m_panel); }

    void open_url(const std::string& url, gui::Window&, runtime::App& app) override {
        m_panel.update(app, [&](BrowserPanel& p, BrowserPanel::Cx& cx) {
            p.browser.update(cx.app(), [&](Browser& b, runtime::Context<Browser>& bcx) { b.open_typed(url, bcx); });
        });
    }

    runtime::Subscription subscribe_captures(
        std::function<void(const workspace::CaptureRecord&, runtime::App&)> handler) override {
        auto browser = m_panel.read(m_app).browser;
        return m_app.subscribe<ChatPayload>(m_panel, [handler = std::move(handler), browser](const ChatPayload& payload,
                                                                                             runtime::App& app) {
            // The message holds its own code block; the screen frames it
            // as text from the web.
            handler(workspace::CaptureRecord{.content = workspace::SingleCapture{.text = payload.message, .lines = {}},
                                             .web_source = shown_url(browser.read(app).url)},
                    app);
        });
    }

    // The console and the failed requests.
    std::optional<std::string> failure_log(runtime::App& app) const override {
        return browser_logs_text(m_panel.read(app).browser.read(app));
    }

    // With the user's marks burned in.
    std::optional<QImage> current_frame(const runtime::App& app) const override {
        std::optional<media::SurfaceFrame> frame = m_panel.read(app).surface.read(app).annotated_frame();
        if (!frame || !frame->picture) return std::nullopt;
        return frame->picture->image;
    }
    bool surface_live(const runtime::App&) const override { return true; }
    void send_marked_screenshot(gui::Window&, runtime::App& app) override {
        m_panel.read(app).tools.update(app,
                                       [](media::LiveTools& t, media::LiveTools::Cx& cx) { t.send_screenshot(cx); });
    }
    runtime::Subscription subscribe_live_sends(
        std::function<void(const workspace::LiveSend&, runtime::App&)> handler) override {
        return m_app.subscribe<media::LiveToolsEvent>(
            m_panel, [handler = std::move(handler)](const media::LiveToolsEvent& event, runtime::App& app) {
                handler(workspace::live_send_of(event), app);
            });
    }

private:
    runtime::Entity<BrowserPanel> m_panel;
    runtime::App& m_app;
};

}  // namespace

std::shared_ptr<workspace::BrowserPage> make_browser_page(const workspace::PageContext& context, gui::Window&,
                                                          runtime::App& app) {
    if (!app.has_global<BrowserHub>()) return nullptr;
    const std::int64_t project_id = context.project.id;
    auto panel = BrowserPanel::create(app, project_id);
    return std::make_shared<BrowserToolPage>(std::move(panel), app);
}

void install_browsers(runtime::App& app, store::StoreHandle store) {
    BrowserLaunching launching;
    launching.profiles_root = profiles_root();
    BrowserHub::install(app, std::move(store), std::move(launching));
    BrowserHub::set_reveal_hook(app, [](std::int64_t project_id, runtime::App& app) {
        auto window = workspace::front_workspace_window(app);
        if (!window || !window->window) return false;
        bool shown = false;
        window->workspace.update(app, [&](workspace::Workspace& root, runtime::Context<workspace::Workspace>& cx) {
            shown = workspace::show_browser_tool(root, project_id, *window->window, cx);
        });
        return shown;
    });
    // A removed workspace's browser goes with it, after what else lets go of it.
    workspace::WorkspaceRemovalHooks hooks;
    if (const auto* earlier = app.try_global<workspace::WorkspaceRemovalHooks>()) hooks = *earlier;
    app.set_global(workspace::WorkspaceRemovalHooks{
        [previous = std::move(hooks.released)](runtime::App& app, std::int64_t workspace_id) {
            if (previous) previous(app, workspace_id);
            BrowserHub::close_browser(app, workspace_id);
        }});
}

}  // namespace browser
