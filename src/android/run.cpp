/*
 * Keeps the module and variant choice of one Android project and takes it through building,
 * installing and starting, with `state` holding the current step or the last outcome. Gradle and
 * adb work is done in background jobs. A coroutine awaits each result and writes it back through a
 * weak entity, so a released run is left alone. The choice is read from the store on creation and
 * saved again when the user changes it. `selected_module` and `chosen_variants` follow the order
 * of `modules`, so the three have to change together.
 */
#include "android/run.h"

#include <algorithm>

#include <QString>

#include <fmt/format.h>

#include "android/apk.h"
#include "base/log.h"
#include "devices/adb.h"
#include "devices/commands.h"
#include "devices/manager.h"
#include "platform/environment.h"
#include "platform/path_looks.h"
#include "platform/read_file.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace android_run {

namespace fs = std::filesystem;

std::string choice_key(const fs::path& project_folder) { return "android.run:" + project_folder.string(); }

// Both accepted forms are reduced to two pointers into `json`, then checked by the same code. One
// value of the wrong type refuses the whole text rather than a part of it:
// {"module":"app","variants":{"app":3}} gives no choice at all. A missing part is no error:
// {"variants":{}} gives a choice with an empty module name.
std::optional<Chosen> parse_chosen(std::string_view text) {
    const auto json = base::parse_json(text, {.refuse_duplicate_keys = true});
    if (!json) {
        return std::nullopt;
    }
    const base::Json* module = nullptr;
    const base::Json* variants = nullptr;
    if (json->is_object()) {
        if (const auto found = json->find("module"); found != json->end()) {
            module = &*found;
        }
        if (const auto found = json->find("variants"); found != json->end()) {
            variants = &*found;
        }
    } else if (json->is_array() && json->size() == 2) {
        // The array form goes by position: ["app", {"app": "debug"}] means the same as an object
        // whose "module" is "app" and whose "variants" is that map.
        module = &(*json)[0];
        variants = &(*json)[1];
    } else {
        return std::nullopt;
    }
    Chosen chosen;
    // A null module counts as a missing one and leaves the name empty. The variants get no such
    // leniency: a null there is not an object and refuses the text.
    if (module && !module->is_null()) {
        if (!module->is_string()) {
            return std::nullopt;
        }
        chosen.module = module->get<std::string>();
    }
    if (variants) {
        if (!variants->is_object()) {
            return std::nullopt;
        }
        for (const auto& [name, variant] : variants->items()) {
            if (!variant.is_string()) {
                return std::nullopt;
            }
            chosen.variants[name] = variant.get<std::string>();
        }
    }
    return chosen;
}

base::Json chosen_json(const Chosen& chosen) {
    // Starts as an explicit object so that a choice without variants is written as {}. A null in
    // its place would be turned down by parse_chosen at the next start.
    base::Json variants = base::Json::object();
    for (const auto& [module, variant] : chosen.variants) {
        variants[module] = variant;
    }
    return base::Json{{"module", chosen.module}, {"variants", std::move(variants)}};
}

// Works on the list in place and has to run before names are matched against it, since variant()
// finds a chosen name only if the module lists it. Saved entries for modules that are not in the
// list are passed over.
void merge_saved_variants(std::vector<AndroidModule>& modules, const Chosen& chosen) {
    for (auto& module : modules) {
        const auto saved = chosen.variants.find(module.name);
        // An empty name can be in a saved choice, because choose_variant returns one for a module
        // without variants. Adding it would put a nameless variant in the list.
        if (saved == chosen.variants.end() || saved->second.empty()) {
            continue;
        }
        if (std::ranges::find(module.variants, saved->second, &BuildVariant::name) == module.variants.end()) {
            module.variants.push_back(BuildVariant::from_name(saved->second));
        }
    }
}

// A null `wished` means there is no earlier choice. A name the module does not list is treated the
// same way, so the result is a listed name, or empty when the module has no variants.
std::string choose_variant(const AndroidModule& module, const std::string* wished) {
    if (wished && std::ranges::find(module.variants, *wished, &BuildVariant::name) != module.variants.end()) {
        return *wished;
    }
    // Compares the build type and not the name, so a variant with a longer name is found too if
    // its build type is "debug". With several of them the first in list order wins.
    if (const auto debug = std::ranges::find(module.variants, "debug", &BuildVariant::build_type);
        debug != module.variants.end()) {
        return debug->name;
    }
    return module.variants.empty() ? std::string() : module.variants.front().name;
}

