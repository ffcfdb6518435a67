#pragma once

// The one `Artifacts` entity of the program, which keeps the library's list
// current for the views, the control methods, decks and boards, and the
// `Hub` global through which the workspace lends the artifact component its
// services.
//
// Every change is a job: on the UI thread the artifact is looked up and
// copied; the disk work runs in the background, followed by a fresh reading
// of the whole library, which the entity then stores (also after a failed
// work) before it tells its observers.
//
//   auto entity = artifacts::Hub::artifacts_entity(app);
//   auto task = entity->update(app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& cx) {
//       return a.rename(id, "New name", cx);
//   });

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "artifacts/edits.h"
#include "artifacts/library.h"
#include "artifacts/publish.h"
#include "artifacts/serving.h"
#include "base/json.h"
#include "gui/element.h"
#include "runtime/app.h"

namespace gui {
class Window;
}

namespace artifacts {

inline constexpr std::string_view entity_released = "entity released";
inline constexpr std::size_t served_at_start = 12;

// What a successful work asks to be served afterwards.
struct ServeRequest {
    std::vector<std::string> ids;
    std::size_t count = 0;
};

class Artifacts {
public:
    using Cx = runtime::Context<Artifacts>;
    template <class T>
    using Job = runtime::Task<base::Result<T>>;

    // Makes the entity and starts the first reading of the library.
    static runtime::Entity<Artifacts> create(std::filesystem::path library, runtime::App& app,
                                             std::shared_ptr<ServerRegistry> servers = unserved_registry());

    const std::filesystem::path& library_folder() const { return m_library; }
    const std::vector<Artifact>& list() const { return m_list; }
    bool loaded() const { return m_loaded; }
    const std::optional<LanAddress>& lan() const { return m_lan; }
    const ServeHandles& handles() const { return m_handles; }

    // By id, else by title without regard to ASCII case; the key trimmed.
    const Artifact* find(std::string_view key) const;

    Job<void> set_source(std::string_view key, std::optional<Source> source, Cx& cx);
    Job<void> save_thumbnail(std::string_view key, std::string picture, Cx& cx, ThumbnailCut cut = ThumbnailCut::Top);
    void touch(std::string_view key, Cx& cx);
    Job<Artifact> create_artifact(std::string kind, std::string title, Cx& cx);
    Job<PublishOutcome> publish(PublishRequest request, Cx& cx);
    Job<void> delete_artifact(std::string_view key, Cx& cx);
    Job<void> rename(std::string_view key, std::string title, Cx& cx);
    Job<void> retitle(std::string_view key, std::string title, Cx& cx);
    Job<void> restore_version(std::string_view key, std::uint32_t number, Cx& cx);
    // The local address, at once when the artifact is served already.
    Job<std::string> serve(const std::string& id, Cx& cx);
    Job<void> share(const std::string& id, bool may_change, bool new_key, Cx& cx);
    void unshare(std::string_view key, Cx& cx);
    void reload(Cx& cx);
    void refresh_lan_address(Cx& cx);
    Job<void> refresh_lan_address_after(Job<void> job, Cx& cx);
    // Where the network facts come from; tests stand in for the interfaces.
    using LanLookup = std::function<base::Result<LanAddress>()>;
    void use_lan_lookup(LanLookup lookup) { m_lan_lookup = std::move(lookup); }

    // How often a delete tries to move the folder to the trash, and the
    // pause between tries.
    static constexpr int trash_attempts = 8;
    static constexpr std::chrono::milliseconds trash_pause{300};

private:
    using Work = std::function<base::Result<ServeRequest>(const std::filesystem::path&, const ServeHandles&)>;
    // `looked`: the paths outside the library the work reads (a published
    // folder), whose lane it runs on, handed to a drive's own thread when it
    // meets one below a workspace; none for the shared workers.
    Job<void> run_job(Work work, Cx& cx, std::vector<std::filesystem::path> looked = {});

