/*
 * Turns a task's name into a git branch and worktree, brings in the files the project's
 * quillmarch.toml lists, and later takes the worktree down again. create_task_worktree makes its
 * refusals and reads the settings before it changes anything, then adds the worktree, holds it as
 * a root and passes that root to apply_worktree_files; once the worktree exists, a failure goes
 * through undo_worktree. The entries brought in are returned with the made task, and finish_task
 * works from such a list in Task::extras to tell links made here from the user's own work. No
 * state is kept in memory between calls: it lives in git, on disk and in the Task handed in.
 */
#include "workspace/operations/task_worktrees.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "git/branches.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "preview/toml_read.h"
#include "store/paths.h"
#include "workspace/operations/pr_tasks.h"
#include "workspace/root/agent_folders.h"
#include "workspace/root/windows.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// finish_task gives this one sentence for three outcomes: git status failing, a changed path that
// is not a known link, and git declining to remove the worktree. Where git itself failed, its
// answer is attached as the cause.
constexpr std::string_view uncommitted = "The task has changes that are not committed. Commit or discard them first.";

// Only the number of the code is used, not its category, so callers must pass codes whose value is
// an errno.
base::Error system_error(const std::error_code& error, const fs::path& path) {
    return base::Error(fmt::format("{}: {}", path.string(), base::errno_text(error.value())));
}

std::string_view toml_type_name(const preview::TomlValue& value) {
    switch (value.kind) {
        case preview::TomlValue::Kind::Table:
            return "a table";
        case preview::TomlValue::Kind::Array:
            return "an array";
        case preview::TomlValue::Kind::String:
            return "a string";
        case preview::TomlValue::Kind::Integer:
            return "an integer";
        case preview::TomlValue::Kind::Float:
            return "a floating-point number";
        case preview::TomlValue::Kind::Boolean:
            return "a boolean";
        case preview::TomlValue::Kind::Moment:
            return "a date or time";
    }
    // Reached only by a kind outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new kind is added without a phrase.
    return "a date or time";
}

// Builds two layers: the outer error names the file, its cause names the type found, the key and
// the place. With `copy = "a"` in the worktree table the cause reads "invalid type: a string,
// expected a sequence of strings for key `worktree.copy`", followed by line and column.
base::Error invalid_type(const fs::path& file, const preview::TomlValue& value, std::string_view key,
                         std::string_view wanted) {
    return base::Error(fmt::format("reading {}", file.string()))
        .with_cause(base::Error(fmt::format("invalid type: {}, expected {} for key `{}` at line {} column {}",
                                            toml_type_name(value), wanted, key, value.line, value.column)));
}

// A key that is absent gives an empty list, while one item of the wrong type fails the whole list.
// Empty strings pass here; apply_worktree_files later leaves them out by name through
// plain_relative.
base::Result<std::vector<std::string>> string_list(const fs::path& file, const preview::TomlValue& table,
                                                   std::string_view key) {
    std::vector<std::string> list;
    const preview::TomlValue* value = preview::toml_member(table, key);
    if (!value) return list;
    const std::string full_key = fmt::format("worktree.{}", key);
    if (value->kind != preview::TomlValue::Kind::Array)
        return base::fail(invalid_type(file, *value, full_key, "a sequence of strings"));
    for (const preview::TomlValue& item : value->items) {
        if (item.kind != preview::TomlValue::Kind::String)
            return base::fail(invalid_type(file, item, full_key, "a string"));
        list.push_back(item.text);
    }
    return list;
}

// A path of plain names only: nothing that climbs out of the project or
// starts somewhere else.
bool plain_relative(const fs::path& entry) {
    if (entry.empty() || entry.has_root_name() || entry.has_root_directory()) return false;
    for (const fs::path& part : entry) {
        const std::string name = part.string();
        // Iterating a path yields an empty last part after a trailing slash, so "build/" is turned
        // down as well as "./build" and "../build", while "build/cache" passes.
        if (name.empty() || name == "." || name == "..") return false;
    }
    return true;
}

