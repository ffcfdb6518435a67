/*
 * Describes the program to a language server and carries out the opening handshake. start() spawns
 * the server as a background task, sends initialize with the parameters from initialize_params(),
 * which include capabilities(), and waits for the answer. Only then does it send initialized and
 * an empty configuration, because the protocol allows no other messages before that answer. A
 * failing step ends the coroutine with its own error, so callers receive a transport only after
 * the whole sequence.
 */
#include "lsp/client.h"

#include <unistd.h>

#include "base/program_version.h"
#include "base/utf8.h"
#include "lsp/paths.h"

namespace lsp::client {

using base::Json;

// Servers adapt to these answers, so a value may change only together with the code that handles
// the resulting messages.
base::Json capabilities() {
    Json workspace = Json::object();
    workspace["applyEdit"] = false;
    workspace["workspaceFolders"] = true;
    // Invites the server to ask for settings with workspace/configuration requests, which then
    // need answers.
    workspace["configuration"] = true;
    // Told of the files the program writes itself, such as a rename's.
    workspace["didChangeWatchedFiles"] = Json{{"dynamicRegistration", false}};
    workspace["symbol"] = Json::object();

    Json document = Json::object();
    document["synchronization"] = Json{{"didSave", true}, {"dynamicRegistration", false}};
    document["hover"] = Json{{"contentFormat", Json::array({"markdown", "plaintext"})}};
    Json completion_item = Json::object();
    // Without snippets, completions come as plain text, with no placeholders to expand.
    completion_item["snippetSupport"] = false;
    completion_item["documentationFormat"] = Json::array({"markdown", "plaintext"});
    document["completion"] = Json{{"contextSupport", true}, {"completionItem", completion_item}};
    // Definitions may then arrive as links as well as plain locations.
    document["definition"] = Json{{"linkSupport", true}};
    document["references"] = Json::object();
    document["rename"] = Json{{"prepareSupport", false}};
    document["documentSymbol"] = Json{{"hierarchicalDocumentSymbolSupport", true}};
    document["publishDiagnostics"] =
        Json{{"relatedInformation", true}, {"tagSupport", Json{{"valueSet", Json::array({1, 2})}}}};

    Json all = Json::object();
    all["workspace"] = std::move(workspace);
    all["textDocument"] = std::move(document);
    all["window"] = Json{{"workDoneProgress", false}};
    return all;
}

base::Json initialize_params(const std::filesystem::path& root, std::int64_t process_id) {
    auto uri = file_uri(root);
    std::string name;
    std::filesystem::path last = root.filename();
    // A trailing slash leaves filename() empty: "/home/a/" gives "", and its parent "/home/a"
    // gives "a". For "/" the name stays empty.
    if (last.empty()) last = root.parent_path().filename();
    name = base::lossy_utf8(last.native());

    Json params = Json::object();
    params["processId"] = process_id;
    params["clientInfo"] = Json{{"name", client_name}, {"version", base::program_version()}};
    if (uri) {
        params["rootUri"] = *uri;
        Json folder = Json::object();
        folder["uri"] = *uri;
        folder["name"] = name;
        params["workspaceFolders"] = Json::array({folder});
    } else {
        // A path that has no URI still starts the server, with explicit nulls that mean no folder
        // is open.
        params["rootUri"] = nullptr;
        params["workspaceFolders"] = nullptr;
    }
    params["capabilities"] = capabilities();
    return params;
}

runtime::Task<base::Result<std::shared_ptr<Transport>>> start(runtime::App& app, StartSpec spec) {
    // The lambda copies spec, since it runs on another task; spec.environment is therefore called
    // there too, not on the caller's thread.
    auto spawning = app.background().spawn([spec] {
        platform::EnvironmentMap environment = spec.environment ? spec.environment() : platform::current_environment();
        return Transport::spawn(spec.program, spec.args, spec.root, environment);
    });
    auto spawned = co_await std::move(spawning);
    if (!spawned) co_return base::fail(std::move(spawned).error());
    std::shared_ptr<Transport> transport = std::move(*spawned);

    // The server can watch this process id and exit when the program is gone.
    Json params = initialize_params(spec.root, static_cast<std::int64_t>(::getpid()));
    auto initializing = transport->request("initialize", std::move(params));
    auto answer = co_await std::move(initializing);
    // What the server announces is not kept: every later message is sent
    // whatever it claims to support.
    if (!answer) co_return base::fail(std::move(answer).error());
    if (auto sent = transport->send_notification("initialized", Json::object()); !sent) {
        co_return base::fail(std::move(sent).error());
    }
    // Some servers wait for a configuration before they work, so an empty one is sent.
    if (auto sent =
            transport->send_notification("workspace/didChangeConfiguration", Json{{"settings", Json::object()}});
        !sent) {
        co_return base::fail(std::move(sent).error());
    }
    co_return transport;
}

}  // namespace lsp::client
