/*
 * Runs a project's browser process over the Chrome DevTools Protocol and keeps what the pane and
 * the agents are shown: address, loading, dialog, sign-in, log, downloads and the newest picture.
 * start_task launches the process, sets up the page's session and the guards, and then publishes
 * m_running; from there event_loop hands each batch of events to the page watch, the log and
 * handle_event. Commands to the shown page go mostly through fire, which awaits no reply.
 * shut_down raises the run number, and the start, the event loop and the file answers compare it,
 * so that late results of an earlier browser are dropped.
 */
#include "browser/browser.h"

#include <array>
#include <map>
#include <set>

#include <fmt/format.h>
#include <QByteArray>

#include "base/json.h"
#include "base/text.h"
#include "browser/address.h"
#include "browser/browser_program.h"
#include "browser/cdp_call.h"
#include "browser/credentials.h"
#include "browser/downloads.h"
#include "browser/error.h"
#include "browser/local_files.h"
#include "browser/log_targets.h"
#include "browser/record_event.h"
#include "browser/settings_text.h"
#include "platform/make_folders.h"
#include "platform/root.h"
#include "store/writer_lane.h"

namespace browser {

// What exists while a browser runs: published at the end of a start and dropped by shut_down, so a
// null m_running is the test for "no browser". `root` speaks to the browser as a whole and `page`
// to the session of the shown page. `page` and `target_id` describe the same target and have to
// change together, as they do in take_over_window.
struct Browser::Running {
    std::shared_ptr<BrowserProcess> process;
    CdpConnection root;
    CdpConnection page;
    std::string target_id;
    // The windows the page opened that were brought back into it.
    std::set<std::string> followed;
    // New windows held at their first request, by session: their target.
    std::map<std::string, std::string> held_windows;
    // The sessions of pages a window took the place of, closing: what they
    // still ask (a "Leave this page?") is answered without the user.
    std::set<std::string> leaving;
};

namespace {

// Call it once the fields hold their new values, since both the notification and the event send
// listeners to read them again.
void changed(runtime::Context<Browser>& cx) {
    cx.notify();
    cx.emit(BrowserEvent(BrowserChanged{}));
}

// Closing lets the browser flush its cookies, the sign-ins kept per
// workspace; the wait for it goes to the background.
void close_in_background(std::shared_ptr<BrowserProcess> process, runtime::App& app) {
    if (!process) return;
    // The job owns a share of the process and is detached, so the close goes on even when the
    // Browser that asked for it is gone.
    app.background().spawn([process = std::move(process)] { process->close(); }).detach();
}

void remove_in_background(std::filesystem::path path, runtime::App& app) {
    app.background()
        .spawn([path = std::move(path)] {
            // The error_code overload reports a failed removal instead of throwing; a file that is
            // already gone is no error here, as a stopped download may have left none.
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        })
        .detach();
}

// Takes the first target of type "page" and passes over other kinds, such as workers. No answer
// makes start_task open a blank page of its own.
std::optional<std::string> page_target(const base::Json& targets) {
    const base::Json* infos = base::json_array(targets, "targetInfos");
    if (!infos) return std::nullopt;
    for (const base::Json& info : *infos) {
        if (base::json_string(info, "type") == "page") return base::json_string(info, "targetId");
    }
    return std::nullopt;
}

// g++ 12 cannot make a braced list inside a coroutine: the parameters of the
// coroutines' commands are made here.
base::Json blank_page_params() { return base::Json{{"url", "about:blank"}}; }
// With `flatten`, a session's messages travel on the same connection, marked with their sessionId.
// The with_session connections used throughout, and the session_id tests on events, rest on it.
base::Json attach_params(std::string target) { return base::Json{{"targetId", std::move(target)}, {"flatten", true}}; }
// returnByValue asks for the result as plain JSON instead of a handle to an object in the page, so
// that callers can read its `value` directly.
base::Json evaluate_params(std::string expression) {
    return base::Json{{"expression", std::move(expression)}, {"returnByValue", true}};
}

// Every local file any page of the browser asks for (a link, a redirect, a
// script's `location`, a frame or a picture) is held back until it is known
// to lie inside the workspace's folders. Asked of the browser as a whole, so
// that a page a popup opened is held to it as well.
base::Json file_guard_params() {
    // Requests of other schemes do not match and go on without a pause. No stage is named, which
    // for Fetch means the request stage: the pause comes before anything of the file is read.
    return base::Json{{"patterns", base::Json::array({base::Json{{"urlPattern", "file://*"}}})}};
}

// Brings the targetCreated and targetInfoChanged events that handle_event passes to follow_popup.
base::Json discover_params() { return base::Json{{"discover", true}}; }

// New windows and the page's frames of other processes are attached as they
// come, held before their first request: a window the page opens is brought
// into the page without loading twice, and a frame is watched as the page is.
base::Json auto_attach_params() {
    // A target held this way stands still until it is sent Runtime.runIfWaitingForDebugger, which
    // `attached` does for the targets it does not close.
    return base::Json{{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
}

// The first document request of a new window, held.
base::Json window_hold_params() {
    // This is asked of the window's own session and matches whatever address it goes to.
    // window_request has to answer the pause, and to switch the hold off when the window is kept,
    // or its later documents would stay paused too.
    return base::Json{{"patterns", base::Json::array({base::Json{{"urlPattern", "*"}, {"resourceType", "Document"}}})}};
}

constexpr std::array<const char*, 4> frame_domains = {"Page.enable", "Runtime.enable", "Network.enable", "Log.enable"};

// Every download lands in the program's own folder under the browser's own
// name for it, and is named where it belongs once finished: never in the
// user's home unasked.
base::Json download_params(const std::filesystem::path& landing) {
    // allowAndName stores each file under its guid, which is how `landing_dir() / guid` finds it
    // again. eventsEnabled brings the begin and progress events; without them no finished file
    // would be moved out of the landing folder.
    return base::Json{{"behavior", "allowAndName"}, {"downloadPath", landing.string()}, {"eventsEnabled", true}};
}

// The cap on the list of downloads: download_began appends first and then drops one when it finds
// 51.
constexpr std::size_t downloads_kept = 50;

// Page brings the navigation, dialog and picture events; Network, Runtime and Log bring those that
// event_loop records in the log.
constexpr std::array<const char*, 4> page_domains = {"Page.enable", "Runtime.enable", "Network.enable", "Log.enable"};

// Text selected inside an input or a text area is not reliably part of the window's selection, so
// the focused field is read first. A field of "hello world" with 0 and 5 as its selection ends
// gives "hello". Field types whose selectionStart is null fall through to the window's selection.
constexpr std::string_view selection_script = R"((() => {
  const e = document.activeElement;
  if (e && typeof e.selectionStart === 'number' && typeof e.value === 'string')
    return e.value.substring(e.selectionStart, e.selectionEnd);
  return String(window.getSelection());
})())";

// The agent world watches every document of the page from its start, so
// that what a person types into a password field is known before any agent
// asks to run a script there.
runtime::Task<void> watch_typing(runtime::App& app, PageTab tab) { (void)co_await agent_world(app, std::move(tab)); }

// A frame of another process, held before it runs, gets the agent world in
// each of its documents for the same reason.
base::Json frame_world_params() {
    // runImmediately runs the script in the document the frame already has as well as in later
    // ones. The named world keeps its variables apart from those of the page's own scripts.
    return base::Json{
        {"source", std::string(page_source())}, {"worldName", std::string(agent_world_name)}, {"runImmediately", true}};
}

}  // namespace

// Reads back the address kept for the project and whose page it was, but launches nothing: that
// waits for start().
Browser::Browser(std::int64_t project_id, store::StoreHandle store, std::shared_ptr<const BrowserLaunching> launching,
                 runtime::Context<Browser>& cx)
    : project_id(project_id),
      store(std::move(store)),
      m_launching(std::move(launching)),
      m_serving(std::make_shared<runtime::ThreadLane>("browser-files")) {
    url = load_setting_string(this->store, url_setting_key(project_id));
    if (!url.empty()) {
        const std::string mark = load_setting_string(this->store, agents_page_setting_key(project_id));
        constexpr std::string_view with_folder = "agent:";
        // The kept mark has two forms: "agent" is an agent's page without a folder, and
        // "agent:/work/copy" gives "/work/copy" as agents_folder. Another value leaves the page
        // the user's. mark_page writes the same forms, so the two have to change together.
        agents_page = mark == "agent" || mark.starts_with(with_folder);
        if (mark.starts_with(with_folder)) agents_folder = mark.substr(with_folder.size());
    }
    last_frame_at = cx.app().now();
    last_used = cx.app().now();
}

Browser::~Browser() = default;