// The result is a copy of its own because the trimmed view may point into the parameter, which
// ends with the call.
std::string trimmed(std::string text) { return std::string(base::trim_unicode_space(text)); }

// For git commands that answer with one value. The newline must go because the value is passed
// back to git as an argument and compared with a stored commit.
base::Result<std::string> git_line(const fs::path& folder, git::Args arguments) {
    auto out = git::git_output(folder, arguments);
    if (!out) return base::fail(out.error());
    return trimmed(std::move(*out));
}

// The worktree folder's first part: the project folder's own name, or "repo"
// for a folder with none (the file-system root).

bool is_link(const fs::path& path) {
    // The link itself has to be looked at, not what it leads to, or S_ISLNK could not hold. A path
    // whose facts cannot be read, a name not there among them, counts as no link.
    const auto facts = platform::path_facts(path, platform::Links::Refused);
    return facts && S_ISLNK(facts->st_mode);
}

// The task's extras that are links the new-task flow made: a link, or a path
// that resolves to the project's own entry.
std::vector<fs::path> linked_extras(const Task& task) {
    // Copied files are normally not picked: a copy in the worktree resolves to itself, not to the
    // project's entry. With extras ".env" (copied) and "node_modules" (linked) the result is just
    // "node_modules".
    std::vector<fs::path> picked;
    for (const fs::path& entry : task.extras) {
        const fs::path in_worktree = task.path / entry;
        if (is_link(in_worktree)) {
            picked.push_back(entry);
            continue;
        }
        // A plain entry is compared by where it really ends up, so one that names nothing has no
        // place to compare and is passed over.
        if (!platform::names_anything(in_worktree)) continue;
        const base::Result<fs::path> a = platform::canonical_path(in_worktree);
        if (a && platform::canonical_path(task.root / entry) == *a) picked.push_back(entry);
    }
    return picked;
}

// The path of a `git status --porcelain` line, quotes and a folder's slash taken off.
fs::path status_path(std::string_view line) {
    std::string_view path = line.size() > 3 ? line.substr(3) : std::string_view();
    while (!path.empty() && path.front() == '"') path.remove_prefix(1);
    while (!path.empty() && path.back() == '"') path.remove_suffix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return fs::path(std::string(path));
}

// The task's folder is the agent's to change: the entry goes from its
// folder as reached beneath the task's folder, never through a link out. A
// link, to a folder or to nothing, goes as itself; what it points to stays.
base::Result<void> remove_extra(const fs::path& top, const fs::path& entry) {
    auto opened = platform::Root::held_folder(top);
    if (!opened) return base::fail(base::Error(opened.error().message()));
    const platform::Root& root = *opened;
    auto removed = platform::remove_beneath(root, entry);
    // The first attempt is for anything but a folder. If that is the reason it failed, the second
    // asks for an empty folder only, so a folder's contents are not taken along with it.
    if (!removed && removed.error().is(platform::RemoveErrorKind::Folder))
        removed = platform::remove_beneath(root, entry, platform::RemoveEntry::EmptyFolder);
    // An entry that is already gone is the result wanted, so finishing can be tried again after an
    // earlier attempt stopped halfway.
    if (!removed && !removed.error().is(platform::PlatformErrorKind::NotFound))
        return base::fail(base::Error(removed.error().message()));
    return {};
}

