/*
 * Keeps the run configurations added to a project as one JSON list in the settings, and answers
 * the control methods that list, add and remove them. A request is checked first, and
 * change_configs_later then reads, changes and saves the list in one job on the store's writer
 * lane. Once the save has succeeded, bump_revision tells the observers of the shared RunsRevision
 * entity. An agent of a parallel run works in a copy of the project, and may replace or remove
 * only configurations whose folder lies in that copy.
 */
#include "runs/configs.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/json_record.h"
#include "base/log.h"
#include "base/shown_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "control/registry.h"
#include "platform/folder_entries.h"
#include "platform/paths.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "runs/detect.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace runs {

namespace fs = std::filesystem;

namespace {

// A type of its own, because the app looks its globals up by type. It holds the one entity that
// revision() hands to its callers.
struct RevisionGlobal {
    runtime::Entity<RunsRevision> entity;
};

// Reads one stored entry, written as an object or as an array in the order of the keys:
// `["Dev","make run",true,null]` means the same as the object with those four members. Name and
// command are required; a value of the wrong type makes the entry unreadable.
std::optional<RunConfig> config_from_json(const base::Json& value) {
    // The lambda below tests these positions as numbers, and they are also the places in the array
    // form, so a new key belongs at the end.
    static constexpr std::string_view keys[] = {"name", "command", "custom", "cwd"};
    RunConfig config;
    auto walk = base::walk_record(value, keys, [&](std::size_t key, const base::Json& member, std::size_t) {
        const base::Result<void> wrong = base::fail(base::Error("wrong type"));
        if (key == 2) {
            auto flag = base::bool_value(member);
            if (!flag) return wrong;
            config.custom = *flag;
        } else if (key == 3) {
            // A null folder reads like a missing one; configs_json writes no member at all in that
            // case.
            if (member.is_null()) return base::Result<void>();
            auto text = base::string_value(member);
            if (!text) return wrong;
            config.cwd = fs::path(*text);
        } else {
            auto text = base::string_value(member);
            if (!text) return wrong;
            (key == 0 ? config.name : config.command) = std::move(*text);
        }
        return base::Result<void>();
    });
    if (!walk || walk->form == base::RecordForm::Other || !walk->has(0) || !walk->has(1)) return std::nullopt;
    // An array longer than the keys holds something this code has no name for, so it is refused
    // rather than cut short on the next save.
    if (walk->form == base::RecordForm::Array && value.size() > std::size(keys)) return std::nullopt;
    return config;
}

// A text that is missing and one made only of blanks both come out empty, so callers need a single
// test for empty.
std::string text_param(const base::Json& params, std::string_view key) {
    auto text = base::json_string(params, key);
    return text ? std::string(base::trim_unicode_space(*text)) : std::string();
}

// The form agents see, with other member names than the stored one. A folder that is not valid
// UTF-8 is shown with replacements here, while configs_json refuses to store it.
base::Json config_for_agent(const RunConfig& config) {
    base::Json entry = base::Json::object();
    entry["name"] = config.name;
    entry["command"] = config.command;
    entry["added"] = config.custom;
    entry["folder"] = config.cwd ? base::Json(base::lossy_utf8(config.cwd->native())) : base::Json(nullptr);
    return entry;
}

}  // namespace

// Project 12 has its list under `runs.12`. Stored lists are found only by this form, so changing
// it would lose them.
std::string configs_key(std::int64_t project_id) { return fmt::format("runs.{}", project_id); }

// All or nothing: one unreadable entry gives nullopt for the whole text, and `[]` gives an empty
// list. save_configs relies on this difference to notice a value it must not simply overwrite.
std::optional<std::vector<RunConfig>> configs_from_json(std::string_view text) {
    // With a repeated key it would be open which of two commands is meant, so such a text counts
    // as unreadable.
    auto value = base::parse_json(text, {.max_depth = 16, .refuse_duplicate_keys = true});
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<RunConfig> configs;
    for (const auto& element : *value) {
        auto config = config_from_json(element);
        if (!config) return std::nullopt;
        configs.push_back(std::move(*config));
    }
    return configs;
}

