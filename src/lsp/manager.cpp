/*
 * Keeps language servers in step with the open documents and carries requests and diagnostics
 * between them. ensure_server picks a table row; start_server places an entry with its outgoing
 * queue and spawns server_task, which awaits the handshake, gives the queue's receiver to a
 * CommandLoop and passes published diagnostics to set_diagnostics until the server stops. Commands
 * sent before the handshake ends wait in the queue, so an entry is usable as soon as it is placed.
 * A document names its server by row name. A stopped server's entry stays, marked exited, until an
 * open, change or request restarts it.
 */
#include "lsp/manager.h"

#include <chrono>

#include <fmt/format.h>

#include "lsp/client.h"
#include "lsp/error.h"

namespace lsp {

using base::Json;

namespace {

// Gives a task that is already finished, so a caller of request awaits a refusal in the same way
// as a server's answer.
runtime::Task<Reply> failed_task(LspErrorKind kind, std::string_view text) {
    return runtime::Task<Reply>::ready(Reply(base::fail(kind, std::string(text))));
}

// The life of one server, from the handshake to its stop, run as the task that its ServerEntry
// holds. It reaches the manager through a weak handle, because the manager can go away during any
// of the waits; a failed update then ends the task.
runtime::Task<void> server_task(runtime::WeakEntity<LspManager> self, runtime::App& app,
                                runtime::Task<base::Result<std::shared_ptr<Transport>>> start, CommandReceiver commands,
                                std::string name, std::uint64_t generation) {
    auto started = co_await std::move(start);
    if (!started) {
        QM_LOG_TO(log_target::manager, base::log::Level::Warn, "{} did not start: {}", name,
                  started.error().with_causes());
        (void)self.update(
            app, [&](LspManager& manager, LspManager::Cx& cx) { manager.server_failed(cx, name, started.error()); });
        co_return;
    }
    std::shared_ptr<Transport> transport = *started;
    NotificationReceiver notifications = transport->take_notifications();
    // Writing starts here, after the handshake: what was queued since start_server goes out now,
    // in the order it was queued.
    auto loop = std::make_unique<CommandLoop>(transport, std::move(commands));
    auto attached = self.update(app, [&](LspManager& manager, LspManager::Cx& cx) {
        manager.attach_loop(name, generation, std::move(loop), transport->pid());
        manager.server_running(cx, name);
    });
    // With the manager gone there is no entry to serve, and the rest of the task would have nobody
    // to report to.
    if (!attached) co_return;

    for (;;) {
        std::vector<Notification> batch = co_await notifications.recv_all();
        // An empty batch marks the end of the notifications; the code after the loop then treats
        // the server as stopped.
        if (batch.empty()) break;
        // One update for everything that came together: a server that
        // publishes fast costs one pass of the views per batch, not per message.
        std::vector<std::pair<std::filesystem::path, std::vector<Json>>> published;
        for (Notification& next : batch) {
            if (next.method != "textDocument/publishDiagnostics") continue;
            const Json* uri = base::json_member(next.params, "uri");
            if (!uri || !uri->is_string()) continue;
            auto path = uri_to_path(uri->get<std::string>());
            if (!path) continue;
            std::vector<Json> list;
            // A missing or non-array "diagnostics" leaves the list empty. It is still published,
            // and so clears what was kept for that file.
            if (Json* diagnostics = next.params.contains("diagnostics") && next.params["diagnostics"].is_array()
                                        ? &next.params["diagnostics"]
                                        : nullptr)
                list.assign(std::make_move_iterator(diagnostics->begin()), std::make_move_iterator(diagnostics->end()));
            published.emplace_back(std::move(*path), std::move(list));
        }
        // Batches that held only other notifications cost no update of the manager.
        if (published.empty()) continue;
        if (!self.update(app, [&](LspManager& manager, LspManager::Cx& cx) {
                for (auto& [path, list] : published) manager.set_diagnostics(cx, path, std::move(list));
            }))
            co_return;
    }
    std::string reason = transport->stopped_reason().value_or(std::string(stopped_text));
    QM_LOG_TO(log_target::manager, base::log::Level::Warn, "{}: {}", name, reason);
    // Stopped for what it sent, the process still runs: it ends now, its
    // pipes closed, rather than at the quit. A server that exited is reaped.
    app.background().spawn([transport] { transport->end(); }).detach();
    (void)self.update(
        app, [&](LspManager& manager, LspManager::Cx& cx) { manager.server_stopped(cx, name, std::move(reason)); });
}

// Owns both racers: dropping the wait ends the one still running.
runtime::Task<Reply> first_reply([[maybe_unused]] runtime::Task<void> answer,
                                 [[maybe_unused]] runtime::Task<void> clock, ReplyReceiver receiver) {
    // Whichever racer sends first fills the channel, so this wait does not need to know which one
    // it was.
    auto reply = co_await receiver.recv();
    // No value means that the senders are gone without an answer, which the caller sees as a
    // stopped server.
    if (!reply) co_return base::fail(LspErrorKind::Stopped, std::string(stopped_text));
    co_return std::move(*reply);
}

}  // namespace

// Races two tasks for one oneshot channel: one forwards the real answer, the other sends a
// NotAnswering failure when the timer ends. The returned task owns both, so a caller that drops it
// cancels the question and the clock together.
runtime::Task<Reply> with_deadline(runtime::App& app, runtime::Task<Reply> asking, runtime::Duration deadline,
                                   std::string server) {
    auto [sender, receiver] = runtime::oneshot_channel<Reply>();
    // Shared because both tasks need the one sender. The result of each send is ignored, since the
    // loser of the race has nothing left to deliver.
    auto first = std::make_shared<ReplySender>(std::move(sender));
    runtime::Task<void> answer =
        app.spawn([asking = std::move(asking), first](runtime::App&) mutable -> runtime::Task<void> {
            Reply reply = co_await std::move(asking);
            (void)first->send(std::move(reply));
        });
    // The deadline counts from the asking, not from the clock task's first turn.
    runtime::Task<void> timer = app.timer(deadline);
    runtime::Task<void> clock = app.spawn([timer = std::move(timer), deadline, first,
                                           server = std::move(server)](runtime::App&) mutable -> runtime::Task<void> {
        co_await std::move(timer);
        // Whole seconds, cut rather than rounded: the 10 s default reads "no answer within 10 s",
        // while 4500 ms would read 4 s.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
        (void)first->send(Reply(base::fail(
            LspErrorKind::NotAnswering, fmt::format("{} is not answering (no answer within {} s)", server, seconds))));
    });
    return first_reply(std::move(answer), std::move(clock), std::move(receiver));
}

// Members go in reverse order of declaration: after the queue closes, loop joins its thread, and
// task goes later still. If the handshake is still under way, loop is null and dropping task
// abandons the start.
ServerEntry::~ServerEntry() = default;

base::Json text_document(std::string_view uri) { return Json{{"uri", uri}}; }

base::Json text_document_position(std::string_view uri, Position position) {
    Json params = Json::object();
    params["textDocument"] = text_document(uri);
    params["position"] = position_json(position);
    return params;
}

LspManager::LspManager(std::filesystem::path root, ManagerOptions options)
    : m_root(std::move(root)), m_options(std::move(options)) {}

LspManager::~LspManager() = default;

// Each entry's destructor waits for its writer thread, up to end_wait before it kills a stuck one.
// Entries go one after another on the calling thread, so three stuck servers take at least 1.5 s.
// The open documents stay recorded.
void LspManager::stop_all() { m_servers.clear(); }

bool LspManager::is_open(const std::filesystem::path& path) const { return m_documents.contains(path_key(path)); }

// The pointer leads into the map: opening other documents leaves it valid, closing this one does
// not.
const OpenDocument* LspManager::document(const std::filesystem::path& path) const {
    auto it = m_documents.find(path_key(path));
    return it == m_documents.end() ? nullptr : &it->second;
}

std::map<std::string, std::int32_t> LspManager::document_versions() const {
    std::map<std::string, std::int32_t> out;
    for (const auto& [key, document] : m_documents) out.emplace(key, document.version);
    return out;
}

// The pointer is good until stop_all or a restart, which destroys the entry and puts a new one
// under the same name.
const ServerEntry* LspManager::server(const std::string& name) const {
    auto it = m_servers.find(name);
    return it == m_servers.end() ? nullptr : it->second.get();
}

// Does not wait for the server: the channel is unbounded and the loop's thread does the writing,
// so the UI thread can call this while the server is still starting.
void LspManager::queue(ServerEntry& entry, std::string method, Json params) {
    // A queue whose writer has ended drops what it is given.
    (void)entry.outgoing.send(ServerCommand{ServerCommand::Notification{std::move(method), std::move(params)}});
}

// Null means that no server can take the file now: nothing was found for it, the options bar its
// row, its start failed, or it stopped too often.
ServerEntry* LspManager::ensure_server(Cx& cx, const std::filesystem::path& path) {
    auto found = find_server(path, m_options.find_program);
    if (!found) return nullptr;
    if (!m_options.all_servers && !found->row->any_folder) return nullptr;
    std::string name(found->row->name);
    auto it = m_servers.find(name);
    std::uint32_t restarts = 0;
    if (it != m_servers.end()) {
        ServerEntry& entry = *it->second;
        // A server whose start failed is not usable but also not exited, so it gives null here and
        // later opens do not try it again. Only one that ran and then stopped goes on to the
        // restart rule.
        if (!entry.exited) return entry.status.usable() ? &entry : nullptr;
        auto since = cx.now() - entry.started_at;
        // Time is counted from the latest start, not the first. A server that keeps stopping early
        // is restarted with counts 1, 2 and 3; the next stop is refused until 60 s have passed
        // since that last start, and then the count begins again at 0.
        if (since >= restart_window) {
            restarts = 0;
        } else if (entry.restarts >= max_restarts) {
            return nullptr;
        } else {
            restarts = entry.restarts + 1;
        }
        return start_server(cx, *found, path, restarts, true);
    }
    return start_server(cx, *found, path, restarts, false);
}

// Returns without waiting for the process: the entry is placed as starting, which counts as
// usable, and the spawned task finishes the work. Any pointer to an earlier entry of this name is
// invalid afterwards.
ServerEntry* LspManager::start_server(Cx& cx, const FoundServer& found, const std::filesystem::path& path,
                                      std::uint32_t restarts, bool restart) {
    (void)path;
    std::string name(found.row->name);
    auto [sender, receiver] = runtime::unbounded_channel<ServerCommand>();
    client::StartSpec spec{found.program, std::vector<std::string>(found.row->args.begin(), found.row->args.end()),
                           m_root, m_options.environment};
    auto start = client::start(cx.app(), std::move(spec));
    // A new number for each start, so that attach_loop can refuse a writer that belongs to an
    // entry already replaced.
    std::uint64_t generation = ++m_generations;

    auto entry = std::make_unique<ServerEntry>();
    entry->started_at = cx.now();
    entry->generation = generation;
    entry->status = ServerStatus::starting();
    entry->row = found.row;
    entry->restarts = restarts;
    entry->outgoing = std::move(sender);
    // The old entry goes whole before the new one is put in place.
    m_servers.erase(name);
    // emplace leaves an existing key as it is, so without the erase above the new entry would be
    // thrown away.
    ServerEntry& placed = *m_servers.emplace(name, std::move(entry)).first->second;
    // The entry owns this task, so erasing the entry also cancels a start or a read loop still in
    // progress.
    placed.task = cx.spawn([start = std::move(start), receiver = std::move(receiver), name, generation](
                               runtime::WeakEntity<LspManager> self, runtime::App& app) mutable {
        return server_task(std::move(self), app, std::move(start), std::move(receiver), name, generation);
    });

    if (restart) {
        // A fresh process knows none of the open files, so they are queued before any other
        // command can be. Each keeps its version: a document at version 7 is opened again as 7,
        // and its next change goes out as 8.
        for (auto& [key, document] : m_documents) {
            if (document.server != name) continue;
            auto uri = file_uri(document.path);
            if (!uri) continue;
            Json item = Json::object();
            item["uri"] = *uri;
            item["languageId"] = language_id(document.path, *found.row);
            item["version"] = document.version;
            item["text"] = document.text;
            queue(placed, "textDocument/didOpen", Json{{"textDocument", std::move(item)}});
        }
    }
    cx.emit(LspEvent{ServersChanged{}});
    return &placed;
}

// Can replace the entry, so a caller that holds an iterator or pointer to it must look it up
// again, as request does.
void LspManager::restart_if_stopped(Cx& cx, const std::string& server, const std::filesystem::path& path) {
    auto it = m_servers.find(server);
    if (it == m_servers.end() || !it->second->exited) return;
    const ServerEntry& entry = *it->second;
    // The same limit that ensure_server applies, tested first to spare the search for a program
    // when the answer is no: with max_restarts at 3, counts 0 to 2 pass.
    if (cx.now() - entry.started_at >= restart_window || entry.restarts <= max_restarts - 1) ensure_server(cx, path);
}

void LspManager::did_open(Cx& cx, const std::filesystem::path& path, std::string text) {
    std::string key = path_key(path);
    // A second open becomes a change. This is also how an editor takes over a lent document: the
    // version goes from 1 to 2, and close_lent, called with 1, then leaves it open.
    if (m_documents.contains(key)) {
        did_change(cx, path, std::move(text));
        return;
    }
    // Must come before the document is recorded: a restart in here sends didOpen for every
    // recorded document of the server, and this one would then be opened twice.
    ServerEntry* entry = ensure_server(cx, path);
    // Without a server the document is not recorded, so is_open stays false, later changes are
    // ignored and requests fail with NoServer.
    if (!entry) return;
    auto uri = file_uri(path);
    if (!uri) return;
    Json item = Json::object();
    item["uri"] = *uri;
    item["languageId"] = language_id(path, *entry->row);
    item["version"] = 1;
    item["text"] = text;
    queue(*entry, "textDocument/didOpen", Json{{"textDocument", std::move(item)}});
    // The text is kept because a restart has to send it again.
    m_documents.emplace(key, OpenDocument{path, std::move(text), std::string(entry->row->name), 1});
}

// Works with the server that already holds `like` and does not start or restart one; a stopped or
// failed server gives no version.
std::optional<std::int32_t> LspManager::open_lent(Cx&, const std::filesystem::path& path, std::string text,
                                                  const std::filesystem::path& like) {
    std::string key = path_key(path);
    if (m_documents.contains(key)) return std::nullopt;
    auto holder = m_documents.find(path_key(like));
    if (holder == m_documents.end()) return std::nullopt;
    auto entry = m_servers.find(holder->second.server);
    if (entry == m_servers.end() || entry->second->exited || !entry->second->status.usable() || !entry->second->row)
        return std::nullopt;
    auto uri = file_uri(path);
    if (!uri) return std::nullopt;
    Json item = Json::object();
    item["uri"] = *uri;
    item["languageId"] = language_id(path, *entry->second->row);
    item["version"] = 1;
    item["text"] = text;
    queue(*entry->second, "textDocument/didOpen", Json{{"textDocument", std::move(item)}});
    m_documents.emplace(key, OpenDocument{path, std::move(text), holder->second.server, 1});
    return 1;
}

void LspManager::close_lent(Cx& cx, const std::filesystem::path& path, std::int32_t version) {
    const OpenDocument* lent = document(path);
    // Equal versions mean that nothing has changed the document since it was lent; any did_change
    // in between raised the number.
    if (lent && lent->version == version) did_close(cx, path);
}

void LspManager::did_change(Cx& cx, const std::filesystem::path& path, std::string text) {
    auto it = m_documents.find(path_key(path));
    if (it == m_documents.end()) return;
    OpenDocument& document = it->second;
    // Version and text are stored before the server is looked up, so they are right even when
    // nothing can be sent. If a restart is refused, they wait here for a later one.
    ++document.version;
    document.text = std::move(text);
    auto entry = m_servers.find(document.server);
    if (entry != m_servers.end() && entry->second->exited) {
        // A restart opens the document again with this text.
        restart_if_stopped(cx, document.server, path);
        return;
    }
    auto uri = file_uri(path);
    if (entry == m_servers.end() || !uri) return;
    Json params = Json::object();
    params["textDocument"] = Json{{"uri", *uri}, {"version", document.version}};
    // A change without a range replaces the whole document, so the server needs no earlier text to
    // apply it.
    params["contentChanges"] = Json::array({Json{{"text", document.text}}});
    queue(*entry->second, "textDocument/didChange", std::move(params));
}

// Reports each path as changed through the overload below; creations and deletions have to use
// that one directly.
void LspManager::files_changed(Cx& cx, const std::vector<std::filesystem::path>& paths) {
    std::vector<WatchedFile> changes;
    changes.reserve(paths.size());
    for (const auto& path : paths) changes.push_back(WatchedFile{.path = path, .type = WatchedFile::Type::Changed});
    files_changed(cx, changes);
}

void LspManager::files_changed(Cx&, const std::vector<WatchedFile>& files) {
    for (auto& [name, entry] : m_servers) {
        // A server still starting passes this test, and its notice waits in the queue behind the
        // handshake.
        if (entry->exited || !entry->status.usable() || !entry->row) continue;
        Json changes = Json::array();
        for (const WatchedFile& file : files) {
            auto uri = file_uri(file.path);
            // Each server hears only of files with an extension it serves, whether or not they are
            // open; one left with an empty list is sent nothing.
            if (uri && entry->row->serves(path_extension(file.path)))
                changes.push_back(Json{{"uri", *uri}, {"type", static_cast<int>(file.type)}});
        }
        if (!changes.empty()) queue(*entry, "workspace/didChangeWatchedFiles", Json{{"changes", std::move(changes)}});
    }
}

// Carries no text: the server goes by the last didOpen or didChange, so newer text has to go
// through did_change before the save is told.
void LspManager::did_save(Cx&, const std::filesystem::path& path) {
    auto it = m_documents.find(path_key(path));
    if (it == m_documents.end()) return;
    auto entry = m_servers.find(it->second.server);
    auto uri = file_uri(path);
    if (entry == m_servers.end() || !uri) return;
    queue(*entry->second, "textDocument/didSave", Json{{"textDocument", text_document(*uri)}});
}

void LspManager::did_close(Cx&, const std::filesystem::path& path) {
    std::string key = path_key(path);
    auto it = m_documents.find(key);
    if (it == m_documents.end()) return;
    // Copied, because the erase below destroys the document that holds the name.
    std::string server = it->second.server;
    m_documents.erase(it);
    (void)forget_diagnostics(key);
    auto entry = m_servers.find(server);
    auto uri = file_uri(path);
    if (entry == m_servers.end() || !uri) return;
    queue(*entry->second, "textDocument/didClose", Json{{"textDocument", text_document(*uri)}});
}

// Goes by the table and the extension, not by the open documents, so a closed file has a status
// too. A row that serves the file but has no entry is passed over for the next one.
std::optional<std::pair<std::string, ServerStatus>> LspManager::server_status(const std::filesystem::path& path) const {
    std::string extension = path_extension(path);
    for (const ServerRow& row : server_table()) {
        if (!row.serves(extension)) continue;
        auto it = m_servers.find(std::string(row.name));
        if (it != m_servers.end()) return std::pair{std::string(row.name), it->second->status};
    }
    return std::nullopt;
}

// Works for open documents only, since their record names the server to ask. Failures found before
// sending come back as finished tasks; after that the answer arrives through a oneshot channel
// whose sender travels with the command.
runtime::Task<Reply> LspManager::request(Cx& cx, const std::filesystem::path& path, std::string method, Json params,
                                         std::optional<runtime::Duration> deadline) {
    auto document = m_documents.find(path_key(path));
    if (document == m_documents.end()) return failed_task(LspErrorKind::NoServer, no_server_text);
    std::string server = document->second.server;
    // Comes before the lookup below, because a restart replaces the entry. The documents are then
    // queued ahead of this request, so the new server knows the file when it is asked.
    restart_if_stopped(cx, server, path);
    auto entry = m_servers.find(server);
    // A starting server is accepted: the request waits in the queue, and its deadline runs during
    // the handshake as well.
    if (entry == m_servers.end() || !entry->second->status.usable()) {
        return failed_task(LspErrorKind::NotRunning, not_running_text);
    }
    auto [sender, receiver] = runtime::oneshot_channel<Reply>();
    // The send fails when the receiving end is gone, as after the writer has ended, so the caller
    // gets an error at once instead of waiting for the deadline.
    if (!entry->second->outgoing.send(
            ServerCommand{ServerCommand::Request{std::move(method), std::move(params), std::move(sender)}})) {
        return failed_task(LspErrorKind::Stopped, stopped_text);
    }
    if (!deadline) return await_reply(std::move(receiver));
    return with_deadline(cx.app(), await_reply(std::move(receiver)), *deadline, std::move(server));
}

namespace {
// Lets the parameters be built for a path without a URI. did_open and open_lent do not record such
// a path, so request turns it down for want of a document.
std::string uri_or_root(const std::filesystem::path& path) { return file_uri(path).value_or("file:///"); }
}  // namespace

runtime::Task<Reply> LspManager::definition(Cx& cx, const std::filesystem::path& path, Position position) {
    return request(cx, path, "textDocument/definition", text_document_position(uri_or_root(path), position));
}

runtime::Task<Reply> LspManager::hover(Cx& cx, const std::filesystem::path& path, Position position) {
    return request(cx, path, "textDocument/hover", text_document_position(uri_or_root(path), position));
}

runtime::Task<Reply> LspManager::completion(Cx& cx, const std::filesystem::path& path, std::string text,
                                            Position position, Json context) {
    // The position refers to this text, so the change is queued first; the queue keeps the order,
    // and the server reads the change before the question.
    did_change(cx, path, std::move(text));
    Json params = text_document_position(uri_or_root(path), position);
    // A null context leaves the member out rather than sending it as null.
    if (!context.is_null()) params["context"] = std::move(context);
    return request(cx, path, "textDocument/completion", std::move(params), completion_deadline);
}

runtime::Task<Reply> LspManager::references(Cx& cx, const std::filesystem::path& path, Position position) {
    Json params = text_document_position(uri_or_root(path), position);
    // Asks the server to list the symbol's declaration along with its uses.
    params["context"] = Json{{"includeDeclaration", true}};
    return request(cx, path, "textDocument/references", std::move(params));
}

runtime::Task<Reply> LspManager::rename(Cx& cx, const std::filesystem::path& path, Position position,
                                        std::string new_name) {
    Json params = text_document_position(uri_or_root(path), position);
    params["newName"] = std::move(new_name);
    // The rename's caller waits longer, with a deadline of its own.
    return request(cx, path, "textDocument/rename", std::move(params), std::nullopt);
}

runtime::Task<Reply> LspManager::document_symbols(Cx& cx, const std::filesystem::path& path) {
    return request(cx, path, "textDocument/documentSymbol", Json{{"textDocument", text_document(uri_or_root(path))}});
}

namespace {

// Builds a record shaped like the server's own, with severity 3 (information), so that views can
// draw it like any other. It takes the range of the last kept problem, or the very start of the
// file when none was kept.
Json diagnostics_note(const std::vector<Json>& kept, std::string message) {
    Json note{{"severity", 3}, {"source", "Quillmarch"}, {"message", std::move(message)}};
    const Json* range = kept.empty() ? nullptr : base::json_member(kept.back(), "range");
    note["range"] =
        range ? *range : Json{{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}};
    return note;
}

}  // namespace

// Keeps m_diagnostic_bytes equal to the sum of the stored lists' bytes; an entry erased in any
// other way would use up room for good.
bool LspManager::forget_diagnostics(const std::string& key) {
    auto it = m_diagnostics.find(key);
    if (it == m_diagnostics.end()) return false;
    m_diagnostic_bytes -= it->second.bytes;
    m_diagnostics.erase(it);
    return true;
}

// The new list replaces the file's old one. The old one is forgotten first, so that its bytes do
// not count against the room for its replacement.
void LspManager::set_diagnostics(Cx& cx, const std::filesystem::path& path, std::vector<Json> diagnostics) {
    std::string key = path_key(path);
    (void)forget_diagnostics(key);
    // Kept for as long as the server lives and drawn in every view of the
    // file: past the bounds, the rest is one note where the last kept one is.
    std::size_t left_out = 0;
    if (diagnostics.size() > max_diagnostics_per_file) {
        left_out = diagnostics.size() - max_diagnostics_per_file;
        diagnostics.resize(max_diagnostics_per_file);
    }
    // A note is counted without a check against the room, so the total can pass the bound. The min
    // then gives a room of 0, where a plain unsigned subtraction would wrap to a huge number.
    const std::size_t room = max_diagnostics_bytes - std::min(m_diagnostic_bytes, max_diagnostics_bytes);
    std::size_t bytes = 0;
    std::size_t kept = 0;
    for (; kept < diagnostics.size(); ++kept) {
        const std::size_t cost = base::to_json_text(diagnostics[kept]).size();
        // Stops at the first problem that does not fit, even if a later one is smaller, so what is
        // kept is an unbroken beginning of the server's list.
        if (bytes + cost > room) break;
        bytes += cost;
    }
    const bool over_all = kept < diagnostics.size();
    // Adds to what the per-file bound cut: of 2500 problems 500 go first, and if only 1200 of the
    // remaining 2000 fit, the note says 1300 and names the shared bound.
    left_out += diagnostics.size() - kept;
    diagnostics.resize(kept);
    if (left_out > 0) {
        diagnostics.push_back(diagnostics_note(
            diagnostics,
            over_all
                ? fmt::format("{} more problems the language server reported in this file are not shown: the "
                              "problems of all files together are kept only up to {} MiB.",
                              left_out, max_diagnostics_bytes >> 20)
                : fmt::format("{} more problems the language server reported in this file are not shown.", left_out)));
        bytes += base::to_json_text(diagnostics.back()).size();
    }
    // An empty list is not stored, and diagnostics_for gives an empty vector for a missing key.
    // The event still goes out, so that views drop the old problems.
    if (!diagnostics.empty()) {
        m_diagnostics.emplace(key, Stored{path, std::move(diagnostics), bytes});
        m_diagnostic_bytes += bytes;
    }
    cx.emit(LspEvent{DiagnosticsChanged{path}});
}

std::vector<Json> LspManager::diagnostics_for(const std::filesystem::path& path) const {
    auto it = m_diagnostics.find(path_key(path));
    return it == m_diagnostics.end() ? std::vector<Json>{} : it->second.diagnostics;
}

void LspManager::server_running(Cx& cx, const std::string& name) {
    if (auto it = m_servers.find(name); it != m_servers.end()) it->second->status = ServerStatus::running();
    cx.emit(LspEvent{ServersChanged{}});
}

// Leaves exited false, which is what keeps ensure_server from trying a failed start again.
void LspManager::server_failed(Cx& cx, const std::string& name, const base::Error& error) {
    if (auto it = m_servers.find(name); it != m_servers.end()) {
        it->second->status = ServerStatus::failed(error.with_causes());
    }
    cx.emit(LspEvent{ServersChanged{}});
}

void LspManager::server_stopped(Cx& cx, const std::string& name, std::string message) {
    auto it = m_servers.find(name);
    if (it == m_servers.end()) return;
    // Opens the way for a restart. The entry itself stays, because its start time and restart
    // count are what the restart rule reads.
    it->second->exited = true;
    it->second->status = ServerStatus::failed(std::move(message));
    for (const auto& [key, document] : m_documents) {
        if (document.server != name) continue;
        // Views hear only of files that really lost problems.
        if (forget_diagnostics(key)) cx.emit(LspEvent{DiagnosticsChanged{document.path}});
    }
    cx.emit(LspEvent{ServersChanged{}});
}

void LspManager::attach_loop(const std::string& name, std::uint64_t generation, std::unique_ptr<CommandLoop> loop,
                             std::optional<int> pid) {
    auto it = m_servers.find(name);
    // A loop that comes too late is destroyed on return, which waits for its thread, and the newer
    // entry keeps its own.
    if (it == m_servers.end() || it->second->generation != generation) return;
    it->second->loop = std::move(loop);
    it->second->pid = pid;
}

}  // namespace lsp
