#pragma once

// The built-in browser of one workspace: a private headless browser on its
// debugging pipe, started on first use and stopped when idle, with its page's
// picture, dialog, address and logs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QImage>

#include "base/error.h"
#include "base/json.h"
#include "browser/browser_process.h"
#include "browser/cdp_connection.h"
#include "browser/keys.h"
#include "browser/page_actions.h"
#include "browser/page_log.h"
#include "runtime/app.h"
#include "runtime/thread_lane.h"
#include "store/handle.h"

namespace browser {

struct BrowserState {
    enum class Kind : std::uint8_t { NotRunning, Starting, Running, NoBrowser, Failed };
    Kind kind = Kind::NotRunning;
    // What failed, for Failed.
    std::string message;

    static BrowserState failed(std::string message) { return {Kind::Failed, std::move(message)}; }
    bool is(Kind k) const { return kind == k; }
    friend bool operator==(const BrowserState&, const BrowserState&) = default;
};

struct PageDialog {
    std::string kind;
    std::string message;
    // The session it opened on (the page's, or a frame's of another
    // process), which alone can answer it.
    std::optional<std::string> session = std::nullopt;
};

// A file the page downloads: the browser saves it in the landing folder
// under its `guid`; once finished it is given its name where it belongs.
struct Download {
    enum class State : std::uint8_t { Saving, Saved, Stopped, NotKept };
    std::string guid;
    // The how-manieth download of the run, from 1: what an action waits
    // for is told by it, whatever older ones the list let go.
    std::uint64_t sequence = 0;
    std::string name;
    std::string url;
    // Begun while an agent acted on the page, or later on the page an agent
    // acted on last: it goes into the workspace, never beside the user's
    // own downloads.
    bool by_agent = false;
    // The folder the agent's tool server was started for, when it sent one:
    // an agent of a parallel run's lane has its downloads in its copy.
    std::string agent_folder = {};
    State state = State::Saving;
    std::filesystem::path saved;
    std::string failure;
    bool told_agent = false;
};
// What the pane and the agents are told of a download.
std::string download_text(const Download& download, const std::filesystem::path& folder);
// How many downloads a page may start with nobody acting on it (the user in
// the pane, or an agent's action); the ones after are refused.
inline constexpr std::uint64_t unasked_downloads_limit = 5;
// What the pane and the agents are told of the downloads refused.
std::string refused_downloads_text(std::uint64_t count);

struct Viewport {
    std::uint32_t width = 1280;
    std::uint32_t height = 800;
    float scale = 1.0f;
    friend bool operator==(const Viewport&, const Viewport&) = default;
};

struct Emulation {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool mobile = false;
};

// What the browser emits: it changed, or its page has a new picture.
struct BrowserChanged {};
struct NewFrame {
    std::shared_ptr<const QImage> picture;
};
using BrowserEvent = std::variant<BrowserChanged, NewFrame>;

struct PickedElement {
    std::string description;
    float x = 0, y = 0, width = 0, height = 0;
};

// How browsers are started: the tests give their own profiles folder,
// environment and arguments (--no-sandbox when run as root).
struct BrowserLaunching {
    std::filesystem::path profiles_root;
    std::function<platform::EnvironmentMap()> environment;
    std::vector<std::string> extra_arguments;
    // None: the program's own lookup (environment, setting, login PATH).
    std::function<std::optional<std::filesystem::path>(const store::StoreHandle&)> find_program;
};

struct MouseInput {
    enum class Kind : std::uint8_t { Move, Press, Release, Wheel };
    Kind kind = Kind::Move;
    // In picture pixels; the browser scales them to the page.
    double x = 0;
    double y = 0;
    // "left", "middle", "right" or "none".
    std::string button = "none";
    int click_count = 0;
    int modifiers = 0;
    double delta_x = 0;
    double delta_y = 0;
};

// A watch for a newly started page; agents are sent to the user for dialogs.
std::shared_ptr<PageWatch> fresh_page_watch();

class Browser {
public:
    // Makes the record; starts nothing. Reads the saved address.
    Browser(std::int64_t project_id, store::StoreHandle store, std::shared_ptr<const BrowserLaunching> launching,
            runtime::Context<Browser>& cx);
    Browser(Browser&&) noexcept = default;
    Browser& operator=(Browser&&) noexcept = default;
    ~Browser();