// The guard that run and build_apk check first, so that a second flow does not start over one
// under way. A new state that stands for work in progress has to be added here as well.
bool is_busy(const RunState& state) {
    return std::holds_alternative<state::Building>(state) || std::holds_alternative<state::Installing>(state) ||
           std::holds_alternative<state::Starting>(state);
}

// The returned view points into `state` itself, so it has to be used before that state is moved
// from or replaced; fail logs it first for this reason.
std::optional<std::string_view> failure_message(const RunState& state) {
    return std::visit(
        [](const auto& s) -> std::optional<std::string_view> {
            using S = std::decay_t<decltype(s)>;
            // The choice is made at compile time because the other states have no `message`
            // member, and a plain `if` would not compile for them. A new failure state yields no
            // message until it is named here.
            if constexpr (std::is_same_v<S, state::BuildFailed> || std::is_same_v<S, state::InstallRefused> ||
                          std::is_same_v<S, state::Crashed> || std::is_same_v<S, state::Failed>) {
                return s.message;
            } else {
                return std::nullopt;
            }
        },
        state);
}

namespace {

// Falls back to 0 when the name is not found, which selects the first module. For an empty list 0
// is already out of range, which is why module() checks the bound.
std::size_t module_index(const std::vector<AndroidModule>& modules, std::string_view name) {
    const auto found = std::ranges::find(modules, name, &AndroidModule::name);
    return found == modules.end() ? 0 : static_cast<std::size_t>(found - modules.begin());
}

}  // namespace

runtime::Entity<AndroidRun> AndroidRun::create(runtime::App& app, const AndroidProject& project,
                                               std::optional<store::StoreHandle> store) {
    return app.new_entity<AndroidRun>([&](runtime::Context<AndroidRun>& cx) {
        AndroidRun run;
        run.project_folder = project.root;
        run.modules = project.modules;
        run.store = std::move(store);
        Chosen saved;
        if (run.store) {
            // A missing setting and one that cannot be parsed end alike: `saved` stays empty and
            // the modules get their default variants.
            if (const auto text = store::get_setting(*run.store, choice_key(run.project_folder))) {
                saved = parse_chosen(*text).value_or(Chosen{});
            }
        }
        // Comes before the loop so that a saved name the project does not list has an entry in the
        // module by the time it is taken as the chosen one. Otherwise variant() would return null
        // for it.
        merge_saved_variants(run.modules, saved);
        for (const auto& module : run.modules) {
            const auto entry = saved.variants.find(module.name);
            run.chosen_variants.push_back(entry != saved.variants.end() ? entry->second
                                                                        : choose_variant(module, nullptr));
        }
        run.selected_module = module_index(run.modules, saved.module);
        // The log's path is derived from this entity's id, so it is tied to this run rather than
        // to the project folder. The destructor removes the log again.
        run.log = std::make_shared<BuildLog>(BuildLog::path_for(static_cast<std::uint64_t>(cx.entity_id())));
        return run;
    });
}

// The null checks are needed because the type can be moved. A moved-from run has a null `slot` and
// `log`, so destroying it neither stops the build nor removes the log that now belong to the run
// it was moved into.
AndroidRun::~AndroidRun() {
    // A released run takes its build with it; the Gradle daemon, which left
    // the wrapper's group, lives on as it would after a terminal build.
    if (slot) {
        slot->stop();
    }
    if (log) {
        log->remove();
    }
}

const AndroidModule* AndroidRun::module() const {
    return selected_module < modules.size() ? &modules[selected_module] : nullptr;
}

// Looks the chosen name up on each call and returns a pointer into the module's own list. Adding a
// variant or refreshing the modules can invalidate that pointer, so code that goes on working
// across such a change needs a copy. Null means there is no module, no chosen name for it, or no
// variant of that name.
const BuildVariant* AndroidRun::variant() const {
    const auto* chosen_module = module();
    if (!chosen_module || selected_module >= chosen_variants.size()) {
        return nullptr;
    }
    const auto found =
        std::ranges::find(chosen_module->variants, chosen_variants[selected_module], &BuildVariant::name);
    return found == chosen_module->variants.end() ? nullptr : &*found;
}

