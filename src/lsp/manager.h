#pragma once

// The language servers of one folder: one server per table row name,
// started when a file first needs it and restarted within limits after it
// stops; the open documents kept in step with their server by whole text;
// the diagnostics the servers last published; the editor's requests.
//
// Every operation runs on the UI thread inside an update of the entity.

#include <cstdint>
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
#include "lsp/command_loop.h"
#include "lsp/paths.h"
#include "lsp/positions.h"
#include "lsp/server_table.h"
#include "platform/environment.h"
#include "runtime/app.h"

namespace lsp {

struct ServerStatus {
    enum class State { Starting, Running, Failed };
    State state = State::Starting;
    // Why it failed or stopped.
    std::string text;

    static ServerStatus starting() { return {}; }
    static ServerStatus running() { return {State::Running, {}}; }
    static ServerStatus failed(std::string text) { return {State::Failed, std::move(text)}; }
    bool usable() const { return state != State::Failed; }
    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

struct ServerEntry {
    runtime::Instant started_at{};
    // Tells the entry's own task from one of an entry it replaced.
    std::uint64_t generation = 0;
    runtime::Task<void> task;
    std::unique_ptr<CommandLoop> loop;
    ServerStatus status;
    const ServerRow* row = nullptr;
    std::uint32_t restarts = 0;
    bool exited = false;
    // The server's process id once it runs.
    std::optional<int> pid;
    // Last, so that it goes first: the closed queue lets the loop end.
    CommandSender outgoing;

    ServerEntry() = default;
    ServerEntry(const ServerEntry&) = delete;
    ServerEntry& operator=(const ServerEntry&) = delete;
    ~ServerEntry();
};

struct OpenDocument {
    std::filesystem::path path;
    std::string text;
    std::string server;
    std::int32_t version = 1;
};

struct DiagnosticsChanged {
    std::filesystem::path path;
};
struct ServersChanged {};
using LspEvent = std::variant<DiagnosticsChanged, ServersChanged>;

// The restart rule: at most this many restarts in a row within the window.
inline constexpr std::uint32_t max_restarts = 3;
inline constexpr auto restart_window = std::chrono::seconds(60);

struct ManagerOptions {
    // Only rows marked for any folder start when false.
    bool all_servers = true;
    ProgramFinder find_program = login_program_finder();
    // Called on a background thread for every start.
    std::function<platform::EnvironmentMap()> environment;
};

// A file as "workspace/didChangeWatchedFiles" tells it.
struct WatchedFile {
    enum class Type { Created = 1, Changed = 2, Deleted = 3 };
    std::filesystem::path path;
    Type type = Type::Changed;
};

// How long a request waits for its answer; a completion is of use only
// while the user waits at the word, so it waits less.
inline constexpr runtime::Duration request_deadline = std::chrono::seconds(10);
inline constexpr runtime::Duration completion_deadline = std::chrono::seconds(4);

// The problems kept for one file; more become one note saying how many.
inline constexpr std::size_t max_diagnostics_per_file = 2000;
// What all files' problems may cost together, counted as the text the
// server sent them in: a server that reports thousands of long problems in
// many files keeps no more than this while it lives; past it, a file's
// further problems become one note.
inline constexpr std::size_t max_diagnostics_bytes = 8u << 20;

class LspManager {
public:
    using Cx = runtime::Context<LspManager>;

    LspManager(std::filesystem::path root, ManagerOptions options = {});
    LspManager(LspManager&&) = default;
    LspManager& operator=(LspManager&&) = default;
    ~LspManager();

    const std::filesystem::path& root() const { return m_root; }
    bool all_servers() const { return m_options.all_servers; }

    // ----- Documents
    void did_open(Cx& cx, const std::filesystem::path& path, std::string text);
    void did_change(Cx& cx, const std::filesystem::path& path, std::string text);
    void did_save(Cx& cx, const std::filesystem::path& path);
    void did_close(Cx& cx, const std::filesystem::path& path);
    bool is_open(const std::filesystem::path& path) const;
    // A closed file opened with the server of the open document `like`, for
    // a request that must know the very text the server works on; the
    // version sent, none when it is open already or cannot be sent. An
    // editor that opens it meanwhile makes it its own.
    std::optional<std::int32_t> open_lent(Cx& cx, const std::filesystem::path& path, std::string text,
                                          const std::filesystem::path& like);
    // Closes a lent document unless it changed since (an editor took it).
    void close_lent(Cx& cx, const std::filesystem::path& path, std::int32_t version);
    // Files changed on disk by the program: each running server that serves
    // one is told, so that it reads them again.
    void files_changed(Cx& cx, const std::vector<std::filesystem::path>& paths);
    // What the disk watch saw, each as it happened: a module made from
    // outside must reach a server as made, or it never looks for it.
    void files_changed(Cx& cx, const std::vector<WatchedFile>& changes);
    const OpenDocument* document(const std::filesystem::path& path) const;
    // Every open document's path key with the version last sent.
    std::map<std::string, std::int32_t> document_versions() const;

