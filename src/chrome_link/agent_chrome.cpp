/*
 * Keeps the program's single link to a browser extension: it opens the bridge, turns bridge items
 * into connection records, and lets one connection at a time hold the link. Items come in through
 * one channel and are applied in batches inside entity updates; each connection then has its own
 * task that carries its events to receive_batch. A connection counts for nothing until its hello
 * is accepted, after which its other events reach the dispatcher and outgoing notes go to it.
 * Losing the link clears the tabs but keeps the agents' records. The rest reads or changes this
 * shared state for other parts of the program, which find the entity through a global that start
 * must have set.
 */
#include "chrome_link/agent_chrome.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/letter_case.h"
#include "base/log.h"
#include "browser/cdp_call.h"
#include "chrome_link/chrome_extension.h"
#include "chrome_link/inbox.h"
#include "chrome_link/page_methods.h"
#include "store/paths.h"

namespace browser {

namespace {

constexpr const char* agent_chrome_log_target = "qm_browser::agent_chrome";
// first_chars applies this limit and the site limit below in characters, so text outside ASCII may
// take more bytes than the number says.
constexpr std::size_t browser_name_limit = 60;
constexpr std::size_t instance_limit = 64;
constexpr std::size_t site_limit = 80;
constexpr auto handoff_interval = std::chrono::seconds(60);
constexpr auto emulation_hold = std::chrono::seconds(120);

// Walks the UTF-16 form and steps over a surrogate pair as one, so a cut never splits a character.
// With count 3, "a😀bc" moves units through 1, 3 and 4 and gives "a😀b".
std::string first_chars(std::string_view text, std::size_t count) {
    QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Counted in characters, not in UTF-16 units or bytes.
    qsizetype units = 0;
    // A high surrogate at the very end counts as one unit, which keeps units from running past the
    // end of the text.
    for (std::size_t seen = 0; units < whole.size() && seen < count; ++seen)
        units += (whole.at(units).isHighSurrogate() && units + 1 < whole.size()) ? 2 : 1;
    return whole.left(units).toStdString();
}

// What a connection says of itself; instance stays unset when the hello has none or an empty one.
struct Hello {
    std::string browser;
    std::optional<std::string> instance;
};

// An empty instance is treated as missing, because two empty ones would otherwise compare equal in
// handle_hello and pass for the same profile.
Hello read_hello(const base::Json& params) {
    Hello hello;
    auto name = base::json_string(params, "browser");
    hello.browser = name ? first_chars(*name, browser_name_limit) : "Chrome";
    auto instance = base::json_string(params, "instance");
    if (instance && !instance->empty()) hello.instance = first_chars(*instance, instance_limit);
    return hello;
}

// Both signals are needed: notify marks the entity itself as changed, while the event reaches
// those subscribed to ChromeChanged.
void changed(runtime::Context<AgentChrome>& cx) {
    cx.notify();
    cx.emit(ChromeChanged{});
}

// The link must be set before send_status, which sends nothing without one.
void accept_link(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::uint64_t connection, Hello hello) {
    chrome.link = connection;
    chrome.instance = std::move(hello.instance);
    chrome.browser = BrowserConnected{std::move(hello.browser)};
    // The new connection has not been sent any status, so the remembered one must go; otherwise an
    // unchanged status would be skipped and the popup would stay empty.
    chrome.last_status.reset();
    chrome.send_status();
    changed(cx);
}

// Decides who holds the link. The first hello gets it, a second connection of the same profile
// takes it over, and one of another profile is told that the link is busy and dropped.
void handle_hello(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::uint64_t connection,
                  const base::Json& params) {
    Hello hello = read_hello(params);
    bool same_profile = false;
    // Instances decide when both sides have one, even if the browser names match. Otherwise the
    // linked browser's name is compared, so two hellos from "Chrome" without instances count as
    // one profile.
    if (chrome.instance && hello.instance) {
        same_profile = *chrome.instance == *hello.instance;
    } else if (const auto* linked = std::get_if<BrowserConnected>(&chrome.browser)) {
        same_profile = linked->name == hello.browser;
    }
    if (!chrome.link) return accept_link(chrome, cx, connection, std::move(hello));
    // A repeated hello from the holder changes nothing, not even the stored name or instance.
    if (*chrome.link == connection) return;
    if (same_profile) {
        if (auto old = chrome.connections.find(*chrome.link); old != chrome.connections.end()) {
            old->second.writer->close();
            old->second.cdp.close();
            // With the old record gone, a later disconnect item for it finds nothing in
            // take_bridge_batch and so cannot end the new link.
            chrome.connections.erase(old);
        }
        // Runs before the new link is accepted, so agents that held tabs on the old connection are
        // marked as having lost them.
        AgentChrome::link_lost(chrome, cx);
        return accept_link(chrome, cx, connection, std::move(hello));
    }
    auto refused = chrome.connections.find(connection);
    if (refused == chrome.connections.end()) return;
    // This copy keeps the writer alive after the record is erased, so the busy line can still be
    // sent.
    std::shared_ptr<BridgeWriter> writer = refused->second.writer;
    refused->second.cdp.close();
    chrome.connections.erase(refused);
    (void)send_bridge_line(*writer, R"({"method":"Quillmarch.busy"})");
}

}  // namespace

base::Error not_connected_error() {
    return base::Error(
        "The Quillmarch Chrome extension is not connected, so you cannot use the user's Chrome. Ask the user to set it "
        "up in Quillmarch (Settings → Chrome extension) and to keep Chrome open, or use the built-in browser tools "
        "(browser_open, browser_snapshot…) meanwhile.");
}

void AgentChrome::start(runtime::App& app, const store::StoreHandle& store) {
    start(app, store, BridgePlace{store::pipe_name_file("chrome-bridge"), {}});
    // Every start puts the extension's folder in step with this version,
    // also when the bridge could not open.
    app.background().post([] {
        if (auto written = write_chrome_extension(); !written)
            QM_WARN("writing Quillmarch's Chrome extension: {}", written.error().with_causes());
    });
}

// The entity and the global are made even when the bridge fails to open, so callers can read the
// reason from the status instead of finding no entity.
void AgentChrome::start(runtime::App& app, std::optional<store::StoreHandle> store, const BridgePlace& place) {
    auto [items, receiver] = runtime::bounded_channel<BridgeItem>(bridge_channel_capacity);
    auto endpoint = BridgeEndpoint::open(place.name_file, std::move(items), place.socket_folder);
    auto entity = app.new_entity<AgentChrome>([&](runtime::Context<AgentChrome>& cx) {
        AgentChrome chrome;
        chrome.store = std::move(store);
        if (!endpoint) {
            std::string text = endpoint.error().with_causes();
            QM_WARN("agents' Chrome: the extension's channel: {}", text);
            chrome.browser = BridgeFailed{std::move(text)};
            return chrome;
        }
        QM_INFO("chrome bridge listening at {}", place.name_file.string());
        chrome.endpoint = std::move(*endpoint);
        // Waits for one item, then takes whatever else is already queued, so a burst costs one
        // entity update. It ends when the channel closes or the entity is released.
        chrome.bridge_task =
            cx.spawn([receiver = std::move(receiver)](runtime::WeakEntity<AgentChrome> self,
                                                      runtime::App& app) mutable -> runtime::Task<void> {
                while (true) {
                    std::optional<BridgeItem> first = co_await receiver.recv();
                    if (!first) co_return;
                    std::vector<BridgeItem> batch;
                    batch.push_back(std::move(*first));
                    // The limit keeps a long backlog from being applied in a single update; what
                    // is left is taken on the next round.
                    while (batch.size() < bridge_batch_limit) {
                        auto more = receiver.try_recv();
                        if (!more) break;
                        batch.push_back(std::move(*more));
                    }
                    auto applied = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
                        take_bridge_batch(chrome, cx, std::move(batch), app);
                    });
                    if (!applied) co_return;
                }
            });
        return chrome;
    });
    app.set_global(AgentChromeGlobal{std::move(entity)});
}