Chosen AndroidRun::chosen() const {
    Chosen chosen;
    if (const auto* selected = module()) {
        chosen.module = selected->name;
    }
    // Stops at the shorter of the two lists, so a module without a chosen name yet is left out
    // instead of being read past the end.
    for (std::size_t i = 0; i < std::min(modules.size(), chosen_variants.size()); ++i) {
        chosen.variants[modules[i].name] = chosen_variants[i];
    }
    return chosen;
}

void AndroidRun::select_module(runtime::Context<AndroidRun>& cx, std::size_t index) {
    selected_module = index;
    save_choice(cx.app());
    cx.notify();
}

// A name the module does not list is accepted and added, so that variant() can resolve it
// afterwards. Without a selected module nothing changes and nothing is saved.
void AndroidRun::select_variant(runtime::Context<AndroidRun>& cx, const std::string& name) {
    if (selected_module >= modules.size()) {
        return;
    }
    auto& variants = modules[selected_module].variants;
    if (std::ranges::find(variants, name, &BuildVariant::name) == variants.end()) {
        variants.push_back(BuildVariant::from_name(name));
    }
    // Makes sure there is a slot for each module before writing by index. Slots added here hold
    // empty names, and a list that is already long enough keeps its length.
    chosen_variants.resize(std::max(chosen_variants.size(), modules.size()));
    chosen_variants[selected_module] = name;
    save_choice(cx.app());
    cx.notify();
}

void AndroidRun::save_choice(runtime::App& app) const {
    if (!store) {
        return;
    }
    // The run holds the choice; the store keeps it for the next start, so
    // nobody waits for it and a later choice replaces one still to be retried.
    std::string key = choice_key(project_folder);
    // The JSON is built here, when the lambda is created, so the background write holds a snapshot
    // and does not touch the run, which may change or be gone by then.
    store::write_latest_in_background(app, *store, key, "keeping the Android run's choice",
                                      [key, value = chosen_json(chosen())](const store::StoreHandle& s) {
                                          return store::set_setting(s, key, value);
                                      });
}

// The choice is carried over by name, because positions can shift. If "wear" is selected at index
// 1 of [app, wear] and the fresh list is [core, app, wear], the index becomes 2; if "wear" is
// gone, it becomes 0.
void AndroidRun::refresh_modules(runtime::Context<AndroidRun>& cx, std::vector<AndroidModule> fresh) {
    const auto current = chosen();
    // Has to come before the comparison. The current list may hold variants added by name, and
    // without the same additions the fresh list would differ from it at each refresh.
    merge_saved_variants(fresh, current);
    if (fresh == modules) {
        return;
    }
    std::vector<std::string> variants;
    for (const auto& module : fresh) {
        const auto entry = current.variants.find(module.name);
        variants.push_back(choose_variant(module, entry != current.variants.end() ? &entry->second : nullptr));
    }
    // The index is worked out from `fresh` before the list is moved away. The three fields are
    // then replaced together, ahead of the notification, so observers do not see an index from one
    // list beside the names of another.
    selected_module = module_index(fresh, current.module);
    chosen_variants = std::move(variants);
    modules = std::move(fresh);
    cx.notify();
}

void AndroidRun::fail(runtime::Context<AndroidRun>& cx, RunState failure) {
    // The message goes to the log and is flushed before the terminal opens, so the file that the
    // terminal follows already ends with the reason. It also has to be read before `failure` is
    // moved into `state`.
    if (const auto message = failure_message(failure)) {
        log->line(*message);
        log->flush();
    }
    if (std::holds_alternative<state::BuildFailed>(failure)) {
        open_build_log(false, cx);
    }
    state = std::move(failure);
    cx.notify();
}

void AndroidRun::show_build_log(runtime::Context<AndroidRun>& cx) const { open_build_log(true, cx); }