// The deferred function runs after this call has returned, so it holds its own copies of the title
// and the line and finds the workspace's screen again by number.
void run_setup_terminal(runtime::App& app, std::int64_t workspace, const std::string& title, const std::string& line) {
    // Asked while the window's root view is being updated (it just opened
    // the task's workspace): the terminal opens right after that update.
    app.defer([workspace, title, line](runtime::App& a) {
        for (gui::Window* window : workspace_windows(a)) {
            bool ran = false;
            (void)update_in_window(
                a, window->id(), [&](Workspace& root, gui::Window& shown, runtime::Context<Workspace>& cx) {
                    auto found = root.screens.find(workspace);
                    // Leaves only the inner function: `ran` stays false and the loop goes on to
                    // the next window. If no window has a screen for the workspace, nothing is
                    // run.
                    if (found == root.screens.end()) return;
                    found->second.update(cx.app(), [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) {
                        s.run_in_terminal(title, line, shown, scx, TerminalFocus::Leave);
                    });
                    ran = true;
                });
            // Stops at the first window that has the workspace, so that the setup command runs
            // once even if several windows show it.
            if (ran) return;
        }
    });
}

}  // namespace

// A trailing slash makes filename() empty, hence the second try through the parent: "/src/app" and
// "/src/app/" both give "app", and "/" gives "repo". The name ends up in a new folder's name and
// is brought to valid UTF-8 first.
std::string folder_stem(const fs::path& root) {
    fs::path name = root.filename();
    if (name.empty()) name = root.parent_path().filename();
    if (name.empty()) return "repo";
    return base::lossy_utf8(name.string());
}

// The worktree goes first because git will not delete a branch that a worktree has checked out.
// "-D" deletes the branch whether or not it is merged. Both results are dropped so that the caller
// can report the error that led here.
void undo_worktree(const fs::path& root, const fs::path& path, const std::string& branch) {
    (void)remove_agent_folder(path, [&] { return git::remove_worktree(root, path, true); });
    (void)git::git_output(root, {"branch", "-D", "--", branch});
}

// A project's settings are a few lines; a file of megabytes is not read.
constexpr std::size_t most_project_config_bytes = 1024 * 1024;

// Three outcomes to keep apart: no settings give the defaults, good settings give their values,
// and settings that are there but unusable give an error, so that a task is not made with half of
// what the project asked for.
base::Result<WorktreeConfig> read_project_config(const fs::path& folder) {
    const fs::path file = folder / "quillmarch.toml";
    // An agent can put a pipe or a giant file at the name: it is refused
    // with a sentence before a byte is read.
    base::Result<std::string> read = platform::read_named_file(file, most_project_config_bytes);
    // This must come before the general failure below, since most projects may well have no such
    // file and still need tasks.
    if (!read && read.error().is(platform::PlatformErrorKind::NotFound)) return WorktreeConfig{};
    // A folder of that name is no settings file: the defaults, as for none.
    if (!read && read.error().is(platform::PlatformErrorKind::Refused))
        if (auto facts = platform::path_facts(file); facts && S_ISDIR(facts->st_mode)) return WorktreeConfig{};
    if (!read)
        return base::fail(
            base::Error(fmt::format("{} could not be read", file.string())).with_cause(std::move(read).error()));
    const std::string text = std::move(*read);
    // Checked before parsing, so the parser and the strings taken from it only see valid UTF-8.
    if (!base::is_valid_utf8(text)) return base::fail(base::Error("stream did not contain valid UTF-8"));

    const auto document = preview::read_toml_value(text);
    if (!document)
        return base::fail(
            base::Error(fmt::format("reading {}", file.string()))
                .with_cause(base::Error(fmt::format("{} at line {} column {}", document.error().description,
                                                    document.error().line, document.error().column))));
    const preview::TomlValue* table = preview::toml_member(*document, "worktree");
    // Other tables in the file are not looked at, so a file without this one is the same as no
    // file.
    if (!table) return WorktreeConfig{};
    if (table->kind != preview::TomlValue::Kind::Table)
        return base::fail(invalid_type(file, *table, "worktree", "a table"));

    WorktreeConfig config;
    if (const preview::TomlValue* setup = preview::toml_member(*table, "setup")) {
        if (setup->kind != preview::TomlValue::Kind::String)
            return base::fail(invalid_type(file, *setup, "worktree.setup", "a string"));
        // A blank command counts as none: `setup = "  "` leaves the option empty. Any other text
        // is kept exactly as written, spaces included.
        if (!base::is_blank(setup->text)) config.setup = setup->text;
    }
    auto copy = string_list(file, *table, "copy");
    if (!copy) return base::fail(copy.error());
    config.copy = std::move(*copy);
    auto share = string_list(file, *table, "share");
    if (!share) return base::fail(share.error());
    config.share = std::move(*share);
    return config;
}

