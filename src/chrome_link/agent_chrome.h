#pragma once

// The program-wide state of the link to the user's Chrome: which connection
// holds the link, what the linked browser is, which agents hold which tabs,
// and what the extension's popup shows. It lives on the UI thread only; the
// bridge's threads reach it through the bridge channel.

#include <atomic>
#include <chrono>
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
#include "browser/mock_rules.h"
#include "browser/page_actions.h"
#include "browser/page_log.h"
#include "chrome_link/bridge.h"
#include "chrome_link/downloads.h"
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

// A JavaScript dialog open on a tab.
struct DialogNote {
    std::string type = "alert";
    std::string message = {};
    std::string default_prompt = {};
    bool operator==(const DialogNote&) const = default;
};

// One party that waits for the main frame of a tab to load a document.
struct LoadSignal {};
struct LoadWaiter {
    std::string loader_id;
    runtime::Sender<LoadSignal> signal;
};
// Signals and removes the waiters of `loader_id`, and removes those whose
// receiving side is gone; the rest keep their order.
void wake_load_waiters(std::vector<LoadWaiter>& waiters, std::string_view loader_id);

// A call of one of the page's own tools that waits for its response.
struct PageCall {
    std::string invocation_id;
    runtime::OneshotSender<base::Json> sender;
};

inline constexpr std::size_t recent_loads_limit = 16;
inline constexpr std::size_t recent_tool_responses_limit = 16;

// One shared tab that an agent holds.
struct AgentTab {
    std::string tab_id = {};
    std::string owner = {};
    std::string url = {};
    std::string title = {};
    bool attached = false;
    // Taken from the user's own tabs, rather than opened for the agent.
    bool shared = false;
    // The main frame is loading a document.
    bool loading = false;
    // The execution context of the program's page-script world in the main frame.
    std::optional<std::int64_t> world_context = {};
    std::optional<std::string> main_frame = {};
    // The idle watch let the tab go; the next page action attaches it again.
    bool idle_mark = false;
    // Ends once the idle watch's letting go has finished, which attaching
    // again waits for: a detach arriving after the attach would undo it.
    std::optional<runtime::Receiver<LoadSignal>> idle_release = {};
    std::optional<DialogNote> dialog = {};
    std::vector<runtime::OneshotSender<DialogNote>> dialog_waiters = {};
    // Loader ids of the last documents whose main frame reached `load`, oldest first.
    std::deque<std::string> recent_loads = {};
    std::vector<LoadWaiter> load_waiters = {};
    // The page's own tools, at most one per name and frame.
    std::vector<base::Json> page_tools = {};
    std::vector<PageCall> page_calls = {};
    // Responses of the page's tools that no waiting call took, oldest first.
    std::deque<base::Json> recent_tool_responses = {};
    // The page last asked to open a window then.
    std::optional<runtime::Instant> window_opened_at = {};
    // The last memory figures read in the tab, to compare the next with.
    std::optional<base::Json> memory_reading = {};
    // The kinds of emulation in force, most recent last.
    std::vector<std::string> emulations = {};
    std::vector<devtools::MockRule> mocked_rules = {};
    // The idle watch leaves the tab attached until then.
    std::optional<runtime::Instant> not_before = {};
    PageLog logs = {};
    // What the page actions keep of the tab between calls; it goes with the record.
    std::shared_ptr<PageWatch> page_watch = std::make_shared<PageWatch>();
    // The log's numbering when the agent last listed each queue, and when
    // its last reply notes were collected.
    std::uint64_t console_seen = 0;
    std::uint64_t network_seen = 0;
    std::uint64_t notes_mark = 0;
    // The tab's DevTools session on the link.
    std::optional<CdpConnection> session = {};
    // Page actions under way in the tab; the idle watch waits for none.
    std::shared_ptr<std::atomic<std::uint32_t>> busy = std::make_shared<std::atomic<std::uint32_t>>(0);
    runtime::Task<void> watcher = {};
};

// Counts one page action on its tab for as long as it lives.
class BusyToken {
public:
    explicit BusyToken(std::shared_ptr<std::atomic<std::uint32_t>> count) : m_count(std::move(count)) {
        if (m_count) m_count->fetch_add(1);
    }
    BusyToken(BusyToken&& other) noexcept = default;
    BusyToken& operator=(BusyToken&& other) noexcept {
        if (this != &other) {
            release();
            m_count = std::move(other.m_count);
        }
        return *this;
    }
    BusyToken(const BusyToken&) = delete;
    BusyToken& operator=(const BusyToken&) = delete;
    ~BusyToken() { release(); }

private:
    void release() {
        if (auto count = std::move(m_count)) count->fetch_sub(1);
    }
    std::shared_ptr<std::atomic<std::uint32_t>> m_count;
};

// What a page action holds while it works in a tab: a snapshot of the
// record that does not follow its later changes.
struct TabHandle {
    std::string tab_id;
    std::string owner;
    std::string label;
    CdpConnection session;
    std::shared_ptr<PageWatch> watch;
    BusyToken busy;
};