void AndroidRun::open_build_log(bool focus, runtime::Context<AndroidRun>& cx) const {
    // Without a log file there is nothing for the terminal's command to follow, so no terminal is
    // asked for.
    if (log->path().empty() ||
        platform::path_kind(log->path(), platform::Links::Followed) == platform::PathKind::Nothing) {
        return;
    }
    cx.emit(OpenTerminal{.command = follow_log_command(log->path()), .focus = focus});
}

void AndroidRun::stop(runtime::Context<AndroidRun>& cx) {
    // The order matters: the build is stopped first, and the check for a running app comes before
    // `state` is overwritten, since the application id is held in the Running state. The
    // background job takes its own copies of adb, serial and id because it is detached and may
    // finish after this run is gone.
    slot->stop();
    flow_task = {};
    if (const auto* running = std::get_if<state::Running>(&state); running && device_serial) {
        const auto& adb = devices::DeviceManager::global(cx.app()).read(cx.app()).adb;
        if (adb) {
            cx.app()
                .background()
                .spawn([adb = *adb, serial = *device_serial, id = running->application_id] {
                    // A refused stop leaves the app running; the run is stopped all the same.
                    (void)devices::adb_text(adb, serial, {"shell", "am force-stop " + id});
                })
                .detach();
        }
    }
    state = state::Stopped{};
    phase_start.reset();
    log->line("Stopped.");
    log->flush();
    cx.notify();
}

void AndroidRun::build_apk(runtime::Context<AndroidRun>& cx) {
    if (is_busy(state)) {
        return;
    }
    // Both lookups can come back null, for a project without modules or a module without variants.
    // The request then ends quietly, with the state unchanged.
    const auto* chosen_module = module();
    const auto* chosen_variant = variant();
    if (!chosen_module || !chosen_variant) {
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    BuildRequest request{
        .project_folder = project_folder,
        .task = gradle_task(*chosen_module, *chosen_variant),
        .device_serial = {},
        .abi_list = {},
        .environment = {},
        .jdk = std::nullopt,
    };
    if (const auto opened = log->open(); !opened) {
        QM_WARN("the build runs without a log: {}", opened.error().with_causes());
    }
    log->line(fmt::format("Building the APK of {} ({})\u2026", chosen_module->name, chosen_variant->name));
    log->flush();
    state = state::Building{};
    phase_start = started;
    cx.notify();

    // Each build has a slot of its own: a stopped build that is still
    // draining its output can neither take the next one's wrapper nor stop it.
    slot = std::make_shared<BuildProcessSlot>();
    // The coroutine captures copies and shared pointers instead of reaching through `this`. The
    // background job can therefore go on using its slot and log when the run has been released or
    // has moved on to a newer slot.
    flow_task =
        cx.spawn([request = std::move(request), variant = *chosen_variant, dir = chosen_module->dir, slot = slot,
                  log = log, started](runtime::WeakEntity<AndroidRun> self, runtime::App& app) -> runtime::Task<void> {
            auto job = app.background().spawn([request, variant, dir, slot, log]() -> base::Result<fs::path> {
                // Gradle has to succeed before the APK is looked for; otherwise an APK left by an
                // earlier build could be reported as the result of this one.
                if (auto built = run_gradle(request, *slot, *log); !built) {
                    return std::unexpected(built.error());
                }
                if (auto apk = android_project::find_apk(variant, dir)) {
                    return apk->apk;
                }
                return base::fail(fmt::format("No APK of {} was found under {}.", variant.name, dir.string()));
            });
            auto outcome = co_await std::move(job);
            // A run released meanwhile drops the outcome.
            (void)self.update(app, [&](AndroidRun& run, runtime::Context<AndroidRun>& cx) {
                if (!outcome) {
                    run.fail(cx, state::BuildFailed{outcome.error().with_causes()});
                    return;
                }
                run.log->line("Built " + outcome->string() + ".");
                run.log->flush();
                run.state = state::Built{*outcome, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - started)};
                cx.notify();
            });
        });
}

std::string device_label(std::string_view name) {
    std::string label(name);
    std::ranges::replace(label, '_', ' ');
    return label;
}