// Makes a new watch instead of clearing the old one. A PageTab handed to a running task holds a
// share of the watch it was given, so what that task still finds out about a page that is gone
// cannot land in the watch of the next page.
std::shared_ptr<PageWatch> fresh_page_watch() {
    auto watch = std::make_shared<PageWatch>();
    watch->dialog_hint = "Ask the user to answer it in the Browser pane before doing anything else on this page.";
    watch->password_text = std::string(builtin_password_refusal);
    watch->typed_password_text = std::string(builtin_typed_password_refusal);
    watch->person_check_text = std::string(builtin_person_check_note);
    return watch;
}

// Collects what an agent should hear and marks part of it as heard. Log notes, refused downloads
// and finished downloads are told once, so a caller that throws the result away loses them. An
// open dialog, a wanted sign-in and a page still loading are told again as long as they last.
std::vector<std::string> Browser::take_notes() {
    std::vector<std::string> notes;
    if (dialog) notes.push_back(dialog_open_text(dialog->kind, dialog->message, page_watch->dialog_hint));
    for (std::string& note :
         log_notes(log, notes_mark, "browser_logs", "browser_logs with kind network and errors_only"))
        notes.push_back(std::move(note));
    if (sign_in && sign_in_proxy)
        notes.push_back(
            fmt::format("The proxy {} asks for a sign-in (proxy authentication), which this browser "
                        "cannot show: ask the user how to get past it.",
                        *sign_in));
    else if (sign_in)
        notes.push_back(
            fmt::format("{} asks for a sign-in (HTTP authentication), which this browser cannot show: ask "
                        "the user how to get in.",
                        *sign_in));
    for (Download& download : downloads) {
        if (!download.by_agent || download.told_agent) continue;
        notes.push_back(download_text(download, downloads_dir()));
        // A download still being saved is not marked as told, so it is mentioned again on later
        // calls until its final state has been told.
        download.told_agent = download.state != Download::State::Saving;
    }
    if (refused_untold > 0) notes.push_back(refused_downloads_text(refused_untold));
    refused_untold = 0;
    if (loading) notes.emplace_back("The page is still loading.");
    // Moved after log_notes has read from the old mark; moved before, the new entries would be
    // skipped.
    notes_mark = log.next_seq;
    return notes;
}

// One profile for each project keeps the cookies and sign-ins of different projects apart.
std::filesystem::path Browser::profile_dir() const { return m_launching->profiles_root / std::to_string(project_id); }

// Lies beside the profiles folder, not in it: with a root of "/data/profiles" and project 7 this
// is "/data/browser-downloads/7".
std::filesystem::path Browser::downloads_dir() const {
    return m_launching->profiles_root.parent_path() / "browser-downloads" / std::to_string(project_id);
}

// Files wait here under their guid until keep_finished moves them or a stopped or refused download
// is removed.
std::filesystem::path Browser::landing_dir() const { return downloads_dir() / ".landing"; }

// Counts instead of setting a flag, since agents' actions may overlap; each call needs its
// agent_ended. The count of unasked downloads starts again, because somebody is acting on the page
// now.
void Browser::agent_began(runtime::Context<Browser>& cx, std::string agent_folder) {
    ++agent_acting;
    downloads_unasked = 0;
    downloads_refused = 0;
    // mark_page does nothing while the owner stays the same, so with a new folder agents_page is
    // first set to false below. Without that, the kept mark would go on naming the former agent's
    // folder.
    const bool moved = agents_folder != agent_folder;
    agents_folder = std::move(agent_folder);
    // Another agent's page is marked again, with its folder.
    if (moved) agents_page = false;
    mark_page(true, cx);
}

// Called by the methods that carry out the user's own input. agents_folder is left as it was:
// while agents_page is false, guard_file_request and download_began leave it unused, unless an
// agent is acting at that moment.
void Browser::user_acted(runtime::Context<Browser>& cx) {
    downloads_unasked = 0;
    downloads_refused = 0;
    mark_page(false, cx);
}

void Browser::mark_page(bool agents, runtime::Context<Browser>& cx) {
    // user_acted comes here on each key and click, and without this test each of them would queue
    // a write.
    if (agents_page == agents) return;
    agents_page = agents;
    // Kept beside the address, so that the page a restart opens again is
    // whose it was; view state nobody waits for, written on the writer lane.
    std::string key = agents_page_setting_key(project_id);
    std::string mark = !agents                 ? std::string()
                       : agents_folder.empty() ? std::string("agent")
                                               : "agent:" + agents_folder;
    store::write_latest_in_background(
        cx.app(), store, key, "keeping whose page the browser shows",
        [key, kept = std::move(mark)](const store::StoreHandle& s) { return save_setting_string(s, key, kept); });
}

void Browser::agent_ended(runtime::Context<Browser>&) {
    // The test keeps an end without a beginning from taking the count below zero.
    if (agent_acting > 0) --agent_acting;
}

// Two counts are put into this text: take_notes passes the refusals no agent has heard of yet,
// download_began those since somebody last acted on the page. A count of 1 reads "1 more
// download", 3 reads "3 more downloads".
std::string refused_downloads_text(std::uint64_t count) {
    return fmt::format(
        "The page started {} more download{} with nobody acting on it, refused: a page may start {} on its own.", count,
        count == 1 ? "" : "s", unasked_downloads_limit);
}

// `folder` matters just for a user's download that is still being saved. An agent is told the
// folder's name inside the workspace, and a saved file is named by its own full path.
std::string download_text(const Download& download, const std::filesystem::path& folder) {
    switch (download.state) {
        case Download::State::Saving:
            return download.by_agent ? fmt::format("Downloading {} into the workspace's {} folder.", download.name,
                                                   Browser::agent_downloads_folder)
                                     : fmt::format("Downloading {} into {}.", download.name, folder.string());
        case Download::State::Saved:
            return fmt::format("Saved the download {} as {}.", download.name, download.saved.string());
        case Download::State::Stopped:
            return fmt::format("The download of {} was stopped.", download.name);
        case Download::State::NotKept:
            return fmt::format("The download of {} was not kept: {}", download.name, download.failure);
    }
    // Reached by a value outside the enum alone. With no default case, a compiler can warn when a
    // new state is not handled above.
    return {};
}

// take_over_window can put another session in the page's place, so ask again for each piece of
// work instead of keeping the answer.
std::optional<CdpConnection> Browser::page() const {
    if (!m_running) return std::nullopt;
    return m_running->page;
}

// Answers null for text that is not valid base64 and for bytes that are no picture; the decoder is
// told to stop at a bad character, where it would otherwise skip it. fromRawData does not copy, so
// `data` has to stay alive for the whole call.
std::shared_ptr<const QImage> decode_frame(std::string_view data) {
    // Qt's decoder, since a frame of a few hundred kilobytes comes many times a second.
    QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return nullptr;
    auto picture = std::make_shared<QImage>();
    if (!picture->loadFromData(*bytes)) return nullptr;
    return picture;
}

// 0 stands for no process.
int Browser::process_id() const { return m_running && m_running->process ? m_running->process->pid() : 0; }

// Hands out a share and leaves the browser running: m_running keeps its own pointer, and nothing
// is stopped here.
std::shared_ptr<BrowserProcess> Browser::take_process() {
    if (!m_running) return nullptr;
    return m_running->process;
}

// Does nothing while a browser runs or is being started, so several callers share one launch
// through m_starting. The current run number goes along by value and ties the task to this
// attempt.
void Browser::start(runtime::Context<Browser>& cx) {
    if (m_running || m_starting.is_pending()) return;
    last_used = cx.app().now();
    state = BrowserState{BrowserState::Kind::Starting, {}};
    m_starting =
        runtime::SharedTask<base::Result<CdpConnection>>(cx.app().spawn(start_task(cx.weak_entity(), cx.app(), run)));
    changed(cx);
}