void AgentChrome::take_bridge_batch(AgentChrome& chrome, runtime::Context<AgentChrome>& cx,
                                    std::vector<BridgeItem> items, runtime::App&) {
    for (auto& item : items) {
        if (auto* connected = std::get_if<BridgeConnected>(&item)) {
            std::shared_ptr<BridgeWriter> writer = connected->writer;
            // The callback shares ownership of the writer, so the connection can send for as long
            // as a copy of it exists.
            CdpConnection cdp([writer](std::string message) { return send_bridge_line(*writer, std::move(message)); });
            std::uint64_t id = connected->id;
            // The task holds its own copy of the connection and the id, not a reference into the
            // map, whose record may be erased while the task waits.
            runtime::Task<void> events =
                cx.spawn([cdp, id](runtime::WeakEntity<AgentChrome> self, runtime::App& app) -> runtime::Task<void> {
                    while (true) {
                        std::optional<CdpEventBatch> batch = co_await cdp.next_events();
                        if (!batch) co_return;
                        if (batch->dropped > 0)
                            QM_LOG_TO(agent_chrome_log_target, ::base::log::Level::Warn,
                                      "agents' Chrome: left out {} console and network events that came too fast",
                                      batch->dropped);
                        auto applied = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
                            receive_batch(chrome, cx, std::move(batch->events), id, app);
                        });
                        if (!applied) co_return;
                    }
                });
            chrome.connections.insert_or_assign(id, LinkConnection{cdp, writer, std::move(events)});
        } else if (auto* message = std::get_if<BridgeMessage>(&item)) {
            // Messages of a connection already replaced or refused find no record and are dropped.
            if (auto found = chrome.connections.find(message->id); found != chrome.connections.end())
                found->second.cdp.handle_message(message->object);
        } else if (auto* gone = std::get_if<BridgeDisconnected>(&item)) {
            auto found = chrome.connections.find(gone->id);
            if (found == chrome.connections.end()) continue;
            found->second.cdp.close();
            chrome.connections.erase(found);
            // Only the holder's departure ends the link; another connection going away leaves tabs
            // and agents as they are.
            if (chrome.link == gone->id) {
                chrome.link.reset();
                link_lost(chrome, cx);
            }
        }
    }
}

