#pragma once
// The main window's view of the artifacts: a tile per kind the host can
// make, the count with the search and the folder button, and a card per
// artifact that matches. It keeps no list of its own: every draw reads the
// hub's `Artifacts` entity and the `Hub` global.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/hub.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"

namespace artifact_views {

// The artifacts whose title, or else description, holds the trimmed and
// lower-cased query; all of them for an empty query. In the hub's order.
std::vector<artifacts::Artifact> matches_query(const std::vector<artifacts::Artifact>& list, std::string_view query);

// "Version 3, replaced 2 hours ago"; `replaced` in Unix seconds, an
// instant before 1970 leaving the age empty.
std::string version_label(const runtime::App& app, std::uint32_t number, std::int64_t replaced);

class ArtifactsView {
public:
    using Cx = runtime::Context<ArtifactsView>;

    ArtifactsView(runtime::Entity<artifacts::Artifacts> artifacts, Cx& cx);
    static runtime::Entity<ArtifactsView> create(runtime::Entity<artifacts::Artifacts> artifacts, runtime::App& app);

    gui::Element render(gui::Window& window, Cx& cx);

    // The card's and the menu's actions, by the artifact's id.
    void open_artifact(const std::string& id, gui::Window& window, Cx& cx);
    void open_in_browser(const std::string& id, gui::Window& window, Cx& cx);
    void copy_address(const std::string& id, gui::Window& window, Cx& cx);
    void open_beside_chat(const std::string& id, std::int64_t project, gui::Window& window, Cx& cx);
    void restore_version(const std::string& id, std::uint32_t number, gui::Window& window, Cx& cx);
    void ask_rename(const std::string& id, gui::Window& window, Cx& cx);
    void ask_delete(const std::string& id, gui::Window& window, Cx& cx);
    void rename_artifact(const std::string& id, std::string title, gui::Window& window, Cx& cx);
    void delete_artifact(const std::string& id, gui::Window& window, Cx& cx);

    kit::PopupMenu artifact_menu(kit::PopupMenu menu, const artifacts::Artifact& artifact, gui::Window& window,
                                 runtime::App& app) const;

    const gui::TextInput& search() const { return m_search; }

private:
    gui::Element render_card(const artifacts::Artifact& artifact, gui::Window& window, Cx& cx) const;
    gui::Element render_tile(const artifacts::HostKind& kind, gui::Window& window, runtime::App& app) const;
    // Serves the artifact and hands the address to `then` in the window
    // that asked, unless that window is gone by then.
    void with_address(const std::string& id, std::string failure, gui::Window& window, Cx& cx,
                      std::function<base::Result<void>(std::string address, gui::Window&, runtime::App&)> then);

    runtime::Entity<artifacts::Artifacts> m_artifacts;
    gui::TextInput m_search;
    std::optional<runtime::WeakEntity<ArtifactsView>> m_self;
    std::vector<runtime::Subscription> m_subscriptions;
};

// The element the window places in front for the artifacts: one view,
// made at the first call once the hub exists, else an empty place.
std::function<gui::Element(gui::Window&, runtime::App&)> front_view_maker();

}  // namespace artifact_views