// Launches the program in the background, then sends the setup commands one after another, waiting
// for each, and publishes m_running at the very end. The Browser may be stopped or destroyed
// during any co_await, so it is reached through `self` and `run` is compared before a field is
// written. A command that fails ends the start with an error that names the step.
runtime::Task<base::Result<CdpConnection>> Browser::start_task(runtime::WeakEntity<Browser> self, runtime::App& app,
                                                               std::uint64_t run) {
    struct Inputs {
        store::StoreHandle store;
        std::shared_ptr<const BrowserLaunching> launching;
        std::filesystem::path profile;
        std::filesystem::path landing;
    };
    // Copied out in one read, so that the launch job works on its own values and does not touch
    // the Browser from another thread.
    base::Result<Inputs> inputs = self.read_with(app, [](const Browser& b) {
        return Inputs{b.store, b.m_launching, b.profile_dir(), b.landing_dir()};
    });
    if (!inputs) co_return base::fail(std::move(inputs.error()));

    auto launch = [inputs = *inputs]() -> base::Result<std::shared_ptr<BrowserProcess>> {
        // A find_program given by the launching setup takes the place of the whole search, the
        // user's chosen path included.
        std::optional<std::filesystem::path> program =
            inputs.launching->find_program
                ? inputs.launching->find_program(inputs.store)
                : find_browser_program(program_sources(load_setting_string(inputs.store, chrome_path_key)));
        if (!program) return base::fail(BrowserErrorKind::NoBrowser, std::string(no_browser_message));
        // Made before the launch, since Browser.setDownloadBehavior names this folder further
        // down.
        if (!platform::make_folders(inputs.landing))
            return base::fail(BrowserErrorKind::StartFailed,
                              fmt::format("The downloads folder {} could not be made.", inputs.landing.string()));
        LaunchSpec spec{
            .program = *program,
            .profile_dir = inputs.profile,
            .environment = inputs.launching->environment ? inputs.launching->environment() : platform::EnvironmentMap{},
            .extra_arguments = inputs.launching->extra_arguments};
        return BrowserProcess::launch(spec);
    };
    auto job = app.background().spawn(std::move(launch));
    base::Result<std::shared_ptr<BrowserProcess>> launched = co_await std::move(job);

    // Puts the failure into the Browser's state and hands the error back for co_return. When the
    // run has moved on, the state belongs to a later start or a stop and is left alone, but the
    // error still reaches whoever awaits this start. A missing program has a state of its own,
    // told apart from other failures.
    auto failed = [&](base::Error error) -> base::Result<CdpConnection> {
        self.update_if_live(app, [&](Browser& b, runtime::Context<Browser>& cx) {
            if (b.run != run) return;
            b.state = error.is(BrowserErrorKind::NoBrowser) ? BrowserState{BrowserState::Kind::NoBrowser, {}}
                                                            : BrowserState::failed(error.with_causes());
            b.opening = false;
            b.loading = false;
            changed(cx);
        });
        return base::fail(std::move(error));
    };
    if (!launched) co_return failed(std::move(launched.error()));
    std::shared_ptr<BrowserProcess> process = std::move(*launched);
    CdpConnection root = process->connection();

    base::Result<base::Json> targets = co_await cdp_call(app, root, "Target.getTargets", base::Json::object());
    if (!targets) co_return failed(std::move(targets.error()).context("The browser did not list its pages."));
    std::optional<std::string> target = page_target(*targets);
    // A browser that lists no page gets a blank one, so that there is a target to attach to.
    if (!target) {
        base::Result<base::Json> made = co_await cdp_call(app, root, "Target.createTarget", blank_page_params());
        if (!made) co_return failed(std::move(made.error()).context("The browser did not open a page."));
        target = base::json_string(*made, "targetId");
    }
    base::Json attach = attach_params(target.value_or(""));
    base::Result<base::Json> attached = co_await cdp_call(app, root, "Target.attachToTarget", std::move(attach));
    if (!attached) co_return failed(std::move(attached.error()).context("The browser's page could not be reached."));
    // From here on there are two ways to speak: `root` for commands to the browser itself and
    // `page` for those to this one page.
    CdpConnection page = root.with_session(base::json_string(*attached, "sessionId").value_or(""));
    for (const char* domain : page_domains) {
        base::Result<base::Json> enabled = co_await cdp_call(app, page, domain, base::Json::object());
        if (!enabled) co_return failed(std::move(enabled.error()).context("The browser's page could not be reached."));
    }
    // Awaited before anything is navigated, so that a file address kept from an earlier time is
    // held and checked like any other.
    base::Result<base::Json> guarded = co_await cdp_call(app, root, "Fetch.enable", file_guard_params());
    if (!guarded)
        co_return failed(std::move(guarded.error()).context("The browser could not be kept to the workspace's files."));
    base::Result<base::Json> landing =
        co_await cdp_call(app, root, "Browser.setDownloadBehavior", download_params(inputs->landing));
    if (!landing)
        co_return failed(
            std::move(landing.error()).context("The browser's downloads could not be kept to its folder."));
    base::Result<base::Json> watched = co_await cdp_call(app, root, "Target.setDiscoverTargets", discover_params());
    if (!watched) co_return failed(std::move(watched.error()).context("The browser's pages could not be watched."));
    // Automatic attaching is set for each session by itself: on the root it brings new windows, on
    // the page its frames that run in other processes.
    for (const CdpConnection& held : {root, page}) {
        base::Result<base::Json> attaching = co_await cdp_call(app, held, "Target.setAutoAttach", auto_attach_params());
        if (!attaching)
            co_return failed(
                std::move(attaching.error()).context("The browser's windows and frames could not be watched."));
    }

    // Stays false when the Browser is gone or was stopped meanwhile. The process was then never
    // published, so no shut_down knows of it, and it is closed below instead.
    bool kept = false;
    self.update_if_live(app, [&](Browser& b, runtime::Context<Browser>& cx) {
        if (b.run != run) return;
        kept = true;
        b.m_running = std::make_shared<Running>(Running{process, root, page, target.value_or(""), {}, {}, {}});
        b.state = BrowserState{BrowserState::Kind::Running, {}};
        b.m_event_task = cx.app().spawn(event_loop(cx.weak_entity(), cx.app(), root, run));
        b.m_idle_task = cx.app().spawn(idle_loop(cx.weak_entity(), cx.app()));
        // Has to follow the setting of m_running, as do the calls to navigate: fire drops commands
        // while there is none. A size or visibility set before the start reaches the page here.
        b.apply_viewport(cx);
        b.m_world_task = cx.app().spawn(watch_typing(cx.app(), PageTab{.session = page, .watch = b.page_watch}));
        // A new workspace's browser stays on about:blank, which it started
        // on, until the user or an agent opens a page: nothing is fetched or
        // stored unasked.
        if (b.opening) {
            // open_typed is waiting for this start with an address of its own. Loading the kept
            // one as well would open two pages, one right after the other.
            b.opening = false;
        } else if (!b.url.empty() && b.url != "about:blank") {
            b.navigate(b.url, cx);
        }
        changed(cx);
    });
    if (!kept) {
        close_in_background(std::move(process), app);
        co_return base::fail(BrowserErrorKind::Stopped, "the browser was stopped");
    }
    co_return page;
}

// Answers the page's session, starting the browser if there is none. One update both looks and
// starts, so nothing can change in between, and callers that come during a start await the same
// shared task. The error of a failed start goes to each of them.
runtime::Task<base::Result<CdpConnection>> Browser::ready(runtime::WeakEntity<Browser> self, runtime::App& app) {
    using Waiting = std::variant<CdpConnection, runtime::SharedTask<base::Result<CdpConnection>>>;
    base::Result<Waiting> waiting = self.update(app, [](Browser& b, runtime::Context<Browser>& cx) -> Waiting {
        // Being asked for counts as use, which keeps idle_loop from stopping the browser under an
        // agent that works in a hidden pane.
        b.last_used = cx.app().now();
        if (b.m_running) return b.m_running->page;
        b.start(cx);
        return b.m_starting;
    });
    if (!waiting) co_return base::fail(std::move(waiting.error()));
    if (auto* page = std::get_if<CdpConnection>(&*waiting)) co_return *page;
    auto start = std::get<1>(std::move(*waiting));
    base::Result<CdpConnection> started = co_await start;
    co_return started;
}

void Browser::stop(runtime::Context<Browser>& cx) { shut_down(BrowserState{}, cx); }

// The common way down for a stop, an idle browser and one that closed by itself; they differ in
// `next`. The address, the last picture, the log and the downloads stay, so they can still be
// shown, and the next start opens the address again.
void Browser::shut_down(BrowserState next, runtime::Context<Browser>& cx) {
    // Raised before the rest, so that a start, an event loop or a file answer that comes back
    // later finds another number and gives up.
    ++run;
    if (m_running) close_in_background(std::move(m_running->process), cx.app());
    m_running.reset();
    m_starting = {};
    opening = false;
    loading = false;
    dialog.reset();
    sign_in.reset();
    sign_in_proxy = false;
    applied_viewport.reset();
    pending_viewport.reset();
    m_event_task.reset();
    m_idle_task.reset();
    m_resize_task.reset();
    m_decode_task.reset();
    m_open_task.reset();
    m_world_task.reset();
    m_waiting_frame.reset();
    // A new browser has new worlds and frames, while tasks of the old one may still hold the old
    // watch.
    page_watch = fresh_page_watch();
    state = std::move(next);
    changed(cx);
}