    std::int64_t project_id = 0;
    store::StoreHandle store;
    std::string url;
    std::string title;
    BrowserState state;
    std::uint64_t run = 0;
    PageLog log;
    // The log's numbering when an agent's answer last carried its notes.
    std::uint64_t notes_mark = 0;
    std::optional<std::string> main_frame;
    bool loading = false;
    std::optional<PageDialog> dialog;
    // The host whose page asks for an HTTP sign-in, which a headless browser
    // cannot show: the page itself is then blank. For a proxy's (407), the
    // proxy's own host and port.
    std::optional<std::string> sign_in;
    bool sign_in_proxy = false;
    // The page's downloads, newest last, and what the pane says of the last.
    std::vector<Download> downloads;
    std::optional<std::string> download_note;
    // Why the text last typed into the bar was not opened, until the next.
    std::optional<std::string> address_refusal;
    // The sequence of the newest download begun in this run.
    std::uint64_t downloads_begun = 0;
    // Downloads the page started since someone last acted on it, those of
    // them refused past the limit, and the refused an agent has yet to hear of.
    std::uint64_t downloads_unasked = 0;
    std::uint64_t downloads_refused = 0;
    std::uint64_t refused_untold = 0;
    // Agents' actions under way on the page, and whether an agent acted on
    // it last: the user's own input through the pane makes it the user's.
    // The mark is kept with the address, so a restart restores it.
    int agent_acting = 0;
    bool agents_page = false;
    // The folder of the agent that acted last (its tool server's), kept with
    // the mark: a parallel run's lane's agent's page reads and downloads in
    // its copy alone. Empty when the agent sent none.
    std::string agents_folder;
    Viewport viewport;
    std::optional<Viewport> applied_viewport;
    std::optional<Viewport> pending_viewport;
    std::optional<Emulation> emulation;
    std::shared_ptr<const QImage> frame;
    float frame_scale = 1.0f;
    runtime::Instant last_frame_at{};
    runtime::Instant last_used{};
    bool shown = false;
    bool opening = false;
    // What the agents' page actions keep of the page: its worlds and dialog.
    std::shared_ptr<PageWatch> page_watch = fresh_page_watch();

    // The page's channel while running.
    std::optional<CdpConnection> page() const;
    bool is_connected() const { return m_running != nullptr; }
    bool is_starting() const { return !m_starting.is_empty(); }
    int process_id() const;
    std::filesystem::path profile_dir() const;
    // The program's own folder for the user's downloads, and the one the
    // browser saves into while a download runs.
    std::filesystem::path downloads_dir() const;
    std::filesystem::path landing_dir() const;
    // The folder an agent's download goes to, beneath the workspace's folder.
    static constexpr std::string_view agent_downloads_folder = "downloads";
    // An agent's action on the page begins or ends; a download begun meanwhile
    // or later, until the user acts on the page, is the agent's.
    void agent_began(runtime::Context<Browser>& cx, std::string agent_folder = {});
    void agent_ended(runtime::Context<Browser>& cx);
    // The user acted on the page through the pane: it is theirs again.
    void user_acted(runtime::Context<Browser>& cx);

    // Starts when neither running nor starting; the start's outcome later
    // sets Running, NoBrowser or Failed.
    void start(runtime::Context<Browser>& cx);
    // Started, or the start's error; the task waits for a start under way.
    static runtime::Task<base::Result<CdpConnection>> ready(runtime::WeakEntity<Browser> self, runtime::App& app);
    void stop(runtime::Context<Browser>& cx);
    // What the user typed, as an address; starts the browser when needed.
    // Text no address may be made of is refused with `address_refusal`.
    bool open_typed(std::string_view typed, runtime::Context<Browser>& cx);
    void run_script(std::string expression, runtime::Context<Browser>& cx);
    void reload(runtime::Context<Browser>& cx);
    void answer_dialog(bool accept, runtime::Context<Browser>& cx);
    void set_viewport(std::uint32_t width, std::uint32_t height, float scale, runtime::Context<Browser>& cx);
    void set_visible(bool visible, runtime::Context<Browser>& cx);
    void send_key(const KeyPress& press, runtime::Context<Browser>& cx);
    // Editing commands of the page ("selectAll", "undo", "redo").
    void send_command_key(const KeyPress& press, std::string command, runtime::Context<Browser>& cx);
    void insert_text(std::string text, runtime::Context<Browser>& cx);
    void send_mouse(const MouseInput& input, runtime::Context<Browser>& cx);
    void clear_logs(runtime::Context<Browser>& cx);
    // The page's selected text (for copy and cut); empty when nothing runs.
    static runtime::Task<base::Result<std::string>> selected_text(runtime::WeakEntity<Browser> self, runtime::App& app,
                                                                  bool cut);
    // The element under a point of the page (picture pixels): a short
    // description for a chat and its frame in picture pixels; none where
    // the page has no element or nothing runs.
    static runtime::Task<base::Result<std::optional<PickedElement>>> element_at(runtime::WeakEntity<Browser> self,
                                                                                runtime::App& app, float x, float y);
    // Checks the file (in the background) and makes it the browser program.
    static runtime::Task<base::Result<void>> use_browser_program(std::filesystem::path path, store::StoreHandle store,
                                                                 runtime::App& app);
    // Sends one command over the page's channel without waiting; nothing when
    // not connected.
    void fire(std::string method, base::Json params, runtime::Context<Browser>& cx);

    // The last `count` console or network lines, oldest first.
    std::string console_text(std::size_t count, bool errors_only) const {
        return log.console_lines(count, errors_only);
    }
    std::string network_text(std::size_t count, bool failed_only) const {
        return log.network_lines(count, failed_only);
    }

    // What an agent should hear with its answer about the page: an open
    // dialog, the console errors and failed requests since its last answer,
    // loading. Moves the notes mark.
    std::vector<std::string> take_notes();

    // Takes the running process out (for the quit, which ends all at once).
    std::shared_ptr<BrowserProcess> take_process();