// Writes the object form that configs_from_json reads back. A folder that is not valid UTF-8 fails
// the whole list, since a replaced character would name another folder.
base::Result<std::string> configs_json(const std::vector<RunConfig>& configs) {
    base::Json list = base::Json::array();
    for (const auto& config : configs) {
        base::Json entry = base::Json::object();
        entry["name"] = config.name;
        entry["command"] = config.command;
        entry["custom"] = config.custom;
        if (config.cwd) {
            if (!base::is_valid_utf8(config.cwd->native()))
                return base::fail(base::Error(RunsErrorKind::Invalid, "path contains invalid UTF-8 characters"));
            entry["cwd"] = config.cwd->native();
        }
        list.push_back(std::move(entry));
    }
    return base::to_json_text(list);
}

// No setting and an unreadable one both give an empty list, so a caller cannot tell them apart.
// The unreadable text is kept aside only by the next save.
std::vector<RunConfig> load_configs(const store::StoreHandle& store, std::int64_t project_id) {
    auto text = store::get_setting(store, configs_key(project_id));
    if (!text) return {};
    return configs_from_json(*text).value_or(std::vector<RunConfig>{});
}

// Replaces the whole list. An old value that does not read is first copied to a second key, such
// as `runs.12.unreadable`, and a failed copy ends the save with the old value still in place.
base::Result<void> save_configs(const store::StoreHandle& store, std::int64_t project_id,
                                const std::vector<RunConfig>& configs) {
    // Made before anything is written, so a list that cannot be stored leaves the settings as they
    // were.
    const std::string text = QM_TRY(configs_json(configs));
    const std::string key = configs_key(project_id);
    if (auto before = store::get_setting(store, key); before && !configs_from_json(*before)) {
        const std::string kept = key + ".unreadable";
        // The first unreadable value is the one that stays; a later one does not replace it.
        if (!store::get_setting(store, kept)) {
            QM_WARN("the stored run configurations of project {} did not read; the old value is kept under {}",
                    project_id, kept);
            // The old text need not be JSON, so it is wrapped as a JSON string, with bytes that
            // are not UTF-8 replaced.
            if (auto saved = store::set_setting(store, kept, base::Json(base::lossy_utf8(*before))); !saved)
                return std::unexpected(std::move(saved).error());
        }
    }
    auto value = base::parse_json(text);
    if (!value) return std::unexpected(std::move(value).error());
    return store::set_setting(store, key, *value);
}

// Gives back the list as saved, or the error of the save. `change` runs later, in the job, so it
// must own what it uses: references to a caller's locals could be gone by then.
runtime::Task<base::Result<std::vector<RunConfig>>> change_configs_later(
    runtime::App& app, const store::StoreHandle& store, std::int64_t project_id,
    std::function<void(std::vector<RunConfig>&)> change) {
    return store::write_later(
        app, store,
        [project_id, change = std::move(change)](const store::StoreHandle& s) -> base::Result<std::vector<RunConfig>> {
            // Read inside the job and not by the caller, so the change applies to the list as it
            // is stored at that moment.
            std::vector<RunConfig> configs = load_configs(s, project_id);
            change(configs);
            QM_TRY(save_configs(s, project_id, configs));
            return configs;
        });
}

// Makes the entity on first use and gives the same one from then on, so whoever observes it early
// also hears of later changes.
runtime::Entity<RunsRevision> revision(runtime::App& app) {
    if (const auto* kept = app.try_global<RevisionGlobal>()) return kept->entity;
    auto entity = app.new_entity<RunsRevision>([] { return RunsRevision{}; });
    app.set_global(RevisionGlobal{entity});
    return entity;
}