std::variant<std::string, RunState> install_app(const fs::path& adb, const std::string& serial,
                                                const BuildVariant& variant, const fs::path& module_dir) {
    const auto apk = android_project::find_apk(variant, module_dir);
    if (!apk) return state::Failed{fmt::format("No APK of {} was found under {}.", variant.name, module_dir.string())};
    // The id is checked before it leaves this function, because stop later joins it into a command
    // line that the device's shell parses.
    if (!android_project::is_package_name(apk->application_id)) {
        return state::Failed{fmt::format("`{}` is not a package name.", apk->application_id)};
    }
    if (auto installed = devices::install_apk(adb, serial, apk->apk); !installed) {
        const std::string text = installed.error().with_causes();
        // These texts mean that the app already on the device conflicts with the new APK. They
        // give InstallRefused with the application id, which is what uninstall_and_run needs to
        // remove that app. Other install errors give Failed with their full text.
        for (const std::string_view marker :
             {"INSTALL_FAILED_UPDATE_INCOMPATIBLE", "INSTALL_FAILED_VERSION_DOWNGRADE", "signatures do not match"}) {
            if (text.find(marker) != std::string::npos) {
                return state::InstallRefused{fmt::format("Another build of {} is on the device.", apk->application_id),
                                             apk->application_id};
            }
        }
        return state::Failed{text};
    }
    return apk->application_id;
}

base::Result<void> start_app(const fs::path& adb, const std::string& serial, const std::string& application_id) {
    // The launch stops the app first; a refused stop does not keep it from starting.
    return devices::launch_app(adb, serial, application_id);
}

