#pragma once

// The program-wide state of the link to the user's Chrome: which connection
// holds the link, what the linked browser is, which agents hold which tabs,
// and what the extension's popup shows. It lives on the UI thread only; the
// bridge's threads reach it through the bridge channel.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "browser/cdp_connection.h"
#include "chrome_link/bridge.h"
#include "runtime/app.h"
#include "runtime/channel.h"
#include "store/handle.h"

namespace browser {

struct NoBrowser {
    bool operator==(const NoBrowser&) const = default;
};
struct BrowserConnected {
    std::string name;
    bool operator==(const BrowserConnected&) const = default;
};
struct BridgeFailed {
    std::string text;
    bool operator==(const BridgeFailed&) const = default;
};
using BrowserStatus = std::variant<NoBrowser, BrowserConnected, BridgeFailed>;

// A call of a page's own tool waiting for the page's answer.
struct ToolWaiter {
    std::string invocation_id;
    runtime::Sender<base::Json> answer;
};

// One shared tab that an agent holds.
struct AgentTab {
    std::string tab_id = {};
    std::string owner = {};
    std::string url = {};
    std::string title = {};
    bool attached = false;
    // Taken from the user's own tabs, rather than opened for the agent.
    bool shared = false;
    // The last memory figures read in the tab, to compare the next with.
    std::optional<base::Json> memory_reading = {};
    // The kinds of emulation in force, most recent last.
    std::vector<std::string> emulations = {};
    // The idle watch leaves the tab attached until then.
    std::optional<runtime::Instant> not_before = {};
    // The tools the page offers agents itself, as announced, with "frameId".
    std::vector<base::Json> page_tools = {};
    std::optional<std::string> top_frame_id = {};
    std::vector<ToolWaiter> tool_waiters = {};
    // Answers that came before their call was waiting, oldest first.
    std::deque<base::Json> early_answers = {};
};

// One agent as the link knows it.
struct AgentState {
    // The agent's name as the user sees it.
    std::string label;
    // The ids of the tabs it holds, most recent last.
    std::vector<std::string> tabs;
    std::optional<std::string> current_tab;
    // Notes for the agent's next reply.
    std::vector<std::string> notes;
    bool paused = false;
    // It held tabs when the link ended, and has not been told yet.
    bool lost_tabs = false;
};

// A chat as the popup lists it.
struct StatusChat {
    std::string tag;
    std::string title;
    std::string workspace;
    std::string line;
};

// The agent behind a chrome.* request.
struct ChromeCaller {
    std::string owner;
    std::string label;
};

struct LinkConnection {
    CdpConnection cdp;
    std::shared_ptr<BridgeWriter> writer;
    runtime::Task<void> events;
};

struct SendRequest;
struct Workflow;

// What the workspace lends the link once it is up: placing what the user
// sends from Chrome into a chat, and handing a recorded workflow to a chat
// (a drafted test) or to a schedule.
struct ChromeHooks {
    std::function<base::Result<std::string>(SendRequest, runtime::App&)> send;
    std::function<void(const Workflow&, bool schedule, runtime::App&)> workflow;
};

// Emitted with every change of the link's state.
struct ChromeChanged {};

// Where the bridge publishes its socket; tests give folders of their own.
struct BridgePlace {
    std::filesystem::path name_file;
    std::filesystem::path socket_folder;
};

struct AgentChrome {
    // Declared first so that it goes last: its threads end once the bridge
    // task's receiver is gone.
    std::unique_ptr<BridgeEndpoint> endpoint;

    std::optional<std::uint64_t> link;
    BrowserStatus browser;
    std::optional<std::string> instance;
    std::vector<AgentTab> tabs;
    std::vector<StatusChat> waiting;
    std::vector<StatusChat> working;
    std::optional<base::Json> last_status;
    std::optional<store::StoreHandle> store;
    std::map<std::uint64_t, LinkConnection> connections;
    std::map<std::string, AgentState> agents;
    // Raised with every change of the saved workflows, so views read them again.
    std::uint64_t workflows = 0;
    std::optional<ChromeHooks> hooks;
    // When the last hand-off note for each tab went out.
    std::map<std::string, runtime::Instant> handoff_times;
    runtime::Task<void> bridge_task;

    // Makes the entity, opens the bridge and installs the global. A bridge
    // that cannot open leaves the entity with the status bridge failed.
    static void start(runtime::App& app, std::optional<store::StoreHandle> store, const BridgePlace& place);
    static void start(runtime::App& app, const store::StoreHandle& store);

    // One update's worth of bridge items, in arrival order.
    static void take_bridge_batch(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::vector<BridgeItem> items,
                                  runtime::App& app);
    // Events and notes of one connection, in arrival order.
    static void receive_batch(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::vector<CdpEvent> events,
                              std::uint64_t connection, runtime::App& app);
    // The linked connection went away, or another of the same profile took over.
    static void link_lost(AgentChrome& chrome, runtime::Context<AgentChrome>& cx);

    // Writes {method, params} to the linked connection; nothing without one.
    void send_note(std::string_view method, base::Json params) const;
    // The popup's status, unless it equals the last one sent.
    void send_status();
    // Hands a tab to the user, at most once a minute per tab.
    void hand_off(std::string_view tab_id, std::string_view agent, std::string_view reason, runtime::Instant now);
    // The tab's site for the words of a hand-off: "this page" when unknown.
    std::string site_of_tab(std::string_view tab_id) const;
    bool has_tab(std::string_view tab_id) const;
    // The tab's previous memory figures, replaced by `reading`.
    std::optional<base::Json> swap_memory_reading(std::string_view tab_id, base::Json reading);
    // Keeps the tab attached for two minutes after an emulation changes.
    [[nodiscard]] static base::Result<void> note_emulation(runtime::App& app,
                                                           const runtime::WeakEntity<AgentChrome>& chrome,
                                                           std::string tab_id, std::string emulation);

    // Answers a "Quillmarch.ask" question.
    void answer(const base::Json& ref, const base::Result<base::Json>& outcome) const;

    // The connection that holds the link, or the not-connected error.
    [[nodiscard]] base::Result<CdpConnection> link_connection() const;
    bool connected() const { return std::holds_alternative<BrowserConnected>(browser); }
};

struct AgentChromeGlobal {
    runtime::Entity<AgentChrome> entity;
};

// The link's entity, when the program started it.
std::optional<runtime::Entity<AgentChrome>> agent_chrome(const runtime::App& app);
bool chrome_connected(const runtime::App& app);
base::Error not_connected_error();

// The attention pass's chats for the popup; sends the status when it changed.
void set_status_chats(runtime::App& app, std::vector<StatusChat> waiting, std::vector<StatusChat> working);

ChromeCaller chrome_caller(const base::Json& params);
// The caller's record, made when it has none.
AgentState& agent_record(AgentChrome& chrome, const ChromeCaller& caller);

}  // namespace browser