// Call it only after a save has succeeded, since observers take it as the sign to read the list
// again. Without the notify the number would rise and nobody would be told.
void bump_revision(runtime::App& app) {
    revision(app).update(app, [](RunsRevision& r, runtime::Context<RunsRevision>& cx) {
        ++r.value;
        cx.notify();
    });
}

// Takes JSON integers only: the text "3" and the number 3.0 get the same error as a missing id.
// Negative numbers pass here and are left to the lookup.
base::Result<std::int64_t> project_id_of(const base::Json& params) {
    const base::Json* id = base::json_member(params, "project_id");
    if (id && id->is_number_integer()) {
        if (id->is_number_unsigned()) {
            // A number above the signed range, such as 9223372036854775808, would turn negative in
            // the cast, so it is refused.
            if (id->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
                return static_cast<std::int64_t>(id->get<std::uint64_t>());
        } else {
            return id->get<std::int64_t>();
        }
    }
    return base::fail(base::Error(RunsErrorKind::Invalid, "missing `project_id`"));
}

// Turns the folder named in a request into the one a configuration stores. An empty optional means
// the project's own folder, and anything missing, outside the project or not a directory is an
// error.
base::Result<std::optional<fs::path>> added_folder(const fs::path& project, std::string_view folder) {
    if (folder.empty() || folder == ".") return std::optional<fs::path>();
    // Links and `..` are resolved before the test below, so neither can lead out of the project
    // unseen. An absolute folder replaces the project in the join and has to pass the same test.
    const base::Result<fs::path> joined = platform::canonical_path(project / fs::path(std::string(folder)));
    if (!joined)
        return base::fail(
            base::Error(RunsErrorKind::Invalid, fmt::format("there is no folder `{}` in the project", folder))
                .with_cause(joined.error()));
    // The project may itself be reached through a link, so both sides are compared in resolved
    // form.
    const base::Result<fs::path> root = platform::canonical_path(project);
    if (!root) return base::fail(base::Error(RunsErrorKind::Invalid, root.error().message()));
    const auto joined_facts = platform::path_facts(*joined);
    if (!joined_facts || !S_ISDIR(joined_facts->st_mode) || !platform::lexically_holds(*root, *joined))
        return base::fail(
            base::Error(RunsErrorKind::Invalid, fmt::format("`{}` is not a folder of the project", folder)));
    const auto relative = platform::lexically_below(*root, *joined);
    // `web/..` resolves to the project itself and so counts as no folder.
    if (!relative || relative->empty()) return std::optional<fs::path>();
    // Put back under the project path as it was given: if /work/shop links to /data/shop, the
    // folder `api` becomes /work/shop/api. in_copy compares paths by their text and needs this
    // spelling.
    return std::optional<fs::path>(project / *relative);
}

namespace {

// A configuration without a folder runs in the project itself, so it belongs to no copy.
bool in_copy(const RunConfig& config, const fs::path& copy) {
    return config.cwd && platform::lexically_holds(copy, *config.cwd);
}

std::string not_the_lanes(std::string_view name, const fs::path& copy) {
    return fmt::format(
        "The configuration \u201c{}\u201d is the workspace's own: an agent of a parallel run adds, replaces and "
        "removes only the configurations that run in its copy ({}); give yours another name.",
        name, base::lossy_utf8(copy.native()));
}

}  // namespace

// Covers the controls below U+0020, tab included, and U+007F to U+009F. It steps by characters
// because bytes 0x80 to 0x9F also occur inside ordinary ones: "À" is C3 80 in UTF-8.
std::optional<char32_t> first_control(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        if (c.code_point < 0x20 || (c.code_point >= 0x7f && c.code_point < 0xa0)) return c.code_point;
        at += c.length;
    }
    return std::nullopt;
}

