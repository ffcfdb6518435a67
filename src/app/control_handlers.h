#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "runtime/hooks.h"
#include "store/call_folders.h"
#include "store/handle.h"

namespace runtime {
class App;
}

namespace app {

// A handler's answer: a value at once, a job for the background executor
// whose end sends the response, or an error. The job's stop token is asked
// to stop when nobody waits for the answer any more (the caller left, or
// the program quits); a long job checks it.
// A job whose looks belong to a folder (`look_folder`) runs where a look at
// it belongs: on its drive's own thread for a folder on a network drive, so
// that a drive that does not answer holds no shared worker, and answers
// within that drive's deadline; one that meets a drive below a folder on
// this computer goes on on that drive's thread
// (`remote::look_handing_over`).
struct MethodJob {
    template <class F>
    requires(std::invocable<F&, std::stop_token> && !std::same_as<std::remove_cvref_t<F>, MethodJob>)
        MethodJob(F job, std::filesystem::path folder = {})
        : run(std::move(job)), look_folder(std::move(folder)) {}
    base::Result<base::Json> operator()(std::stop_token stop) const { return run(std::move(stop)); }

    std::function<base::Result<base::Json>(std::stop_token)> run;
    std::filesystem::path look_folder;
};
// A store write whose result is the answer: run on the store's writer lane,
// so that a lock on the database holds neither the window nor a shared
// worker. `after` runs on the UI thread once the write has succeeded (the
// views that show what it made read it again then). A method answering so
// is registered background.
struct MethodWrite {
    store::StoreHandle store;
    std::function<base::Result<base::Json>(const store::StoreHandle&)> write;
    std::function<void()> after;
};
using MethodAnswer = std::variant<base::Json, MethodJob, base::Error, MethodWrite>;
using MethodHandler = std::function<MethodAnswer(const base::Json& params)>;

struct MethodEntry {
    std::string name;
    // Set for a handler that answers through a background job.
    bool background = false;
    MethodHandler handler;
};

// A workspace's folders; empty for a failure or an unknown id.
using WorkspaceFoldersLookup = std::function<std::vector<std::filesystem::path>(std::int64_t)>;

WorkspaceFoldersLookup make_workspace_folders_lookup(store::StoreHandle store);

// runs.ports, registered ahead of the others.
MethodEntry runs_ports_method(store::CallFolderLookup lookup);
// app.ping, app.state, project.resolve, app.open, app.quick_chat, todo.list,
// todo.add, util.list and util.run, in this order. `todo_added` runs after
// todo.add stored a to-do, so that the main window's inbox shows it.
std::vector<MethodEntry> program_methods(runtime::App& app, store::StoreHandle store,
                                         std::function<void()> todo_added = {});

// Pins the folders of each workspace a control request names by its
// `project_id` (as project.resolve pins the one it finds), so that one whose
// screen is not open is held to its folders as an open one is.
void pin_workspaces_on_arrival(runtime::App& app, store::StoreHandle store);

// Puts the entries into the application's ControlRegistry, in order; a name
// registered before is replaced.
void register_methods(runtime::App& app, std::vector<MethodEntry> entries);

// The application-wide folders lookup that the studio's methods read, a
// global of the application installed by the start-up.
struct WorkspaceFolders {
    WorkspaceFoldersLookup lookup;
};
QM_HOOK(app, WorkspaceFolders);

// The limit on a to-do's reminder: ten years.
inline constexpr std::int64_t max_remind_minutes = 5'256'000;
// The most text an agent may leave as one to-do: every open of the inbox
// lays out and shows each to-do, so one of megabytes would hold it up.
inline constexpr std::size_t max_todo_text_bytes = 4'000;

}  // namespace app