    struct Running;

private:
    static runtime::Task<base::Result<CdpConnection>> start_task(runtime::WeakEntity<Browser> self, runtime::App& app,
                                                                 std::uint64_t run);
    static runtime::Task<void> event_loop(runtime::WeakEntity<Browser> self, runtime::App& app, CdpConnection root,
                                          std::uint64_t run);
    static runtime::Task<void> idle_loop(runtime::WeakEntity<Browser> self, runtime::App& app);
    void handle_event(const CdpEvent& event, runtime::Context<Browser>& cx);
    // Whether the event is of a page a window took the place of: nothing of
    // it is the page's any longer, and a dialog it opens while it closes is
    // accepted.
    bool from_page_left(const CdpEvent& event);
    // Whether the page's own document answered with a sign-in challenge.
    void look_for_sign_in(const base::Json& params, runtime::Context<Browser>& cx);
    void frame_arrived(const CdpEvent& event, runtime::Context<Browser>& cx);
    // The browser shows one page: a window the page opens (a link with a
    // target, `window.open`) is opened in the page itself, so that the
    // picture, the address and the logs stay on the page the user sees.
    void follow_popup(const base::Json& params, runtime::Context<Browser>& cx);
    // Lets a held-back local file through only when it lies inside the
    // workspace's folders.
    void guard_file_request(const CdpEvent& event, runtime::Context<Browser>& cx);
    // A target attached as it came, held before it runs: a new window is
    // followed, a frame of another process watched as the page, and each let
    // go on.
    void attached(const base::Json& params, runtime::Context<Browser>& cx);
    // A held new window's first request: the page makes it instead, or, for
    // a form's send, the window makes it and becomes the page.
    void window_request(const CdpEvent& event, runtime::Context<Browser>& cx);
    void take_over_window(const std::string& session, const std::string& id, runtime::Context<Browser>& cx);
    void download_began(const base::Json& params, runtime::Context<Browser>& cx);
    void download_progressed(const base::Json& params, runtime::Context<Browser>& cx);
    // The finished download given its name where it belongs, in the background.
    void keep_finished(std::string guid, runtime::Context<Browser>& cx);
    void decode_next_frame(runtime::Context<Browser>& cx);
    void mark_page(bool agents, runtime::Context<Browser>& cx);
    void apply_viewport(runtime::Context<Browser>& cx);
    void start_screencast(runtime::Context<Browser>& cx);
    void navigate(std::string address, runtime::Context<Browser>& cx);
    // Ends the running browser and any start; `state` follows.
    void shut_down(BrowserState next, runtime::Context<Browser>& cx);

    std::shared_ptr<const BrowserLaunching> m_launching;
    // Where the pages' local files are read and written out.
    std::shared_ptr<runtime::ThreadLane> m_serving;
    runtime::SharedTask<base::Result<CdpConnection>> m_starting;
    std::shared_ptr<Running> m_running;
    runtime::Task<void> m_open_task;
    // The document whose answer asked for the sign-in: any other page shown
    // ends the notice, one that came with no answer at all too.
    std::string m_sign_in_loader;
    runtime::Task<void> m_event_task;
    runtime::Task<void> m_idle_task;
    runtime::Task<void> m_resize_task;
    runtime::Task<void> m_decode_task;
    // The agent world made in the page as it starts.
    runtime::Task<void> m_world_task;
    // Downloads refused, whose landed bytes go once the browser ends them.
    std::set<std::string> m_refused_downloads;
    // The newest frame not yet decoded: its data and screencast session.
    std::optional<std::pair<std::string, std::int64_t>> m_waiting_frame;
    std::optional<double> m_waiting_frame_width;
};

// A screencast frame's base64 JPEG as a picture; none when it does not decode.
std::shared_ptr<const QImage> decode_frame(std::string_view data);

inline constexpr std::chrono::seconds idle_check_every{60};
inline constexpr std::chrono::seconds idle_limit{600};
// The page is the program's own panel here, not a tab of the user's Chrome.
// A UI test that signs in cannot wait for the user at every run: its
// password is typed while it is recorded and kept for its replays.
inline constexpr std::string_view builtin_password_refusal =
    "That is a password field: agents do not type passwords. Ask the user to sign in themselves in the Browser "
    "pane, then go on. To make a UI test that signs in, type the password with browser_type while the test is "
    "recorded (test_record): it is kept in this computer's secret store, never in the test's file, and every run "
    "types it again.";

inline constexpr std::string_view builtin_typed_password_refusal =
    "A password field on this page holds what the user typed there, so scripts of yours do not run on the page: "
    "they could read it. Ask the user to finish signing in in the Browser pane, or to clear the field and leave the "
    "page to you, then try again.";
inline constexpr std::string_view builtin_person_check_note =
    "The page asks to prove a person is here (a CAPTCHA or similar check). Do not try to solve it: ask the user to "
    "complete it in the Browser pane, then go on.";
inline constexpr std::string_view no_browser_message =
    "No browser was found. Install Chrome, Edge, Brave or Chromium, or choose one in the Browser pane.";

}  // namespace browser