// "  Fix: Login page!! " becomes "fix-login-page": the colon gives a hyphen, the space after it
// meets that hyphen and adds nothing, and the hyphen from the exclamation marks is taken off the
// end. Since a hyphen is added only after another character, the slug never starts with one.
std::string task_slug(std::string_view name) {
    std::string slug;
    for (char c : base::trim_unicode_space(name)) {
        if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug += c;
        } else if (!slug.empty() && slug.back() != '-') {
            // A character outside ASCII is several bytes; each after the
            // first meets the hyphen already there.
            slug += '-';
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    // The slug is plain ASCII by now, so a cut by bytes splits no character. Names that differ
    // only past this point share a slug, and create_task_worktree refuses the second while the
    // first one's branch exists.
    if (slug.size() > 48) slug.resize(48);
    return slug;
}

// Tests each step, the last included: for "a/b" first "a", then "a/b" inside the worktree. Parts
// that do not exist yet count as no link, so a path still to be made passes. The worktree folder
// itself is not tested.
bool path_free_of_links(const fs::path& worktree, const fs::path& relative) {
    fs::path at = worktree;
    for (const fs::path& part : relative) {
        at /= part;
        if (is_link(at)) return false;
    }
    return true;
}

// Two kinds of trouble are kept apart. An entry that does not fit is noted in left_out and the
// loop goes on; a failure while writing ends the call with an error, and create_task_worktree then
// removes the whole worktree.
base::Result<WorktreeExtras> apply_worktree_files(const WorktreeConfig& config, const fs::path& root,
                                                  const platform::Root& made_worktree) {
    WorktreeExtras extras;
    if (config.copy.empty() && config.share.empty()) return extras;
    const fs::path& worktree = made_worktree.path();
    const auto leave_out = [&](const fs::path& entry, std::string_view why) {
        extras.left_out.push_back(fmt::format("{} ({})", entry.string(), why));
    };
    constexpr std::string_view link_in_the_way = "a link in the new worktree stands in its way";
    // The project is a workspace's folder: what is brought in is read from
    // beneath the root the workspace holds.
    const platform::Root project = QM_TRY(platform::Root::held_folder(root));
    for (const std::string& text : config.copy) {
        const fs::path entry(text);
        if (!plain_relative(entry)) {
            leave_out(entry, "not a path inside the project");
            continue;
        }
        // Read from beneath the project (a link on the way that leads out is
        // refused) and written beneath the new worktree in one step, so that
        // neither end is reached through a folder swapped meanwhile and the
        // copy is never found torn.
        auto source = platform::open_beneath(project, entry, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (!source) {
            if (source.error().is(platform::PlatformErrorKind::NotFound))
                leave_out(entry, "not in the project");
            else if (source.error().is(platform::PlatformErrorKind::Refused))
                leave_out(entry, "a link that leads out of the project");
            else
                leave_out(entry, source.error().with_causes());
            continue;
        }
        struct stat st {};
        // Asks the open descriptor rather than the path, so the file judged here is the very one
        // whose bytes are copied below.
        if (::fstat(source->get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            leave_out(entry, "not a plain file");
            continue;
        }
        if (!path_free_of_links(worktree, entry)) {
            leave_out(entry, link_in_the_way);
            continue;
        }
        const fs::path target = worktree / entry;
        auto place = made_worktree.place(target);
        if (!place) return base::fail(place.error());
        // The source's permission bits go with the copy while set-user-ID, set-group-ID and sticky
        // are masked off: 04755 becomes 0755, and a private 0600 file stays 0600. Folders on the
        // way are made as needed.
        auto file =
            platform::AtomicFile::create(*place, {.mode = st.st_mode & 0777, .exact_mode = true, .make_folders = true});
        if (!file) return base::fail(file.error());
        if (const int code = platform::copy_file_data(source->get(), file->descriptor()); code != 0)
            return base::fail(system_error(std::error_code(code, std::generic_category()), target));
        // The entry is listed as applied only after the commit, so the list names no copy that did
        // not arrive. A failure before this point returns without committing.
        QM_TRY(file->commit());
        extras.applied.push_back(entry);
    }
    // Shared folders are linked, not copied: what the task writes in one lands in the project's
    // folder. The copies are done first, so an entry listed under both is found in place here and
    // left out.
    for (const std::string& text : config.share) {
        const fs::path entry(text);
        if (!plain_relative(entry)) {
            leave_out(entry, "not a path inside the project");
            continue;
        }
        const fs::path source = root / entry;
        const fs::path target = worktree / entry;
        // A single file listed under `share` is left out here; files come in through `copy`.
        if (const auto facts = platform::path_facts(source); !facts || !S_ISDIR(facts->st_mode)) {
            leave_out(entry, "not a folder in the project");
            continue;
        }
        // A name that cannot be looked at counts as taken.
        if (const auto there = platform::path_facts(target, platform::Links::Refused);
            there || !there.error().is(platform::PlatformErrorKind::NotFound)) {
            leave_out(entry, "the new worktree has it already");
            continue;
        }
        // The target was just found not to exist, so what this can still find is a link among the
        // folders above it, through which the new link would be made somewhere else.
        if (!path_free_of_links(worktree, entry)) {
            leave_out(entry, link_in_the_way);
            continue;
        }
        std::error_code error;
        fs::create_directory_symlink(source, target, error);
        if (error) return base::fail(system_error(error, target));
        extras.applied.push_back(entry);
    }
    return extras;
}

// For a project "/src/app" and the name "Fix login" the branch is "task/fix-login" and the folder
// "app-fix-login" in the tasks folder. Nothing is created until the name, the branch, the folder
// and the settings have all been accepted.
base::Result<MadeTask> create_task_worktree(const fs::path& root, std::string_view name, const fs::path& tasks_folder) {
    const std::string slug = task_slug(name);
    if (slug.empty()) return base::fail("Give the task a name with letters or digits.");
    const std::string branch = "task/" + slug;
    // git succeeds only if the name exists, so success is the refusal. The full "refs/heads/" name
    // keeps a tag called the same from counting as the branch.
    if (git::git_output(root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}))
        return base::fail(fmt::format("A branch {} already exists.", branch));

    std::string base_name;
    if (auto current = git::current_branch(root)) {
        base_name = std::move(*current);
    } else {
        // With no current branch to name, as on a detached HEAD, the commit itself becomes the
        // base. is_task_merged can use either, since git takes both as a revision.
        auto head = git_line(root, {"rev-parse", "HEAD"});
        if (!head) return base::fail(head.error());
        base_name = std::move(*head);
    }

    const fs::path path = tasks_folder / (folder_stem(root) + "-" + slug);
    if (platform::names_anything(path)) return base::fail(fmt::format("{} already exists.", path.string()));

    WorktreeConfig config;
    // The settings of a copied folder may be someone else's, so they are not read here and the
    // config stays empty: nothing is copied or linked.
    if (!store::is_copy_path(root)) {
        auto read = read_project_config(root);
        if (!read) return base::fail(read.error());
        config = std::move(*read);
    }
    if (auto made = platform::make_folders(tasks_folder); !made) return base::fail(std::move(made).error());
    // HEAD is turned into a commit once, and the same value goes to git and into the result. The
    // recorded start is then the commit the branch was made at, even if HEAD moves meanwhile.
    auto start = git_line(root, {"rev-parse", "HEAD"});
    if (!start) return base::fail(start.error());
    if (auto added = git::add_worktree(root, path, branch, *start); !added) return base::fail(added.error());
    // From here on the branch and the worktree exist, so each failing return has to call
    // undo_worktree first, or the same name would be refused next time.
    auto made = hold_agent_folder_now(path);
    if (!made) {
        undo_worktree(root, path, branch);
        return base::fail(made.error());
    }
    auto extras = apply_worktree_files(config, root, *made);
    if (!extras) {
        undo_worktree(root, path, branch);
        return base::fail(extras.error());
    }
    return MadeTask{.path = path,
                    .branch = branch,
                    .base = std::move(base_name),
                    .start = std::move(*start),
                    .extras = std::move(extras->applied),
                    .root = root,
                    .left_out = std::move(extras->left_out)};
}

bool is_task_merged(const Task& task) {
    auto commit = git_line(task.root, {"rev-parse", "--verify", "--quiet", task.branch});
    // A branch still at its start is an ancestor of its base without anything having been merged,
    // so it must be ruled out before git is asked. Failure to read the branch also counts as not
    // merged.
    if (!commit || commit->empty() || *commit == task.start) return false;
    // --is-ancestor answers through its exit status, so only success is looked at. The branch's
    // own commits have to be in the base; a squash merge writes a different commit and does not
    // count.
    return git::git_output(task.root, {"merge-base", "--is-ancestor", task.branch, task.base}).has_value();
}

// The order matters: find the links, check for work, remove the links, remove the worktree, and
// only then the branch. The checks come before the first removal, so a task refused for its
// changes is left as it was.
base::Result<void> finish_task(const Task& task, bool delete_branch) {
    const std::vector<fs::path> picked = linked_extras(task);
    auto status = git::git_output(task.path, {"status", "--porcelain"});
    if (!status) return base::fail(base::Error(std::string(uncommitted)).with_cause(status.error()));
    for (std::string_view line : base::split_lines(*status)) {
        if (base::is_blank(line)) continue;
        const fs::path path = status_path(line);
        // A linked folder can show up as untracked, because an ignore rule such as "node_modules/"
        // matches folders and not links. Those lines are allowed; one other changed or untracked
        // path, a copied file included, stops the call.
        if (std::ranges::find(picked, path) == picked.end()) return base::fail(std::string(uncommitted));
    }
    // The links have to go before git removes the worktree, since git declines to remove one that
    // holds untracked files.
    for (const fs::path& entry : picked)
        if (auto removed = remove_extra(task.path, entry); !removed) return removed;
    // Passes false where undo_worktree passes true, leaving git to decline if something was
    // changed after the status above was taken.
    if (auto removed =
            remove_agent_folder(task.path, [&] { return git::remove_worktree(task.root, task.path, false); });
        !removed)
        return base::fail(base::Error(std::string(uncommitted)).with_cause(removed.error()));
    if (!delete_branch) return {};
    // "-d" deletes only a merged branch, unlike the "-D" of undo_worktree. An error from here
    // comes after the worktree has been removed, so a caller must not read it as nothing having
    // happened.
    if (auto deleted = git::git_output(task.root, {"branch", "-d", "--", task.branch}); !deleted)
        return base::fail(base::Error("The worktree is gone, but the branch is not merged, so it stays.")
                              .with_cause(deleted.error()));
    return {};
}

TaskWork program_task_work() {
    return TaskWork{.make_task = [](const fs::path& repository, const std::string& name,
                                    const fs::path& folder) { return create_task_worktree(repository, name, folder); },
                    .is_branch_merged = is_task_merged,
                    .finish_task = finish_task,
                    .make_fix_task = make_pr_task,
                    .make_issue_task = make_issue_task,
                    .setup_command = [](const fs::path& root) -> std::optional<std::string> {
                        auto config = read_project_config(root);
                        // Settings that cannot be read look the same as settings without a setup
                        // command here; the error itself is dropped.
                        return config ? config->setup : std::nullopt;
                    },
                    .run_setup_terminal = run_setup_terminal};
}

}  // namespace workspace