void AgentChrome::receive_batch(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::vector<CdpEvent> events,
                                std::uint64_t connection, runtime::App& app) {
    // The link is checked for each event, not once for the batch. If an unlinked connection sends
    // a hello and then a tab event together, the accepted hello lets the tab event through.
    for (const auto& event : events) {
        if (!event.session_id && event.method == "Quillmarch.hello") {
            handle_hello(chrome, cx, connection, event.params);
        } else if (chrome.link == connection) {
            // Before the dispatcher, which may drop the tab and its watch.
            if (event.session_id)
                if (AgentTab* held = chrome.tab(*event.session_id))
                    held->page_watch->observe(event.method, event.params, app.now());
            AgentChrome::dispatch_event(chrome, cx, event, app);
        }
    }
}

// Leaves the link id to the caller, which either resets it first or replaces it right after.
void AgentChrome::link_lost(AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
    chrome.tabs.clear();
    for (auto& [owner, agent] : chrome.agents) {
        // Set but not cleared here, so an agent that has not yet been told of an earlier loss
        // keeps the mark when the link ends again.
        if (!agent.tabs.empty()) agent.lost_tabs = true;
        agent.tabs.clear();
        agent.current_tab.reset();
    }
    // A failed bridge keeps its status and error text.
    if (std::holds_alternative<BrowserConnected>(chrome.browser)) chrome.browser = NoBrowser{};
    changed(cx);
}

void AgentChrome::send_note(std::string_view method, base::Json params) const {
    if (!link) return;
    auto found = connections.find(*link);
    if (found == connections.end() || !found->second.writer) return;
    base::Json note = {{"method", method}, {"params", std::move(params)}};
    (void)send_bridge_line(*found->second.writer, base::to_json_text(note));
}

// Builds the whole status each time and compares it with the last one. The agents come from an
// ordered map, so the same state gives the same list.
void AgentChrome::send_status() {
    if (!link) return;
    auto chats = [](const std::vector<StatusChat>& list) {
        base::Json out = base::Json::array();
        for (const auto& chat : list)
            out.push_back(
                {{"tag", chat.tag}, {"title", chat.title}, {"workspace", chat.workspace}, {"line", chat.line}});
        return out;
    };
    base::Json agents_list = base::Json::array();
    for (const auto& [owner, agent] : agents) {
        if (agent.tabs.empty()) continue;
        base::Json held = base::Json::array();
        for (const auto& id : agent.tabs) {
            auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const AgentTab& t) { return t.tab_id == id; });
            // An id without a tab record is skipped.
            if (tab == tabs.end()) continue;
            std::uint64_t number = 0;
            std::from_chars(id.data(), id.data() + id.size(), number);
            held.push_back({{"tabId", number}, {"title", tab->title}, {"url", tab->url}});
        }
        agents_list.push_back(
            {{"owner", owner}, {"label", agent.label}, {"paused", agent.paused}, {"tabs", std::move(held)}});
    }
    base::Json status = {{"waiting", chats(waiting)}, {"working", chats(working)}, {"agents", std::move(agents_list)}};
    if (last_status == status) return;
    send_note("Quillmarch.status", status);
    last_status = std::move(status);
}

void AgentChrome::hand_off(std::string_view tab_id, std::string_view agent, std::string_view reason,
                           runtime::Instant now) {
    std::string key(tab_id);
    // A request inside the interval is dropped and does not extend it: with requests at 0, 59 and
    // 60 seconds, the first and the last pass. A time before the stored one is dropped too.
    if (auto last = handoff_times.find(key); last != handoff_times.end()) {
        if (now < last->second || now - last->second < handoff_interval) return;
    }
    handoff_times[key] = now;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(tab_id.data(), tab_id.data() + tab_id.size(), number);
    // The whole id must be a number, so "12" is sent as 12, while "12x" and an empty id send
    // nothing.
    if (tab_id.empty() || error != std::errc() || end != tab_id.data() + tab_id.size()) return;
    send_note("Quillmarch.handoff", {{"tabId", number}, {"agent", agent}, {"reason", reason}});
}