void AndroidRun::run(runtime::Context<AndroidRun>& cx) {
    if (is_busy(state)) return;
    runtime::App& app = cx.app();
    const devices::DeviceManager& devices = devices::DeviceManager::global(app).read(app);
    // Refusals before the build set the state directly instead of going through fail, as the log
    // has not been opened for this run yet.
    auto fail_now = [&](std::string message) {
        state = state::Failed{std::move(message)};
        cx.notify();
    };
    if (!devices.adb) {
        return fail_now(devices.sdk_lookup_running ? "Still looking for the Android SDK; try again in a moment."
                                                   : "The Android SDK was not found.");
    }
    const fs::path adb = *devices.adb;
    const devices::Device* device = nullptr;
    if (devices.selected) {
        const auto it = std::ranges::find(devices.devices, *devices.selected, &devices::Device::serial);
        // Being selected is not enough: the device must still be listed, and adb must report it as
        // "device". One that is offline or unauthorized leaves the pointer null and is refused
        // below.
        if (it != devices.devices.end() && it->state == "device") device = &*it;
    }
    if (!device) return fail_now("Pick a device, or start an emulator, first.");
    if (selected_module >= modules.size()) return;
    const AndroidModule chosen_module = modules[selected_module];
    // Compares only when both API levels are known. A device with API 24 is refused for a module
    // that needs 26, while an unknown level on either side lets the build go on.
    if (device->details && device->details->sdk && chosen_module.min_sdk &&
        *device->details->sdk < *chosen_module.min_sdk) {
        return fail_now(fmt::format("This app needs Android API {} or later; {} has API {}.", *chosen_module.min_sdk,
                                    device_label(device->name), *device->details->sdk));
    }
    const BuildVariant* chosen_variant = variant();
    if (!chosen_variant) return;
    const BuildVariant build_variant = *chosen_variant;
    const std::string serial = device->serial;
    // Remembered only after the checks have passed. stop and uninstall_and_run use this serial, so
    // they act on the device of the last run even if another one has been selected since.
    device_serial = serial;
    const auto started = std::chrono::steady_clock::now();

    BuildRequest request{
        .project_folder = project_folder,
        .task = gradle_task(chosen_module, build_variant),
        .device_serial = serial,
        .abi_list = {},
        .environment = {},
        .jdk = std::nullopt,
    };
    if (const auto opened = log->open(); !opened) {
        QM_WARN("the build runs without a log: {}", opened.error().with_causes());
    }
    log->line(fmt::format("Building {} ({}) for {}\u2026", chosen_module.name, build_variant.name,
                          device_label(device->name)));
    log->flush();
    state = state::Building{};
    phase_start = started;
    cx.emit(RunBegan{});
    cx.notify();

    slot = std::make_shared<BuildProcessSlot>();
    // Three background jobs follow one another: build, install and start. After each, an update on
    // the entity either records the failure or sets the next state, so the state names a step
    // before its job begins.
    flow_task = cx.spawn([request = std::move(request), variant = build_variant, dir = chosen_module.dir, slot = slot,
                          log = log, adb, serial,
                          started](runtime::WeakEntity<AndroidRun> self, runtime::App& app) -> runtime::Task<void> {
        // The lambda is mutable because it fills in `abi_list` on its own copy of the request. The
        // question to the device is asked here since it is an adb call and would hold up the
        // foreground.
        auto build = app.background().spawn([request, adb, serial, slot, log]() mutable -> base::Result<void> {
            // The device's ABIs narrow the build to what it can run; without them it builds them all.
            if (auto abis = devices::adb_text(adb, serial, {"shell", "getprop ro.product.cpu.abilist"})) {
                // Trims the line end that the shell adds. For "arm64-v8a,armeabi-v7a" and a
                // newline, first is 0 and last is 20, so 21 characters are kept. An answer of
                // nothing but blanks leaves the list unset.
                const auto first = abis->find_first_not_of(" \t\r\n");
                const auto last = abis->find_last_not_of(" \t\r\n");
                if (first != std::string::npos) request.abi_list = abis->substr(first, last - first + 1);
            }
            return run_gradle(request, *slot, *log);
        });
        base::Result<void> built = co_await std::move(build);
        bool alive = self.update(app,
                                 [&](AndroidRun& run, runtime::Context<AndroidRun>& rcx) {
                                     if (!built) return run.fail(rcx, state::BuildFailed{built.error().with_causes()});
                                     run.state = state::Installing{};
                                     run.log->line("Installing\u2026");
                                     run.log->flush();
                                     rcx.notify();
                                 })
                         .has_value();
        // `alive` only tells that the run still exists. It is true after a failed build too, so
        // `built` has to be checked as well before going on to install.
        if (!alive || !built) co_return;

        auto install =
            app.background().spawn([adb, serial, variant, dir] { return install_app(adb, serial, variant, dir); });
        std::variant<std::string, RunState> installed = co_await std::move(install);
        // Points into `installed` and is null when the install failed. The update below moves from
        // `installed` only in that failed case, so the id is still intact for the start step.
        const std::string* id = std::get_if<std::string>(&installed);
        alive = self.update(app,
                            [&](AndroidRun& run, runtime::Context<AndroidRun>& rcx) {
                                if (!id) return run.fail(rcx, std::get<RunState>(std::move(installed)));
                                run.application_id = *id;
                                run.state = state::Starting{};
                                run.log->line("Starting " + *id + "\u2026");
                                run.log->flush();
                                rcx.notify();
                            })
                    .has_value();
        if (!alive || !id) co_return;

        const std::string application_id = *id;
        auto start =
            app.background().spawn([adb, serial, application_id] { return start_app(adb, serial, application_id); });
        base::Result<void> running = co_await std::move(start);
        (void)self.update(app, [&](AndroidRun& run, runtime::Context<AndroidRun>& rcx) {
            if (!running) return run.fail(rcx, state::Failed{running.error().with_causes()});
            run.log->line("Started.");
            run.log->flush();
            rcx.emit(AppStarted{application_id});
            const auto elapsed =
                std::max(std::chrono::steady_clock::duration::zero(), std::chrono::steady_clock::now() - started);
            run.state = state::Running{application_id, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed),
                                       std::chrono::steady_clock::now()};
            rcx.notify();
        });
    });
}

// Only a crash seen in the Running state counts, so one reported while building or after a stop
// changes nothing. A crash without a process name is ignored as well.
void AndroidRun::on_crash(const std::optional<std::string>& process, std::string_view summary, std::string crash_text,
                          runtime::Context<AndroidRun>& cx) {
    const auto* running = std::get_if<state::Running>(&state);
    if (!running || !process) return;
    const std::string& id = running->application_id;
    // The colon must follow the id directly. With the id com.example.app, the process
    // com.example.app:sync belongs to the run, while com.example.app2 only shares the prefix and
    // does not.
    const bool ours =
        *process == id || (process->starts_with(id) && process->size() > id.size() && (*process)[id.size()] == ':');
    if (!ours) return;
    // `id` refers into the Running state that this assignment replaces. The message is formatted
    // before the old state is destroyed, so `id` must not be used after this line.
    state = state::Crashed{fmt::format("{} crashed: {}", id, summary), std::move(crash_text)};
    cx.notify();
}