base::Result<void> check_config(std::string_view name, std::string_view command) {
    // Counted in characters, not bytes: 60 times "é" passes although it takes 120 bytes.
    if (base::utf8_char_count(name) > 60 || base::first_hidden_character(name))
        return base::fail(
            base::Error(RunsErrorKind::Invalid, "the name is a button's label: one line of at most 60 characters"));
    // The command is typed into a terminal, where a carriage return is Enter
    // and other controls are keys: what ran would not be what the Run tab shows.
    if (const auto control = first_control(command)) {
        // Only the first control decides the message: a tab ahead of a newline is reported as
        // U+0009.
        if (*control == U'\n')
            return base::fail(
                base::Error(RunsErrorKind::Invalid,
                            "the command is one line (join steps with `&&`, or put them in a script of the project)"));
        return base::fail(base::Error(
            RunsErrorKind::Invalid,
            fmt::format("the command holds the control character U+{:04X}, which a terminal takes as a key: write it "
                        "as plain text on one line",
                        static_cast<std::uint32_t>(*control))));
    }
    // The Run tab shows the command before it runs: a character that draws
    // otherwise than it runs (a bidi override that turns a command into what
    // reads as a comment, a zero-width space inside a word, a line separator),
    // or a tail pushed out of sight by blanks, would run what was not read.
    if (auto problem = base::shown_line_problem(command, {.characters = max_command_characters}))
        return base::fail(base::Error(RunsErrorKind::Invalid, "the command " + *problem));
    return {};
}

// Stores a configuration, replacing those of the same name. The lookup, store and parameters are
// taken by value since the task outlives the call that starts it; the app is a reference and must
// live until the task ends.
runtime::Task<base::Result<base::Json>> add_config(ProjectFolderLookup lookup, store::StoreHandle store,
                                                   base::Json params, runtime::App& app) {
    const base::Result<std::int64_t> id = project_id_of(params);
    if (!id) co_return base::fail(id.error());
    auto reached = lookup(*id, params);
    if (!reached) co_return base::fail(base::Error(RunsErrorKind::Invalid, reached.error().message()));
    const std::string name = text_param(params, "name");
    const std::string command = text_param(params, "command");
    if (name.empty() || command.empty())
        co_return base::fail(base::Error(RunsErrorKind::Invalid, "give the configuration a `name` and a `command`"));
    if (auto checked = check_config(name, command); !checked) co_return base::fail(checked.error());
    // For a lane, main() is its copy, so the folder is looked for there and cannot lie in the
    // user's project.
    base::Result<std::optional<fs::path>> folder = added_folder(reached->main(), text_param(params, "folder"));
    if (!folder) co_return base::fail(folder.error());
    // A lane's configuration names its copy, so that the user's Run runs it
    // there and never in the project.
    std::optional<fs::path> cwd = *folder;
    if (reached->lane && !cwd) cwd = reached->main();
    // The write below erases by name alone, so without this test a lane could replace a
    // configuration that runs outside its copy.
    if (reached->lane)
        for (const RunConfig& config : load_configs(store, *id))
            if (config.name == name && !in_copy(config, reached->main()))
                co_return base::fail(base::Error(RunsErrorKind::Invalid, not_the_lanes(name, reached->main())));
    // Set on the lane, read here once the write is through; shared, since
    // the write runs on even when this task is dropped.
    auto replaced = std::make_shared<bool>(false);
    auto saving =
        change_configs_later(app, store, *id, [replaced, name, command, cwd](std::vector<RunConfig>& configs) {
            *replaced = std::erase_if(configs, [&](const RunConfig& c) { return c.name == name; }) > 0;
            // The new entry goes to the end, so replacing a configuration also moves it to the
            // last place. The custom flag is what agents read as `added`.
            configs.push_back({.name = name, .command = command, .custom = true, .cwd = cwd});
        });
    if (auto saved = co_await std::move(saving); !saved) co_return base::fail(saved.error());
    bump_revision(app);
    co_return base::Json{{"name", name}, {"command", command}, {"replaced", *replaced}};
}