    std::filesystem::path m_library;
    std::vector<Artifact> m_list;
    // Jobs run side by side and may end in another order than they read the
    // library: each reading is numbered as it begins, and a list older than
    // the one kept is dropped, so a reading begun before a new artifact was
    // made cannot take it off the list.
    std::shared_ptr<std::atomic<std::uint64_t>> m_readings = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t m_list_reading = 0;
    runtime::Task<void> m_change_loop;
    ServeHandles m_handles;
    std::optional<LanAddress> m_lan;
    LanLookup m_lan_lookup = lan_address;
    bool m_loaded = false;
};

// One page kind the workspace offers (decks, boards).
struct HostKind {
    std::string name;
    std::string title;
    std::string description;
    std::function<gui::Element(float size, gui::Window&, runtime::App&)> picture;
    std::function<void(gui::Window&, runtime::App&)> create;
    std::function<void(const Artifact&, gui::Window&, runtime::App&)> open;
    std::string icon;
};

// The workspace's services. UI thread only.
struct HubHost {
    using Project = std::pair<std::string, std::vector<std::filesystem::path>>;
    std::vector<HostKind> kinds;
    std::function<std::optional<Project>(std::int64_t project, runtime::App&)> project;
    // The copy of a parallel run's lane of the workspace that an agent's
    // folder names: that agent reaches its copy alone. None for any other
    // folder; a failure when it cannot be told, or the lane was discarded.
    std::function<base::Result<std::optional<std::filesystem::path>>(
        std::int64_t project, const std::filesystem::path& agent_folder, runtime::App&)>
        lane_copy;
    // Shows the address in the project's built-in browser; the picture of the page, as PNG.
    std::function<runtime::Task<base::Result<std::string>>(std::int64_t project, std::string address, runtime::App&)>
        show_in_browser;
    std::function<void(std::int64_t project, std::string address, gui::Window&, runtime::App&)> open_in_browser;
    // Moves entries of the library folder (the first argument) to the trash,
    // each reached beneath it.
    base::Result<void> (*trash)(const std::filesystem::path&, const std::vector<std::filesystem::path>&) = nullptr;
    void (*artifact_removed)(const Artifact&, runtime::App&) = nullptr;
    void (*folder_moved)(const Artifact&, const std::string& former, runtime::App&) = nullptr;
};

struct Hub {
    std::optional<HubHost> host;
    runtime::Entity<Artifacts> artifacts;

    static void init(std::filesystem::path library, runtime::App& app,
                     std::shared_ptr<ServerRegistry> servers = unserved_registry());
    // Lost without a word before `init`.
    static void set_host(HubHost host, runtime::App& app);
    static std::optional<HubHost> global(const runtime::App& app);
    static base::Result<runtime::Entity<Artifacts>> artifacts_entity(const runtime::App& app);
    static std::vector<std::filesystem::path> project_folders(std::int64_t project, runtime::App& app);
    // The project's folders an agent's call reaches: its copy alone for an
    // agent of a parallel run's lane (the call's `agent_folder`).
    static base::Result<std::vector<std::filesystem::path>> call_folders(std::int64_t project, const base::Json& params,
                                                                         runtime::App& app);
    // The first artifact of the kind, in list order, whose folder is one of
    // the project's: the artifact whose own chat that project is. Folders
    // are compared as paths, else as the paths they resolve to.
    static std::optional<Artifact> in_project_folders(std::string_view kind, std::int64_t project, runtime::App& app);
    static std::optional<HostKind> kind(std::string_view name, const runtime::App& app);
};

// The artifacts view's failure notice: "<title>: <error with its causes>"
// in the window, when the task fails.
void show_failure_notice(std::string title, Artifacts::Job<void> task, gui::Window& window, runtime::App& app);

// The applied theme as CSS custom properties for a page's :root.
std::string page_theme_css(const runtime::App& app);

}  // namespace artifacts