std::string build_log_tail(const fs::path& path) {
    // The last lines are all that is shown: the end of a log of any length.
    constexpr std::size_t most_tail_bytes = 1024 * 1024;
    std::string bytes;
    if (auto file = platform::NamedFile::open(path)) {
        // Reads at most the last 1 MiB. The cut can fall inside a line or a UTF-8 character, so
        // the first line read may be incomplete; it is dropped below whenever more than 150 lines
        // were read.
        const std::uint64_t from = file->size() > most_tail_bytes ? file->size() - most_tail_bytes : 0;
        bytes = file->read_at(from, most_tail_bytes).value_or(std::string());
    }
    // The round trip through QString turns invalid UTF-8 into replacement characters. `lines`
    // holds views into `text`, so `text` has to outlive the loop that joins them.
    const std::string text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    // A final newline adds no empty line: "a\nb\n" gives two lines, because `rest` is empty after
    // the second. A last line without a newline is still taken, through the break.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    constexpr std::size_t kept = 150;
    // With 400 lines the copy starts at index 250 and keeps 250 to 399. With 150 or fewer it
    // starts at 0.
    const std::size_t first = lines.size() > kept ? lines.size() - kept : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) tail += '\n';
        tail += lines[i];
    }
    return tail;
}

void AndroidRun::send_build_log(runtime::Context<AndroidRun>& cx) {
    // Detached instead of stored in `flow_task`, so sending the log does not replace a flow held
    // there. The file is read on the background thread.
    cx.spawn([path = log->path()](runtime::WeakEntity<AndroidRun> self, runtime::App& app) -> runtime::Task<void> {
          auto job = app.background().spawn([path] { return build_log_tail(path); });
          std::string tail = co_await std::move(job);
          (void)self.update(app, [&](AndroidRun&, runtime::Context<AndroidRun>& rcx) {
              rcx.emit(SendToChat{"build log", fmt::format("The Android build failed:\n```\n{}\n```", tail)});
          });
      }).detach();
}

void AndroidRun::send_crash(std::string crash_text, runtime::Context<AndroidRun>& cx) {
    cx.emit(SendToChat{"crash", std::move(crash_text)});
}

void AndroidRun::uninstall_and_run(std::string id, runtime::Context<AndroidRun>& cx) {
    const auto& adb = devices::DeviceManager::global(cx.app()).read(cx.app()).adb;
    if (!adb || !device_serial) return;
    // Installing counts as busy, so neither run nor build_apk starts anything while the old app is
    // being removed.
    state = state::Installing{};
    log->line(fmt::format("Uninstalling {}\u2026", id));
    log->flush();
    cx.notify();
    cx.spawn([adb = *adb, serial = *device_serial, id = std::move(id)](runtime::WeakEntity<AndroidRun> self,
                                                                       runtime::App& app) -> runtime::Task<void> {
          auto job = app.background().spawn([adb, serial, id]() -> base::Result<void> {
              // The id comes from the caller, so it is checked before adb gets it. A bad one takes
              // the same path as a failed uninstall and ends as Failed.
              if (!android_project::is_package_name(id))
                  return base::fail(fmt::format("`{}` is not a package name", id));
              return devices::adb_expect(adb, serial, {"uninstall", id}, "Success");
          });
          base::Result<void> removed = co_await std::move(job);
          (void)self.update(app, [&](AndroidRun& run, runtime::Context<AndroidRun>& rcx) {
              if (!removed) return run.fail(rcx, state::Failed{removed.error().with_causes()});
              // run returns at once while the state is busy, and it is still Installing here.
              // Setting Stopped first is what lets the new run begin.
              run.state = state::Stopped{};
              run.run(rcx);
          });
      }).detach();
}

}  // namespace android_run