// Reads batches of events until the connection ends. A batch is handled within one update, and its
// log entries are announced together at its end instead of one by one. If the connection ends
// while the run is still the current one, nobody asked for it, and the state becomes a failure; a
// stop has raised the number by then.
runtime::Task<void> Browser::event_loop(runtime::WeakEntity<Browser> self, runtime::App& app, CdpConnection root,
                                        std::uint64_t run) {
    while (true) {
        std::optional<CdpEventBatch> batch = co_await root.next_events();
        if (!batch) break;
        base::Result<bool> current = self.update(app, [&](Browser& b, runtime::Context<Browser>& cx) {
            if (b.run != run) return false;
            bool logged = false;
            // The events left out came before those of the batch.
            if (batch->dropped > 0) {
                // Shaped like the browser's own Log.entryAdded event, so that it passes through
                // the same recorder and stands in the log among the page's messages.
                base::Json note = {{"entry",
                                    {{"level", "warning"},
                                     {"text", fmt::format("{} page events were left out: they came faster than "
                                                          "they could be read.",
                                                          batch->dropped)}}}};
                logged = devtools::record_event(b.log, "Log.entryAdded", note, cx.app().now());
            }
            for (const CdpEvent& event : batch->events) {
                // Comes first, so that what a page being left still sends reaches neither the
                // watch nor the log nor the handlers, which by now serve its successor.
                if (b.from_page_left(event)) continue;
                b.page_watch->observe(event.method, event.params, cx.app().now(),
                                      event.session_id ? std::string_view(*event.session_id) : std::string_view());
                if (event.method == "Network.responseReceived") b.look_for_sign_in(event.params, cx);
                if (event.method.starts_with("Network.") || event.method == "Log.entryAdded" ||
                    event.method.starts_with("Runtime.")) {
                    // The call has to stand to the left of `||`: the other way round, the first
                    // recorded event would make the rest of the batch skip recording.
                    logged = devtools::record_event(b.log, event.method, event.params, cx.app().now()) || logged;
                } else {
                    b.handle_event(event, cx);
                }
            }
            if (logged) changed(cx);
            return true;
        });
        // Leaves without the shutdown below, because the Browser is gone or this loop's run is
        // over.
        if (!current || !*current) co_return;
    }
    self.update_if_live(app, [&](Browser& b, runtime::Context<Browser>& cx) {
        if (b.run != run) return;
        QM_LOG_TO(log_target::browser, base::log::Level::Warn, "the browser of project {} closed", b.project_id);
        b.shut_down(BrowserState::failed("The browser closed."), cx);
    });
}

// Looks at the clock once every idle_check_every and stops a browser that is hidden and was last
// used more than idle_limit ago. The stop can therefore come up to about one check later than the
// limit.
runtime::Task<void> Browser::idle_loop(runtime::WeakEntity<Browser> self, runtime::App& app) {
    while (true) {
        co_await app.timer(idle_check_every);
        bool stopped = false;
        bool live = self.update(app,
                                [&](Browser& b, runtime::Context<Browser>& cx) {
                                    // A browser on show is not stopped, however long it goes
                                    // untouched. Hiding it sets last_used, so the limit counts
                                    // from that moment.
                                    if (b.shown || cx.app().now() - b.last_used <= idle_limit) return;
                                    QM_LOG_TO(log_target::browser, base::log::Level::Info,
                                              "stopping the idle browser of project {}", b.project_id);
                                    stopped = true;
                                    b.stop(cx);
                                })
                        .has_value();
        if (!live || stopped) co_return;
    }
}

// True means the event is to be dropped. A detach names the session that ended in its parameters
// and does not come from that session, so it is looked at before the session test; it also ends
// the bookkeeping for that session.
bool Browser::from_page_left(const CdpEvent& event) {
    if (!m_running || m_running->leaving.empty()) return false;
    if (event.method == "Target.detachedFromTarget") {
        m_running->leaving.erase(base::json_string(event.params, "sessionId").value_or(""));
        return false;
    }
    if (!event.session_id || !m_running->leaving.contains(*event.session_id)) return false;
    // Answered with yes, so that the page goes: its question is no longer on show, and left open
    // it would hold up the closing.
    if (event.method == "Page.javascriptDialogOpening")
        (void)m_running->root.with_session(*event.session_id)
            .send_command("Page.handleJavaScriptDialog", base::Json{{"accept", true}});
    return true;
}

// Handles the events that event_loop does not put in the log. Branches that depend on m_running
// test it themselves or leave it to the method they call.
void Browser::handle_event(const CdpEvent& event, runtime::Context<Browser>& cx) {
    const base::Json& params = event.params;
    const std::string& method = event.method;
    if (method == "Page.screencastFrame") {
        frame_arrived(event, cx);
    } else if (method == "Page.frameNavigated") {
        const base::Json* frame = base::json_object(params, "frame");
        // A frame with a parentId lies inside the page; its navigation does not change the page's
        // address.
        if (!frame || frame->contains("parentId")) return;
        // A frame of another process and a page being left have sessions of their own.
        if (!m_running || event.session_id != m_running->page.session()) return;
        // Remembered for the loading events below, which name a frame by nothing but its id.
        main_frame = base::json_string(*frame, "id");
        // A page that could not load is the browser's own error page; the
        // address that failed is what the user typed and may try again.
        std::string address = base::json_string(*frame, "unreachableUrl").value_or("");
        if (address.empty()) address = base::json_string(*frame, "url").value_or("");
        // The sign-in note belongs to the document that asked for it. The refused answer's own
        // page arrives with the same loaderId and keeps the note; a different one means that
        // another document has taken its place.
        if (sign_in && base::json_string(*frame, "loaderId") != m_sign_in_loader) {
            sign_in.reset();
            sign_in_proxy = false;
            changed(cx);
        }
        // A reload or a return to the same address ends here, so the notes about downloads and
        // refused addresses stay.
        if (address == url) return;
        download_note.reset();
        address_refusal.reset();
        // Other addresses, about:blank for one, are shown but not written, so the next start goes
        // back to the last web page or file.
        if (address.starts_with("http") || address.starts_with("file:")) {
            // A password in the address is never kept on disk. The page's
            // address is view state nobody waits for: on the writer lane,
            // where a later page's address replaces one still to be retried.
            std::string key = url_setting_key(project_id);
            store::write_latest_in_background(cx.app(), store, key, "keeping the page's address",
                                              [key, kept = without_password(address)](const store::StoreHandle& s) {
                                                  return save_setting_string(s, key, kept);
                                              });
        }
        url = std::move(address);
        title.clear();
        changed(cx);
    } else if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
        // Without this test a frame inside the page that loads again and again would make the
        // whole page look as if it were loading.
        if (!main_frame || base::json_string(params, "frameId") != main_frame) return;
        loading = method == "Page.frameStartedLoading";
        changed(cx);
    } else if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") {
        follow_popup(params, cx);
    } else if (method == "Target.attachedToTarget") {
        attached(params, cx);
    } else if (method == "Fetch.requestPaused") {
        // Two holds send this event. A new window waiting for its first document is known by its
        // session; other pauses belong to the file guard.
        if (m_running && event.session_id && m_running->held_windows.contains(*event.session_id))
            window_request(event, cx);
        else
            guard_file_request(event, cx);
    } else if (method == "Browser.downloadWillBegin") {
        download_began(params, cx);
    } else if (method == "Browser.downloadProgress") {
        download_progressed(params, cx);
    } else if (method == "Page.javascriptDialogOpening") {
        // The asking session is kept because the dialog may come from a frame in another process,
        // and answer_dialog has to reply on that same session.
        dialog = PageDialog{.kind = base::json_string(params, "type").value_or("alert"),
                            .message = base::json_string(params, "message").value_or(""),
                            .session = event.session_id};
        changed(cx);
    } else if (method == "Page.javascriptDialogClosed") {
        if (!dialog) return;
        dialog.reset();
        changed(cx);
    }
}

namespace {

// Header names have no fixed case, "WWW-Authenticate" and "www-authenticate" being the same, while
// a lookup in JSON is exact. That is why the keys are walked.
bool has_header(const base::Json* headers, std::string_view name) {
    if (!headers || !headers->is_object()) return false;
    for (auto it = headers->begin(); it != headers->end(); ++it)
        if (base::ascii_iequals(it.key(), name)) return true;
    return false;
}

// Cuts the scheme, then the path, query and fragment, then everything up to the last "@", so that
// a name and password in the address are not shown. The path goes first because it may hold an "@"
// of its own. A port stays, and text without "://" comes back whole.
std::string host_of(std::string_view address) {
    const std::size_t start = address.find("://");
    if (start == std::string_view::npos) return std::string(address);
    std::string_view rest = address.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    return std::string(rest.substr(rest.rfind('@') == std::string_view::npos ? 0 : rest.rfind('@') + 1));
}

// A 407 comes from the proxy the browser reached, whose address the answer
// carries as the far end; the site's own name would send the user astray.
std::string proxy_of(const base::Json& response) {
    const std::string ip = base::json_string(response, "remoteIPAddress").value_or("");
    const std::optional<std::int64_t> port = base::json_i64(response, "remotePort");
    if (ip.empty()) return "the proxy";
    // An IPv6 address has colons of its own, so it is bracketed to keep the port apart: ::1 and
    // 3128 give "[::1]:3128".
    const std::string host = ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
    return port ? fmt::format("{}:{}", host, *port) : host;
}

}  // namespace