    // ----- Servers
    // The usable entry for the file, starting or restarting its server.
    ServerEntry* ensure_server(Cx& cx, const std::filesystem::path& path);
    void restart_if_stopped(Cx& cx, const std::string& server, const std::filesystem::path& path);
    // The row name and status of the first row serving the path that has an entry.
    std::optional<std::pair<std::string, ServerStatus>> server_status(const std::filesystem::path& path) const;
    const ServerEntry* server(const std::string& name) const;
    // Stops every server (the queues close, "exit" is sent, the processes end).
    void stop_all();

    // ----- Requests: a task of the server's answer (null for no answer).
    // Each ends at its deadline, when the server has not answered, with the
    // failure "… is not answering"; none only where the caller sets its own.
    runtime::Task<Reply> request(Cx& cx, const std::filesystem::path& path, std::string method, base::Json params,
                                 std::optional<runtime::Duration> deadline = request_deadline);
    runtime::Task<Reply> definition(Cx& cx, const std::filesystem::path& path, Position position);
    runtime::Task<Reply> hover(Cx& cx, const std::filesystem::path& path, Position position);
    runtime::Task<Reply> completion(Cx& cx, const std::filesystem::path& path, std::string text, Position position,
                                    base::Json context);
    runtime::Task<Reply> references(Cx& cx, const std::filesystem::path& path, Position position);
    runtime::Task<Reply> rename(Cx& cx, const std::filesystem::path& path, Position position, std::string new_name);
    runtime::Task<Reply> document_symbols(Cx& cx, const std::filesystem::path& path);

    // ----- Diagnostics and status (the server's task calls these)
    // Bounded per file and over all files, each time with a note.
    void set_diagnostics(Cx& cx, const std::filesystem::path& path, std::vector<base::Json> diagnostics);
    // The server's own records, positions as it sent them; empty when none.
    std::vector<base::Json> diagnostics_for(const std::filesystem::path& path) const;
    // What the kept problems cost, as `max_diagnostics_bytes` counts it.
    std::size_t diagnostics_bytes() const { return m_diagnostic_bytes; }
    void server_running(Cx& cx, const std::string& name);
    void server_failed(Cx& cx, const std::string& name, const base::Error& error);
    void server_stopped(Cx& cx, const std::string& name, std::string message);
    // Hands the started server's writer to its entry.
    void attach_loop(const std::string& name, std::uint64_t generation, std::unique_ptr<CommandLoop> loop,
                     std::optional<int> pid);

private:
    ServerEntry* start_server(Cx& cx, const FoundServer& found, const std::filesystem::path& path,
                              std::uint32_t restarts, bool restart);
    void queue(ServerEntry& entry, std::string method, base::Json params);

    std::filesystem::path m_root;
    ManagerOptions m_options;
    std::uint64_t m_generations = 0;
    std::map<std::string, std::unique_ptr<ServerEntry>> m_servers;
    std::map<std::string, OpenDocument> m_documents;
    struct Stored {
        std::filesystem::path path;
        std::vector<base::Json> diagnostics;
        std::size_t bytes = 0;
    };
    // Whether any were kept for the file.
    bool forget_diagnostics(const std::string& key);
    std::map<std::string, Stored> m_diagnostics;
    std::size_t m_diagnostic_bytes = 0;
};

// The answer of `asking`, or, once `deadline` has passed without one, the
// failure "`server` is not answering"; the late answer is then dropped.
runtime::Task<Reply> with_deadline(runtime::App& app, runtime::Task<Reply> asking, runtime::Duration deadline,
                                   std::string server);

base::Json text_document(std::string_view uri);
base::Json text_document_position(std::string_view uri, Position position);

}  // namespace lsp