std::string AgentChrome::site_of_tab(std::string_view tab_id) const {
    auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const AgentTab& t) { return t.tab_id == tab_id; });
    if (tab == tabs.end()) return "this page";
    std::string_view url = tab->url;
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        std::string_view authority = url.substr(scheme + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        auto at = authority.rfind('@');
        if (at != std::string_view::npos && at + 1 < authority.size()) return std::string(authority.substr(at + 1));
        if (at == std::string_view::npos && !authority.empty()) return std::string(authority);
    }
    if (url.empty()) return "this page";
    return first_chars(url, site_limit);
}

bool AgentChrome::has_tab(std::string_view tab_id) const {
    return std::any_of(tabs.begin(), tabs.end(), [&](const AgentTab& t) { return t.tab_id == tab_id; });
}

// Empty both for an unknown tab, where nothing is stored, and for a tab's first reading, which is
// stored.
std::optional<base::Json> AgentChrome::swap_memory_reading(std::string_view tab_id, base::Json reading) {
    auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const AgentTab& t) { return t.tab_id == tab_id; });
    if (tab == tabs.end()) return std::nullopt;
    return std::exchange(tab->memory_reading, std::move(reading));
}

// Fails only when the entity is gone; a tab no longer held is passed over and still counts as
// success.
base::Result<void> AgentChrome::note_emulation(runtime::App& app, const runtime::WeakEntity<AgentChrome>& chrome,
                                               std::string tab_id, std::string emulation) {
    auto noted = chrome.update(app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        auto tab = std::find_if(c.tabs.begin(), c.tabs.end(), [&](const AgentTab& t) { return t.tab_id == tab_id; });
        if (tab == c.tabs.end()) return;
        // Removing the kind before adding it keeps one entry for each and puts the newest last:
        // "a", "b" followed by "a" becomes "b", "a".
        std::erase(tab->emulations, emulation);
        tab->emulations.push_back(emulation);
        tab->not_before = app.now() + emulation_hold;
    });
    if (!noted) return base::fail("entity released");
    return {};
}

// The reply carries the question's ref with either a result or an error, never both.
void AgentChrome::answer(const base::Json& ref, const base::Result<base::Json>& outcome) const {
    base::Json params = {{"ref", ref}};
    if (outcome)
        params["result"] = *outcome;
    else
        params["error"] = {{"message", outcome.error().with_causes()}};
    send_note("Quillmarch.answer", std::move(params));
}

base::Result<CdpConnection> AgentChrome::link_connection() const {
    if (!link || !connected()) return base::fail(not_connected_error());
    auto found = connections.find(*link);
    if (found == connections.end()) return base::fail(not_connected_error());
    return found->second.cdp;
}

std::optional<runtime::Entity<AgentChrome>> agent_chrome(const runtime::App& app) {
    const auto* global = app.try_global<AgentChromeGlobal>();
    if (!global) return std::nullopt;
    return global->entity;
}

bool chrome_connected(const runtime::App& app) {
    auto chrome = agent_chrome(app);
    return chrome && chrome->read(app).connected();
}

// The chats are stored even when nothing is linked, so accept_link can send them as soon as a
// browser connects.
void set_status_chats(runtime::App& app, std::vector<StatusChat> waiting, std::vector<StatusChat> working) {
    auto chrome = agent_chrome(app);
    if (!chrome) return;
    chrome->update(app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        c.waiting = std::move(waiting);
        c.working = std::move(working);
        c.send_status();
    });
}

// Without an owner, the raw agent name serves as the key. The label is made from its words, with
// empty ones skipped, so "code--helper" is shown as "Code Helper".
ChromeCaller chrome_caller(const base::Json& params) {
    ChromeCaller caller;
    std::string agent = base::json_string(params, "agent").value_or("agent");
    caller.owner = base::json_string(params, "owner").value_or(agent);
    QStringList words;
    static const QRegularExpression separators("[-_ ]");
    for (const QString& word : QString::fromStdString(agent).split(separators, Qt::SkipEmptyParts))
        words.push_back(QString::fromStdString(base::upper_first(word.toStdString())));
    caller.label = words.join(' ').toStdString();
    return caller;
}

// The label is set only when the record is made, so later calls with the same owner keep the first
// one. The reference stays valid while other records are added, until this one is erased.
AgentState& agent_record(AgentChrome& chrome, const ChromeCaller& caller) {
    auto [found, made] = chrome.agents.try_emplace(caller.owner);
    if (made) found->second.label = caller.label;
    return found->second;
}

}  // namespace browser