// Watches the answers to the page's own document, leaving frames, pictures and scripts aside, and
// sets or clears the wanted sign-in. An ordinary answer leaves `asked` empty, so a page that loads
// after a refusal clears the note as well.
void Browser::look_for_sign_in(const base::Json& params, runtime::Context<Browser>& cx) {
    if (!m_running || base::json_string(params, "type") != "Document") return;
    // The top page's frame has the page's own id.
    if (base::json_string(params, "frameId") != m_running->target_id) return;
    const base::Json* response = base::json_object(params, "response");
    if (!response) return;
    const base::Json* status = base::json_member(*response, "status");
    // A missing status, or one that is no number, counts as 0, which asks for nothing.
    const int code = status && status->is_number() ? static_cast<int>(status->get<double>()) : 0;
    const base::Json* headers = base::json_member(*response, "headers");
    std::optional<std::string> asked;
    const bool proxy = code == 407 && has_header(headers, "Proxy-Authenticate");
    // The status alone is not enough: many sites answer 401 with a login page of their own, and
    // without the header there is no HTTP authentication being asked for.
    if (code == 401 && has_header(headers, "WWW-Authenticate"))
        asked = host_of(base::json_string(*response, "url").value_or(""));
    else if (proxy)
        asked = proxy_of(*response);
    // Kept before the early return below. When the same host refuses again, the note is unchanged
    // but the loader is new, and frameNavigated has to compare with the new one or it would clear
    // the note.
    m_sign_in_loader = base::json_string(params, "loaderId").value_or("");
    if (asked == sign_in && proxy == sign_in_proxy) return;
    sign_in = std::move(asked);
    sign_in_proxy = sign_in && proxy;
    changed(cx);
}

// Brings a window the page opened into the page itself: the window is closed and the page goes to
// its address. The same window may be reported several times, as created, changed and attached;
// the `followed` set makes the later reports do nothing.
void Browser::follow_popup(const base::Json& params, runtime::Context<Browser>& cx) {
    const base::Json* info = base::json_object(params, "targetInfo");
    if (!info || !m_running || base::json_string(*info, "type") != "page") return;
    const std::string id = base::json_string(*info, "targetId").value_or("");
    if (id.empty() || id == m_running->target_id || m_running->followed.contains(id)) return;
    // Windows with another opener, or none, are left alone.
    if (base::json_string(*info, "openerId") != m_running->target_id) return;
    // The new window took the front, where the page would stop painting.
    fire("Page.bringToFront", base::Json::object(), cx);
    // Its address comes with a later change once it starts loading.
    const std::string address = base::json_string(*info, "url").value_or("");
    if (address.empty() || address == "about:blank") return;
    m_running->followed.insert(id);
    if (auto sent = m_running->root.send_command("Target.closeTarget", base::Json{{"targetId", id}}); !sent)
        QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "a new window was not closed: {}",
                  sent.error().with_causes());
    navigate(address, cx);
}

// Sets up a target that was attached automatically. A new window is followed at once if its
// address is known, or else held at its first request; a frame of another process gets the events,
// the agent world and the binding that the page has. Other kinds are just let go.
void Browser::attached(const base::Json& params, runtime::Context<Browser>& cx) {
    const base::Json* info = base::json_object(params, "targetInfo");
    const std::string session = base::json_string(params, "sessionId").value_or("");
    if (!info || session.empty() || !m_running) return;
    const std::string id = base::json_string(*info, "targetId").value_or("");
    const std::string type = base::json_string(*info, "type").value_or("");
    CdpConnection child = m_running->root.with_session(session);
    // The replies are not awaited, and a command that cannot be sent is logged while the rest goes
    // on.
    auto send = [&](const char* method, base::Json command) {
        if (auto sent = child.send_command(method, std::move(command)); !sent)
            QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "{} was not sent to a new target: {}", method,
                      sent.error().with_causes());
    };
    if (type == "page" && id != m_running->target_id) {
        follow_popup(params, cx);
        // A window brought into the page is closed before it ever asked for
        // its address.
        if (m_running->followed.contains(id)) return;
        // One that names no address yet is held at its first request, which
        // the page then makes itself: a one-time link is used once.
        if (base::json_string(*info, "openerId") == m_running->target_id &&
            base::json_bool(params, "waitingForDebugger") == true) {
            m_running->held_windows[session] = id;
            // Entered here as well, so that the change event that brings the window's address does
            // not make follow_popup close it. From now on window_request decides about it.
            m_running->followed.insert(id);
            // Has to go out before the window is let run below, or its first request could leave
            // before the hold is in place.
            send("Fetch.enable", window_hold_params());
        }
    } else if (type == "iframe") {
        // Sent while the frame is still held, so that its first script already runs under the
        // watch.
        for (const char* domain : frame_domains) send(domain, base::Json::object());
        send("Page.addScriptToEvaluateOnNewDocument", frame_world_params());
        send("Runtime.addBinding", typed_secret_binding_params());
        // The setting does not pass on to the sessions it creates; a frame inside this frame, in
        // yet another process, is found because it is asked for again here.
        send("Target.setAutoAttach", auto_attach_params());
        page_watch->frame_attached(id, session);
    }
    // A target that is kept and not sent this would stay stopped at its start.
    if (base::json_bool(params, "waitingForDebugger") == true)
        send("Runtime.runIfWaitingForDebugger", base::Json::object());
}

// Decides about a held window at its first request. A GET is aborted, the window closed, and the
// page sent to the address; with another method the window takes the page's place. It relies on
// handle_event having checked that a browser runs, that the event has a session and that the
// session is held.
void Browser::window_request(const CdpEvent& event, runtime::Context<Browser>& cx) {
    const std::string session = *event.session_id;
    const std::string id = m_running->held_windows[session];
    // Erased at once, so that a later pause in this session goes to the file guard and not through
    // here again.
    m_running->held_windows.erase(session);
    CdpConnection window = m_running->root.with_session(session);
    const std::string request_id = base::json_string(event.params, "requestId").value_or("");
    const base::Json* request = base::json_object(event.params, "request");
    // An event without a request counts as a GET with no address: the window is closed and the
    // page stays where it is.
    const std::string address = request ? base::json_string(*request, "url").value_or("") : std::string();
    const std::string verb = request ? base::json_string(*request, "method").value_or("GET") : std::string("GET");
    if (verb != "GET") {
        // A form's send is the window's own, with its body, its origin and
        // the cookies the site allows it: made again by the page it would be
        // another request. The window sends it once and becomes the page.
        take_over_window(session, id, cx);
        (void)window.send_command("Fetch.continueRequest", base::Json{{"requestId", request_id}});
        (void)window.send_command("Fetch.disable", base::Json::object());
        return;
    }
    (void)window.send_command("Fetch.failRequest", base::Json{{"requestId", request_id}, {"errorReason", "Aborted"}});
    if (auto sent = m_running->root.send_command("Target.closeTarget", base::Json{{"targetId", id}}); !sent)
        QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "a new window was not closed: {}",
                  sent.error().with_causes());
    fire("Page.bringToFront", base::Json::object(), cx);
    if (!address.empty()) navigate(address, cx);
}

// Makes a held window the shown page and closes the one before it. The window's events are
// switched on first, then the old session is marked as leaving, and after that the page's fields
// change and the old target is closed. What belonged to the old page, the watch, the dialog and
// the waiting picture, is replaced or cleared along with it.
void Browser::take_over_window(const std::string& session, const std::string& id, runtime::Context<Browser>& cx) {
    CdpConnection window = m_running->root.with_session(session);
    // Sent before its request goes, so that its answer is logged and watched
    // as the page's was.
    for (const char* domain : page_domains)
        if (auto sent = window.send_command(domain, base::Json::object()); !sent)
            QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "{} was not sent to a new page: {}", domain,
                      sent.error().with_causes());
    (void)window.send_command("Target.setAutoAttach", auto_attach_params());
    const std::string left = m_running->target_id;
    // Has to come before `page` is overwritten, since the old session is read from it. From here
    // on from_page_left drops that session's events.
    if (const std::optional<std::string>& left_session = m_running->page.session())
        m_running->leaving.insert(*left_session);
    m_running->page = window;
    m_running->target_id = id;
    if (auto sent = m_running->root.send_command("Target.closeTarget", base::Json{{"targetId", left}}); !sent)
        QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "the page left was not closed: {}",
                  sent.error().with_causes());
    // The worlds, frames and dialog were the page's that is gone.
    page_watch = fresh_page_watch();
    // Started after the watch is renewed, because the task takes its share of it at this point.
    m_world_task = cx.app().spawn(watch_typing(cx.app(), PageTab{.session = window, .watch = page_watch}));
    // A page's top frame carries the target's own id, so loading events can be matched before the
    // first navigation is reported.
    main_frame = id;
    dialog.reset();
    loading = true;
    // Its acknowledgement would go to the new page, which did not send that picture.
    m_waiting_frame.reset();
    // The size and the picture stream are set for one session and do not follow the pane to
    // another, so both are asked for again.
    apply_viewport(cx);
    fire("Page.bringToFront", base::Json::object(), cx);
    changed(cx);
}

