#pragma once
// The dialog that opens one artifact to the local network and manages the
// share. It keeps only the choice made before the first share, whether its
// own request runs and the last failure: the share itself lives in the
// servers and the hub, and every draw reads it again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "artifacts/hub.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace artifact_views {

// "Nobody has it open yet", "1 person has it open", "<n> people have it open".
std::string people_phrase(std::size_t guests);

class ShareView {
public:
    using Cx = runtime::Context<ShareView>;

    ShareView(std::string artifact_id, runtime::Entity<artifacts::Artifacts> artifacts, Cx& cx);
    static runtime::Entity<ShareView> create(std::string artifact_id, runtime::Entity<artifacts::Artifacts> artifacts,
                                             runtime::App& app);
    // The dialog "Share on your network" over the window; nothing without a hub.
    static std::optional<std::uint64_t> open(const std::string& artifact_id, gui::Window& window, runtime::App& app);

    gui::Element render(gui::Window& window, Cx& cx);

    // The one way a share is opened or changed.
    void share(bool guests_may_change, bool new_link, Cx& cx);
    void set_guests_may_change(bool on, Cx& cx);
    void stop_sharing(Cx& cx);

    bool busy() const { return m_busy; }
    const std::optional<std::string>& error() const { return m_error; }

private:
    std::string m_id;
    runtime::Entity<artifacts::Artifacts> m_artifacts;
    std::optional<std::string> m_error;
    // Before the first share: whether guests may take part.
    bool m_guests_may_change = true;
    bool m_busy = false;
    std::vector<runtime::Subscription> m_subscriptions;
};

}  // namespace artifact_views
