/*
 * Holds the workspaces' terminal lists for the whole application and carries the panel lists' text
 * from one run to the next. At quit, save_kept turns the terminals into records and writes them as
 * JSON, one file per workspace. The first terminals_for of a workspace goes the other way: its
 * file is read, deleted and parsed, and restore_kept starts a shell per record, the first at once
 * and the rest from a timed task. init sets the folder and has to run before a list is made, since
 * without a folder nothing is saved or restored.
 */
#include "terminal/terminal_hub.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <system_error>

#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/make_folders.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "remote/drives.h"

namespace terminal {

namespace {

// The C0 controls, DEL and the C1 range 128 to 159, so ESC goes and so does a tab.
bool is_dim_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    auto read = platform::read_named_file(path, 16 * 1024 * 1024);
    if (!read) return std::nullopt;
    std::string text = std::move(*read);
    if (!base::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// `ok` is only ever set to false here, so one flag can serve several calls and be checked once
// after them. A missing member and a JSON null both mean no value and leave the flag alone.
std::optional<std::string> optional_text(const base::Json& record, std::string_view key, bool& ok) {
    const base::Json* value = base::json_member(record, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return value->get<std::string>();
}

// Puts `added`, just appended, beside the terminal restored before it in
// the same group, as a split puts a new shell; a first member or a full
// group leaves it a tab of its own.
void join_group(WorkspaceTerminals& l, KeptGroups& groups, std::uint32_t number, runtime::EntityId added) {
    // The map keeps one terminal per group number as the anchor by which the group is found again.
    // The first record of a number only becomes that anchor and stays a tab of its own.
    const auto [known, first] = groups.try_emplace(number, added);
    if (first) return;
    const runtime::EntityId before = known->second;
    // The anchor may have been closed while later records were still waiting for their turn; the
    // new terminal then takes its place.
    if (!l.index_of(before)) {
        known->second = added;
        return;
    }
    auto holds = [&](const std::vector<runtime::EntityId>& g) { return std::ranges::find(g, before) != g.end(); };
    auto group = std::ranges::find_if(l.groups, holds);
    // A group is made only when its second member arrives. push_back may move the vector's
    // storage, so the iterator is taken anew.
    if (group == l.groups.end()) {
        l.groups.push_back({before});
        group = l.groups.end() - 1;
    }
    if (group->size() >= max_split) return;
    // Taken before `added` joins the group, while back() is still the member to stand behind.
    const auto last = l.index_of(group->back());
    group->push_back(added);
    const auto at = l.index_of(added);
    if (!last || !at || *at == *last + 1) return;
    auto terminal = l.terminals[*at];
    l.terminals.erase(l.terminals.begin() + static_cast<std::ptrdiff_t>(*at));
    // Erasing an earlier element moves the last member down by one. With the last member at 1 and
    // the new one at 4, it goes in at 2; with the last member at 3 and the new one at 1, the
    // member slides to 2 and the new one goes in at 3.
    const std::size_t position = *at < *last ? *last : *last + 1;
    l.terminals.insert(l.terminals.begin() + static_cast<std::ptrdiff_t>(position), std::move(terminal));
}

}  // namespace

std::optional<std::string> kept_file_text(const std::vector<Kept>& kept) {
    base::Json array = base::Json::array();
    for (const Kept& k : kept) {
        base::Json record = base::Json::object();
        record["text"] = k.text;
        if (k.folder) {
            const std::string folder = k.folder->string();
            // JSON text has to be UTF-8, while a path may hold other bytes. One such folder gives
            // up the whole array, not just its record.
            if (!base::is_valid_utf8(folder)) return std::nullopt;
            record["folder"] = folder;
        }
        if (k.label) record["label"] = *k.label;
        if (k.group) record["group"] = *k.group;
        if (k.grid) {
            record["columns"] = k.grid->columns;
            record["rows"] = k.grid->rows;
        }
        array.push_back(std::move(record));
    }
    return base::to_json_text(array);
}

// All or nothing: the first bad record fails the whole file, so a caller never gets part of a
// list.
base::Result<std::vector<Kept>> parse_kept_file(std::string_view text) {
    auto json = base::parse_json(text);
    if (!json) return base::fail(json.error().context("The kept terminals are not valid JSON."));
    if (!json->is_array()) return base::fail("The kept terminals are not a JSON array.");
    std::vector<Kept> kept;
    for (const base::Json& record : *json) {
        if (!record.is_object()) return base::fail("A kept terminal is not a JSON object.");
        auto text_value = base::json_string(record, "text");
        if (!text_value) return base::fail("A kept terminal has no text.");
        bool ok = true;
        Kept k{.text = std::move(*text_value),
               .folder = {},
               .label = optional_text(record, "label", ok),
               .group = {},
               .grid = {}};
        if (auto folder = optional_text(record, "folder", ok)) k.folder = std::filesystem::path(*folder);
        if (!ok) return base::fail("A kept terminal's folder or label is not text.");
        if (const base::Json* group = base::json_member(record, "group"); group && !group->is_null()) {
            // A negative or fractional number does not count as unsigned. The range is checked on
            // 64 bits before the narrowing below, which would turn 4294967296 into 0.
            if (!group->is_number_unsigned() || group->get<std::uint64_t>() > UINT32_MAX)
                return base::fail("A kept terminal's split group is not a whole number from 0.");
            k.group = group->get<std::uint32_t>();
        }
        const base::Json* columns = base::json_member(record, "columns");
        const base::Json* rows = base::json_member(record, "rows");
        // The two come together or not at all: one alone fails, as the missing one is a null
        // pointer to `count`. A JSON null fails here too, unlike for the group.
        if (columns || rows) {
            auto count = [](const base::Json* value, std::uint64_t least) {
                return value && value->is_number_unsigned() && value->get<std::uint64_t>() >= least &&
                       value->get<std::uint64_t>() <= UINT16_MAX;
            };
            if (!count(columns, 2) || !count(rows, 1))
                return base::fail("A kept terminal's grid is not a number of columns from 2 and of rows from 1.");
            k.grid = KeptGrid{.columns = columns->get<std::uint16_t>(), .rows = rows->get<std::uint16_t>()};
        }
        kept.push_back(std::move(k));
    }
    return kept;
}

std::string kept_display_text(std::string_view text) {
    std::string out = "\x1b[2m";
    // The last newline ends a line and does not start another: "a\nb\n" gives two lines, not
    // three. Empty text still gives one blank line, since the loop runs once at 0.
    if (text.ends_with('\n')) text.remove_suffix(1);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Goes by whole characters, so that a byte of a longer UTF-8 sequence is not taken for a
        // C1 control. With ESC gone, the kept text cannot end the dimming or move the cursor.
        for (std::size_t at = 0; at < line.size();) {
            const base::Utf8Char c = base::decode_utf8(line, at);
            if (!is_dim_control(c.code_point)) out.append(line.substr(at, c.length));
            at += c.length;
        }
        out += "\r\n";
        if (end == text.size()) break;
        start = end + 1;
    }
    // The final reset keeps the dimming from running on into the new shell's output.
    out += "\x1b[0m\x1b[2m\u2500\u2500 from the last run of Quillmarch \u2500\u2500\x1b[0m\r\n";
    return out;
}

// Hands out a const reference; changes to the hub go through update_global.
const TerminalHub& TerminalHub::get(runtime::App& app) {
    if (!app.has_global<TerminalHub>()) app.set_global(TerminalHub{});
    return app.global<TerminalHub>();
}

std::filesystem::path TerminalHub::kept_path(const std::filesystem::path& dir, std::int64_t workspace) {
    return dir / (std::to_string(workspace) + ".json");
}

runtime::Entity<WorkspaceTerminals> TerminalHub::terminals_for(runtime::App& app, std::int64_t workspace,
                                                               const std::filesystem::path& folder) {
    const TerminalHub& hub = get(app);
    if (auto it = hub.workspaces.find(workspace); it != hub.workspaces.end()) return it->second;
    auto list = app.new_entity<WorkspaceTerminals>([&] {
        WorkspaceTerminals l;
        l.folder = folder;
        if (hub.prepare) hub.prepare(l);
        return l;
    });
    // The list has to be in the hub before restore_file runs, because restore_kept looks it up
    // there and gives up when it finds none.
    app.update_global<TerminalHub>([&](TerminalHub& h) { h.workspaces.insert_or_assign(workspace, list); });
    restore_file(app, workspace);
    return list;
}

std::optional<runtime::Entity<WorkspaceTerminals>> TerminalHub::workspace_terminals(const runtime::App& app,
                                                                                    std::int64_t workspace) {
    const auto* hub = app.try_global<TerminalHub>();
    if (!hub) return std::nullopt;
    auto it = hub->workspaces.find(workspace);
    if (it == hub->workspaces.end()) return std::nullopt;
    return it->second;
}

std::optional<runtime::Entity<WorkspaceTerminals>> TerminalHub::cli_terminals_of(const runtime::App& app,
                                                                                 std::int64_t workspace) {
    const auto* hub = app.try_global<TerminalHub>();
    if (!hub) return std::nullopt;
    auto it = hub->cli_terminals.find(workspace);
    if (it == hub->cli_terminals.end()) return std::nullopt;
    return it->second;
}

runtime::Entity<WorkspaceTerminals> TerminalHub::cli_terminals_for(runtime::App& app, std::int64_t workspace,
                                                                   const std::filesystem::path& folder) {
    // No file is read for these lists, and save_kept passes them over, so their text ends with the
    // run.
    if (auto found = cli_terminals_of(app, workspace)) return *found;
    const TerminalHub& hub = get(app);
    auto list = app.new_entity<WorkspaceTerminals>([&] {
        WorkspaceTerminals l;
        l.folder = folder;
        if (hub.prepare) hub.prepare(l);
        return l;
    });
    app.update_global<TerminalHub>([&](TerminalHub& h) { h.cli_terminals.insert_or_assign(workspace, list); });
    return list;
}

std::vector<std::pair<std::int64_t, runtime::Entity<WorkspaceTerminals>>> TerminalHub::all_terminals(
    const runtime::App& app) {
    std::vector<std::pair<std::int64_t, runtime::Entity<WorkspaceTerminals>>> all;
    const auto* hub = app.try_global<TerminalHub>();
    if (!hub) return all;
    // A workspace with both kinds of list comes up twice under the same id.
    for (const auto& [id, list] : hub->workspaces) all.emplace_back(id, list);
    for (const auto& [id, list] : hub->cli_terminals) all.emplace_back(id, list);
    return all;
}

void TerminalHub::forget(runtime::App& app, std::int64_t workspace) {
    if (!app.has_global<TerminalHub>()) return;
    std::optional<std::filesystem::path> dir;
    app.update_global<TerminalHub>([&](TerminalHub& h) {
        // With the panel list out of the map, a restore still under way stops at its next record,
        // and save_kept does not write the file again.
        h.workspaces.erase(workspace);
        h.cli_terminals.erase(workspace);
        dir = h.dir;
    });
    if (!dir) return;
    std::error_code ignored;
    std::filesystem::remove(kept_path(*dir, workspace), ignored);
}

void TerminalHub::save_kept(runtime::App& app) {
    const auto* hub = app.try_global<TerminalHub>();
    if (!hub || !hub->dir) return;
    // Keeping is a kindness: with no folder the writes below fail as quietly.
    (void)platform::make_folders(*hub->dir);
    std::error_code ignored;
    // Only lists made in this run are visited, so the file of a workspace that was not opened
    // stays for a later run.
    for (const auto& [workspace, list] : hub->workspaces) {
        const WorkspaceTerminals& l = list.read(app);
        std::vector<Kept> kept;
        // Which list group each kept record was in, so that groups are
        // numbered by their first kept member and a group left with one is none.
        std::vector<std::optional<std::size_t>> in_group;
        for (const auto& terminal : l.terminals) {
            const Terminal& t = terminal.read(app);
            std::string text = t.written_lines(kept_lines);
            // Skipped before either vector grows, which keeps `kept` and `in_group` in step, index
            // by index.
            if (base::is_blank(text)) continue;
            kept.push_back(Kept{.text = std::move(text),
                                .folder = t.cwd,
                                .label = t.label,
                                .group = {},
                                .grid = KeptGrid{.columns = static_cast<std::uint16_t>(std::clamp(t.columns, 2, 65535)),
                                                 .rows = static_cast<std::uint16_t>(std::clamp(t.rows, 1, 65535))}});
            auto holds = [&](const std::vector<runtime::EntityId>& g) {
                return std::ranges::find(g, terminal.entity_id()) != g.end();
            };
            const auto group = std::ranges::find_if(l.groups, holds);
            in_group.push_back(group == l.groups.end()
                                   ? std::nullopt
                                   : std::optional(static_cast<std::size_t>(group - l.groups.begin())));
        }
        std::map<std::size_t, std::uint32_t> numbers;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // Counts kept members only. For terminals in list groups 2, none, 2 and 0, group 2 is
            // numbered 0 and the lone member of group 0 gets no number, like the second terminal.
            if (!in_group[i] || std::ranges::count(in_group, in_group[i]) < 2) continue;
            // The map's size is read before the insertion, so new numbers run 0, 1, 2; a group
            // already numbered keeps its number.
            const auto [at, added] = numbers.try_emplace(*in_group[i], static_cast<std::uint32_t>(numbers.size()));
            kept[i].group = at->second;
        }
        const std::filesystem::path path = kept_path(*hub->dir, workspace);
        if (kept.empty()) {
            std::filesystem::remove(path, ignored);
            continue;
        }
        // Mode 0600 leaves the file to its owner alone, as it holds whatever the terminals showed.
        if (auto text = kept_file_text(kept)) (void)platform::replace_file(platform::Unconfined{path}, *text, 0600);
    }
}

void TerminalHub::restore_file(runtime::App& app, std::int64_t workspace) {
    const auto& hub = app.global<TerminalHub>();
    if (!hub.dir) return;
    const std::filesystem::path path = kept_path(*hub.dir, workspace);
    auto text = read_text_file(path);
    if (!text) return;
    // The records live in memory from here on; the next quit writes them again.
    std::error_code ignored;
    // Deleted before it is parsed, so a file that does not parse is dropped and not tried again on
    // the next run. One that could not be read as UTF-8 text stays, by the return above.
    std::filesystem::remove(path, ignored);
    auto kept = parse_kept_file(*text);
    if (!kept || kept->empty()) return;
    // Filled by the first record and handed on to the task, so that later records of the same
    // group find their neighbour.
    KeptGroups groups;
    (void)restore_kept(app, workspace, kept->front(), groups);
    if (kept->size() == 1) return;
    std::vector<Kept> rest(std::make_move_iterator(kept->begin() + 1), std::make_move_iterator(kept->end()));
    // Spread over time, so that many shells do not start at once.
    app.spawn([workspace, rest = std::move(rest), first = std::move(groups)](runtime::App& app) -> runtime::Task<void> {
           // A lambda's captures are const unless it is mutable, and restore_kept has to change
           // the map, so the task works on its own copy.
           KeptGroups groups = first;
           for (const Kept& k : rest) {
               co_await app.timer(kept_restore_step);
               if (!restore_kept(app, workspace, k, groups)) co_return;
           }
       })
        .detach();
}

bool TerminalHub::restore_kept(runtime::App& app, std::int64_t workspace, const Kept& kept, KeptGroups& groups) {
    auto list = workspace_terminals(app, workspace);
    if (!list) return false;
    return list->update(app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) {
        // Remembered by id, not by index, because the new terminal and join_group may shift the
        // positions. An empty list has no front.
        std::optional<runtime::EntityId> front;
        if (l.active < l.terminals.size()) front = l.terminals[l.active].entity_id();
        std::filesystem::path folder;
        // A folder on a network drive is kept unlooked: the look would wait
        // on its server with the window, and the shell there says what it
        // finds.
        if (kept.folder && remote::may_be_folder(*kept.folder)) folder = *kept.folder;
        std::optional<platform::TerminalSize> size;
        // The record holds no cell size, so a fixed one goes with its columns and rows.
        if (kept.grid)
            size = platform::TerminalSize{
                .rows = kept.grid->rows, .columns = kept.grid->columns, .cell_width = 8, .cell_height = 16};
        auto terminal = l.new_terminal(folder, std::nullopt, size, cx);
        if (!terminal) return false;
        const std::string shown = kept_display_text(kept.text);
        terminal->update(app, [&](Terminal& t, runtime::Context<Terminal>& tcx) {
            if (kept.label) t.label = kept.label;
            // Shown as the program's own output, never typed into it.
            t.term->with([&](Emulator& e) { e.write_local(shown); });
            tcx.notify();
        });
        // Needs the terminal to be in the list already, as join_group looks up its position there.
        if (kept.group) join_group(l, groups, *kept.group, terminal->entity_id());
        // Restored terminals do not take the front, except the first of an empty list.
        l.active = 0;
        if (front)
            if (auto index = l.index_of(*front)) l.active = *index;
        cx.notify();
        return true;
    });
}

void init(runtime::App& app, std::filesystem::path kept_dir) {
    (void)TerminalHub::get(app);
    // Saves while the lists are still in the hub. The subscription is stored in the hub below and
    // so lives as long as it does.
    auto hook = app.on_quit([](runtime::App& app) { TerminalHub::save_kept(app); });
    app.update_global<TerminalHub>([&](TerminalHub& h) {
        h.dir = std::move(kept_dir);
        h.quit_hook = std::move(hook);
    });
}

}  // namespace terminal