// Answers a held request for a local file. answer_file_request builds the reply from the address
// and the workspace's folders on the browser's own lane, and the reply is sent back here if the
// same browser still runs. A request without an id cannot be answered and is passed over.
void Browser::guard_file_request(const CdpEvent& event, runtime::Context<Browser>& cx) {
    std::string request_id = base::json_string(event.params, "requestId").value_or("");
    const base::Json* request = base::json_object(event.params, "request");
    std::string address = request ? base::json_string(*request, "url").value_or("") : std::string();
    if (request_id.empty() || !m_running) return;
    // A paused request has to be answered on the session that reported it; the root stands in when
    // the event names none.
    CdpConnection channel = event.session_id ? m_running->root.with_session(*event.session_id) : m_running->root;
    // The look at the disk may wait on a slow drive, and a file's bytes are
    // many: both are the browser's own lane's, which writes the answer out
    // too, and the page waits for its file meanwhile. The page is given what
    // the look read, never the name again, which a link swapped in after the
    // look would lead elsewhere.
    struct Written {
        CdpConnection::Prepared command;
        std::string note;
    };
    // An agent's page reads what that agent may: a lane's agent its copy.
    std::string reader = agents_page ? agents_folder : std::string();
    cx.spawn([store = store, id = project_id, run = run, channel, request_id, address, lane = m_serving,
              reader = std::move(reader)](runtime::WeakEntity<Browser> self, runtime::App& app) -> runtime::Task<void> {
          auto look = [store, id, channel, request_id, address, reader] {
              FileAnswer answer = answer_file_request(request_id, address, local_files_of(store, id, reader));
              return Written{channel.prepare_command(answer.method, std::move(answer.params)), std::move(answer.note)};
          };
          auto job = runtime::spawn_on(*lane, app, std::move(look), "the read of a page's local file");
          Written answer = co_await std::move(job);
          self.update_if_live(app, [&](Browser& b, runtime::Context<Browser>& cx) {
              // After a stop, or a new start, the channel belongs to a browser that is gone, and
              // the log should not get its warning either.
              if (b.run != run) return;
              if (auto sent = channel.send_prepared(std::move(answer.command)); !sent)
                  QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "a local file's answer was not sent: {}",
                            sent.error().with_causes());
              if (answer.note.empty()) return;
              // Given the form of a browser log entry with the file's address, so that the user
              // and the agents can see why a file did not load.
              base::Json note = {{"entry", {{"level", "warning"}, {"url", address}, {"text", std::move(answer.note)}}}};
              if (devtools::record_event(b.log, "Log.entryAdded", note, cx.app().now())) changed(cx);
          });
      }).detach();
}

// Takes up a new download or refuses it. One that is taken up is listed as being saved and
// finished by download_progressed; a refused one is remembered by its guid until the browser
// reports its end.
void Browser::download_began(const base::Json& params, runtime::Context<Browser>& cx) {
    const std::string guid = base::json_string(params, "guid").value_or("");
    if (guid.empty()) return;
    // A page an agent opened may start a download long after the agent's
    // last action, as often as it likes: it is the agent's until the user
    // acts on the page.
    const bool by_agent = agent_acting > 0 || agents_page;
    // A page may start a few downloads on its own; past them, until someone
    // acts on it, each is refused (as browsers ask before a page's many
    // downloads), and nothing of it is kept.
    if (++downloads_unasked > unasked_downloads_limit) {
        // Remembered because the cancel may come too late or fail; download_progressed then
        // removes the file that landed.
        m_refused_downloads.insert(guid);
        if (m_running)
            if (auto sent = m_running->root.send_command("Browser.cancelDownload", base::Json{{"guid", guid}}); !sent)
                QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "a refused download was not stopped: {}",
                          sent.error().with_causes());
        ++downloads_refused;
        // The two counts end differently: downloads_refused starts again when somebody acts on the
        // page, refused_untold when take_notes has told an agent.
        if (by_agent) ++refused_untold;
        download_note = refused_downloads_text(downloads_refused);
        changed(cx);
        return;
    }
    // Whose download it is and the agent's folder are fixed at the start. By the time it finishes,
    // another agent or the user may have the page, and the file would go to the wrong place.
    Download download{.guid = guid,
                      .sequence = ++downloads_begun,
                      .name = download_name(base::json_string(params, "suggestedFilename").value_or("")),
                      .url = shown_url(base::json_string(params, "url").value_or("")),
                      .by_agent = by_agent,
                      .agent_folder = by_agent ? agents_folder : std::string(),
                      .state = Download::State::Saving,
                      .saved = {},
                      .failure = {},
                      .told_agent = false};
    download_note = download_text(download, downloads_dir());
    downloads.push_back(std::move(download));
    if (downloads.size() > downloads_kept) {
        // What an agent has not yet heard of stays until it has: every file
        // written for it is told.
        auto gone = std::ranges::find_if(downloads, [](const Download& d) {
            return d.state != Download::State::Saving && (!d.by_agent || d.told_agent);
        });
        // The search runs from the front, so the oldest entry that may go is the one dropped; when
        // none may, the first entry goes and the list keeps its size.
        downloads.erase(gone == downloads.end() ? downloads.begin() : gone);
    }
    changed(cx);
}

// Acts on the two final states, "completed" and "canceled"; other reports change nothing. A
// download that is not in the list or is already settled is passed over.
void Browser::download_progressed(const base::Json& params, runtime::Context<Browser>& cx) {
    const std::string guid = base::json_string(params, "guid").value_or("");
    const std::string state = base::json_string(params, "state").value_or("");
    // A refused one may have finished before its stop came: it is not kept.
    if (m_refused_downloads.contains(guid)) {
        if (state == "completed" || state == "canceled") {
            m_refused_downloads.erase(guid);
            remove_in_background(landing_dir() / guid, cx.app());
        }
        return;
    }
    auto found = std::ranges::find(downloads, guid, &Download::guid);
    if (found == downloads.end() || found->state != Download::State::Saving) return;
    if (state == "completed") {
        keep_finished(guid, cx);
    } else if (state == "canceled") {
        found->state = Download::State::Stopped;
        download_note = download_text(*found, downloads_dir());
        remove_in_background(landing_dir() / guid, cx.app());
        changed(cx);
    }
}

// Moves a finished file from the landing folder to where it belongs, in the background, and then
// records the outcome. The entry stays in the saving state until the move is done. It is looked up
// again by guid afterwards, since the list may have changed during the wait and the iterator from
// before could be stale.
void Browser::keep_finished(std::string guid, runtime::Context<Browser>& cx) {
    auto found = std::ranges::find(downloads, guid, &Download::guid);
    if (found == downloads.end()) return;
    struct Keeping {
        std::filesystem::path landed;
        std::filesystem::path user_folder;
        std::string name;
        bool by_agent;
        std::string agent_folder;
    };
    Keeping keeping{landing_dir() / guid, downloads_dir(), found->name, found->by_agent, found->agent_folder};
    cx.spawn([store = store, id = project_id, guid, keeping](runtime::WeakEntity<Browser> self,
                                                             runtime::App& app) -> runtime::Task<void> {
          auto keep = [store, id, keeping]() -> base::Result<std::filesystem::path> {
              // Begins as a failure, which stands when the download is an agent's and its
              // workspace has no folder.
              base::Result<std::filesystem::path> kept = base::fail("the workspace has no folder to keep it in.");
              if (keeping.by_agent) {
                  // An agent's file goes under the first of its workspace's folders, in the
                  // downloads subfolder; a user's goes straight into the project's own downloads
                  // folder, which is opened as a root first.
                  const LocalFiles files = local_files_of(store, id, keeping.agent_folder);
                  if (!files.folders.empty())
                      kept = keep_download(keeping.landed, files.folders.front(),
                                           std::string(Browser::agent_downloads_folder), keeping.name);
              } else if (base::Result<platform::Root> own = platform::open_own_folder(keeping.user_folder)) {
                  kept = keep_download(keeping.landed, *own, {}, keeping.name);
              } else {
                  kept = base::fail(std::move(own).error());
              }
              // What could not be kept leaves nothing behind in the landing folder.
              if (!kept) {
                  std::error_code ignored;
                  std::filesystem::remove(keeping.landed, ignored);
              }
              return kept;
          };
          auto job = app.background().spawn(std::move(keep));
          base::Result<std::filesystem::path> kept = co_await std::move(job);
          // The run is not compared here: the list of downloads outlives a stop, and a file that
          // finished before it should still get its result.
          self.update_if_live(app, [&](Browser& b, runtime::Context<Browser>& cx) {
              auto download = std::ranges::find(b.downloads, guid, &Download::guid);
              if (download == b.downloads.end()) return;
              if (kept) {
                  download->state = Download::State::Saved;
                  download->saved = *kept;
              } else {
                  download->state = Download::State::NotKept;
                  download->failure = kept.error().with_causes();
              }
              b.download_note = download_text(*download, b.downloads_dir());
              changed(cx);
          });
      }).detach();
}