// Removes each stored configuration of the given name. An empty name has no check of its own.
runtime::Task<base::Result<base::Json>> remove_config(ProjectFolderLookup lookup, store::StoreHandle store,
                                                      base::Json params, runtime::App& app) {
    const base::Result<std::int64_t> id = project_id_of(params);
    if (!id) co_return base::fail(id.error());
    const std::string name = text_param(params, "name");
    // Holds its own copy of the name, so it can be handed to the job that runs later.
    const auto named = [name](const RunConfig& c) { return c.name == name; };
    // The store is asked only for an agent that sent its folder: the user's
    // own calls name no agent.
    if (base::json_member(params, "agent_folder")) {
        auto reached = lookup(*id, params);
        if (!reached) co_return base::fail(base::Error(RunsErrorKind::Invalid, reached.error().message()));
        if (reached->lane)
            for (const RunConfig& config : load_configs(store, *id))
                if (named(config) && !in_copy(config, reached->main()))
                    co_return base::fail(base::Error(RunsErrorKind::Invalid, not_the_lanes(name, reached->main())));
    }
    // Without this test an unknown name would be answered as if something had been removed, since
    // erasing nothing is no error.
    if (std::ranges::none_of(load_configs(store, *id), named))
        co_return base::fail(base::Error(
            RunsErrorKind::Invalid,
            fmt::format(
                "No added configuration is named \u201c{}\u201d (those found in the project are not removed here).",
                name)));
    auto saving = change_configs_later(app, store, *id,
                                       [named](std::vector<RunConfig>& configs) { std::erase_if(configs, named); });
    if (auto saved = co_await std::move(saving); !saved) co_return base::fail(saved.error());
    bump_revision(app);
    co_return base::Json{{"name", name}};
}

// Found ones come first, then the added ones. Nothing is merged, so a name in both lists appears
// twice.
base::Json configs_answer(const std::vector<RunConfig>& found, const std::vector<RunConfig>& added) {
    base::Json list = base::Json::array();
    for (const auto* configs : {&found, &added})
        for (const auto& config : *configs) list.push_back(config_for_agent(config));
    return base::Json{{"configs", std::move(list)}};
}

// Each handler keeps its own copies of the lookup and the store, as it is called long after this
// function has returned.
void register_methods(runtime::App& app, ProjectFolderLookup lookup, store::StoreHandle store) {
    control::ControlRegistry::register_method(
        app, "runs.configs", control::MethodKind::Deferred,
        control::deferred_handler([lookup, store](base::Json params, runtime::App& app) -> control::MethodReply {
            auto id = project_id_of(params);
            // A request that fails before the folder is looked at is answered at once through a
            // ready reply.
            if (!id) return control::MethodReply::ready(base::Result<base::Json>(std::unexpected(id.error())));
            auto reached = lookup(*id, params);
            if (!reached)
                return control::MethodReply::ready(base::Result<base::Json>(
                    base::fail(base::Error(RunsErrorKind::Invalid, reached.error().message()))));
            // The detection reads the folder's files by name: on a network
            // drive, or where one of them leads into a drive, on that
            // drive's own thread.
            const fs::path project = reached->main();
            // The added configurations are read here, while the capture is made; only the
            // detection is left to the look, which therefore never touches the store.
            return remote::look_handing_over(
                app, {project}, [folder = project, added = load_configs(store, *id)]() -> base::Result<base::Json> {
                    return configs_answer(detect_configs(folder), added);
                });
        }));
    // Both write on the store's writer lane, and answer once it is stored.
    control::ControlRegistry::register_method(
        app, "runs.add", control::MethodKind::Deferred,
        control::deferred_handler([lookup, store](base::Json params, runtime::App& app) -> control::MethodReply {
            // The task owns its arguments, so it can go on after this handler has returned.
            return add_config(lookup, store, std::move(params), app);
        }));
    control::ControlRegistry::register_method(
        app, "runs.remove", control::MethodKind::Deferred,
        control::deferred_handler([lookup, store](base::Json params, runtime::App& app) -> control::MethodReply {
            return remove_config(lookup, store, std::move(params), app);
        }));
}

}  // namespace runs
