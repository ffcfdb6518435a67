#include "app/entry.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <variant>

#include "agent/records/entries.h"
#include "app/cli.h"
#include "app/instance.h"
#include "app/logs.h"
#include "app/panic_report.h"
#include "app/session_bus.h"
#include "app/start.h"
#include "app/start_failure.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "control/client.h"
#include "documents/viewers/media_player.h"
#include "env/login_env.h"
#include "platform/drive_map.h"
#include "platform/folders.h"
#include "platform/leftovers.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/process_environment.h"
#include "platform/program_end.h"
#include "store/handle.h"
#include "store/paths.h"
#include "theme/fonts/font_config_warmup.h"
#include "webview/webview.h"

namespace app {

namespace {

// The temporary files of writes a crash cut short in the data folder: with
// the instance lock held, no other instance is writing them.
void remove_crash_leftovers() {
    for (const auto& folder : {store::data_dir(), store::data_dir() / "unsaved", store::data_dir() / "ssh", logs_dir()})
        if (const std::size_t removed = platform::remove_leftovers(folder))
            QM_INFO("removed {} temporary files a crash left in {}", removed, folder.string());
}

// The data folder is the program's own, read where it lies even on a home
// mounted from a server; by its name as written and, once it is there, as
// the mount table and the canonical paths name it.
void own_the_data_folder(bool made) {
    std::vector<std::filesystem::path> own{store::data_dir()};
    if (made)
        if (auto real = platform::canonical_path(store::data_dir()); real && *real != own.front()) own.push_back(*real);
    platform::set_own_folders(own);
    // What the program's end lets go for a new start: its files there.
    platform::release_folders_at_end(own);
}

// The database, checked, with the tool calls a past run left open closed.
base::Result<store::StoreHandle> open_store(bool holds_lock) {
    // A database this start makes holds no page a past run could have left
    // damaged; a first start skips reading back the tables it has just made.
    const bool made_now = !platform::names_anything(store::database_path());
    auto store = store::StoreHandle::open(store::database_path());
    // Damaged pages behind an intact header open, then read as nothing at
    // all: a start that would look like a new install stops here instead.
    if (store && !made_now)
        if (auto checked = store->check_pages(); !checked)
            return base::fail(std::move(checked).error().context(
                fmt::format("reading database {}", store::path_text(store::database_path()))));
    if (!store) return store;
    // A tool call still stored as open was cut short when the last run
    // ended without closing it (a kill, a crash, a power loss): its agent
    // process is gone. Only the rows stored before this start are closed,
    // so no live turn's call is taken for one; without the lock another
    // instance may be running that turn.
    if (holds_lock) {
        if (auto closing = agent::close_calls_left_open_later(*store); !closing)
            QM_WARN("closing the tool calls a past run left open failed: {}", closing.error().with_causes());
    }
    return store;
}

}  // namespace

int program_main(int argc, char** argv) {
    // Output to a stream that nobody reads any more must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args = collect_arguments(argc, argv);
    install_logging();
    install_panic_report();
    own_the_data_folder(false);

    Launch launch = dispatch(args);
    if (launch.kind == Launch::Kind::Exit) return launch.exit_code;
    // Put to the bus now and read where the environment is set: a bus that
    // answers does so while the instance, the data folder and the log are
    // seen to, and the window's thread does not wait for it.
    SessionBusQuestion bus = own_session_bus_question();
    if (launch.quick_chat) {
        if (auto client = control::open_client(store::pipe_name_file("control"))) return forward_quick_chat(*client);
    }
    TryOutcome tried =
        launch.quick_chat ? TryOutcome(std::vector<std::string>{}) : try_running_app(std::move(launch.paths));
    if (const int* code = std::get_if<int>(&tried)) return *code;
    std::vector<std::string> paths = std::get<std::vector<std::string>>(std::move(tried));

    // The data folder holds every chat: made for this user alone, before the
    // lock, the log and the database go into it.
    auto data_folder = store::make_data_dir();
    own_the_data_folder(data_folder.has_value());
    LockOutcome lock = take_instance_lock(paths, launch.quick_chat);
    if (lock.exit_code) {
        if (lock.untaken) show_start_failure(argc, argv, *lock.untaken);
        return *lock.exit_code;
    }
    // Registered before any clean-up of the run's own, so that it runs after
    // them all, as the exit's last step.
    platform::end_program_at_exit();
    // The switch against direct composition belongs to the Windows
    // compositor; the Linux build has nothing to set before the log opens.
    open_log_file();
    if (!data_folder)
        QM_WARN("the data folder could not be made: {}", data_folder.error().with_causes());
    else if (!data_folder->created && store::open_to_others(data_folder->mode))
        QM_WARN("the data folder {} is open to other users (mode {:04o}); it holds every chat: `chmod 700` it",
                store::data_dir().string(), data_folder->mode);

    // Every variable of the start is set in one step before its first
    // thread: glibc's setenv may move the environment while another thread's
    // getenv (SQLite's, fontconfig's, D-Bus's) reads it, which reads freed
    // memory. So the bus's answer is read here, before any thread, since a
    // silent one's answer is such a variable; only a silent bus waits here,
    // for what is left of its second.
    const bool bus_silent = bus.answer() == BusAnswer::Silent;
    const bool bus_unset = bus.none_named();
    platform::EnvChanges environment = env::agent_env_removals();
    std::ranges::move(documents::media_engine_environment(), std::back_inserter(environment));
    std::ranges::move(webview::web_engine_environment(), std::back_inserter(environment));
    if (bus_silent || bus_unset) std::ranges::move(silent_bus_environment(), std::back_inserter(environment));
    platform::change_environment_before_threads(environment);
    if (bus_silent) QM_WARN("the session bus did not answer within a second; started without it");
    if (bus_unset) QM_INFO("no session bus is set and none runs in the runtime folder; started without one");

    // Fontconfig's set-up goes on beside the rest of the start; the window's
    // first fonts wait for it.
    theme::FontConfigWarmup font_config;
    remove_crash_leftovers();
    env::start_env_capture();

    // The database opens on a thread of its own while the application
    // object is made: a first start makes it, and its switch to the
    // write-ahead log waits for the disk several times. The start waits for
    // it before anything reads it.
    const bool holds_lock = lock.lock.has_value();
    std::optional<base::Result<store::StoreHandle>> opened;
    std::jthread opening;
    try {
        opening = base::spawn_named_thread("store-open",
                                           [&opened, holds_lock](std::stop_token) { opened = open_store(holds_lock); });
    } catch (const std::system_error& error) {
        QM_DEBUG("the store-open thread did not start: {}", base::errno_text(error.code().value()));
        opened = open_store(holds_lock);
    }

    // The lock is held for as long as the application runs.
    auto ran = run_application(argc, argv, [&]() -> base::Result<StartArgs> {
        if (opening.joinable()) opening.join();
        font_config.wait();
        if (!*opened) return base::fail(std::move(*opened).error());
        return StartArgs{
            .paths = std::move(paths),
            .store = std::move(**opened),
            .open_urls = {},
            .quick_chat = launch.quick_chat,
            .store_kept_chats = holds_lock,
            .session_bus_silent = bus_silent,
        };
    });
    if (!ran) {
        if (lock.lock) lock.lock->unlock();
        // SQLite calls a full disk "disk I/O error" when the journal cannot
        // be made: the user is told what to free, and where.
        const std::string words =
            platform::out_of_room(store::data_dir())
                ? fmt::format(
                      "the disk that holds its data folder {} is full. Free some space there and start it "
                      "again. ({})",
                      store::data_dir().string(), ran.error().with_causes())
                : ran.error().with_causes();
        write_to(stderr, fmt::format("Quillmarch could not start: {}\n", words));
        QM_ERROR("could not start: {}", words);
        // Started from a desktop, nobody reads the terminal.
        show_start_failure(argc, argv, words);
        return 1;
    }
    // A new start finds the data folder taken until this process has ended.
    if (lock.lock) std::move(*lock.lock).keep_until_exit();
    return 0;
}

}  // namespace app