// The sessionId in these parameters is the stream's own number, to be sent back in the
// acknowledgement, and not the protocol session found in event.session_id. The browser holds back
// further pictures while earlier ones are unacknowledged, so a picture without that number is of
// no use here.
void Browser::frame_arrived(const CdpEvent& event, runtime::Context<Browser>& cx) {
    std::optional<std::int64_t> session = base::json_i64(event.params, "sessionId");
    if (!session) return;
    // Only the newest waits; one that a newer frame overtook is acknowledged
    // unseen, so that the stream goes on.
    if (m_waiting_frame) fire("Page.screencastFrameAck", base::Json{{"sessionId", m_waiting_frame->second}}, cx);
    m_waiting_frame.emplace(base::json_string(event.params, "data").value_or(""), *session);
    m_waiting_frame_width = std::nullopt;
    if (const base::Json* metadata = base::json_object(event.params, "metadata"))
        m_waiting_frame_width = base::json_f64(*metadata, "deviceWidth");
    // One picture is decoded at a time. While that goes on, newer ones replace each other in
    // m_waiting_frame, and the end of the decoding picks up the last.
    if (!m_decode_task.is_pending()) decode_next_frame(cx);
}

// Decodes the waiting picture in the background and acknowledges it afterwards, so that the
// browser sends no faster than pictures can be decoded.
void Browser::decode_next_frame(runtime::Context<Browser>& cx) {
    if (!m_waiting_frame) return;
    auto [data, session] = std::move(*m_waiting_frame);
    // Emptied at once; otherwise the next arrival would take this picture for an overtaken one and
    // acknowledge it a second time.
    m_waiting_frame.reset();
    std::optional<double> page_width = m_waiting_frame_width;
    m_decode_task = cx.spawn([data = std::move(data), session, page_width](runtime::WeakEntity<Browser> self,
                                                                           runtime::App& app) -> runtime::Task<void> {
        auto decode = [data] { return decode_frame(data); };
        auto job = app.background().spawn(std::move(decode));
        std::shared_ptr<const QImage> picture = co_await std::move(job);
        self.update_if_live(app, [&](Browser& b, runtime::Context<Browser>& cx) {
            // Sent before the picture is looked at: one that could not be decoded has to be
            // acknowledged too, or the stream would stall.
            b.fire("Page.screencastFrameAck", base::Json{{"sessionId", session}}, cx);
            if (picture && !picture->isNull()) {
                bool first = b.frame == nullptr;
                b.frame = picture;
                // Page pixels for each pixel of the picture: a page 1280 wide in a picture 640
                // wide gives 2.0. send_mouse and element_at turn positions in the picture into
                // positions in the page with it. Without a known width it is 1.0.
                b.frame_scale =
                    page_width && picture->width() > 0 ? static_cast<float>(*page_width / picture->width()) : 1.0f;
                b.last_frame_at = cx.app().now();
                cx.emit(BrowserEvent(NewFrame{picture}));
                // The first picture alters what the Browser has to show; later ones are announced
                // by NewFrame alone, which spares a full notification many times a second.
                if (first) changed(cx);
            }
            // A page that has stopped changing sends nothing more, so a picture that came during
            // the decoding has to be taken up here or it would stay unseen.
            if (b.m_waiting_frame) b.decode_next_frame(cx);
        });
    });
}

// Sends a command to the shown page and to no other session. Without a browser it is dropped, and
// a failed send is just logged, so use cdp_call where the answer or a failure matters.
void Browser::fire(std::string method, base::Json params, runtime::Context<Browser>& cx) {
    (void)cx;
    if (!m_running) return;
    // The reply is not awaited: its slot goes when it comes or the pipe ends.
    if (auto sent = m_running->page.send_command(method, std::move(params)); !sent)
        QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "{} was not sent: {}", method, sent.error().with_causes());
}

// Sends the pane's size to the page, or the size of the emulated device in its place. The picture
// stream is started again after it when the pane is on show, because the stream's limits are
// computed from the size at its start.
void Browser::apply_viewport(runtime::Context<Browser>& cx) {
    pending_viewport.reset();
    applied_viewport = viewport;
    base::Json metrics = emulation ? base::Json{{"width", emulation->width},
                                                {"height", emulation->height},
                                                {"deviceScaleFactor", 1.0},
                                                {"mobile", emulation->mobile}}
                                   : base::Json{{"width", viewport.width},
                                                {"height", viewport.height},
                                                {"deviceScaleFactor", viewport.scale},
                                                {"mobile", false}};
    fire("Emulation.setDeviceMetricsOverride", std::move(metrics), cx);
    if (shown) start_screencast(cx);
}

// The limits are in device pixels: a pane of 800 by 600 at scale 1.5 asks for pictures of up to
// 1200 by 900. The casts cut off a fraction.
void Browser::start_screencast(runtime::Context<Browser>& cx) {
    fire("Page.startScreencast",
         base::Json{{"format", "jpeg"},
                    {"quality", 82},
                    {"maxWidth", static_cast<std::uint32_t>(viewport.width * viewport.scale)},
                    {"maxHeight", static_cast<std::uint32_t>(viewport.height * viewport.scale)},
                    {"everyNthFrame", 1}},
         cx);
}

// Sets `loading` at once instead of waiting for the browser's event, so that take_notes called
// right after it already reports the page as loading. The change is not announced here, and `url`
// is left to frameNavigated.
void Browser::navigate(std::string address, runtime::Context<Browser>& cx) {
    loading = true;
    fire("Page.navigate", base::Json{{"url", std::move(address)}}, cx);
}

// Answers false when the text makes no address, with the reason left in address_refusal. True
// means the request was taken up, not that the page has loaded: without a running browser one is
// started first and the address sent once it is ready.
bool Browser::open_typed(std::string_view typed, runtime::Context<Browser>& cx) {
    base::Result<std::string> normalized = normalize_address(typed);
    if (!normalized) {
        address_refusal = normalized.error().message();
        changed(cx);
        return false;
    }
    address_refusal.reset();
    // `url` stays the page shown until the new one is: a page that is left
    // in place (a download, a "Leave this page?" answered Cancel) keeps it.
    std::string address = std::move(*normalized);
    loading = true;
    last_used = cx.app().now();
    user_acted(cx);
    if (m_running) {
        navigate(std::move(address), cx);
    } else {
        // Tells start_task to leave the kept address unopened, as this one is about to follow.
        opening = true;
        m_open_task = cx.spawn([address](runtime::WeakEntity<Browser> self, runtime::App& app) -> runtime::Task<void> {
            base::Result<CdpConnection> page = co_await ready(self, app);
            // The failed start has already put its reason into `state` and cleared `opening` and
            // `loading`.
            if (!page) co_return;
            self.update_if_live(app, [&](Browser& b, runtime::Context<Browser>& cx) { b.navigate(address, cx); });
        });
    }
    changed(cx);
    return true;
}

// Counts as the user's own action, so the page becomes theirs; the script's result is not read.
void Browser::run_script(std::string expression, runtime::Context<Browser>& cx) {
    user_acted(cx);
    fire("Runtime.evaluate", base::Json{{"expression", std::move(expression)}}, cx);
}

void Browser::reload(runtime::Context<Browser>& cx) {
    user_acted(cx);
    fire("Page.reload", base::Json::object(), cx);
}

// Takes the dialog away before the browser confirms its closing, so a second click finds nothing
// left to answer.
void Browser::answer_dialog(bool accept, runtime::Context<Browser>& cx) {
    std::optional<PageDialog> had = std::move(dialog);
    // Moving from an optional leaves it holding a moved-from value; the reset is what empties it.
    dialog.reset();
    if (had && m_running) {
        const CdpConnection asked = had->session ? m_running->root.with_session(*had->session) : m_running->page;
        if (auto sent = asked.send_command("Page.handleJavaScriptDialog", base::Json{{"accept", accept}}); !sent)
            QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "a dialog's answer was not sent: {}",
                      sent.error().with_causes());
    }
    changed(cx);
}

void Browser::set_viewport(std::uint32_t width, std::uint32_t height, float scale, runtime::Context<Browser>& cx) {
    // Sizes under 50 either way are ignored, and the page keeps its last one.
    if (width < 50 || height < 50) return;
    Viewport next{width, height, scale};
    // An equal size is skipped if the page has it already or no browser runs. While a resize is
    // still waiting, `viewport` is ahead of applied_viewport, and the same size goes on to be
    // sent.
    if (next == viewport && (applied_viewport == next || !m_running)) return;
    viewport = next;
    // The size is kept in `viewport`, and start_task sends it once a browser runs.
    if (!m_running) return;
    pending_viewport = next;
    // Sizes that come within one turn of the loop (a drag of the window's
    // edge) reach the page as the last of them.
    m_resize_task = cx.spawn([](runtime::WeakEntity<Browser> self, runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(runtime::Duration::zero());
        self.update_if_live(app, [](Browser& b, runtime::Context<Browser>& cx) {
            if (b.pending_viewport) b.apply_viewport(cx);
        });
    });
}