// What the idle watch needs to let a tab go.
struct ReleasePlan {
    std::optional<std::int64_t> world_context;
    std::optional<CdpConnection> link;
    CdpConnection session;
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
    // When the agent's program started, once seen, so that its process
    // number handed on to another program is not taken for it.
    std::optional<std::uint64_t> process_start = {};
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
// sends from Chrome into a chat, showing the chat the popup's row names by
// its tag, and handing a recorded workflow to a chat (a drafted test) or to
// a schedule.
struct ChromeHooks {
    std::function<base::Result<std::string>(SendRequest, runtime::App&)> send;
    std::function<void(std::string tag, runtime::App&)> open_chat;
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
    DownloadList downloads;
    // Where finished downloads are looked for; tests give a folder of their own.
    std::function<std::optional<std::filesystem::path>()> downloads_folder = browser::downloads_folder;
    // The tab's request mocking takes its paused requests, once installed.
    std::function<void(AgentChrome&, AgentTab&, const base::Json& params, runtime::App&)> request_paused;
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
    AgentTab* tab(std::string_view tab_id);
    const AgentTab* tab(std::string_view tab_id) const;
    AgentTab* tab_by_number(std::uint64_t number);
    std::size_t console_error_count(std::string_view tab_id) const;

    // Records a tab for the owner, which becomes its current tab when the
    // owner has a record.
    AgentTab& add_tab(std::string owner, std::string tab_id, CdpConnection session, bool shared);
    struct Removed {
        AgentTab tab;
        bool was_current = false;
    };
    std::optional<Removed> remove_tab(std::string_view tab_id);
    // Removes the tab the user closed and tells its owner.
    static void forget_closed_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::string_view tab_id);
    // The tab's emulation and request mocking end; the owner hears why.
    void end_tab_settings(std::string_view tab_id, std::string_view reason);
    TabHandle tab_handle(const AgentTab& tab, std::string owner, std::string label) const;
    // The tab's page watch; for a tab no longer held, a fresh one that
    // nothing feeds.
    std::shared_ptr<PageWatch> page_watch(std::string_view tab_id) const;
    // Starts the tab's idle watch afresh.
    static void watch_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::string_view tab_id);
    // Whether the idle watch may let the tab go now, and how.
    std::optional<ReleasePlan> releasable_tab(std::string_view tab_id, runtime::Instant now) const;
    void idle_detached(std::string_view tab_id);
    // The tab was attached again after Chrome's debugger let go.
    static void reattached(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::string_view tab_id);
    // The user's Stop, or letting the agent go on.
    static void set_paused(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::string_view owner, bool paused,
                           runtime::App& app);
    void queue_note(std::string_view owner, std::string note);
    // The agents whose program has ended.
    std::vector<std::string> stale_agents();
    // Drops the records of the agents whose program has ended and lets go of
    // their tabs, which stay open and shared.
    static void forget_ended_agents(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, runtime::App& app);
    // The tab the caller's page tool acts on: its current tab, attached again
    // when Chrome let go; with `for_open`, a new tab when it has none or
    // `new_tab` asks. Forgets the agents whose program ended first.
    static runtime::Task<base::Result<TabHandle>> agent_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx,
                                                            const ChromeCaller& caller, bool for_open, bool new_tab,
                                                            runtime::App& app);
    // One note or DevTools event of the linked browser.
    static void dispatch_event(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const CdpEvent& event,
                               runtime::App& app);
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

// "12" or "+12" as Chrome's tab number.
[[nodiscard]] base::Result<std::uint64_t> parse_tab_id(std::string_view text);
// Asks the extension to attach the debugger to the tab and readies its
// session for page actions and logs; records nothing.
runtime::Task<base::Result<CdpConnection>> attach_tab(runtime::App& app, CdpConnection link, std::string tab_id);

// Hides the overlay in the tab and lets Chrome's debugger go; failures are
// dropped, and the tab stays open and shared.
runtime::Task<void> release_tab(runtime::App& app, ReleasePlan plan, std::string tab_id);
base::Error dialog_error(const DialogNote& dialog);
// The process number that ends an owner key ("claude-4242"); none for 0 and 1.
std::optional<std::uint32_t> owner_process(std::string_view owner);
// Whether the process has ended, or its number now names a later program
// than the one first seen (`known_start`, filled on the first look).
bool process_has_ended(std::uint32_t pid, std::optional<std::uint64_t>& known_start);

// The idle watch lets a tab go after this long unused.
inline constexpr std::chrono::seconds idle_watch_tick{30};

// The link's entity, when the program started it.
std::optional<runtime::Entity<AgentChrome>> agent_chrome(const runtime::App& app);
bool chrome_connected(const runtime::App& app);
base::Error not_connected_error();

// The attention pass's chats for the popup; sends the status when it changed.
void set_status_chats(runtime::App& app, std::vector<StatusChat> waiting, std::vector<StatusChat> working);

// Answers a "Quillmarch.ask" question of the extension.

ChromeCaller chrome_caller(const base::Json& params);
// The caller's record, made when it has none.
AgentState& agent_record(AgentChrome& chrome, const ChromeCaller& caller);

}  // namespace browser