// Showing and hiding both count as use, even when nothing changes, so a pane just hidden has the
// whole idle limit before it. The stream runs while the pane is on show; without a browser the
// flag is just kept, and apply_viewport reads it at the start.
void Browser::set_visible(bool visible, runtime::Context<Browser>& cx) {
    last_used = cx.app().now();
    if (visible == shown) return;
    shown = visible;
    if (!m_running) return;
    if (visible) {
        start_screencast(cx);
    } else {
        fire("Page.stopScreencast", base::Json::object(), cx);
    }
}

void Browser::send_key(const KeyPress& press, runtime::Context<Browser>& cx) {
    if (!m_running) return;
    std::optional<std::vector<base::Json>> events = key_event_params(press);
    // A key that has no events to send is ignored, and does not count as an action of the user.
    if (!events) return;
    last_used = cx.app().now();
    user_acted(cx);
    for (base::Json& event : *events) fire("Input.dispatchKeyEvent", std::move(event), cx);
}

// Sends a key together with an editing command for the browser to carry out. rawKeyDown brings no
// text, so the letter itself is not typed, and the keyUp after it keeps the key from seeming held
// down.
void Browser::send_command_key(const KeyPress& press, std::string command, runtime::Context<Browser>& cx) {
    // One byte, so a named key or a letter outside ASCII is passed over.
    if (!m_running || press.key.size() != 1) return;
    user_acted(cx);
    const int code = character_key_code(static_cast<unsigned char>(press.key[0]));
    std::string key = press.key;
    // A code of 67, the capital C, gives "KeyC".
    std::string code_name = fmt::format("Key{}", static_cast<char>(code));
    const int modifiers = key_modifiers(press);
    fire("Input.dispatchKeyEvent",
         base::Json{{"type", "rawKeyDown"},
                    {"key", key},
                    {"code", code_name},
                    {"windowsVirtualKeyCode", code},
                    {"modifiers", modifiers},
                    {"commands", base::Json::array({std::move(command)})}},
         cx);
    fire("Input.dispatchKeyEvent",
         base::Json{{"type", "keyUp"},
                    {"key", key},
                    {"code", code_name},
                    {"windowsVirtualKeyCode", code},
                    {"modifiers", modifiers}},
         cx);
}

// The text arrives as one insertion without key events, which suits text that no single key stands
// for. Empty text is not counted as an action.
void Browser::insert_text(std::string text, runtime::Context<Browser>& cx) {
    if (text.empty()) return;
    user_acted(cx);
    fire("Input.insertText", base::Json{{"text", std::move(text)}}, cx);
}

void Browser::send_mouse(const MouseInput& input, runtime::Context<Browser>& cx) {
    if (!m_running) return;
    last_used = cx.app().now();
    // A pointer passing over the pane is no action on the page.
    if (input.kind != MouseInput::Kind::Move) user_acted(cx);
    // The names have to stand in the order of MouseInput::Kind, whose value is the index.
    static constexpr const char* types[] = {"mouseMoved", "mousePressed", "mouseReleased", "mouseWheel"};
    base::Json params = {{"type", types[static_cast<int>(input.kind)]},
                         {"x", input.x * frame_scale},
                         {"y", input.y * frame_scale},
                         {"modifiers", input.modifiers},
                         {"button", input.button},
                         {"clickCount", input.click_count}};
    if (input.kind == MouseInput::Kind::Wheel) {
        params["deltaX"] = input.delta_x;
        params["deltaY"] = input.delta_y;
    }
    fire("Input.dispatchMouseEvent", std::move(params), cx);
}

void Browser::clear_logs(runtime::Context<Browser>& cx) {
    log.clear();
    changed(cx);
}

// Answers the selected text, and empty text when no browser runs or nothing is selected; an error
// means that the call to the page failed.
runtime::Task<base::Result<std::string>> Browser::selected_text(runtime::WeakEntity<Browser> self, runtime::App& app,
                                                                bool cut) {
    base::Result<std::optional<CdpConnection>> page = self.read_with(app, [](const Browser& b) { return b.page(); });
    if (!page || !*page) co_return std::string();
    std::string expression(selection_script);
    if (cut) {
        // The text is read before it is deleted. The deletion is skipped for an empty selection,
        // where the command would remove the character before the cursor. The doubled braces are
        // fmt's way of writing single ones.
        expression = fmt::format("(() => {{ const t = {}; if (t) document.execCommand('delete'); return t; }})()",
                                 selection_script);
    }
    base::Json evaluate = evaluate_params(std::move(expression));
    base::Result<base::Json> value = co_await cdp_call(app, **page, "Runtime.evaluate", std::move(evaluate));
    if (!value) co_return base::fail(std::move(value.error()));
    const base::Json* result = base::json_object(*value, "result");
    co_return result ? base::json_string(*result, "value").value_or("") : std::string();
}

// Describes the element under a point of the picture. The point is multiplied by the scale and the
// element's box divided by it: at scale 2, the point 100, 50 asks the page for 200, 100, and a box
// at x 180 with width 80 comes back as 90 and 40. No browser or no element gives an empty answer,
// a failed call an error.
runtime::Task<base::Result<std::optional<PickedElement>>> Browser::element_at(runtime::WeakEntity<Browser> self,
                                                                              runtime::App& app, float x, float y) {
    struct Place {
        std::optional<CdpConnection> page;
        float scale = 1.0f;
    };
    base::Result<Place> place = self.read_with(app, [](const Browser& b) {
        // The box is divided by this scale later, so a value of zero or below is replaced by 1.
        return Place{b.page(), b.frame_scale > 0 ? b.frame_scale : 1.0f};
    });
    if (!place || !place->page) co_return std::nullopt;
    // The numbers are the script's own, so nothing of the page's making
    // reaches the expression.
    std::string expression = fmt::format(R"((() => {{
  const e = document.elementFromPoint({}, {});
  if (!e) return null;
  const r = e.getBoundingClientRect();
  return JSON.stringify({{tag: e.tagName.toLowerCase(), id: e.id || '', classes: typeof e.className === 'string' ? e.className : '',
    text: (e.innerText || '').trim().slice(0, 200), html: e.outerHTML.slice(0, 600),
    x: r.x, y: r.y, width: r.width, height: r.height}});
}})())",
                                         double(x * place->scale), double(y * place->scale));
    base::Result<base::Json> value =
        co_await cdp_call(app, *place->page, "Runtime.evaluate", evaluate_params(std::move(expression)));
    if (!value) co_return base::fail(std::move(value.error()));
    const base::Json* result = base::json_object(*value, "result");
    const std::optional<std::string> text = result ? base::json_string(*result, "value") : std::nullopt;
    // The script answers null where there is no element, and null is not a string.
    if (!text) co_return std::nullopt;
    base::Result<base::Json> found = base::parse_json(*text);
    if (!found || !found->is_object()) co_return std::nullopt;
    // A measure that is missing or no number counts as 0.
    auto number = [&](const char* key) {
        const auto it = found->find(key);
        return it != found->end() && it->is_number() ? it->get<double>() : 0.0;
    };
    const std::string tag = base::json_string(*found, "tag").value_or("element");
    const std::string id = base::json_string(*found, "id").value_or("");
    // Builds a selector for reading: a button with the id "save" and the classes "btn big" becomes
    // "button#save.btn.big".
    std::string selector = tag + (id.empty() ? "" : "#" + id);
    const std::string classes = base::json_string(*found, "classes").value_or("");
    for (const std::string_view cls : base::split_unicode_space(classes)) selector += "." + std::string(cls);
    std::string description = fmt::format("Picked element `{}`", selector);
    if (const std::string inner = base::json_string(*found, "text").value_or(""); !inner.empty())
        description += fmt::format(" with the text \"{}\"", inner);
    description += fmt::format(":\n```html\n{}\n```", base::json_string(*found, "html").value_or(""));
    const float scale = place->scale;
    co_return PickedElement{std::move(description), float(number("x")) / scale, float(number("y")) / scale,
                            float(number("width")) / scale, float(number("height")) / scale};
}

// Checks the chosen program in the background and stores its path if the check passes, so a bad
// choice leaves the earlier setting in place. A browser already running is not touched; start_task
// reads the path at the next launch, unless a find_program is given.
runtime::Task<base::Result<void>> Browser::use_browser_program(std::filesystem::path path, store::StoreHandle store,
                                                               runtime::App& app) {
    auto job = app.background().spawn([path] { return check_browser_program(path); });
    base::Result<void> checked = co_await std::move(job);
    if (!checked) co_return checked;
    co_return co_await store::write_later(app, store, [text = path.string()](const store::StoreHandle& s) {
        return save_setting_string(s, chrome_path_key, text);
    });
}

}  // namespace browser
